/*
 * Finds the glyph for a shortcode by asking a small table first and the standard emoji set only
 * when that table has no answer. Each of the two constant arrays is turned into a Qt container on
 * first use and shared by reference from then on. Status lookups go through emojiGlyph, which
 * forgives colons and white space, while reaction lookups compare the name exactly as given.
 * emojiForDisplay chains both, reactions first, and shortcodeCompletions walks the reaction table
 * and then the whole set.
 */
#include "rendering/emoji_shortcodes.h"

#include "rendering/emoji_set.h"

#include <algorithm>

#include <QHash>

namespace murel {

namespace {

// Both pointers refer to string literals, so the tables are constant data; QString copies are made
// when the containers below are built.
struct Entry {
    const char16_t *name;
    const char16_t *glyph;
};

// U+FE0F asks for the emoji presentation of characters that also have a plain text form.
constexpr Entry statusTable[] = {
    {u"+1", u"\U0001F44D"},
    {u"thumbsup", u"\U0001F44D"},
    {u"-1", u"\U0001F44E"},
    {u"thumbsdown", u"\U0001F44E"},
    {u"heart", u"\u2764\uFE0F"},
    {u"joy", u"\U0001F602"},
    {u"tada", u"\U0001F389"},
    {u"rocket", u"\U0001F680"},
    {u"fire", u"\U0001F525"},
    {u"eyes", u"\U0001F440"},
    {u"white_check_mark", u"\u2705"},
    {u"heavy_check_mark", u"\u2714\uFE0F"},
    {u"pray", u"\U0001F64F"},
    {u"clap", u"\U0001F44F"},
    {u"100", u"\U0001F4AF"},
    {u"wave", u"\U0001F44B"},
    {u"smile", u"\U0001F604"},
    {u"sob", u"\U0001F62D"},
    {u"thinking_face", u"\U0001F914"},
    {u"raised_hands", u"\U0001F64C"},
    {u"point_up", u"\u261D\uFE0F"},
    {u"ok_hand", u"\U0001F44C"},
    {u"muscle", u"\U0001F4AA"},
    {u"star", u"\u2B50"},
    {u"warning", u"\u26A0\uFE0F"},
    {u"bell", u"\U0001F514"},
    {u"no_bell", u"\U0001F515"},
    {u"link", u"\U0001F517"},
    {u"bulb", u"\U0001F4A1"},
    {u"memo", u"\U0001F4DD"},
    {u"bug", u"\U0001F41B"},
    {u"ship", u"\U0001F6A2"},
    {u"calendar", u"\U0001F4C5"},
    {u"spiral_calendar_pad", u"\U0001F5D3\uFE0F"},
    {u"coffee", u"\u2615"},
    {u"tea", u"\U0001F375"},
    {u"palm_tree", u"\U0001F334"},
    {u"house", u"\U0001F3E0"},
    {u"house_with_garden", u"\U0001F3E1"},
    {u"hospital", u"\U0001F3E5"},
    {u"brain", u"\U0001F9E0"},
    {u"headphones", u"\U0001F3A7"},
    {u"speech_balloon", u"\U0001F4AC"},
    {u"no_entry_sign", u"\U0001F6AB"},
    {u"zzz", u"\U0001F4A4"},
    {u"sleeping", u"\U0001F634"},
    {u"bus", u"\U0001F68C"},
    {u"airplane", u"\u2708\uFE0F"},
    {u"sandwich", u"\U0001F96A"},
    {u"thermometer", u"\U0001F321\uFE0F"},
    {u"face_with_thermometer", u"\U0001F912"},
    {u"computer", u"\U0001F4BB"},
    {u"books", u"\U0001F4DA"},
    {u"phone", u"\u260E\uFE0F"},
    {u"date", u"\U0001F4C6"},
    {u"coffee_break", u"\u2615"},
};

// Unlike the status table, "heart" here has no U+FE0F.
constexpr Entry reactionTable[] = {
    {u"thumbsup", u"\U0001F44D"}, {u"heart", u"\u2764"},    {u"joy", u"\U0001F602"},           {u"tada", u"\U0001F389"},
    {u"rocket", u"\U0001F680"},   {u"eyes", u"\U0001F440"}, {u"white_check_mark", u"\u2705"},  {u"fire", u"\U0001F525"},
    {u"clap", u"\U0001F44F"},     {u"pray", u"\U0001F64F"}, {u"thinking_face", u"\U0001F914"}, {u"sob", u"\U0001F62D"},
    {u"100", u"\U0001F4AF"},      {u"wave", u"\U0001F44B"}, {u"sparkles", u"\u2728"},          {u"bug", u"\U0001F41B"},
};

// Runs its builder on the first call only, so later lookups cost one hash probe. A name listed
// twice in the array would end up with the later glyph, because insert overwrites.
const QHash<QString, QString> &statusGlyphs()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        built.reserve(std::size(statusTable));
        for (const Entry &e : statusTable)
            built.insert(QString::fromUtf16(e.name), QString::fromUtf16(e.glyph));
        return built;
    }();
    return table;
}

} // namespace

