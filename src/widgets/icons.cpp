/*
 * Draws the application's icons from vector paths instead of picture files. paintGlyph maps the
 * grid onto a rectangle and leaves the drawing to the switch in draw; glyphIcon wraps the same
 * drawing in a GlyphIconEngine, which paints a pixmap when one is asked for and keeps it. There
 * are two levels of cache: glyphIcon keeps icons by glyph, size and colour, and each engine keeps
 * its pictures by mode and pixel size. Neither has a lock, and pixmaps belong to the GUI thread,
 * so icons are made and used there.
 */
#include "widgets/icons.h"

#include <QHash>
#include <QList>

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QStyle>
#include <QStyleOption>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QTransform>

#include <cmath>
#include <utility>

namespace murel {

namespace {

// Every glyph is drawn on a 24 × 24 grid and scaled into its rectangle.
constexpr qreal grid = 24;

QPen roundPen(const QColor &color, qreal width)
{
    // A round cap reaches half the width past the end of a line: a 2.2-wide line starting at 4.5
    // begins to show at 3.4. Coordinates near the edge of the grid have to leave room for that.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The common stroke: a 1.8-wide round outline with nothing filled.
void outline(QPainter &p, const QColor &color, qreal width = 1.8)
{
    p.setPen(roundPen(color, width));
    p.setBrush(Qt::NoBrush);
}

// WIDTH counts only for the outline. A filled shape has no pen, so it ends exactly on its path,
// while the outlined one reaches half the stroke width beyond it. The pen and brush stay set on P
// afterwards.
void strokeAndFill(QPainter &p, const QPainterPath &path, const QColor &color, bool filled, qreal width = 1.8)
{
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    } else {
        outline(p, color, width);
    }
    p.drawPath(path);
}

// The outline of TEXT in the interface's face, its letters side by side, from the glyphs alone: no text is
// laid out for an icon, and the face is taken at the size the messages use, so that the icons need no
// font of their own (each face and size keeps an engine, its layout tables and its glyphs for good).
QPainterPath letterPath(const QString &text, bool bold)
{
    QFont f(QStringLiteral("Lato"));
    // The size sets only the units of the path; placed() scales the result to the height wanted.
    f.setPixelSize(15);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    const QRawFont face = QRawFont::fromFont(f);
    const QList<quint32> glyphs = face.glyphIndexesForString(text);
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    QPainterPath path;
    qreal x = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // Glyph outlines stand on a baseline at y 0 and mostly reach into negative y. That does no
        // harm, because placed() centres the path by its bounding box.
        path.addPath(face.pathForGlyph(glyphs[i]).translated(x, 0));
        // X is where the next glyph starts. Should there be fewer advances than glyphs, the rest
        // are drawn at the same x instead of reading past the end of the list.
        x += i < advances.size() ? advances[i].x() : 0;
    }
    return path;
}

// PATH scaled to HEIGHT and centred on CENTRE, slanted to the right when SLANT.
QPainterPath placed(const QPainterPath &path, qreal height, QPointF centre, bool slant = false)
{
    // A blank text or a face without outlines gives an empty box; returning here avoids dividing
    // by its height.
    const QRectF box = path.boundingRect();
    if (box.isEmpty())
        return {};
    const qreal scale = height / box.height();
    // QTransform applies the last call first: the box's centre moves to the origin, then the path
    // is scaled, slanted and moved to CENTRE. In another order the slant or the scale would also
    // shift the letter away from CENTRE.
    QTransform t;
    t.translate(centre.x(), centre.y());
    // Y grows downwards, so a negative shear moves the upper half to the right: a point 5 units
    // above the centre moves right by 1.
    if (slant)
        t.shear(-0.2, 0);
    t.scale(scale, scale);
    t.translate(-box.center().x(), -box.center().y());
    return t.map(path);
}

// The message box's letters fill the middle of the grid, as tall as a capital set at four fifths of it.
void drawLetter(QPainter &p, const QString &text, bool bold, bool italic, bool strike)
{
    // The colour comes from the painter's pen, so the caller sets the pen before calling.
    const QColor color = p.pen().color();
    // The letter comes out 24 × 0.58 = 13.92 units tall, whatever the face's own measures are.
    const QPainterPath letter = placed(letterPath(text, bold), grid * 0.58, QPointF(grid / 2, grid / 2), italic);
    p.fillPath(letter, color);
    if (strike) {
        const QRectF box = letter.boundingRect();
        // The bar reaches 1.44 units past the letter on both sides and is 1.68 thick, from 11.16
        // to 12.84, so that it crosses the middle of the grid.
        p.fillRect(QRectF(box.left() - grid * 0.06, grid / 2 - grid * 0.035, box.width() + grid * 0.12, grid * 0.07), color);
    }
}

// Ten points 36 degrees apart, in turn on an outer radius of 10 and an inner one of 4.3, starting
// at the top. The star reaches 10 units up from its centre but only about 8.1 down, so the centre
// sits at 12.6 to balance it: it spans from 2.6 to about 20.7.
QPainterPath starPath()
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 10 : 4.3;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(12 + radius * std::cos(angle), 12.6 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

QPainterPath boltPath()
{
    QPainterPath path;
    path.moveTo(13.5, 2);
    path.lineTo(4.5, 13.5);
    path.lineTo(11, 13.5);
    path.lineTo(10, 22);
    path.lineTo(19.5, 10);
    path.lineTo(13, 10);
    // Closing the path gives the last corner the same join as the others when the bolt is
    // outlined.
    path.closeSubpath();
    return path;
}

// The capsule, the cradle below it and the stem are separate subpaths meant to be stroked; a fill
// would also close the open cradle. The cradle's curve has its control points at 19 but reaches
// only down to 17, and the stroke's width bridges the half unit to the stem at 17.5.
QPainterPath microphonePath()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    path.moveTo(6, 11);
    path.cubicTo(6, 19, 18, 19, 18, 11);
    path.moveTo(12, 17.5);
    path.lineTo(12, 21);
    return path;
}

// Expects P to be scaled to the grid already. A case that ends in break leaves its path to the
// common stroke after the switch; a case that returns has painted everything itself, and with
// break instead its path would be stroked once more. Pen and brush are left changed, which
// paintGlyph undoes.
void draw(QPainter &p, Glyph glyph, const QColor &c)
{
    // The message box's drawings are laid out as fractions of the side S and stroke a little heavier,
    // at a twelfth of it.
    constexpr qreal s = grid;
    const QPen heavy = roundPen(c, s / 12.0);

    QPainterPath path;
    switch (glyph) {
    case Glyph::house:
        path.moveTo(3, 11);
        path.lineTo(12, 3);
        path.lineTo(21, 11);
        path.lineTo(19, 11);
        // The doorway is part of the one closed contour, a notch 5 wide and 6 high, so the fill
        // leaves it open without a second shape.
        path.lineTo(19, 21);
        path.lineTo(14.5, 21);
        path.lineTo(14.5, 15);
        path.lineTo(9.5, 15);
        path.lineTo(9.5, 21);
        path.lineTo(5, 21);
        path.lineTo(5, 11);
        path.closeSubpath();
        strokeAndFill(p, path, c, true);
        return;
    case Glyph::bubbles:
        path.addRoundedRect(QRectF(2.5, 3.5, 13, 10), 3, 3);
        path.moveTo(6, 13.5);
        path.lineTo(5, 17);
        path.lineTo(9.5, 13.5);
        // The second bubble starts on the first one's right edge and stops below its bottom edge,
        // so it seems to lie behind without any clipping.
        path.moveTo(15.5, 8.5);
        path.lineTo(18.5, 8.5);
        path.quadTo(21.5, 8.5, 21.5, 11.5);
        path.lineTo(21.5, 15.5);
        path.quadTo(21.5, 18.5, 18.5, 18.5);
        path.lineTo(18, 18.5);
        path.lineTo(19, 21.5);
        path.lineTo(14.5, 18.5);
        path.lineTo(11.5, 18.5);
        path.quadTo(8.5, 18.5, 8.5, 15.5);
        break;
    case Glyph::bell:
        path.moveTo(5, 17);
        path.lineTo(6.5, 14.5);
        path.lineTo(6.5, 10);
        // The control points at 3 pull the dome up only to 4.75, as a cubic curve does not reach
        // them.
        path.cubicTo(6.5, 3, 17.5, 3, 17.5, 10);
        path.lineTo(17.5, 14.5);
        path.lineTo(19, 17);
        path.closeSubpath();
        path.moveTo(10, 20);
        path.quadTo(12, 22, 14, 20);
        break;
    case Glyph::dashboard:
        // Both columns run from 3 to 21 with a gap of 2 between their tiles; the tall tile is on
        // top on the left and at the bottom on the right.
        path.addRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        path.addRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        path.addRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        path.addRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        break;
    case Glyph::document:
        path.moveTo(6, 3);
        path.lineTo(14, 3);
        path.lineTo(19, 8);
        path.lineTo(19, 21);
        path.lineTo(6, 21);
        path.closeSubpath();
        // The folded corner: these two lines meet the ends of the slanted edge, from (14, 3) to
        // (19, 8).
        path.moveTo(14, 3);
        path.lineTo(14, 8);
        path.lineTo(19, 8);
        path.moveTo(9, 13);
        path.lineTo(16, 13);
        path.moveTo(9, 17);
        path.lineTo(16, 17);
        break;
    case Glyph::bolt:
        strokeAndFill(p, boltPath(), c, false);
        return;
    case Glyph::boltFilled:
        strokeAndFill(p, boltPath(), c, true);
        return;
    case Glyph::dots:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 2, 2);
        return;
    case Glyph::plusCircle:
        path.addEllipse(QPointF(12, 12), 9.5, 9.5);
        path.moveTo(12, 7.5);
        path.lineTo(12, 16.5);
        path.moveTo(7.5, 12);
        path.lineTo(16.5, 12);
        break;
    case Glyph::plus:
        path.moveTo(12, 4.5);
        path.lineTo(12, 19.5);
        path.moveTo(4.5, 12);
        path.lineTo(19.5, 12);
        strokeAndFill(p, path, c, false, 2.2);
        return;
    case Glyph::search:
        path.addEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        // The handle starts about 7.1 units from the lens's centre, just outside its radius of
        // 6.5; the 2.2-wide stroke closes the gap.
        path.moveTo(15.5, 15.5);
        path.lineTo(20.5, 20.5);
        strokeAndFill(p, path, c, false, 2.2);
        return;
    case Glyph::question:
        path.addEllipse(QPointF(12, 12), 9.5, 9.5);
        path.moveTo(9.3, 9.5);
        path.cubicTo(9.3, 6, 14.8, 6, 14.8, 9.5);
        path.cubicTo(14.8, 11.5, 12, 11.8, 12, 14);
        strokeAndFill(p, path, c, false);
        // The dot comes after the stroke, because strokeAndFill clears the brush and sets a pen of
        // its own.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
        return;
    case Glyph::tuning:
        path.moveTo(4, 7);
        path.lineTo(20, 7);
        path.moveTo(4, 17);
        path.lineTo(20, 17);
        strokeAndFill(p, path, c, false);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(15, 7), 2.8, 2.8);
        p.drawEllipse(QPointF(9, 17), 2.8, 2.8);
        return;
    case Glyph::warning:
        path.moveTo(12, 3);
        path.lineTo(22, 20.5);
        path.lineTo(2, 20.5);
        path.closeSubpath();
        path.moveTo(12, 9.5);
        path.lineTo(12, 14);
        strokeAndFill(p, path, c, false);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 17.2), 1.2, 1.2);
        return;
    case Glyph::megaphone:
        path.moveTo(3, 10);
        path.lineTo(3, 14);
        path.lineTo(7, 14);
        path.lineTo(18, 19.5);
        path.lineTo(18, 4.5);
        path.lineTo(7, 10);
        path.closeSubpath();
        path.moveTo(7, 14);
        path.lineTo(8.5, 20);
        path.moveTo(20.5, 10);
        path.lineTo(20.5, 14);
        break;
    case Glyph::close:
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
        strokeAndFill(p, path, c, false, 2);
        return;
    case Glyph::person:
        path.addEllipse(QPointF(12, 8), 4, 4);
        path.moveTo(4.5, 20.5);
        path.cubicTo(4.5, 12.5, 19.5, 12.5, 19.5, 20.5);
        break;
    case Glyph::star:
        strokeAndFill(p, starPath(), c, false, 1.6);
        return;
    case Glyph::starFilled:
        strokeAndFill(p, starPath(), c, true);
        return;
    case Glyph::headset:
        path.moveTo(4, 15);
        path.lineTo(4, 12);
        path.cubicTo(4, 1.5, 20, 1.5, 20, 12);
        path.lineTo(20, 15);
        path.addRoundedRect(QRectF(3, 13, 4.5, 6.5), 1.5, 1.5);
        path.addRoundedRect(QRectF(16.5, 13, 4.5, 6.5), 1.5, 1.5);
        path.moveTo(19, 19.5);
        path.quadTo(19, 22, 14, 22);
        break;
    case Glyph::pin:
        path.moveTo(9, 3.5);
        path.lineTo(15, 3.5);
        path.lineTo(14, 9.5);
        path.lineTo(17.5, 14);
        path.lineTo(6.5, 14);
        path.lineTo(10, 9.5);
        path.closeSubpath();
        path.moveTo(12, 14);
        path.lineTo(12, 21);
        break;
    case Glyph::sparkle:
        // Control points close to the centre pull the sides inward and leave four sharp tips. The
        // two stars must not overlap: a path fills by the odd-even rule unless told otherwise, so
        // a shared area would become a hole.
        path.moveTo(10, 3);
        path.quadTo(11, 10, 17, 11);
        path.quadTo(11, 12, 10, 19);
        path.quadTo(9, 12, 3, 11);
        path.quadTo(9, 10, 10, 3);
        path.moveTo(18, 2.5);
        path.quadTo(18.4, 5.6, 21.5, 6);
        path.quadTo(18.4, 6.4, 18, 9.5);
        path.quadTo(17.6, 6.4, 14.5, 6);
        path.quadTo(17.6, 5.6, 18, 2.5);
        strokeAndFill(p, path, c, true);
        return;
    case Glyph::bookmark:
        path.moveTo(6, 3);
        path.lineTo(18, 3);
        path.lineTo(18, 21);
        path.lineTo(12, 16);
        path.lineTo(6, 21);
        path.closeSubpath();
        break;
    case Glyph::microphone:
        strokeAndFill(p, microphonePath(), c, false);
        return;
    case Glyph::microphoneOff:
        path = microphonePath();
        // The slash is added to the same path, so one stroke paints both and a translucent colour
        // does not darken where they cross.
        path.moveTo(3.5, 3.5);
        path.lineTo(20.5, 20.5);
        strokeAndFill(p, path, c, false);
        return;
    case Glyph::chevronDown:
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
        strokeAndFill(p, path, c, false, 2.2);
        return;
    case Glyph::caretDown:
        path.moveTo(6, 9);
        path.lineTo(18, 9);
        path.lineTo(12, 16);
        path.closeSubpath();
        strokeAndFill(p, path, c, true);
        return;
    case Glyph::caretRight:
        path.moveTo(9, 6);
        path.lineTo(9, 18);
        path.lineTo(16, 12);
        path.closeSubpath();
        strokeAndFill(p, path, c, true);
        return;
    case Glyph::dragHandle:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal x : {9.0, 15.0}) {
            for (qreal y : {6.0, 12.0, 18.0})
                p.drawEllipse(QPointF(x, y), 1.7, 1.7);
        }
        return;
    case Glyph::check:
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19.5, 7);
        strokeAndFill(p, path, c, false, 2.4);
        return;

    // The panels' icons.
    case Glyph::doubleCheck:
        outline(p, c);
        p.drawPolyline(QPolygonF({QPointF(2.5, 12.5), QPointF(6.5, 16.5), QPointF(14.5, 7.5)}));
        // Only the end of the second tick's short arm is drawn, so the first tick seems to lie in
        // front of it.
        p.drawPolyline(QPolygonF({QPointF(11, 15.5), QPointF(12, 16.5), QPointF(21, 7.5)}));
        return;
    case Glyph::at:
        outline(p, c);
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        path.moveTo(15.5, 9);
        path.lineTo(15.5, 13.5);
        path.cubicTo(15.5, 16.5, 20, 16.5, 20, 12.5);
        // arcTo first joins the current point (20, 12.5) to the arc's start at (20, 12), then runs
        // 330 degrees anticlockwise, which leaves the ring open at the lower right. It counts in
        // whole degrees, whereas drawArc counts in sixteenths.
        path.arcTo(QRectF(4, 4, 16, 16), 0, 330);
        p.drawPath(path);
        return;
    case Glyph::addReaction:
        outline(p, c);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, hence the
        // factor 16. The face starts at 20 degrees and ends at 340, so it is open for 40 degrees
        // on the right.
        p.drawArc(QRectF(3, 4, 16, 16), 20 * 16, 320 * 16);
        // A point takes the pen's shape: with round caps each eye is a dot 1.8 units wide.
        p.drawPoint(QPointF(8.5, 10));
        p.drawPoint(QPointF(13.5, 10));
        // From 200 to 340 degrees the arc runs through the bottom of its rectangle, which makes
        // the smile.
        p.drawArc(QRectF(7, 10, 8, 6), 200 * 16, 140 * 16);
        p.drawLine(QPointF(19, 1.5), QPointF(19, 7.5));
        p.drawLine(QPointF(16, 4.5), QPointF(22, 4.5));
        return;
    case Glyph::discussion: {
        outline(p, c);
        QPainterPath back;
        back.addRoundedRect(QRectF(3, 3.5, 13, 10), 2.5, 2.5);
        p.drawPath(back);
        // The front bubble is left open where the back one is: it starts on the back one's bottom
        // edge at 13.5 and ends on its right edge at 16.
        path.moveTo(9, 13.5);
        path.lineTo(9, 16);
        path.cubicTo(9, 17.5, 10, 18, 11, 18);
        path.lineTo(17, 18);
        path.lineTo(20, 21);
        path.lineTo(20, 18);
        path.cubicTo(21, 18, 21.5, 17, 21.5, 16);
        path.lineTo(21.5, 10.5);
        path.cubicTo(21.5, 9.5, 20.5, 8.5, 19.5, 8.5);
        path.lineTo(16, 8.5);
        p.drawPath(path);
        return;
    }
    case Glyph::briefcase:
        outline(p, c);
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9, 4.5), QPointF(15, 4.5), QPointF(15, 7)}));
        p.drawLine(QPointF(3, 12.5), QPointF(21, 12.5));
        return;
    case Glyph::badge:
        outline(p, c);
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        p.drawEllipse(QPointF(9, 11), 2, 2);
        // The upper half of an ellipse centred on x 9, under the head, gives the shoulders.
        p.drawArc(QRectF(5.5, 13.5, 7, 5), 0, 180 * 16);
        p.drawLine(QPointF(14, 10), QPointF(18, 10));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        return;
    case Glyph::clock:
        outline(p, c);
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        return;
    case Glyph::phone:
        outline(p, c);
        path.moveTo(6.5, 3.5);
        path.lineTo(9.5, 3.5);
        path.lineTo(11, 8);
        path.lineTo(8.8, 9.5);
        path.cubicTo(10, 12, 12, 14, 14.5, 15.2);
        path.lineTo(16, 13);
        path.lineTo(20.5, 14.5);
        path.lineTo(20.5, 17.5);
        path.cubicTo(20.5, 19, 19.5, 20.5, 17.5, 20.5);
        path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
        // The curve ends on the starting point, so the outline looks closed even without
        // closeSubpath: the two round caps cover the corner.
        path.cubicTo(3.5, 4.5, 5, 3.5, 6.5, 3.5);
        p.drawPath(path);
        return;
    case Glyph::message:
        outline(p, c);
        path.moveTo(4, 6);
        path.cubicTo(4, 4.8, 4.8, 4, 6, 4);
        path.lineTo(18, 4);
        path.cubicTo(19.2, 4, 20, 4.8, 20, 6);
        path.lineTo(20, 15);
        path.cubicTo(20, 16.2, 19.2, 17, 18, 17);
        path.lineTo(9, 17);
        path.lineTo(4, 21);
        path.closeSubpath();
        p.drawPath(path);
        return;

    // The message box's icons.
    case Glyph::bold:
        p.setPen(heavy);
        drawLetter(p, QStringLiteral("B"), true, false, false);
        return;
    case Glyph::italic:
        p.setPen(heavy);
        drawLetter(p, QStringLiteral("I"), false, true, false);
        return;
    case Glyph::strike:
        p.setPen(heavy);
        drawLetter(p, QStringLiteral("S"), false, false, true);
        return;
    case Glyph::code:
        path.moveTo(s * 0.36, s * 0.28);
        path.lineTo(s * 0.14, s * 0.5);
        path.lineTo(s * 0.36, s * 0.72);
        path.moveTo(s * 0.64, s * 0.28);
        path.lineTo(s * 0.86, s * 0.5);
        path.lineTo(s * 0.64, s * 0.72);
        p.setPen(heavy);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;
    case Glyph::formatting: {
        const QPainterPath letters = letterPath(QStringLiteral("Aa"), true);
        // Scaled as the capital of a face set at 0.62 of the grid, centred above the line.
        const qreal capital = letterPath(QStringLiteral("A"), true).boundingRect().height();
        // placed() sets the height of the whole text, so the height asked for is raised by the
        // ratio of text to capital. The capital itself then comes out 24 × 0.45 = 10.8 units tall,
        // however far the small letter dips below the line.
        const QPainterPath shown = placed(letters, letters.boundingRect().height() / capital * s * 0.45,
                                          QPointF(s / 2, s * 0.4));
        p.fillPath(shown, heavy.color());
        p.setPen(heavy);
        p.drawLine(QPointF(s * 0.18, s * 0.84), QPointF(s * 0.82, s * 0.84));
        return;
    }
    case Glyph::smile: {
        // The inset of 2.88 leaves a circle 18.24 across.
        const qreal m = s * 0.12;
        p.setPen(heavy);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0, 0, s, s).adjusted(m, m, -m, -m));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.38, s * 0.42), s * 0.05, s * 0.05);
        p.drawEllipse(QPointF(s * 0.62, s * 0.42), s * 0.05, s * 0.05);
        // The eyes were filled without a pen, so the pen is set again for the mouth, and the brush
        // is cleared.
        p.setPen(heavy);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(s * 0.32, s * 0.42, s * 0.36, s * 0.26), 200 * 16, 140 * 16);
        return;
    }
    case Glyph::paperclip:
        path.moveTo(s * 0.62, s * 0.30);
        path.lineTo(s * 0.62, s * 0.68);
        // Negative sweeps run clockwise: from 0 through the bottom to the left side, and from 180
        // over the top to the right. The arcs start where the line before them ends, or just below
        // it, and arcTo joins any gap with a straight line, so the wire stays one unbroken stroke.
        path.arcTo(QRectF(s * 0.42, s * 0.58, s * 0.20, s * 0.20), 0, -180);
        path.lineTo(s * 0.42, s * 0.22);
        path.arcTo(QRectF(s * 0.42, s * 0.10, s * 0.30, s * 0.24), 180, -180);
        path.lineTo(s * 0.72, s * 0.72);
        path.arcTo(QRectF(s * 0.30, s * 0.58, s * 0.42, s * 0.32), 0, -180);
        path.lineTo(s * 0.30, s * 0.34);
        p.setPen(heavy);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;
    case Glyph::send:
        path.moveTo(s * 0.16, s * 0.18);
        path.lineTo(s * 0.88, s * 0.5);
        path.lineTo(s * 0.16, s * 0.82);
        path.lineTo(s * 0.26, s * 0.5);
        path.closeSubpath();
        // Filled and outlined at once: the stroke rounds the corners of the plane and makes it one
        // unit larger all round.
        p.setPen(heavy);
        p.setBrush(c);
        p.drawPath(path);
        return;
    case Glyph::pencil:
        path.moveTo(s * 0.2, s * 0.8);
        path.lineTo(s * 0.24, s * 0.62);
        path.lineTo(s * 0.66, s * 0.2);
        path.lineTo(s * 0.8, s * 0.34);
        path.lineTo(s * 0.38, s * 0.76);
        path.closeSubpath();
        p.setPen(heavy);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;

    // A message's actions, drawn in a 20-unit square two units in from the edge.
    case Glyph::trash: {
        outline(p, c, 2.2);
        const QRectF r(2, 2, 20, 20);
        // Fractions of W (20) count from the square's edges: the lid lies at y 6, its handle spans
        // x 9 to 15, and the body narrows from 4.4 at the lid to 6 at the bottom, mirrored on the
        // right. A QRectF's right edge is exactly left plus width, which keeps both sides even.
        const qreal w = r.width();
        p.drawLine(QPointF(r.left(), r.top() + w * 0.2), QPointF(r.right(), r.top() + w * 0.2));
        p.drawPolyline(QPolygonF({QPointF(r.left() + w * 0.35, r.top() + w * 0.2), QPointF(r.left() + w * 0.4, r.top()),
                                  QPointF(r.right() - w * 0.4, r.top()), QPointF(r.right() - w * 0.35, r.top() + w * 0.2)}));
        path.moveTo(r.left() + w * 0.12, r.top() + w * 0.2);
        path.lineTo(r.left() + w * 0.2, r.bottom());
        path.lineTo(r.right() - w * 0.2, r.bottom());
        path.lineTo(r.right() - w * 0.12, r.top() + w * 0.2);
        p.drawPath(path);
        return;
    }
    case Glyph::dotsVertical:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The centres come out at y 6, 12 and 18.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(12, 2 + 20 * (0.2 + 0.3 * i)), 2.1, 2.1);
        return;
    case Glyph::markUnread:
        outline(p, c, 2.2);
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2.8, 2.8);
        p.setBrush(c);
        p.drawEllipse(QPointF(21, 5), 3.5, 3.5);
        return;
    case Glyph::link:
        outline(p, c, 2.2);
        // A corner radius of half the height turns each rectangle into a pill; the two overlap
        // between x 11 and 13 like links of a chain.
        p.drawRoundedRect(QRectF(2, 8.4, 11, 7.2), 3.6, 3.6);
        p.drawRoundedRect(QRectF(11, 8.4, 11, 7.2), 3.6, 3.6);
        return;
    case Glyph::history:
        outline(p, c, 2.2);
        // Starting at the top and running 300 degrees anticlockwise, the dial stays open between
        // twelve and two o'clock.
        p.drawArc(QRectF(2, 2, 20, 20), 90 * 16, 300 * 16);
        p.drawLine(QPointF(12, 12), QPointF(12, 7));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        return;
    case Glyph::forward:
        outline(p, c, 2.2);
        p.drawPolyline(QPolygonF({QPointF(2, 20), QPointF(4, 12), QPointF(22, 12)}));
        p.drawPolyline(QPolygonF({QPointF(16, 6), QPointF(22, 12), QPointF(16, 18)}));
        return;

    // The thread panel's resolve and reopen.
    case Glyph::checkCircle:
        outline(p, c, 2.4);
        p.drawEllipse(QRectF(3.75, 3.75, 16.5, 16.5));
        p.drawPolyline(QPolygonF({QPointF(7.7, 12.5), QPointF(10.8, 15.4), QPointF(16.6, 9.1)}));
        return;
    case Glyph::reopen:
        outline(p, c, 2.4);
        // The ring runs from 60 degrees anticlockwise round to three o'clock, so the gap is at the
        // upper right, and the arrowhead below stands at its upper end.
        p.drawArc(QRectF(3.75, 3.75, 16.5, 16.5), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(14.9, 2.9), QPointF(18.7, 5.3), QPointF(15.8, 8.6)}));
        return;
    }
    // The common ending for the cases that only built a path and left the switch with break.
    strokeAndFill(p, path, c, false);
}

} // namespace

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color)
{
    // draw changes the pen, the brush and the transform; saving and restoring hands the painter
    // back as the caller left it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Glyphs keep their proportions: the grid fills the largest square centred in RECT.
    const qreal side = qMin(rect.width(), rect.height());
    // The move comes before the scaling, so it is measured in the caller's units. In a 40 × 20
    // rectangle the side is 20, the drawing starts 10 in from the left, and one grid unit becomes
    // 20 / 24 of the caller's.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    draw(painter, glyph, color);
    painter.restore();
}

