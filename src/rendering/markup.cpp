#include "rendering/markup.h"

#include "rendering/inline_markup.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace markup {

namespace {

const QString fence = QStringLiteral("```");

// The white space of line trimming as a character class, so that a line the parser trims to "- x"
// also reads as a list item whatever kind of space indents it.
#define MARKUP_SPACE R"([\t-\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])"
// "." as the markup means it: any character but a line terminator. PCRE's "." would take a carriage
// return, and its "$" would match before a final one; a line ending in a carriage return must not be
// a list item, so the patterns spell the class out and anchor at the very end.
#define MARKUP_NOT_BREAK R"([^\n\r\x{2028}\x{2029}])"

const QRegularExpression &bulletPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^" MARKUP_SPACE "*[-*]" MARKUP_SPACE "+(" MARKUP_NOT_BREAK "*)\\z"));
    return pattern;
}

const QRegularExpression &orderedPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^" MARKUP_SPACE "*(\\d+)[.)]" MARKUP_SPACE "+(" MARKUP_NOT_BREAK "*)\\z"));
    return pattern;
}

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

std::optional<Item> listItem(const QString &line)
{
    if (const auto ordered = orderedPattern().match(line); ordered.hasMatch())
        return Item{ordered.captured(1), ordered.captured(2)};
    if (const auto bullet = bulletPattern().match(line); bullet.hasMatch())
        return Item{std::nullopt, bullet.captured(1)};
    return std::nullopt;
}

bool isListLine(const QString &line)
{
    return orderedPattern().match(line).hasMatch() || bulletPattern().match(line).hasMatch();
}

// Ends a paragraph: a blank line, a fence, a quote or a list line.
bool endsParagraph(const QString &line)
{
    const QStringView t = trimLeft(line);
    return t.isEmpty() || t.startsWith(fence) || t.startsWith(u'>') || isListLine(line);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

RunStyle withColor(RunStyle style, QRgb argb)
{
    style.color = RunColor::argb(argb);
    return style;
}

int matchedGroup(const QRegularExpressionMatch &match)
{
    for (int group = inlineMentionId; group <= inlineColour; ++group) {
        if (match.capturedStart(group) >= 0)
            return group;
    }
    return 0;
}

} // namespace

bool isMarkupSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F
        || u == 0x3000 || u == 0xFEFF;
}

QString unescape(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QList<Block> parse(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    const qsizetype count = lines.size();
    QList<Block> blocks;
    qsizetype i = 0;
    while (i < count) {
        const QStringView t = trimLeft(lines[i]);

        if (t.startsWith(fence)) {
            const QString lang = trim(t.mid(fence.size())).toString();
            QStringList code;
            ++i;
            while (i < count && !trimLeft(lines[i]).startsWith(fence))
                code.append(lines[i++]);
            if (i < count)
                ++i; // the closing fence; an unclosed one runs to the end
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

        QStringList paragraph{lines[i++]};
        while (i < count && !endsParagraph(lines[i]))
            paragraph.append(lines[i++]);
        blocks.append(Para{paragraph.join(u'\n')});
    }
    return blocks;
}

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
    RunStyle style;
    style.color = RunColor::argb(0xFFC0341D);
    style.background = RunColor::argb(0xFFF4F4F4);
    style.family = QStringLiteral("monospace");
    style.size = 13.5;
    return style;
}

StyledRuns inlineSpans(const QString &text, const InlineContext &context, const RunStyle &base)
{
    StyledRuns runs;
    auto add = [&runs](RunKind kind, QString shown, RunStyle style, qsizetype offset, QString target = {}) {
        runs.append(StyledRun{kind, std::move(shown), std::move(style), offset, std::move(target), {}});
    };
    auto addPlain = [&](qsizetype from, qsizetype to) {
        if (to > from)
            add(RunKind::text, unescape(text.mid(from, to - from)), base, from);
    };

    qsizetype position = 0;
    auto matches = inlineMarkupPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype at = match.capturedStart();
        addPlain(position, at);
        position = match.capturedEnd();

        const int group = matchedGroup(match);
        const QString captured = match.captured(group);
        switch (group) {
        case inlineMentionId: {
            const std::optional<QString> name = context.displayName ? context.displayName(captured) : std::nullopt;
            add(RunKind::mention, u'@' + name.value_or(QStringLiteral("unknown")), mentionStyle(), at, captured);
            break;
        }
        case inlineBroadcast:
            add(RunKind::mention, u'@' + captured, mentionStyle(), at, captured);
            break;
        case inlineLinkTarget:
            add(RunKind::link, unescape(match.captured(inlineLinkLabel)), linkStyle(), at, captured);
            break;
        case inlineBareLink:
            add(RunKind::link, captured, linkStyle(), at, captured);
            break;
        case inlineBold: {
            RunStyle style = base;
            style.weight = 700;
            add(RunKind::text, unescape(captured), style, at);
            break;
        }
        case inlineItalic: {
            RunStyle style = base;
            style.italic = true;
            add(RunKind::text, unescape(captured), style, at);
            break;
        }
        case inlineStrike: {
            RunStyle style = base;
            style.lineThrough = true;
            add(RunKind::text, unescape(captured), style, at);
            break;
        }
        case inlineCode:
            add(RunKind::text, captured, inlineCodeStyle(), at);
            break;
        case inlineColour:
            if (context.colorSwatches) {
                if (const std::optional<QColor> colour = swatchColor(captured)) {
                    StyledRun swatch{RunKind::swatch, {}, base, at, {}, *colour};
                    swatch.style.color = RunColor::themed(QStringLiteral("border")); // the square's outline
                    runs.append(std::move(swatch));
                }
            }
            add(RunKind::text, match.captured(0), base, at);
            break;
        default:
            break;
        }
    }
    addPlain(position, text.size());
    return runs;
}

