#pragma once

#include "widgets/talvo_avatar.h"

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

// The square initials avatar is the sidebar's (sidebar/talvo_avatar.h).
