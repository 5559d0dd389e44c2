/*
 * Turns message text into blocks and blocks' text into styled runs. parse cuts the text line by
 * line into code, quotes, lists and paragraphs; inlineSpans styles a piece of running text from
 * the tokens of inlineMarkupTokens; highlight colours code with the word lists that langFor picks.
 * Escapes decide the order of work: parse unescapes code at once but leaves the other blocks
 * escaped, so that inlineSpans can find the markup before an escaped "<" becomes a real one. A
 * run's offset is a place in the string passed in, not in the text shown. The language tables,
 * built once, are the only state shared between calls.
 */
#include "rendering/markup.h"

#include "rendering/emoji_set.h"
#include "rendering/inline_markup.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace murel {

namespace markup {

namespace {

const QString fence = QStringLiteral("```");

// Returns a view into the same characters, so the result is valid only as long as the text behind
// TEXT.
QStringView trimLeft(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isMarkupSpace(text[start]))
        ++start;
    return text.mid(start);
}

QStringView trim(QStringView text)
{
    text = trimLeft(text);
    qsizetype end = text.size();
    while (end > 0 && isMarkupSpace(text[end - 1]))
        --end;
    return text.left(end);
}

// parse splits at "\n" alone, so a line can still hold one of the other breaks; listItem uses this
// to refuse such a line.
bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// A list line: blanks, then "-" or "*" or digits followed by "." or ")", then at least one blank; the
// item's text is what follows the blanks, and holds no line break of any kind.
std::optional<Item> listItem(QStringView line)
{
    // For "12) tea" the digits end at 2, the ")" is stepped over, a blank follows, and the item
    // gets number "12" and text "tea".
    const QStringView t = trimLeft(line);
    std::optional<QString> number;
    qsizetype at = 0;
    if (!t.isEmpty() && (t[0] == u'-' || t[0] == u'*')) {
        at = 1;
    } else {
        while (at < t.size() && t[at].unicode() >= u'0' && t[at].unicode() <= u'9')
            ++at;
        if (at == 0 || at >= t.size() || (t[at] != u'.' && t[at] != u')'))
            return std::nullopt;
        // Kept as typed, so leading zeros survive and a long number cannot overflow. A bullet
        // leaves the number unset.
        number = t.left(at).toString();
        ++at;
    }
    // The blank is what tells a list from other text: "*bold*" and "1.5" fail here, while "- "
    // passes as an item with empty text.
    if (at >= t.size() || !isMarkupSpace(t[at]))
        return std::nullopt;
    const QStringView rest = trimLeft(t.mid(at));
    for (QChar c : rest) {
        if (isBreak(c))
            return std::nullopt;
    }
    return Item{std::move(number), rest.toString()};
}

bool isListLine(const QString &line)
{
    return listItem(line).has_value();
}

// Ends a paragraph: a blank line, a fence, a quote or a list line.
bool endsParagraph(const QString &line)
{
    // These tests must match the block openings in parse. A kind of block added there but not here
    // would be swallowed by a paragraph above it.
    const QStringView t = trimLeft(line);
    return t.isEmpty() || t.startsWith(fence) || t.startsWith(u'>') || isListLine(line);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Changes a copy, so the size, weight and family of the caller's style carry over.
RunStyle withColor(RunStyle style, QRgb argb)
{
    style.color = RunColor::argb(argb);
    return style;
}

} // namespace

// Wider than ASCII blanks: the no-break spaces and U+FEFF count too. U+200B does not, so a line
// that holds just that character is not blank.
bool isMarkupSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
           || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// Gives how many characters a collapsed message shows: the text up to the line cap or the
// character cap, whichever comes first. A result equal to the text's length means that nothing is
// cut.
qsizetype collapsedLength(QStringView text)
{
    qsizetype lines = 1;
    const qsizetype limit = std::min(text.size(), displayCapCharacters);
    for (qsizetype i = 0; i < limit; ++i) {
        if (text[i] == u'\n' && ++lines > displayCapLines)
            return i;
    }
    if (limit == text.size())
        return limit;
    // A cut right after a high surrogate would split a character outside the BMP, so the cut moves
    // back by one.
    return text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

QString unescape(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Has to come last: "&amp;lt;" stands for the typed text "&lt;", and replacing "&amp;" first
    // would turn it into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Each turn of the loop takes the block that starts at line i and moves i past it. Every branch
// uses up at least one line, which is what ends the loop.
QList<Block> parse(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    const qsizetype count = lines.size();
    QList<Block> blocks;
    qsizetype i = 0;
    while (i < count) {
        const QStringView t = trimLeft(lines[i]);

        if (t.startsWith(fence)) {
            // What follows the opening fence is the language tag, "```go" giving "go"; it is empty
            // for a bare fence.
            const QString lang = trim(t.mid(fence.size())).toString();
            QStringList code;
            ++i;
            // Only a fence ends the block, so blank lines, quotes and list lines inside it stay
            // code. The closing fence may be indented.
            while (i < count && !trimLeft(lines[i]).startsWith(fence))
                code.append(lines[i++]);
            if (i < count)
                ++i; // the closing fence; an unclosed one runs to the end
            // Unescaped here because highlight takes the code as it is and does no unescaping of
            // its own.
            blocks.append(Code{unescape(code.join(u'\n')), lang});
            continue;
        }

        if (t.isEmpty()) {
            ++i;
            continue;
        }

        if (t.startsWith(u'>')) {
            QStringList quoted;
            while (i < count) {
                QStringView line = trimLeft(lines[i]);
                if (!line.startsWith(u'>'))
                    break;
                // Takes off one ">" and at most one space, so deeper quoting and indentation
                // survive: ">> a" leaves "> a".
                line = line.mid(1);
                if (line.startsWith(u' '))
                    line = line.mid(1);
                quoted.append(line.toString());
                ++i;
            }
            blocks.append(Quote{quoted.join(u'\n')});
            continue;
        }

        if (isListLine(lines[i])) {
            ListBlock list;
            // Bullets and numbered lines that follow one another share one list; each item's
            // number tells them apart. The test above guarantees at least one item.
            while (i < count) {
                std::optional<Item> item = listItem(lines[i]);
                if (!item)
                    break;
                list.items.append(std::move(*item));
                ++i;
            }
            blocks.append(std::move(list));
            continue;
        }

        // The first line is taken without a test, since it has already failed to open any other
        // block. The lines after it join until endsParagraph stops them.
        QStringList paragraph{lines[i++]};
        while (i < count && !endsParagraph(lines[i]))
            paragraph.append(lines[i++]);
        blocks.append(Para{paragraph.join(u'\n')});
    }
    return blocks;
}

// Accepts the digits without "#". Three digits are doubled one by one, so "1a2" becomes "11aa22";
// any other length or character gives no colour.
std::optional<QColor> swatchColor(QStringView hex)
{
    if (hex.size() != 3 && hex.size() != 6)
        return std::nullopt;
    QString digits;
    digits.reserve(6);
    for (QChar c : hex) {
        if (!isHexDigit(c))
            return std::nullopt;
        digits.append(c);
        if (hex.size() == 3)
            digits.append(c);
    }
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

RunStyle mentionStyle()
{
    // Starts from an empty style instead of the surrounding one, so a mention looks the same
    // wherever it stands.
    RunStyle style;
    style.color = RunColor::themed(QStringLiteral("accent"));
    // The link blue at 10 % opacity, whatever the theme's accent.
    style.background = RunColor::argb(0x1A1264A3);
    style.weight = 700;
    return style;
}

RunStyle linkStyle()
{
    RunStyle style;
    style.color = RunColor::themed(QStringLiteral("accent"));
    return style;
}

RunStyle inlineCodeStyle()
{
    // Both colours are fixed and opaque, so inline code does not follow the theme as links do.
    RunStyle style;
    style.color = RunColor::argb(0xFFC0341D);
    style.background = RunColor::argb(0xFFF4F4F4);
    style.family = QStringLiteral("monospace");
    style.size = 13.5;
    return style;
}

// Lays the tokens over the text and fills the gaps between them with plain runs. "see *now* ok"
// gives "see " at 0, "now" with weight 700 at 4 and " ok" at 9; the offset of a token is that of
// its opening marker. Captured text is not scanned again, so "*_a_*" shows "_a_" in bold.
StyledRuns inlineSpans(const QString &text, const InlineContext &context, const RunStyle &base)
{
    StyledRuns runs;
    auto add = [&runs](RunKind kind, QString shown, RunStyle style, qsizetype offset, QString target = {}) {
        runs.append(StyledRun{kind, std::move(shown), std::move(style), offset, std::move(target), {}});
    };
    // Plain, bold, italic and struck text show known emoji shortcodes as glyphs; inline code and link
    // labels keep them as written.
    auto addPlain = [&](qsizetype from, qsizetype to) {
        // Two tokens side by side, or one at the very start, leave an empty gap, which must not
        // become a run.
        if (to > from)
            add(RunKind::text, emoji::withGlyphs(unescape(text.mid(from, to - from))), base, from);
    };

    qsizetype position = 0;
    for (const InlineToken &token : inlineMarkupTokens(text)) {
        const qsizetype at = token.start;
        addPlain(position, at);
        position = token.end;

        const QString captured = token.value(text).toString();
        switch (token.kind) {
        case inlineMentionId: {
            // The lookup is optional. Without it, or for an id it does not know, the mention reads
            // "@unknown" but still carries the id as its target.
            const std::optional<QString> name = context.displayName ? context.displayName(captured) : std::nullopt;
            add(RunKind::mention, u'@' + name.value_or(QStringLiteral("unknown")), mentionStyle(), at, captured);
            break;
        }
        case inlineBroadcast:
            add(RunKind::mention, u'@' + captured, mentionStyle(), at, captured);
            break;
        case inlineLinkTarget:
            add(RunKind::link, unescape(token.label(text).toString()), linkStyle(), at, captured);
            break;
        case inlineBareLink:
            add(RunKind::link, captured, linkStyle(), at, captured);
            break;
        case inlineAddress: {
            // Shown as typed; "www.…" opens over https.
            const QString shown = unescape(captured);
            const QString target = shown.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                       ? QStringLiteral("https://") + shown
                                       : shown;
            add(RunKind::link, shown, linkStyle(), at, target);
            break;
        }
        case inlineBold: {
            RunStyle style = base;
            style.weight = 700;
            add(RunKind::text, emoji::withGlyphs(unescape(captured)), style, at);
            break;
        }
        case inlineItalic: {
            RunStyle style = base;
            style.italic = true;
            add(RunKind::text, emoji::withGlyphs(unescape(captured)), style, at);
            break;
        }
        case inlineStrike: {
            RunStyle style = base;
            style.lineThrough = true;
            add(RunKind::text, emoji::withGlyphs(unescape(captured)), style, at);
            break;
        }
        case inlineCode:
            add(RunKind::text, captured, inlineCodeStyle(), at);
            break;
        case inlineColour:
            // The swatch is an extra run with no text of its own, placed before the digits and
            // sharing their offset. Code that adds up text lengths must not expect one run per
            // token.
            if (context.colorSwatches) {
                if (const std::optional<QColor> colour = swatchColor(captured)) {
                    StyledRun swatch{RunKind::swatch, {}, base, at, {}, *colour};
                    swatch.style.color = RunColor::themed(QStringLiteral("border")); // the square's outline
                    runs.append(std::move(swatch));
                }
            }
            // The whole token, because the captured part lacks the "#".
            add(RunKind::text, token.whole(text).toString(), base, at);
            break;
        // inlineMarkupTokens never yields this kind, as a label travels inside its link's token;
        // the case just keeps the switch complete.
        case inlineLinkLabel:
            break;
        }
    }
    // The text after the last token, or all of it when there was none. Empty text gives no runs.
    addPlain(position, text.size());
    return runs;
}

// An empty LINECOMMENT means that the language has no line comments; the scanner and highlight
// both test for that before comparing.
Lang Lang::make(QSet<QString> keywords, QString lineComment, bool blockComments)
{
    return Lang{std::move(keywords), std::move(lineComment), blockComments};
}

namespace {

QSet<QString> words(std::initializer_list<const char16_t *> list)
{
    QSet<QString> set;
    set.reserve(qsizetype(list.size()));
    for (const char16_t *word : list)
        set.insert(QString::fromUtf16(word));
    return set;
}

// byTag points at the members beside it, so an object of this type must not be copied: the copy's
// map would still point into the first one.
struct Languages {
    Lang script = Lang::make(
        words({u"var",        u"let",       u"const",   u"function", u"return",  u"if",      u"else",      u"for",
               u"while",      u"do",        u"switch",  u"case",     u"default", u"break",   u"continue",  u"new",
               u"this",       u"class",     u"extends", u"super",    u"import",  u"export",  u"from",      u"as",
               u"async",      u"await",     u"yield",   u"true",     u"false",   u"null",    u"undefined", u"typeof",
               u"instanceof", u"of",        u"in",      u"try",      u"catch",   u"finally", u"throw",     u"delete",
               u"void",       u"interface", u"type",    u"enum",     u"public",  u"private", u"readonly",  u"string",
               u"number",     u"boolean"}),
        QStringLiteral("//"), true);
    Lang go = Lang::make(
        words({u"package", u"import",  u"func",   u"var",     u"const",  u"type",     u"struct",      u"interface",
               u"map",     u"chan",    u"go",     u"defer",   u"return", u"if",       u"else",        u"for",
               u"range",   u"switch",  u"case",   u"default", u"break",  u"continue", u"fallthrough", u"select",
               u"true",    u"false",   u"nil",    u"iota",    u"string", u"int",      u"int64",       u"uint",
               u"uint64",  u"float64", u"byte",   u"rune",    u"error",  u"bool",     u"make",        u"new",
               u"len",     u"cap",     u"append", u"copy",    u"delete", u"panic",    u"recover"}),
        QStringLiteral("//"), true);
    Lang python = Lang::make(
        words({u"def",   u"return", u"if",       u"elif",   u"else",    u"for",  u"while",  u"import", u"from",
               u"as",    u"class",  u"try",      u"except", u"finally", u"with", u"lambda", u"True",   u"False",
               u"None",  u"and",    u"or",       u"not",    u"in",      u"is",   u"pass",   u"break",  u"continue",
               u"yield", u"global", u"nonlocal", u"raise",  u"assert",  u"del",  u"async",  u"await",  u"self"}),
        QStringLiteral("#"), false);
    Lang shell = Lang::make(words({u"if",    u"then",   u"else",   u"elif", u"fi",    u"for",      u"in",   u"do",
                                   u"done",  u"while",  u"until",  u"case", u"esac",  u"function", u"echo", u"export",
                                   u"local", u"return", u"source", u"set",  u"unset", u"read"}),
                            QStringLiteral("#"), false);
    Lang json = Lang::make(words({u"true", u"false", u"null"}), QStringLiteral("//"), true);
    // Used for a missing or unknown tag, which is why no entry of byTag leads to it.
    Lang fallback = Lang::make(
        words({u"var",     u"final",   u"const",    u"void",    u"int",        u"double",  u"num",     u"bool",
               u"String",  u"dynamic", u"class",    u"extends", u"implements", u"with",    u"mixin",   u"enum",
               u"return",  u"if",      u"else",     u"for",     u"while",      u"do",      u"switch",  u"case",
               u"default", u"break",   u"continue", u"new",     u"this",       u"super",   u"import",  u"export",
               u"library", u"part",    u"as",       u"show",    u"hide",       u"async",   u"await",   u"yield",
               u"true",    u"false",   u"null",     u"static",  u"get",        u"set",     u"factory", u"in",
               u"is",      u"late",    u"required", u"try",     u"catch",      u"finally", u"throw",   u"rethrow",
               u"assert",  u"Future",  u"List",     u"Map",     u"Set",        u"Widget",  u"override"}),
        QStringLiteral("//"), true);

    // Keys are lower case because langFor lowers the tag before looking it up.
    QHash<QString, const Lang *> byTag{
        {QStringLiteral("js"), &script},     {QStringLiteral("javascript"), &script}, {QStringLiteral("jsx"), &script},
        {QStringLiteral("ts"), &script},     {QStringLiteral("typescript"), &script}, {QStringLiteral("tsx"), &script},
        {QStringLiteral("go"), &go},         {QStringLiteral("golang"), &go},         {QStringLiteral("py"), &python},
        {QStringLiteral("python"), &python}, {QStringLiteral("sh"), &shell},          {QStringLiteral("bash"), &shell},
        {QStringLiteral("shell"), &shell},   {QStringLiteral("zsh"), &shell},         {QStringLiteral("json"), &json},
        {QStringLiteral("jsonc"), &json},
    };
};

// The one instance, built on first use and kept until the program ends, so references from langFor
// stay valid.
const Languages &languages()
{
    static const Languages table;
    return table;
}

} // namespace

// Ignores case but needs the whole tag to match: "JS" finds the script list, while "js5" gets the
// fallback.
const Lang &langFor(QStringView tag)
{
    const Languages &table = languages();
    return *table.byTag.value(tag.toString().toLower(), &table.fallback);
}

namespace {

// ASCII only. Other letters start no token and count as a word boundary, so they stay plain text.
bool isWordStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isWordChar(QChar c)
{
    return isWordStart(c) || isAsciiDigit(c);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// The tokens of a code block, one pass from left to right. At each place the first kind that matches
// wins: a block comment, a line comment, a string in double or single quotes on one line, a number, a
// word. Nothing is read twice: the end of a block comment is looked up from a place that only moves
// forward, and a string that found no end tells every later quote before that end that it has none
// either (inside it, each quote was escaped, so a scan from there would read the same escapes).
class CodeScanner {
public:
    // Keeps a view and a reference, so the code and the language must outlive the scanner. tokenAt
    // must be asked for places that never go back, since the fields below remember what earlier
    // searches found.
    CodeScanner(QStringView code, const Lang &lang) : m_code(code), m_lang(lang) {}

    // The end of the token at P, or P when none starts there.
    qsizetype tokenAt(qsizetype p)
    {
        const qsizetype n = m_code.size();
        const QChar c = m_code[p];
        if (m_lang.blockComments && c == u'/' && p + 1 < n && m_code[p + 1] == u'*') {
            if (const qsizetype close = commentEnd(p + 2); close >= 0)
                return close + 2;
        }
        if (!m_lang.lineComment.isEmpty() && m_code.mid(p).startsWith(m_lang.lineComment)) {
            qsizetype q = p + m_lang.lineComment.size();
            while (q < n && m_code[q] != u'\n')
                ++q;
            // The line break is left out of the token and ends up as plain text.
            return q;
        }
        if (c == u'"' || c == u'\'') {
            // A quote without an end matches none of the later kinds either, so it stays plain and
            // scanning resumes right behind it.
            if (const qsizetype end = stringEnd(p); end > p)
                return end;
        }
        // A digit after a word character starts no number. In "12ab" the 1 is refused, the 2 is
        // not tried and "ab" is read as a word; a long run of digits before a letter is therefore
        // not read again from each digit.
        if (isAsciiDigit(c) && (p == 0 || !isWordChar(m_code[p - 1]))) {
            if (const qsizetype end = numberEnd(p); end > p)
                return end;
        }
        if (isWordStart(c)) {
            qsizetype q = p + 1;
            while (q < n && isWordChar(m_code[q]))
                ++q;
            return q;
        }
        return p;
    }

private:
    // The first "*/" at or after FROM, or -1.
    qsizetype commentEnd(qsizetype from)
    {
        // The field holds -2 before the first search, -1 when there is none from m_commentFrom on,
        // and otherwise the place found.
        if (m_commentEnd == -1 && from >= m_commentFrom)
            return -1; // none further on
        // The place was the first one after an earlier start, so while it still lies ahead it is
        // also the first after FROM.
        if (m_commentEnd >= from)
            return m_commentEnd;
        m_commentFrom = from;
        m_commentEnd = m_code.indexOf(u"*/", from);
        return m_commentEnd;
    }

    qsizetype stringEnd(qsizetype p)
    {
        const QChar quote = m_code[p];
        // Each kind of quote has its own limit, because a failed double-quoted string says nothing
        // about single quotes.
        qsizetype &failedUntil = quote == u'"' ? m_doubleFailedUntil : m_singleFailedUntil;
        if (p < failedUntil)
            return p;
        const qsizetype n = m_code.size();
        qsizetype q = p + 1;
        while (q < n) {
            const QChar c = m_code[q];
            if (c == quote)
                return q + 1;
            if (c == u'\\') {
                // A backslash protects the next character, but not a line break or the end of the
                // code: a string never runs on to the next line.
                if (q + 1 < n && !isLineBreak(m_code[q + 1])) {
                    q += 2;
                    continue;
                }
                break;
            }
            if (c == u'\n')
                break;
            ++q;
        }
        // In "a\"b with no closing quote before the line ends, the scan stops at 5, so the escaped
        // quote at 3 is refused at once when its turn comes.
        failedUntil = q;
        return p;
    }

    // Digits and underscores, then a dot and digits if they end at a word boundary; else the digits
    // alone if they do.
    qsizetype numberEnd(qsizetype p) const
    {
        const qsizetype n = m_code.size();
        // "3.14" is one number and so is "1_000". In "1.5px" the fraction runs into a letter, so
        // just the "1" is taken; in "0x1F" the 0 is followed by a letter and nothing is.
        auto boundary = [&](qsizetype at) { return at >= n || !isWordChar(m_code[at]); };
        qsizetype q = p + 1;
        while (q < n && (isAsciiDigit(m_code[q]) || m_code[q] == u'_'))
            ++q;
        if (q + 1 < n && m_code[q] == u'.' && isAsciiDigit(m_code[q + 1])) {
            qsizetype f = q + 1;
            while (f < n && isAsciiDigit(m_code[f]))
                ++f;
            if (boundary(f))
                return f;
        }
        return boundary(q) ? q : p;
    }

    QStringView m_code;
    const Lang &m_lang;
    qsizetype m_commentFrom = 0;
    qsizetype m_commentEnd = -2; // not looked up yet
    // Quotes of this kind before this place are known to have no end; 0 means that nothing is
    // known yet.
    qsizetype m_doubleFailedUntil = 0;
    qsizetype m_singleFailedUntil = 0;
};

} // namespace

// Asks the scanner at each place and colours the tokens it finds. Every character lands in exactly
// one run, unchanged, so the runs joined together give the code back.
StyledRuns highlight(const QString &code, const Lang &lang, const RunStyle &base)
{
    StyledRuns runs;
    // Unstyled text and unstyled tokens are gathered into one run.
    // Plain, bold, italic and struck text show known emoji shortcodes as glyphs; inline code and link
    // labels keep them as written.
    auto addPlain = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        // Text is unaltered here, so offset plus length is where the last run ends. The check on
        // style keeps plain text from being added to a coloured token.
        if (!runs.isEmpty() && runs.last().style == base && runs.last().offset + runs.last().text.size() == from) {
            runs.last().text.append(QStringView(code).mid(from, to - from));
            return;
        }
        runs.append(StyledRun{RunKind::text, code.mid(from, to - from), base, from, {}, {}});
    };

    CodeScanner scanner(code, lang);
    qsizetype position = 0;
    qsizetype at = 0;
    while (at < code.size()) {
        const qsizetype end = scanner.tokenAt(at);
        // No token starts here. The character is not lost: it lies between position and the next
        // token, or the end, and is added from there.
        if (end == at) {
            ++at;
            continue;
        }
        addPlain(position, at);
        position = end;
        const QString token = code.mid(at, end - at);

        RunStyle style = base;
        // The scanner reports only where a token ends, so its kind is read off its first
        // characters. Comments are tested first, as in tokenAt; a new kind of token needs a branch
        // in both places.
        if ((lang.blockComments && token.startsWith(QLatin1String("/*")))
            || (!lang.lineComment.isEmpty() && token.startsWith(lang.lineComment))) {
            style = withColor(base, 0xFF6E7781);
            style.italic = true;
        } else if (token.front() == u'"' || token.front() == u'\'') {
            style = withColor(base, 0xFF067D17);
        } else if (token.front() >= u'0' && token.front() <= u'9') {
            style = withColor(base, 0xFF0550AE);
        } else if (lang.keywords.contains(token)) {
            style = withColor(base, 0xFF8250DF);
            style.weight = 700;
        } else {
            // A word that is no keyword joins the plain text before it. "return x" gives two runs,
            // "return" in colour and " x" at 6.
            addPlain(at, position);
            at = end;
            continue;
        }
        runs.append(StyledRun{RunKind::text, token, style, at, {}, {}});
        at = end;
    }
    addPlain(position, code.size());
    return runs;
}

} // namespace markup

} // namespace murel