namespace {

// Draws its glyph when a picture of it is first asked for, at the size and pixel density asked for (never
// larger than the icon's own size), and keeps each picture it drew: an icon of a widget not yet shown, or
// of a density no screen has, costs nothing.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(Glyph glyph, int size, const QColor &color) : m_glyph(glyph), m_size(size), m_color(color) {}

    // The copy takes along the pictures drawn so far; lists and pixmaps share their data until one
    // of them changes.
    QIconEngine *clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("murel-glyph"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(m_size, m_size), QSize(m_size, m_size) * 2};
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return fitted(size, 1); }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // At scale 1 the icon's own size is the limit: an icon of size 20 asked for 64 × 64 gives
        // 20 × 20, and asked for 16 × 12 gives 12 × 12.
        return scaledPixmap(size, mode, state, 1);
    }

    // SIZE is in device pixels; the icon's own size is m_size logical pixels at SCALE.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize drawn = fitted(size, scale);
        // No painter can work on a pixmap without an area, so an empty size ends here and nothing
        // is kept for it.
        if (drawn.isEmpty())
            return {};
        // Active shows as Normal; Disabled and Selected are the style's variants of the Normal picture.
        const QIcon::Mode shown = mode == QIcon::Active ? QIcon::Normal : mode;
        // The mode sits above bit 32, the width in bits 16 to 31 and the height below, so keys
        // stay distinct while a side is under 65536 pixels. SCALE need not be in the key: it
        // matters only through the size drawn.
        const quint64 key = (quint64(shown) << 32) | (quint64(drawn.width()) << 16) | quint64(drawn.height());
        for (const auto &[drawnKey, drawnPicture] : m_drawn) {
            if (drawnKey == key)
                return drawnPicture;
        }
        QPixmap picture;
        if (shown == QIcon::Normal) {
            picture = QPixmap(drawn);
            // A new pixmap's content is undefined, so it has to be cleared before anything is
            // painted on it.
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            paintGlyph(p, m_glyph, QRectF(QPointF(0, 0), QSizeF(drawn)), m_color);
        } else {
            QStyleOption option;
            // The style may take its colours from the option, and no widget is at hand here to
            // fill it in, so it gets the application's palette.
            option.palette = QGuiApplication::palette();
            // The inner call asks for Normal, so it goes only one level deep. It may itself add
            // the Normal picture to m_drawn, so one request for a disabled icon can leave two
            // entries.
            picture = QApplication::style()->generatedIconPixmap(
                shown, scaledPixmap(size, QIcon::Normal, QIcon::Off, scale), &option);
        }
        // The painter above ended with its block, so the picture is finished before the list takes
        // a copy.
        m_drawn.append({key, picture});
        return picture;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // RECT is in logical units while scaledPixmap counts device pixels: a 20 × 20 rectangle at
        // a ratio of 2 asks for 40 × 40, and drawPixmap fits that back into RECT at full
        // sharpness. A painter without a device counts as ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qreal(1);
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

