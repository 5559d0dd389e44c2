/*
 * Turns styled runs into laid-out text for a message row and resolves their colours and fonts.
 * layoutRuns joins the runs into one string, gives the Qt text layout only their fonts, and
 * returns colours and targets as character ranges beside it. Those colours stay unresolved until
 * resolveColor is called with a theme. The measuring helpers read the finished lines, so they need
 * a RowText whose layout exists. rowInlineContext connects the markup code to user names in the
 * app state.
 */
#include "conversation/message_row.h"

#include "appearance/theme.h"
#include "rendering/markup.h"
#include "state/app_state.h"

#include <QTextLine>

#include <cmath>

namespace murel {

// ---- colours and fonts ------------------------------------------------------------------------------------

QColor resolveColor(const RunColor &color, const MurelTheme &theme)
{
    if (color.isThemed()) {
        // The table holds pointers to members rather than colours, so building it once serves
        // whatever theme is passed in.
        static const QHash<QString, QColor MurelTheme::*> tokens{
            {QStringLiteral("brand"), &MurelTheme::brand},
            {QStringLiteral("accent"), &MurelTheme::accent},
            {QStringLiteral("contentBackground"), &MurelTheme::contentBackground},
            {QStringLiteral("surface"), &MurelTheme::surface},
            {QStringLiteral("popover"), &MurelTheme::popover},
            {QStringLiteral("raised"), &MurelTheme::raised},
            {QStringLiteral("textPrimary"), &MurelTheme::textPrimary},
            {QStringLiteral("textSecondary"), &MurelTheme::textSecondary},
            {QStringLiteral("border"), &MurelTheme::border},
            {QStringLiteral("subtle"), &MurelTheme::subtle},
            {QStringLiteral("rowHover"), &MurelTheme::rowHover},
            {QStringLiteral("inputBorder"), &MurelTheme::inputBorder},
            {QStringLiteral("unreadDivider"), &MurelTheme::unreadDivider},
        };
        // The brand colour is a deep aubergine that vanishes on the dark looks' background; icons, quote
        // bars and the transcript link take the accent there.
        if (theme.brightness == MurelBrightness::dark && color.token == u"brand")
            return theme.accent;
        const auto it = tokens.constFind(color.token);
        // A token that is not in the table falls back to the primary text colour.
        return it == tokens.constEnd() ? theme.textPrimary : theme.*(*it);
    }
    if (!color.fixed.isValid() || theme.brightness == MurelBrightness::light)
        return color.fixed;
    // The dark looks: the fixed light boxes of code and chips become the raised surface, and the
    // highlight colours brighten so that they read on it.
    switch (color.fixed.rgba()) {
    // The cases compare alpha as well: an opaque F6F6F6 becomes the raised colour, while the same
    // grey at half opacity reaches the default and stays unchanged.
    case 0xFFF6F6F6: // code box
    case 0xFFF4F4F4: // inline code background
    case 0xFFF2F2F2: // reaction chip
        return theme.raised;
    case 0xFFE0E0E0: // code box border
        return theme.border;
    case 0xFFC0341D:
        return QColor(0xFF, 0x8A, 0x70); // inline code text
    case 0xFF6E7781:
        return QColor(0x9B, 0xA5, 0xB0); // comment
    case 0xFF067D17:
        return QColor(0x7E, 0xE7, 0x87); // string
    case 0xFF0550AE:
        return QColor(0x79, 0xC0, 0xFF); // number
    case 0xFF8250DF:
        return QColor(0xD2, 0xA8, 0xFF); // keyword
    case 0xFFE8F5FA: {                   // a chip the user reacted with
        QColor c = theme.accent;
        // The low alpha lets the surface under the chip show through the accent.
        c.setAlphaF(0.22);
        return c;
    }
    default:
        return color.fixed;
    }
}

QFont fontFor(const RunStyle &style)
{
    QFont f;
    if (style.family == u"monospace") {
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace"), QStringLiteral("Noto Color Emoji")});
        f.setStyleHint(QFont::TypeWriter);
    } else {
        // The emoji families come after the requested one, so they only supply glyphs that it
        // lacks.
        QStringList families{style.family};
        families << QStringLiteral("NotoColorEmoji") << QStringLiteral("Noto Color Emoji");
        f.setFamilies(families);
    }
    // Qt rejects a pixel size of zero or less, so a size such as 0.4, which rounds to 0, becomes
    // 1.
    f.setPixelSize(qMax(1, qRound(style.size)));
    f.setWeight(QFont::Weight(style.weight));
    f.setItalic(style.italic);
    f.setStrikeOut(style.lineThrough);
    f.setUnderline(style.underline);
    return f;
}

namespace rowtext {

RunStyle styleOf(qreal size, int weight, const QString &token)
{
    RunStyle s;
    s.size = size;
    s.weight = weight;
    s.color = RunColor::themed(token);
    return s;
}

StyledRun textRun(const QString &text, const RunStyle &style)
{
    StyledRun r;
    r.text = text;
    r.style = style;
    return r;
}

} // namespace rowtext

using namespace rowtext;

// ---- text layout ------------------------------------------------------------------------------------------

RowText layoutRuns(const StyledRuns &runs, qreal width, bool wrap, qreal lineHeight)
{
    // With "Hi " followed by a mention "@ann", the formats cover [0,3) and [3,7), and the mention
    // adds a target at start 3, length 4. It also adds a colour range if its colour differs from
    // the pen or it has a background.
    RowText out;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // The pen is the colour of plain text; a mention or link at the start keeps its own colour range.
    RunColor pen = runs.isEmpty() ? RunColor::themed(QStringLiteral("textPrimary")) : runs.first().style.color;
    // The first run without a target or background sets the pen. If there is none, the first run's
    // colour stays.
    for (const StyledRun &run : runs) {
        if (run.kind == RunKind::text && run.target.isEmpty() && run.style.background.isNone()) {
            pen = run.style.color;
            break;
        }
    }
    QFont baseFont = runs.isEmpty() ? fontFor(RunStyle::messageBody()) : fontFor(runs.first().style);
    for (const StyledRun &run : runs) {
        const int start = int(text.size());
        QString piece = run.text;
        RunStyle style = run.style;
        if (run.kind == RunKind::swatch) {
            // An em space of a 15-pixel font is the swatch's 12 pixels and the 3 after it.
            piece = QStringLiteral("\u2003");
            style.size = 15;
        }
        // Skipping an empty run avoids zero-length ranges, though its style may already have set
        // the pen or base font.
        if (piece.isEmpty())
            continue;
        // The text layout breaks lines only at line separators; a typed line break is a line feed.
        piece.replace(u'\n', QChar::LineSeparator);
        // The line feed was replaced one for one, so the piece's size still matches the characters
        // appended here.
        text += piece;
        QTextLayout::FormatRange f;
        f.start = start;
        f.length = int(piece.size());
        f.format.setFont(fontFor(style));
        formats.append(f);
        // Only runs that differ from the pen, or carry a background, need a range; the pen covers
        // the rest.
        if (run.kind != RunKind::swatch && (!(style.color == pen) || !style.background.isNone()))
            out.colors.append({start, int(piece.size()), style.color, style.background});
        // A swatch is identified by its colour name and offset joined with "@", which keeps two
        // swatches of one colour apart.
        if (run.kind == RunKind::link || run.kind == RunKind::mention || run.kind == RunKind::swatch)
            out.targets.append(
                {start, int(piece.size()), run.kind,
                 run.kind == RunKind::swatch ? run.swatch.name() + u'@' + QString::number(run.offset) : run.target});
        if (run.kind == RunKind::text && !run.target.isEmpty())
            out.targets.append({start, int(piece.size()), RunKind::text, run.target});
    }
    out.pen = pen;
    out.layout = std::make_unique<QTextLayout>(text, baseFont);
    out.layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    out.layout->setTextOption(option);
    out.layout->setCacheEnabled(true);
    const qreal baseSize = runs.isEmpty() ? 15 : runs.first().style.size;
    // A lineHeight of zero or less turns the minimum off and leaves each line its natural height.
    const qreal wanted = lineHeight > 0 ? baseSize * lineHeight : 0;
    out.layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        // The minimum of 10 keeps a zero or negative width from reaching the layout. Without
        // wrapping, one column more than the text has characters leaves room for all of it, though
        // line separators still break.
        if (wrap)
            line.setLineWidth(qMax<qreal>(10, width));
        else
            line.setNumColumns(int(text.size()) + 1);
        // Lines shorter than the wanted height are centred in it. With size 15 and lineHeight 1.5,
        // wanted is 22.5, so an 18-pixel first line sits at y 2.25 and the next slot starts at
        // 22.5. A taller line keeps its own height.
        const qreal h = std::max(line.height(), wanted);
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        y += h;
    }
    out.layout->endLayout();
    // The text itself is not cut here; the width is only recorded, and bounds() applies it.
    if (!wrap)
        out.clipWidth = width;
    return out;
}

