#pragma once

// Small line icons drawn with the painter, so they follow the theme's colours at any scale, and the
// square initials avatar.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

enum class LineIcon {
    cross,
    bell,
    doubleCheck,
    at,
    addReaction,
    discussion,
    briefcase,
    badge,
    clock,
    phone,
    message,
};

// Draws ICON centred in BOX with strokes in COLOR.
void paintLineIcon(QPainter &painter, LineIcon icon, const QRectF &box, const QColor &color);
// The icon as a QIcon of SIZE logical pixels (crisp on high-density screens).
QIcon lineIcon(LineIcon icon, const QColor &color, int size = 18);

// A square of BOX's size with corner radius 4, filled with the user's avatar colour, with INITIALS
// centred in white at 0.45 × the size, heaviest weight.
void paintAvatar(QPainter &painter, const QRectF &box, const QString &userId, const QString &initials);