private:
    // The icon's own size at SCALE, made to fit into SIZE (keeping it square) when SIZE is smaller.
    QSize fitted(const QSize &size, qreal scale) const
    {
        // An icon of size 20 at scale 1.5 is 30 pixels wide; asked to fit into 24 × 16 it becomes
        // 16 × 16.
        const int own = qRound(m_size * scale);
        QSize drawn(own, own);
        if (drawn.width() > size.width() || drawn.height() > size.height())
            drawn.scale(size, Qt::KeepAspectRatio);
        return drawn;
    }

    Glyph m_glyph;
    int m_size;
    QColor m_color;
    // An icon is drawn at a size or two: a short list (a hash's first block of room alone would be
    // kilobytes an icon).
    QList<std::pair<quint64, QPixmap>> m_drawn;
};

} // namespace

QIcon glyphIcon(Glyph glyph, int size, const QColor &color)
{
    // Views ask for the same few icons on every refresh: each is made once, and its pictures are drawn
    // when first shown. QIcon is shared, so a cached one costs nothing to hand out.
    static QHash<QPair<quint32, QRgb>, QIcon> cache;
    // The glyph takes the upper 16 bits and the size the lower 16; the mask keeps a size from
    // spilling into the glyph's bits. The colour counts with its alpha, so a translucent variant
    // is an icon of its own.
    const QPair<quint32, QRgb> key((quint32(glyph) << 16) | quint32(size & 0xFFFF), color.rgba());
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Bounds the cache when many colours or sizes are used: it is emptied as a whole once it holds
    // more than 512 icons. Icons already handed out stay valid, since each QIcon shares ownership
    // of its engine; the next request just makes a new one.
    if (cache.size() > 512)
        cache.clear();
    // The QIcon takes ownership of the engine. No picture is drawn yet; that waits until the icon
    // is painted or a pixmap is asked for.
    return cache.insert(key, QIcon(new GlyphIconEngine(glyph, size, color))).value();
}

} // namespace murel
