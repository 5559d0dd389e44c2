/*
 * Paints one laid-out message row, and the day tag that can also be drawn apart from a row. The
 * layout is only read: every position comes from it, while colours are resolved from theme tokens
 * during painting, and hover, press, focus, scroll and selection arrive in a separate paint state.
 * Painting goes from back to front: hover background, dividers, shapes, texts, then the pressed
 * shade and the focus ring. Scroll offsets and selections are matched to texts by index, and
 * dividers and pressed or focused parts by key, so both must belong to the layout being painted.
 */
#include "conversation/message_row.h"

#include "appearance/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

namespace murel {

// ---- painting ---------------------------------------------------------------------------------------------

namespace {

// Draws a line icon by name inside R, with all strokes scaled from its width; a name that matches
// no branch draws nothing. The save and restore around the branches matter most for "link", which
// moves and turns the painter's coordinates.
void paintIcon(QPainter &p, const QString &name, const QRectF &r, const QColor &color)
{
    p.save();
    // The stroke grows with the icon but never gets thinner than 1.4: a width of 28 gives 2, while
    // a width of 14 would give 1 and is raised to 1.4.
    QPen pen(color, std::max<qreal>(1.4, r.width() / 14));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal w = r.width();
    // Both insets are taken from the width, which leaves room for the stroke at the edges. A 20 by
    // 20 icon is drawn within 15.2 by 16.8.
    const QRectF in = r.adjusted(w * 0.12, w * 0.08, -w * 0.12, -w * 0.08);
    if (name == u"document") {
        QPainterPath path;
        const qreal fold = in.width() * 0.35;
        path.moveTo(in.left(), in.top());
        path.lineTo(in.right() - fold, in.top());
        path.lineTo(in.right(), in.top() + fold);
        path.lineTo(in.right(), in.bottom());
        path.lineTo(in.left(), in.bottom());
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(in.left() + w * 0.15, in.center().y()), QPointF(in.right() - w * 0.15, in.center().y()));
        p.drawLine(QPointF(in.left() + w * 0.15, in.center().y() + w * 0.18),
                   QPointF(in.right() - w * 0.15, in.center().y() + w * 0.18));
    } else if (name == u"image") {
        p.drawRoundedRect(in, 3, 3);
        QPainterPath m;
        m.moveTo(in.left() + 2, in.bottom() - 2);
        m.lineTo(in.left() + in.width() * 0.4, in.top() + in.height() * 0.45);
        m.lineTo(in.left() + in.width() * 0.6, in.top() + in.height() * 0.65);
        m.lineTo(in.left() + in.width() * 0.75, in.top() + in.height() * 0.5);
        m.lineTo(in.right() - 2, in.bottom() - 2);
        p.drawPath(m);
        p.drawEllipse(QPointF(in.left() + in.width() * 0.72, in.top() + in.height() * 0.25), w * 0.07, w * 0.07);
    } else if (name == u"camera") {
        const QRectF body(in.left(), in.top() + in.height() * 0.2, in.width() * 0.68, in.height() * 0.6);
        p.drawRoundedRect(body, 3, 3);
        QPolygonF lens{QPointF(body.right(), body.center().y()), QPointF(in.right(), body.top()),
                       QPointF(in.right(), body.bottom())};
        p.drawPolygon(lens);
    } else if (name == u"screen") {
        const QRectF s(in.left(), in.top() + in.height() * 0.1, in.width(), in.height() * 0.62);
        p.drawRoundedRect(s, 2, 2);
        p.drawLine(QPointF(in.center().x(), s.bottom()), QPointF(in.center().x(), in.bottom()));
        p.drawLine(QPointF(in.left() + in.width() * 0.25, in.bottom()), QPointF(in.right() - in.width() * 0.25, in.bottom()));
    } else if (name == u"audio") {
        const int bars = 5;
        const qreal heights[bars] = {0.3, 0.7, 1.0, 0.6, 0.35};
        for (int i = 0; i < bars; ++i) {
            // Each bar stands in the middle of its fifth of the width, at 10, 30, 50, 70 and 90
            // percent, and extends equally above and below the centre line.
            const qreal x = in.left() + in.width() * (i + 0.5) / bars;
            const qreal h = in.height() * heights[i];
            p.drawLine(QPointF(x, in.center().y() - h / 2), QPointF(x, in.center().y() + h / 2));
        }
    } else if (name == u"download") {
        p.drawLine(QPointF(in.center().x(), in.top()), QPointF(in.center().x(), in.bottom() - w * 0.25));
        p.drawLine(QPointF(in.center().x() - w * 0.25, in.bottom() - w * 0.5),
                   QPointF(in.center().x(), in.bottom() - w * 0.25));
        p.drawLine(QPointF(in.center().x() + w * 0.25, in.bottom() - w * 0.5),
                   QPointF(in.center().x(), in.bottom() - w * 0.25));
        p.drawLine(QPointF(in.left(), in.bottom()), QPointF(in.right(), in.bottom()));
    } else if (name == u"link") {
        // Two links of a chain, on the diagonal.
        p.translate(in.center());
        // The origin is now the icon's centre, so both links are given relative to it. One runs
        // from -0.72 to 0.28 of its length and the other from -0.28 to 0.72, so they overlap in
        // the middle and the pair stays centred.
        p.rotate(-45);
        const qreal lw = in.width() * 0.62, lh = in.height() * 0.36;
        p.drawRoundedRect(QRectF(-lw + lw * 0.28, -lh / 2, lw, lh), lh / 2, lh / 2);
        p.drawRoundedRect(QRectF(-lw * 0.28, -lh / 2, lw, lh), lh / 2, lh / 2);
    } else if (name.startsWith(u"subtitles")) {
        p.drawRoundedRect(in.adjusted(0, w * 0.1, 0, -w * 0.1), 2, 2);
        p.drawLine(QPointF(in.left() + w * 0.2, in.center().y() + w * 0.1),
                   QPointF(in.right() - w * 0.2, in.center().y() + w * 0.1));
        // The prefix test above lets the plain and the "off" variant share the drawing; only the
        // latter gets the stroke across.
        if (name.endsWith(u"off"))
            p.drawLine(in.topLeft(), in.bottomRight());
    } else if (name == u"broken-image") {
        p.drawRoundedRect(in, 3, 3);
        QPainterPath m;
        m.moveTo(in.left() + 2, in.bottom() - 2);
        m.lineTo(in.left() + in.width() * 0.4, in.top() + in.height() * 0.45);
        m.lineTo(in.left() + in.width() * 0.6, in.top() + in.height() * 0.65);
        p.drawPath(m);
        // The stroke's ends pass the frame by less than the inset on each side, 6 against 12
        // percent across and 4 against 8 down, so they stay within R.
        p.drawLine(QPointF(in.right() + w * 0.06, in.top() - w * 0.04), QPointF(in.left() - w * 0.06, in.bottom() + w * 0.04));
    } else if (name == u"play") {
        // A filled triangle pointing right, centred by its weight.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal h = r.height() * 0.72;
        const qreal tw = h * 0.87;
        const QPointF c = r.center();
        // A triangle's centre of mass lies a third of the way from its base to its tip, hence one
        // third of the width to the left of the centre and two thirds to the right.
        const QPolygonF tri{QPointF(c.x() - tw / 3, c.y() - h / 2), QPointF(c.x() + tw * 2 / 3, c.y()),
                            QPointF(c.x() - tw / 3, c.y() + h / 2)};
        p.drawPolygon(tri);
    } else if (name == u"eye-off") {
        p.drawEllipse(in.adjusted(0, w * 0.2, 0, -w * 0.2));
        p.drawLine(in.topLeft(), in.bottomRight());
    }
    p.restore();
}

} // namespace

