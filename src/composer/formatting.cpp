/*
 * Works out formatting edits and key chords for the message box on plain values, without touching
 * a widget. applyFormat sends a chord either to wrap, which toggles markers around the selection,
 * or to linePrefix, which toggles prefixes on whole lines; both return the new text together with
 * the selection to restore. parseComposerSpans goes the other way and cuts existing text into
 * plain and marked spans.
 */
#include "composer/formatting.h"

#include "rendering/inline_markup.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace murel {

namespace {

struct Markers {
    QStringView open;
    QStringView close;
};

// An empty result is how applyFormat learns that a chord works on lines instead of on the
// selection.
std::optional<Markers> markersFor(FormatChord chord)
{
    switch (chord) {
    case FormatChord::bold:
        return Markers{u"*", u"*"};
    case FormatChord::italic:
        return Markers{u"_", u"_"};
    case FormatChord::strike:
        return Markers{u"~", u"~"};
    case FormatChord::code:
        return Markers{u"`", u"`"};
    case FormatChord::codeBlock:
        return Markers{u"```\n", u"\n```"};
    default:
        return std::nullopt;
    }
}

// Recognises a prefix that a line already has; anchored at the start of one line.
const QRegularExpression *prefixPattern(FormatChord chord)
{
    // These accept more than prefixFor writes: "*" as well as "-", "1)" as well as "1.", and ">"
    // with or without a space. The static objects are built once, which keeps the returned
    // pointers valid.
    static const QRegularExpression bullet(QStringLiteral(R"(^\s*[-*]\s+)"));
    static const QRegularExpression numbered(QStringLiteral(R"(^\s*\d+[.)]\s+)"));
    static const QRegularExpression quote(QStringLiteral(R"(^\s*>\s?)"));
    switch (chord) {
    case FormatChord::bulletList:
        return &bullet;
    case FormatChord::numberedList:
        return &numbered;
    case FormatChord::blockquote:
        return &quote;
    default:
        return nullptr;
    }
}

// The number matters to numbered lists only. The default branch is the quote prefix, so callers
// must have ruled out other chords, as linePrefix does through prefixPattern.
QString prefixFor(FormatChord chord, int number)
{
    switch (chord) {
    case FormatChord::bulletList:
        return QStringLiteral("- ");
    case FormatChord::numberedList:
        return QString::number(number) + QStringLiteral(". ");
    default:
        return QStringLiteral("> ");
    }
}

QString concat(std::initializer_list<QStringView> parts)
{
    qsizetype length = 0;
    for (QStringView part : parts)
        length += part.size();
    QString joined;
    joined.reserve(length);
    for (QStringView part : parts)
        joined.append(part);
    return joined;
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// Index of the last line whose start is at or before `offset`.
qsizetype lineAt(const QList<int> &starts, int offset)
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), offset);
    return std::max<qsizetype>(0, (after - starts.cbegin()) - 1);
}

// A null character means the token has no marker to dim, and parseComposerSpans then keeps the
// whole token as plain text.
QChar markerOf(const InlineToken &token, QStringView text)
{
    switch (token.kind) {
    case inlineBold:
    case inlineItalic:
    case inlineStrike:
    case inlineCode:
        return text[token.start];
    default:
        return {};
    }
}

} // namespace

int TextValue::start() const
{
    // Without a selection, start and end are both the text's length, so formatting applies at the
    // end. Offsets beyond the text are cut to its length.
    const int length = int(text.size());
    return hasSelection() ? std::min({base, extent, length}) : length;
}

int TextValue::end() const
{
    const int length = int(text.size());
    return hasSelection() ? std::min(std::max(base, extent), length) : length;
}

TextValue applyFormat(const TextValue &value, FormatChord chord)
{
    if (const auto markers = markersFor(chord))
        return wrap(value, markers->open, markers->close);
    return linePrefix(value, chord);
}

// Toggles the markers, trying removal in two forms before adding. With "b" of "a b" selected, bold
// gives "a *b*" with 3 to 4 selected; a second call finds the markers outside the selection and
// restores "a b" with 2 to 3 selected.
TextValue wrap(const TextValue &value, QStringView open, QStringView close)
{
    const QString &text = value.text;
    const int s = value.start();
    const int e = value.end();
    const int lo = int(open.size());
    const int lc = int(close.size());
    const QStringView sel = QStringView(text).mid(s, e - s);
    const int selLength = int(sel.size());
    const QStringView before = QStringView(text).left(s);
    const QStringView after = QStringView(text).mid(e);

    // The selection includes both markers: keep only what is between them, selected.
    if (selLength >= lo + lc && sel.startsWith(open) && sel.endsWith(close)) {
        // The length test above stops a lone "*" from counting as both the opening and the closing
        // marker, which would make this length negative.
        const QStringView inner = sel.mid(lo, selLength - lo - lc);
        return {concat({before, inner, after}), s, s + int(inner.size())};
    }

    // The markers sit just outside the selection: remove both, keep the same text selected.
    if (s - lo >= 0 && e + lc <= text.size() && before.endsWith(open) && after.startsWith(close)) {
        const int newStart = s - lo;
        return {concat({before.chopped(lo), sel, after.mid(lc)}), newStart, newStart + selLength};
    }

    // Otherwise add them around the selection (a caret ends up between them).
    return {concat({before, open, sel, close, after}), s + lo, s + lo + selLength};
}

