/*
 * Draws the line icons as vector strokes and can wrap them as QIcons. lineIcon prepares a
 * transparent high-density pixmap and hands it to paintLineIcon, which sets up the pen and maps
 * the icon grid onto the target box; drawOn then issues the strokes for the chosen icon in grid
 * coordinates.
 */
#include "threads/line_icons.h"

#include "appearance/theme.h"
#include "appearance/avatar_color.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Icons are drawn on a 24-unit grid and scaled into their box.
constexpr qreal grid = 24;

// Relies on the caller for the pen, the empty brush and the scaling; it sets none of them.
void drawOn(QPainter &p, LineIcon icon)
{
    switch (icon) {
    case LineIcon::cross:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case LineIcon::bell: {
        QPainterPath bell;
        bell.moveTo(6, 17);
        bell.lineTo(6, 11);
        bell.cubicTo(6, 7, 8.5, 4.5, 12, 4.5);
        bell.cubicTo(15.5, 4.5, 18, 7, 18, 11);
        bell.lineTo(18, 17);
        bell.lineTo(19.5, 18.5);
        bell.lineTo(4.5, 18.5);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(10, 21), QPointF(14, 21));
        p.drawLine(QPointF(12, 2.5), QPointF(12, 4.5));
        break;
    }
    case LineIcon::doubleCheck:
        p.drawPolyline(QPolygonF({QPointF(2.5, 12.5), QPointF(6.5, 16.5), QPointF(14.5, 7.5)}));
        // The second tick's left arm is cut to one unit. At full length it would start at (8,
        // 12.5) and cross the first tick.
        p.drawPolyline(QPolygonF({QPointF(11, 15.5), QPointF(12, 16.5), QPointF(21, 7.5)}));
        break;
    case LineIcon::at: {
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        QPainterPath ring;
        ring.moveTo(15.5, 9);
        ring.lineTo(15.5, 13.5);
        ring.cubicTo(15.5, 16.5, 20, 16.5, 20, 12.5);
        // arcTo takes whole degrees, counter-clockwise from three o'clock, so 330 leaves the ring
        // open at the lower right.
        ring.arcTo(QRectF(4, 4, 16, 16), 0, 330);
        p.drawPath(ring);
        break;
    }
    case LineIcon::addReaction:
        // drawArc counts in sixteenths of a degree, hence the factor 16. Starting at 20 and
        // spanning 320 degrees leaves a gap of 40 degrees on the right.
        p.drawArc(QRectF(3, 4, 16, 16), 20 * 16, 320 * 16);
        p.drawPoint(QPointF(8.5, 10));
        p.drawPoint(QPointF(13.5, 10));
        p.drawArc(QRectF(7, 10, 8, 6), 200 * 16, 140 * 16);
        p.drawLine(QPointF(19, 1.5), QPointF(19, 7.5));
        p.drawLine(QPointF(16, 4.5), QPointF(22, 4.5));
        break;
    case LineIcon::discussion: {
        QPainterPath back;
        back.addRoundedRect(QRectF(3, 3.5, 13, 10), 2.5, 2.5);
        p.drawPath(back);
        QPainterPath front;
        // The front bubble starts and ends on the back bubble's edge and stays open; closing it
        // would draw a diagonal across the back one.
        front.moveTo(9, 13.5);
        front.lineTo(9, 16);
        front.cubicTo(9, 17.5, 10, 18, 11, 18);
        front.lineTo(17, 18);
        front.lineTo(20, 21);
        front.lineTo(20, 18);
        front.cubicTo(21, 18, 21.5, 17, 21.5, 16);
        front.lineTo(21.5, 10.5);
        front.cubicTo(21.5, 9.5, 20.5, 8.5, 19.5, 8.5);
        front.lineTo(16, 8.5);
        p.drawPath(front);
        break;
    }
    case LineIcon::briefcase:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9, 4.5), QPointF(15, 4.5), QPointF(15, 7)}));
        p.drawLine(QPointF(3, 12.5), QPointF(21, 12.5));
        break;
    case LineIcon::badge:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        p.drawEllipse(QPointF(9, 11), 2, 2);
        p.drawArc(QRectF(5.5, 13.5, 7, 5), 0, 180 * 16);
        p.drawLine(QPointF(14, 10), QPointF(18, 10));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        break;
    case LineIcon::clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case LineIcon::phone: {
        QPainterPath phone;
        phone.moveTo(6.5, 3.5);
        phone.lineTo(9.5, 3.5);
        phone.lineTo(11, 8);
        phone.lineTo(8.8, 9.5);
        phone.cubicTo(10, 12, 12, 14, 14.5, 15.2);
        phone.lineTo(16, 13);
        phone.lineTo(20.5, 14.5);
        phone.lineTo(20.5, 17.5);
        phone.cubicTo(20.5, 19, 19.5, 20.5, 17.5, 20.5);
        phone.cubicTo(10, 20, 4, 14, 3.5, 6.5);
        phone.cubicTo(3.5, 4.5, 5, 3.5, 6.5, 3.5);
        p.drawPath(phone);
        break;
    }
    case LineIcon::message: {
        QPainterPath bubble;
        bubble.moveTo(4, 6);
        bubble.cubicTo(4, 4.8, 4.8, 4, 6, 4);
        bubble.lineTo(18, 4);
        bubble.cubicTo(19.2, 4, 20, 4.8, 20, 6);
        bubble.lineTo(20, 15);
        bubble.cubicTo(20, 16.2, 19.2, 17, 18, 17);
        bubble.lineTo(9, 17);
        bubble.lineTo(4, 21);
        // Closing the path from the tail's tip at (4, 21) draws the left side up to (4, 6).
        bubble.closeSubpath();
        p.drawPath(bubble);
        break;
    }
    }
}

} // namespace

void paintLineIcon(QPainter &painter, LineIcon icon, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(box.width(), box.height());
    // Translating before scaling keeps the offset in the box's units. A 40 by 18 box at the origin
    // gives side 18, offset (11, 0) and scale 0.75.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    // The pen width is scaled with the grid, so strokes keep their proportion: 1.8 becomes 1.35 in
    // an 18-unit box.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Without this, a brush left set by the caller would fill the closed shapes.
    painter.setBrush(Qt::NoBrush);
    drawOn(painter, icon);
    painter.restore();
}

QIcon lineIcon(LineIcon icon, const QColor &color, int size)
{
    // At least two device pixels per logical one: size 18 gives a 36-pixel pixmap even on a screen
    // with ratio 1.
    const qreal ratio = qMax<qreal>(2, qApp ? qApp->devicePixelRatio() : 1);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintLineIcon(painter, icon, QRectF(0, 0, size, size), color);
    painter.end();
    return QIcon(pixmap);
}

