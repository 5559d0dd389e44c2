/*
 * Resolves emoji shortcodes against a static table of records and puts skin tones on their glyphs.
 * A hash from name to record index is built on first use and kept for the life of the program; its
 * keys, the record pointers and the name views all point into static data, so callers free
 * nothing. glyphForShortcode() takes a single code and withGlyphs() finds codes in running text;
 * both go through byShortcode() and then glyph().
 */
#include "rendering/emoji_set.h"

#include <QHash>

namespace emoji_set_data {
extern const char16_t *const categoryTitles[];
extern const int categoryCount;
extern const EmojiRecord records[];
extern const int recordCount;
} // namespace emoji_set_data

namespace emoji {

namespace {

// Sizes the stack buffer in byShortcode() and bounds how far withGlyphs() reads after a colon.
constexpr qsizetype maxShortcode = 64;

bool isShortcodeChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+' || c == u'-'
        || (c >= u'A' && c <= u'Z');
}

// Shortcode → record index, keys pointing into the static name lists.
const QHash<QLatin1String, quint16> &index()
{
    static const QHash<QLatin1String, quint16> built = [] {
        QHash<QLatin1String, quint16> h;
        h.reserve(emoji_set_data::recordCount * 5 / 4);
        // Indices are stored in 16 bits, which is enough for up to 65,536 records.
        for (int i = 0; i < emoji_set_data::recordCount; ++i) {
            for (QLatin1String n : names(emoji_set_data::records[i])) {
                // The first record to claim a shortcode keeps it.
                if (!h.contains(n))
                    h.insert(n, quint16(i));
            }
        }
        return h;
    }();
    return built;
}

int toneOf(QStringView suffix)
{
    // "skin-tone-2" (lightest) to "skin-tone-6" (darkest).
    if (suffix.size() != 11 || !suffix.startsWith(u"skin-tone-"))
        return 0;
    // The digit maps to 1 to 5, so "skin-tone-3" gives 2; 0 is left to mean that there is no valid
    // tone.
    const char16_t d = suffix[10].unicode();
    return d >= u'2' && d <= u'6' ? int(d - u'1') : 0;
}

} // namespace

std::span<const EmojiRecord> all()
{
    return {emoji_set_data::records, std::size_t(emoji_set_data::recordCount)};
}

int categoryCount()
{
    return emoji_set_data::categoryCount;
}

QString categoryTitle(int category)
{
    if (category < 0 || category >= emoji_set_data::categoryCount)
        return {};
    return QString::fromUtf16(emoji_set_data::categoryTitles[category]);
}

bool isComponentCategory(int category)
{
    // The titles are searched once, on the first call. If none matches, the index stays -1, which
    // no valid category equals.
    static const int component = [] {
        for (int i = 0; i < emoji_set_data::categoryCount; ++i) {
            if (QStringView(emoji_set_data::categoryTitles[i]) == u"Component")
                return i;
        }
        return -1;
    }();
    return category == component;
}

// Splits the record's list at single spaces. The views point into the record's own characters, so
// only the list itself is allocated.
QList<QLatin1String> names(const EmojiRecord &record)
{
    QList<QLatin1String> out;
    const char *p = record.names;
    while (*p) {
        const char *end = p;
        while (*end && *end != ' ')
            ++end;
        out.append(QLatin1String(p, end));
        p = *end ? end + 1 : end;
    }
    return out;
}

QLatin1String name(const EmojiRecord &record)
{
    const char *end = record.names;
    while (*end && *end != ' ')
        ++end;
    return QLatin1String(record.names, end);
}