// Toggles a prefix on the lines the selection touches. It is removed only if every line that isn't
// blank has it; otherwise the lines lacking it get one.
TextValue linePrefix(const TextValue &value, FormatChord chord)
{
    const QRegularExpression *pattern = prefixPattern(chord);
    if (!pattern)
        return value;

    const int s = value.start();
    const int e = value.end();
    QStringList lines = value.text.split(u'\n');
    QList<int> starts;
    starts.reserve(lines.size());
    int offset = 0;
    for (const QString &line : std::as_const(lines)) {
        starts.append(offset);
        // The extra one is the line break that split dropped: "ab" and "cd" start at 0 and 3.
        offset += int(line.size()) + 1;
    }

    const qsizetype first = lineAt(starts, s);
    qsizetype last = lineAt(starts, e);
    // A selection that ends at the very start of a line does not include that line.
    if (last > first && e == starts[last])
        --last;

    bool anyNonBlank = false;
    // Stays true when all lines are blank, so anyNonBlank is needed too; without it a caret on an
    // empty line would remove nothing instead of starting a list.
    bool allMatch = true;
    for (qsizetype i = first; i <= last; ++i) {
        if (isBlank(lines[i]))
            continue;
        anyNonBlank = true;
        if (!pattern->match(lines[i]).hasMatch())
            allMatch = false;
    }
    const bool removing = anyNonBlank && allMatch;
    // A blank line gets a prefix only when it is the sole line, so that a list can be started on
    // it. Within a larger selection blank lines stay blank.
    const bool singleLine = first == last;

    // Counts prefixed lines, not blank ones: "a", "2. b", "c" become "1. a", "2. b", "3. c". A
    // line that already has a number keeps it as written.
    int number = 1;
    int firstChange = 0;
    int totalChange = 0;
    for (qsizetype i = first; i <= last; ++i) {
        QString &line = lines[i];
        const int before = int(line.size());
        if (removing) {
            if (!isBlank(line)) {
                const QRegularExpressionMatch match = pattern->match(line);
                line.remove(match.capturedStart(), match.capturedLength());
            }
        } else if (pattern->match(line).hasMatch()) {
            // Already prefixed: kept, and it takes its place in the numbering.
            if (chord == FormatChord::numberedList)
                ++number;
        } else if (!isBlank(line) || singleLine) {
            line.prepend(prefixFor(chord, number));
            ++number;
        }
        const int change = int(line.size()) - before;
        if (i == first)
            firstChange = change;
        totalChange += change;
    }

    TextValue result{lines.join(u'\n'), 0, 0};
    const int firstStart = starts[first];
    // The start moves with the first line's change and the end with the sum of all changes.
    // Bulleting "a" and "b", selected from 0 to 3, gives changes of 2 and 4, so 2 to 7 is
    // selected. The clamp holds the start on its line when a removed prefix contained it.
    const int newStart = std::clamp(s + firstChange, firstStart, firstStart + int(lines[first].size()));
    result.base = newStart;
    // A caret stays a caret instead of growing into a selection.
    result.extent = s == e ? newStart : std::clamp(e + totalChange, 0, int(result.text.size()));
    return result;
}

// Modifiers must match exactly, so an extra Shift or Alt gives no chord; only C uses Alt, to
// choose a code block over inline code. Ctrl+C without Shift yields nothing and is left for
// copying.
std::optional<FormatChord> formatChordFor(bool alt, int key, bool controlOrMeta, bool shift)
{
    if (!controlOrMeta)
        return std::nullopt;
    switch (key) {
    case Qt::Key_B:
        if (!shift && !alt)
            return FormatChord::bold;
        break;
    case Qt::Key_I:
        if (!shift && !alt)
            return FormatChord::italic;
        break;
    case Qt::Key_X:
        if (shift && !alt)
            return FormatChord::strike;
        break;
    case Qt::Key_C:
        if (shift)
            return alt ? FormatChord::codeBlock : FormatChord::code;
        break;
    case Qt::Key_8:
        if (shift && !alt)
            return FormatChord::bulletList;
        break;
    case Qt::Key_7:
        if (shift && !alt)
            return FormatChord::numberedList;
        break;
    case Qt::Key_9:
        if (shift && !alt)
            return FormatChord::blockquote;
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Walks the tokens in text order and fills the gaps between them with plain spans, so the spans
// with their markers put back add up to the whole text. "a *b* c" gives "a ", "b" marked "*", and
// " c". styledSpan counts its offsets on that basis.
QList<ComposerSpan> parseComposerSpans(const QString &text)
{
    QList<ComposerSpan> spans;
    qsizetype position = 0;
    for (const InlineToken &token : inlineMarkupTokens(text)) {
        if (token.start > position)
            spans.append({text.mid(position, token.start - position), {}});
        // The token's text includes its markers; a marked span drops one character at each end and
        // carries the marker separately.
        const QString whole = token.whole(text).toString();
        const QChar marker = markerOf(token, text);
        if (marker.isNull())
            spans.append({whole, {}});
        else
            spans.append({whole.mid(1, whole.size() - 2), marker});
        position = token.end;
    }
    if (position < text.size())
        spans.append({text.mid(position), {}});
    return spans;
}

} // namespace murel