namespace {
// Measuring and drawing the day label both take their font from here; if they differed, the tag
// would no longer fit its text.
QFont dayLabelFont()
{
    QFont f = fontFor(RunStyle{});
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}
} // namespace

// The tag is as wide as its text plus 12 on each side, and its height is fixed: a label 40 wide
// gives a tag of 64 by 24. Only the middle of RECT counts, so the tag may be wider than RECT.
QRectF dayLabelRect(const QString &label, const QRectF &rect)
{
    const qreal w = QFontMetricsF(dayLabelFont()).horizontalAdvance(label) + 2 * 12;
    return QRectF(rect.center().x() - w / 2, rect.center().y() - rowmetrics::dayLabelHeight / 2, w, rowmetrics::dayLabelHeight);
}

// Fills the tag with the content background, which hides the rule or whatever else was painted
// beneath it, so it has to be drawn after them. The painter's state is restored for the caller.
void paintDayLabel(QPainter &p, const QString &label, const QRectF &tag, const MurelTheme &theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.contentBackground);
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the border inside the tag.
    p.drawRoundedRect(tag.adjusted(0.5, 0.5, -0.5, -0.5), tag.height() / 2, tag.height() / 2);
    p.setFont(dayLabelFont());
    p.setPen(theme.textPrimary);
    p.drawText(tag, Qt::AlignCenter, label);
    p.restore();
}