// Measures the part of each line that the text fills, not the width the line was given, and
// ignores clipWidth.
qreal RowText::naturalWidth() const
{
    qreal w = 0;
    for (int i = 0; i < layout->lineCount(); ++i)
        w = std::max(w, layout->lineAt(i).naturalTextWidth());
    return w;
}

// A wrapped line counts with its full set width here, so this can be wider than the text.
QRectF RowText::bounds() const
{
    QRectF r = layout->boundingRect();
    if (clipWidth > 0)
        r.setWidth(std::min(r.width(), clipWidth));
    return r.translated(pos);
}

namespace rowtext {

// One line of text in one style; its width is the text's.
RowText singleLine(const QString &text, const RunStyle &style)
{
    // Wrapping at 100000 pixels keeps ordinary text on one line and leaves clipWidth unset. A line
    // feed in the text still starts another line.
    StyledRuns runs{textRun(text, style)};
    RowText t = layoutRuns(runs, 100000, true, 0);
    return t;
}

qreal textWidth(const RowText &t)
{
    qreal w = 0;
    for (int i = 0; i < t.layout->lineCount(); ++i)
        w = std::max(w, t.layout->lineAt(i).naturalTextWidth());
    return w;
}

qreal textHeight(const RowText &t)
{
    const int n = t.layout->lineCount();
    if (n == 0)
        return 0;
    // Space added below the last line by a larger lineHeight is not counted: an 18-pixel line
    // centred in 22.5 gives 2.25 + 18 = 20.25.
    const QTextLine last = t.layout->lineAt(n - 1);
    return last.y() + last.height();
}

// The rectangle of characters [start, start+length) on the first line that holds them, row coordinates.
QRectF rangeRect(const RowText &t, int start, int length)
{
    const QTextLine line = t.layout->lineForTextPosition(start);
    if (!line.isValid())
        return {};
    const qreal x1 = line.cursorToX(start);
    // A range running past the line is cut at its end: start 5 and length 10 on a line covering
    // [0,12) stop at 12.
    const int end = std::min(start + length, line.textStart() + line.textLength());
    const qreal x2 = line.cursorToX(end);
    // In right-to-left text the end lies left of the start, hence the minimum and the absolute
    // difference.
    return QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(t.pos);
}

// Joins the stored texts as they are, so line feeds remain and a swatch gives its own text, not
// the layout's em space.
QString plainOf(const StyledRuns &runs)
{
    QString s;
    for (const StyledRun &r : runs)
        s += r.text;
    return s;
}

} // namespace rowtext

markup::InlineContext rowInlineContext(const RowContext &ctx)
{
    markup::InlineContext ic;
    const AppState *state = ctx.state;
    // The lambda captures state and reads but not ctx, so it can outlive ctx as long as the
    // AppState is still there.
    ic.displayName = [state, reads = ctx.reads](const QString &id) -> std::optional<QString> {
        if (!state)
            return std::nullopt;
        const std::optional<User> u = state->user(id);
        // The lookup is noted before its result is tested, so a user who was not found is recorded
        // too.
        if (reads)
            reads->note(id, u);
        if (u)
            return state->displayName(id);
        return std::nullopt;
    };
    ic.colorSwatches = ctx.colorSwatches;
    return ic;
}

} // namespace murel