// Tries up to three spellings, from the most forgiving table to the widest set. For
// ":wave::skin-tone-4:" the key is "waveskin-tone-4", which the status table lacks; with just the
// outer colons gone it is "wave::skin-tone-4", which glyphForShortcode can split into name and
// tone.
QString emojiGlyph(QStringView shortcode)
{
    QStringView written = shortcode.trimmed();
    QString key = written.toString();
    key.remove(u':');
    if (key.isEmpty())
        return {};
    if (const auto it = statusGlyphs().constFind(key); it != statusGlyphs().cend())
        return *it;
    // A skin tone keeps its inner colons: ":wave::skin-tone-4:".
    while (written.startsWith(u':'))
        written = written.mid(1);
    while (written.endsWith(u':'))
        written.chop(1);
    if (auto toned = emoji::glyphForShortcode(written))
        return *toned;
    // The last try drops inner colons too, so a stray one, as in "fire_:engine", does not stop the
    // name from being found.
    return emoji::glyphForShortcode(key).value_or(QString::fromUtf16(unknownShortcodeGlyph));
}

// The order of the array is kept because callers show it: completions list reactions in this
// order.
const QList<ReactionGlyph> &reactionGlyphs()
{
    static const QList<ReactionGlyph> table = [] {
        QList<ReactionGlyph> built;
        built.reserve(std::size(reactionTable));
        for (const Entry &e : reactionTable)
            built.append({QString::fromUtf16(e.name), QString::fromUtf16(e.glyph)});
        return built;
    }();
    return table;
}

std::optional<QString> reactionGlyph(QStringView name)
{
    // Sixteen entries: a scan is as quick as a hash and keeps the one ordered table.
    for (const ReactionGlyph &entry : reactionGlyphs()) {
        if (entry.name == name)
            return entry.glyph;
    }
    return std::nullopt;
}

// The reaction table is asked first so that its own form of a glyph wins, such as "heart" without
// U+FE0F. An unknown name is still shown, "foo" as ":foo:", so a reaction is never blank.
QString reactionGlyphOrName(QStringView name)
{
    if (auto glyph = reactionGlyph(name))
        return *glyph;
    if (auto glyph = emoji::glyphForShortcode(name))
        return *glyph;
    return u':' + name.toString() + u':';
}

QString emojiForDisplay(const QString &emoji, const QString &fallback)
{
    const QString trimmed = emoji.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // Shortcodes are plain ASCII, so one character above 0x7F marks the text as a glyph already;
    // it is returned without any lookup.
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.unicode() > 0x7F; }))
        return trimmed;
    const QString name = QString(trimmed).remove(u':');
    // Comes before the status lookup, so a name in both tables, such as "heart", gets the reaction
    // form here.
    if (const std::optional<QString> reaction = reactionGlyph(name))
        return *reaction;
    const QString glyph = emojiGlyph(trimmed);
    // The glyph is empty when the text held nothing but colons, for instance ":::".
    return glyph.isEmpty() || glyph == QStringView(unknownShortcodeGlyph) ? fallback : glyph;
}

// Looks in the same order as reactionGlyphOrName, but leaves it to the caller to decide what a
// missing name shows.
std::optional<QString> shortcodeGlyph(QStringView name)
{
    if (auto glyph = reactionGlyph(name))
        return glyph;
    return emoji::glyphForShortcode(name);
}

QStringList shortcodeCompletions(QStringView query, int limit)
{
    QStringList out;
    if (query.isEmpty() || limit <= 0)
        return out;
    QList<const EmojiRecord *> taken;
    // Every candidate passes through here, which keeps the limit and the one-per-emoji rule in one
    // place. RECORD is null for a reaction name the standard set lacks; then the comparison of
    // names alone prevents a repeat.
    auto add = [&](const EmojiRecord *record, QString name) {
        if (out.size() >= limit || out.contains(name) || (record && taken.contains(record)))
            return;
        if (record)
            taken.append(record);
        out.append(std::move(name));
    };
    // The first pass takes names that start with the query, the second names that hold it
    // anywhere. The second meets the first pass's matches again, and add turns them away.
    for (const bool inside : {false, true}) {
        for (const ReactionGlyph &entry : reactionGlyphs()) {
            if (inside ? entry.name.contains(query) : entry.name.startsWith(query))
                add(emoji::byShortcode(entry.name), entry.name);
        }
        for (const EmojiRecord &record : emoji::all()) {
            // Ends both passes at once; without it the rest of the set would be scanned just for
            // add to refuse each match.
            if (out.size() >= limit)
                return out;
            // anyWordMatches reads the name list in place, so the list of names below is built
            // only for records that will match.
            if (emoji::isComponentCategory(record.category) || !emoji::anyWordMatches(record.names, query, inside))
                continue;
            // Offers the first alias that matches in this pass, not the record's main name, and
            // then leaves the record.
            for (QLatin1String name : emoji::names(record)) {
                if (inside ? name.contains(query) : name.startsWith(query)) {
                    add(&record, QString(name));
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace murel