// Paints in row coordinates, so the painter must already be moved to the row's place. Pen, brush,
// font and the antialiasing hint are left changed on return; clip and opacity are put back.
void paintRow(QPainter &p, const RowLayout &row, const MurelTheme &theme, const RowPaintState &state)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (state.hovered) {
        // Starts at the message's top, so that dividers above it are not highlighted with it.
        p.fillRect(QRectF(0, row.messageTop, row.width, row.height - row.messageTop), theme.rowHover);
    }
    if (!row.dayLabel.isEmpty()) {
        // A rule across the row with the day's tag on its middle.
        const QRectF band = row.rectOf(QStringLiteral("day-divider"));
        p.fillRect(QRectF(band.left(), band.center().y(), band.width(), 1), theme.border);
        paintDayLabel(p, row.dayLabel, dayLabelRect(row.dayLabel, band), theme);
    }
    for (const RowPart &part : row.parts) {
        if (part.key != u"unread-divider")
            continue;
        const QColor c = theme.unreadDivider;
        const qreal mid = part.rect.center().y();
        QFont f = fontFor(RunStyle{});
        f.setPixelSize(12);
        f.setBold(true);
        const QFontMetricsF fm(f);
        const qreal tagW = fm.horizontalAdvance(QStringLiteral("New")) + 12;
        const QRectF tag(part.rect.right() - tagW, mid - 9, tagW, 18);
        // The rule stops where the tag begins. With "New" measuring 24, the tag is 36 wide and the
        // rule that much shorter than the divider.
        p.fillRect(QRectF(part.rect.left(), mid, part.rect.width() - tagW, 1), c);
        p.setPen(QPen(c, 1));
        p.setBrush(theme.contentBackground);
        p.drawRoundedRect(tag.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        p.setFont(f);
        p.drawText(tag, Qt::AlignCenter, QStringLiteral("New"));
        // Only the first part with this key is drawn, in keeping with the rule that the first of a
        // key wins.
        break;
    }
    // All shapes come before any text, and among themselves in list order, so a later shape covers
    // an earlier one.
    for (const RowShape &s : row.shapes) {
        switch (s.kind) {
        case RowShape::Kind::box:
        case RowShape::Kind::hoverOnlyBox: {
            p.setBrush(s.fill.isNone() ? QBrush(Qt::NoBrush) : QBrush(resolveColor(s.fill, theme)));
            if (s.border.isNone())
                p.setPen(Qt::NoPen);
            else
                p.setPen(QPen(resolveColor(s.border, theme), 1));
            // A bordered box is drawn half a unit smaller on each side so that its outline stays
            // within the rectangle; one without a border fills it whole.
            const QRectF r = s.border.isNone() ? s.rect : s.rect.adjusted(0.5, 0.5, -0.5, -0.5);
            p.drawRoundedRect(r, s.radius, s.radius);
            break;
        }
        case RowShape::Kind::bullet:
            p.setPen(Qt::NoPen);
            p.setBrush(resolveColor(s.fill, theme));
            p.drawEllipse(s.rect);
            break;
        case RowShape::Kind::avatar: {
            p.setPen(Qt::NoPen);
            p.setBrush(s.avatar);
            p.drawRoundedRect(s.rect, s.radius, s.radius);
            QFont f = fontFor(RunStyle{});
            // Initials scale with the avatar, cut to whole pixels: a height of 36 gives 15.12, so
            // 15.
            f.setPixelSize(int(s.rect.height() * 0.42));
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(s.rect, Qt::AlignCenter, s.text);
            break;
        }
        case RowShape::Kind::image: {
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(s.rect, s.radius, s.radius);
            // Intersecting keeps the clip the caller set, such as one for a partial repaint, while
            // rounding the picture's corners. The restore below removes this clip before the next
            // shape.
            p.setClipPath(clip, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (s.source.isEmpty())
                p.drawImage(s.rect, s.image);
            else
                p.drawImage(s.rect, s.image, s.source);
            p.restore();
            break;
        }
        case RowShape::Kind::icon:
            paintIcon(p, s.text, s.rect, resolveColor(s.fill, theme));
            break;
        }
    }
    for (int i = 0; i < int(row.texts.size()); ++i) {
        const RowText &t = row.texts[size_t(i)];
        // Skipping leaves the index running, so scroll offsets and selections still meet their own
        // texts.
        if (t.hoverOnly && !state.hovered)
            continue;
        QList<QTextLayout::FormatRange> ranges;
        for (const RowText::Range &r : t.colors) {
            QTextLayout::FormatRange f;
            f.start = r.start;
            f.length = r.length;
            f.format.setForeground(resolveColor(r.color, theme));
            if (!r.background.isNone())
                f.format.setBackground(resolveColor(r.background, theme));
            ranges.append(f);
        }
        const auto sel = state.selection.constFind(i);
        // An empty selection adds no range. A real one goes after the colour ranges, so that it is
        // painted over those it overlaps, such as a coloured link.
        if (sel != state.selection.constEnd() && sel->second > 0) {
            QTextLayout::FormatRange f;
            f.start = sel->first;
            f.length = sel->second;
            QColor hl = theme.accent;
            hl.setAlphaF(0.35);
            f.format.setBackground(hl);
            f.format.setForeground(theme.textPrimary);
            ranges.append(f);
        }
        p.setPen(resolveColor(t.pen, theme));
        // Dimmed text keeps its colours, at half strength.
        const qreal opacity = p.opacity();
        // Multiplies the painter's opacity rather than replacing it, so a row already painted
        // faintly stays so; the old value is set again after each text.
        if (t.dimmed)
            p.setOpacity(opacity * 0.5);
        if (t.clipWidth > 0) {
            const qreal overflow = t.overflow();
            // An offset beyond the end is held there: text 500 wide in a clip of 300 overflows by
            // 200, so a stored 250 scrolls by 200. Text that fits has no overflow and stays at 0.
            const qreal dx = std::clamp(state.scrollX.value(i, 0), 0.0, overflow);
            p.save();
            // The great height means that in effect only the sides cut the text, with 2 of slack
            // above the first line.
            p.setClipRect(QRectF(t.pos.x(), t.pos.y() - 2, t.clipWidth, 100000), Qt::IntersectClip);
            t.layout->draw(&p, t.pos - QPointF(dx, 0), ranges);
            p.restore();
            if (overflow > 0 && state.hovered) {
                // A slim bar under code that runs past its box: how much is shown, and where.
                const QRectF b = t.bounds();
                const qreal natural = overflow + t.clipWidth;
                // The bar takes the same share of the clip as the clip does of the text, but at
                // least 24. For 300 shown of 500 it is 180 wide, and scrolled by 50 of 200 it
                // starts 30 in; at full scroll it ends at the clip's right edge. The overflow test
                // above also keeps the division for its position from being by zero.
                const qreal barW = std::max<qreal>(24, t.clipWidth * t.clipWidth / natural);
                const qreal barX = t.pos.x() + (t.clipWidth - barW) * dx / overflow;
                QColor c = theme.textSecondary;
                c.setAlphaF(0.45);
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawRoundedRect(QRectF(barX, b.bottom() + 1, barW, 4), 2, 2);
            }
        } else {
            t.layout->draw(&p, t.pos, ranges);
        }
        p.setOpacity(opacity);
    }
    // The shade is translucent and comes after the texts, so it darkens or lightens a button
    // together with its label. A null rectangle draws nothing.
    if (!state.pressedPart.isEmpty()) {
        const QRectF r = row.rectOf(state.pressedPart);
        if (!r.isNull()) {
            QColor shade = theme.textPrimary;
            shade.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(r, 4, 4);
        }
    }
    if (state.focusedPartValid) {
        const QRectF r = row.rectOf(state.focusedPart);
        if (!r.isNull()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme.accent, 2));
            // The ring's path lies 2 outside the part and its pen is 2 wide, so it covers from 1
            // to 3 beyond the edge and leaves the part itself uncovered.
            p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), 4, 4);
        }
    }
}

} // namespace murel