Lang Lang::make(QSet<QString> keywords, QString lineComment, bool blockComments)
{
    Lang lang{std::move(keywords), std::move(lineComment), blockComments, {}};
    lang.tokenPattern = std::make_shared<const QRegularExpression>(tokenPatternFor(lang));
    return lang;
}

QString tokenPatternFor(const Lang &lang)
{
    QStringList alternatives;
    if (lang.blockComments)
        alternatives.append(QStringLiteral(R"(/\*[\s\S]*?\*/)"));
    // Without a comment marker the alternative would match the empty text everywhere.
    if (!lang.lineComment.isEmpty())
        alternatives.append(QRegularExpression::escape(lang.lineComment) + QStringLiteral(R"([^\n]*)"));
    alternatives.append(QStringLiteral(R"("(?:\\)" MARKUP_NOT_BREAK R"(|[^"\\\n])*")"));
    alternatives.append(QStringLiteral(R"('(?:\\)" MARKUP_NOT_BREAK R"(|[^'\\\n])*')"));
    alternatives.append(QStringLiteral(R"(\b\d[\d_]*(?:\.\d+)?\b)"));
    alternatives.append(QStringLiteral(R"([A-Za-z_][A-Za-z0-9_]*)"));
    return alternatives.join(u'|');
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

struct Languages
{
    Lang script = Lang::make(
        words({u"var",       u"let",      u"const",   u"function", u"return",     u"if",       u"else",
               u"for",       u"while",    u"do",      u"switch",   u"case",       u"default",  u"break",
               u"continue",  u"new",      u"this",    u"class",    u"extends",    u"super",    u"import",
               u"export",    u"from",     u"as",      u"async",    u"await",      u"yield",    u"true",
               u"false",     u"null",     u"undefined", u"typeof", u"instanceof", u"of",       u"in",
               u"try",       u"catch",    u"finally", u"throw",    u"delete",     u"void",     u"interface",
               u"type",      u"enum",     u"public",  u"private",  u"readonly",   u"string",   u"number",
               u"boolean"}),
        QStringLiteral("//"), true);
    Lang go = Lang::make(
        words({u"package", u"import", u"func",    u"var",    u"const",       u"type",   u"struct",  u"interface",
               u"map",     u"chan",   u"go",      u"defer",  u"return",      u"if",     u"else",    u"for",
               u"range",   u"switch", u"case",    u"default", u"break",      u"continue", u"fallthrough",
               u"select",  u"true",   u"false",   u"nil",    u"iota",        u"string", u"int",     u"int64",
               u"uint",    u"uint64", u"float64", u"byte",   u"rune",        u"error",  u"bool",    u"make",
               u"new",     u"len",    u"cap",     u"append", u"copy",        u"delete", u"panic",   u"recover"}),
        QStringLiteral("//"), true);
    Lang python = Lang::make(
        words({u"def",   u"return", u"if",     u"elif",     u"else",  u"for",    u"while",  u"import",
               u"from",  u"as",     u"class",  u"try",      u"except", u"finally", u"with", u"lambda",
               u"True",  u"False",  u"None",   u"and",      u"or",    u"not",    u"in",     u"is",
               u"pass",  u"break",  u"continue", u"yield",  u"global", u"nonlocal", u"raise", u"assert",
               u"del",   u"async",  u"await",  u"self"}),
        QStringLiteral("#"), false);
    Lang shell = Lang::make(
        words({u"if",    u"then",   u"else",  u"elif",   u"fi",     u"for",    u"in",    u"do",
               u"done",  u"while",  u"until", u"case",   u"esac",   u"function", u"echo", u"export",
               u"local", u"return", u"source", u"set",   u"unset",  u"read"}),
        QStringLiteral("#"), false);
    Lang json = Lang::make(words({u"true", u"false", u"null"}), QStringLiteral("//"), true);
    Lang fallback = Lang::make(
        words({u"var",     u"final",   u"const",   u"void",    u"int",      u"double",   u"num",
               u"bool",    u"String",  u"dynamic", u"class",   u"extends",  u"implements", u"with",
               u"mixin",   u"enum",    u"return",  u"if",      u"else",     u"for",      u"while",
               u"do",      u"switch",  u"case",    u"default", u"break",    u"continue", u"new",
               u"this",    u"super",   u"import",  u"export",  u"library",  u"part",     u"as",
               u"show",    u"hide",    u"async",   u"await",   u"yield",    u"true",     u"false",
               u"null",    u"static",  u"get",     u"set",     u"factory",  u"in",       u"is",
               u"late",    u"required", u"try",    u"catch",   u"finally",  u"throw",    u"rethrow",
               u"assert",  u"Future",  u"List",    u"Map",     u"Set",      u"Widget",   u"override"}),
        QStringLiteral("//"), true);

    QHash<QString, const Lang *> byTag{
        {QStringLiteral("js"), &script},     {QStringLiteral("javascript"), &script},
        {QStringLiteral("jsx"), &script},    {QStringLiteral("ts"), &script},
        {QStringLiteral("typescript"), &script}, {QStringLiteral("tsx"), &script},
        {QStringLiteral("go"), &go},         {QStringLiteral("golang"), &go},
        {QStringLiteral("py"), &python},     {QStringLiteral("python"), &python},
        {QStringLiteral("sh"), &shell},      {QStringLiteral("bash"), &shell},
        {QStringLiteral("shell"), &shell},   {QStringLiteral("zsh"), &shell},
        {QStringLiteral("json"), &json},     {QStringLiteral("jsonc"), &json},
    };
};

const Languages &languages()
{
    static const Languages table;
    return table;
}

} // namespace

const Lang &langFor(QStringView tag)
{
    const Languages &table = languages();
    return *table.byTag.value(tag.toString().toLower(), &table.fallback);
}

StyledRuns highlight(const QString &code, const Lang &lang, const RunStyle &base)
{
    std::optional<QRegularExpression> built;
    if (!lang.tokenPattern)
        built.emplace(tokenPatternFor(lang));
    const QRegularExpression &pattern = lang.tokenPattern ? *lang.tokenPattern : *built;

    StyledRuns runs;
    // Unstyled text and unstyled tokens are gathered into one run.
    auto addPlain = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        if (!runs.isEmpty() && runs.last().style == base
            && runs.last().offset + runs.last().text.size() == from) {
            runs.last().text.append(QStringView(code).mid(from, to - from));
            return;
        }
        runs.append(StyledRun{RunKind::text, code.mid(from, to - from), base, from, {}, {}});
    };

    qsizetype position = 0;
    auto matches = pattern.globalMatch(code);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype at = match.capturedStart();
        addPlain(position, at);
        position = match.capturedEnd();
        const QString token = match.captured();
        if (token.isEmpty())
            continue;

        RunStyle style = base;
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
            addPlain(at, position);
            continue;
        }
        runs.append(StyledRun{RunKind::text, token, style, at, {}, {}});
    }
    addPlain(position, code.size());
    return runs;
}

} // namespace markup