// Walks the same words as names() without building a list, which suits a test made on each record
// in turn. An empty query matches even an empty list.
bool anyWordMatches(const char *list, QStringView query, bool inside)
{
    if (query.isEmpty())
        return true;
    const char *p = list;
    while (*p) {
        const char *end = p;
        while (*end && *end != ' ')
            ++end;
        const QLatin1String word(p, end);
        if (inside ? word.contains(query) : word.startsWith(query))
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

const EmojiRecord *byShortcode(QStringView shortcode)
{
    if (shortcode.isEmpty() || shortcode.size() > maxShortcode)
        return nullptr;
    char key[maxShortcode];
    for (qsizetype i = 0; i < shortcode.size(); ++i) {
        const char16_t c = shortcode[i].unicode();
        // Printable ASCII without the space passes, so the narrowing to char loses nothing and a
        // key cannot span two names.
        if (c > 0x7E || c < 0x21)
            return nullptr;
        key[i] = char(c);
    }
    const auto &h = index();
    // The buffer has no terminating zero, hence the explicit size; the view is needed just for
    // this lookup.
    const auto it = h.constFind(QLatin1String(key, shortcode.size()));
    return it == h.cend() ? nullptr : &emoji_set_data::records[*it];
}

QString glyph(const EmojiRecord &record, int tone)
{
    QString out = QString::fromUtf16(record.glyph);
    // A tone outside 1 to 5, or a record that takes none, gives the plain glyph rather than a
    // failure.
    if (tone < 1 || tone > 5 || !record.skinTones || out.isEmpty())
        return out;
    // The modifier goes after the first code point, in place of a U+FE0F that stood there.
    const qsizetype first = out.at(0).isHighSurrogate() && out.size() > 1 ? 2 : 1;
    if (first < out.size() && out.at(first) == QChar(0xFE0F))
        out.remove(first, 1);
    // Tones 1 to 5 give U+1F3FB to U+1F3FF, because the base is one below the first modifier.
    const char32_t modifier = U'\U0001F3FA' + char32_t(tone);
    out.insert(first, QString::fromUcs4(&modifier, 1));
    return out;
}

std::optional<QString> glyphForShortcode(QStringView shortcode)
{
    int tone = 0;
    // For "+1::skin-tone-3" the match is at 2, the suffix read from 4 gives tone 2, and "+1" is
    // left to look up. A malformed tone fails the whole code instead of being dropped.
    const qsizetype toneAt = shortcode.indexOf(u"::skin-tone-");
    if (toneAt > 0) {
        tone = toneOf(shortcode.mid(toneAt + 2));
        if (tone == 0)
            return std::nullopt;
        shortcode = shortcode.left(toneAt);
    }
    const EmojiRecord *record = byShortcode(shortcode);
    if (!record)
        return std::nullopt;
    return glyph(*record, tone);
}

QString withGlyphs(QStringView text)
{
    const qsizetype n = text.size();
    if (!text.contains(u':'))
        return text.toString();
    QString out;
    qsizetype copied = 0; // text before this place is in OUT
    qsizetype open = text.indexOf(u':');
    while (open >= 0 && open < n) {
        // Read the name after the colon; a character that cannot be in a name ends the attempt there.
        qsizetype q = open + 1;
        // Reads at most one character past the limit; byShortcode() then rejects the overlong
        // name.
        while (q < n && q - open - 1 <= maxShortcode && isShortcodeChar(text[q].unicode()))
            ++q;
        if (q >= n || text[q] != u':' || q == open + 1) {
            // Not a shortcode: the next try starts at this colon, or at the next colon after it.
            open = q < n && text[q] == u':' ? q : text.indexOf(u':', q);
            continue;
        }
        const EmojiRecord *record = byShortcode(text.mid(open + 1, q - open - 1));
        if (!record) {
            open = q; // the closing colon may open the next shortcode
            continue;
        }
        qsizetype end = q + 1;
        int tone = 0;
        // ":name::skin-tone-N:"
        if (record->skinTones && end + 12 < n && text[end] == u':' && text[end + 12] == u':') {
            // In ":wave::skin-tone-4:" the name ends at 6, the 11 suffix characters start at 7 and
            // the last colon is at 18, so the end moves to 19. With an invalid tone the end stays
            // at 6 and the suffix is scanned as ordinary text.
            tone = toneOf(text.mid(end + 1, 11));
            if (tone)
                end += 13;
        }
        out.append(text.mid(copied, open - copied));
        out.append(glyph(*record, tone));
        copied = end;
        open = end < n ? text.indexOf(u':', end) : -1;
    }
    // A replacement ends past at least three characters, so 0 means that nothing was replaced.
    if (copied == 0)
        return text.toString();
    out.append(text.mid(copied));
    return out;
}

} // namespace emoji
