/*
 * Paints each icon with QPainter from shapes and letters measured as fractions of the icon's side.
 * composerIcon prepares one transparent pixmap per device pixel ratio and has draw paint the same
 * picture on each. draw picks the shape by the enum value, and the three single-letter icons share
 * drawLetter. Nothing is cached, so each call paints the pixmaps again.
 */
#include "composer/composer_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void drawLetter(QPainter &p, const QRectF &r, const QString &text, bool bold, bool italic, bool strike)
{
    QFont f(QStringLiteral("Lato"));
    // The letter takes 80% of the square's height, cut to whole pixels: a side of 18 gives 14.
    f.setPixelSize(int(r.height() * 0.8));
    f.setBold(bold);
    f.setItalic(italic);
    f.setStrikeOut(strike);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

// Works in logical units from 0 to s, so it needs no knowledge of the pixmap's real size. It
// leaves its pen, brush and font set on the painter, which is harmless because composerIcon makes
// a new painter for each pixmap.
void draw(QPainter &p, ComposerIcon icon, qreal s, const QColor &color)
{
    const QRectF r(0, 0, s, s);
    // The stroke is a twelfth of the side but at least 1.4: 18 gives 1.5, while sides under 16.8
    // stay at 1.4.
    QPen pen(color, qMax(1.4, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ComposerIcon::bold:
        drawLetter(p, r, QStringLiteral("B"), true, false, false);
        break;
    case ComposerIcon::italic:
        drawLetter(p, r, QStringLiteral("I"), false, true, false);
        break;
    case ComposerIcon::strike:
        drawLetter(p, r, QStringLiteral("S"), false, false, true);
        break;
    case ComposerIcon::code: {
        QPainterPath path;
        path.moveTo(s * 0.36, s * 0.28);
        path.lineTo(s * 0.14, s * 0.5);
        path.lineTo(s * 0.36, s * 0.72);
        path.moveTo(s * 0.64, s * 0.28);
        path.lineTo(s * 0.86, s * 0.5);
        path.lineTo(s * 0.64, s * 0.72);
        p.drawPath(path);
        break;
    }
    case ComposerIcon::formatting: {
        QFont f(QStringLiteral("Lato"));
        f.setPixelSize(int(s * 0.62));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, -s * 0.06, s, s * 0.86), Qt::AlignCenter, QStringLiteral("Aa"));
        p.drawLine(QPointF(s * 0.18, s * 0.84), QPointF(s * 0.82, s * 0.84));
        break;
    }
    case ComposerIcon::sparkle: {
        // Each curve runs between two neighbouring tips with the centre as its control point,
        // which pulls the sides inwards and leaves four thin points.
        auto star = [&](QPointF c, qreal rad) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - rad);
            path.quadTo(c, QPointF(c.x() + rad, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() + rad));
            path.quadTo(c, QPointF(c.x() - rad, c.y()));
            path.quadTo(c, QPointF(c.x(), c.y() - rad));
            p.setBrush(color);
            p.drawPath(path);
        };
        star(QPointF(s * 0.42, s * 0.56), s * 0.34);
        star(QPointF(s * 0.78, s * 0.22), s * 0.16);
        break;
    }
    case ComposerIcon::at: {
        QFont f(QStringLiteral("Lato"));
        f.setPixelSize(int(s * 1.0));
        p.setFont(f);
        p.drawText(QRectF(0, -s * 0.08, s, s), Qt::AlignCenter, QStringLiteral("@"));
        break;
    }
    case ComposerIcon::smile: {
        const qreal m = s * 0.12;
        p.drawEllipse(r.adjusted(m, m, -m, -m));
        p.setBrush(color);
        // The eyes are filled dots without an outline, so the pen goes off here and must come back
        // before the mouth is stroked.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.38, s * 0.42), s * 0.05, s * 0.05);
        p.drawEllipse(QPointF(s * 0.62, s * 0.42), s * 0.05, s * 0.05);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this runs
        // from 200 to 340 degrees, along the bottom of the ellipse.
        p.drawArc(QRectF(s * 0.32, s * 0.42, s * 0.36, s * 0.26), 200 * 16, 140 * 16);
        break;
    }
    case ComposerIcon::paperclip: {
        QPainterPath path;
        path.moveTo(s * 0.62, s * 0.30);
        path.lineTo(s * 0.62, s * 0.68);
        // arcTo takes whole degrees, unlike drawArc. A start of 0 is the rectangle's right edge at
        // mid-height, here (0.62, 0.68) where the line ended, and -180 turns clockwise through the
        // bottom to the left edge.
        path.arcTo(QRectF(s * 0.42, s * 0.58, s * 0.20, s * 0.20), 0, -180);
        path.lineTo(s * 0.42, s * 0.22);
        path.arcTo(QRectF(s * 0.42, s * 0.10, s * 0.30, s * 0.24), 180, -180);
        path.lineTo(s * 0.72, s * 0.72);
        path.arcTo(QRectF(s * 0.30, s * 0.58, s * 0.42, s * 0.32), 0, -180);
        path.lineTo(s * 0.30, s * 0.34);
        p.drawPath(path);
        break;
    }
    case ComposerIcon::send: {
        QPainterPath path;
        path.moveTo(s * 0.16, s * 0.18);
        path.lineTo(s * 0.88, s * 0.5);
        path.lineTo(s * 0.16, s * 0.82);
        // This point lies to the right of the two rear corners and cuts the notch in the back of
        // the arrow.
        path.lineTo(s * 0.26, s * 0.5);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    case ComposerIcon::pencil: {
        QPainterPath path;
        path.moveTo(s * 0.2, s * 0.8);
        path.lineTo(s * 0.24, s * 0.62);
        path.lineTo(s * 0.66, s * 0.2);
        path.lineTo(s * 0.8, s * 0.34);
        path.lineTo(s * 0.38, s * 0.76);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    }
}

} // namespace

QIcon composerIcon(ComposerIcon icon, const QColor &color, int size)
{
    QIcon out;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pm(int(size * ratio), int(size * ratio));
        // Set before the painter opens, so that draw can use logical units: for size 18 the second
        // pixmap has 36 by 36 pixels but is still painted as 18 by 18.
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw(p, icon, size, color);
        p.end();
        out.addPixmap(pm);
    }
    return out;
}
