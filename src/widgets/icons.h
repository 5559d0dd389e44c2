#pragma once

// The line icons of the frame, drawn from paths so they stay crisp at every size and take any colour.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

enum class Glyph {
    house,
    bubbles,
    bell,
    dashboard,
    document,
    bolt,
    boltFilled,
    dots,
    plusCircle,
    plus,
    search,
    question,
    tuning,
    warning,
    megaphone,
    close,
    person,
    star,
    starFilled,
    headset,
    pin,
    sparkle,
    bookmark,
    microphone,
    microphoneOff,
    chevronDown,
    caretDown,
    caretRight,
    dragHandle,
    check,
};

// Paints GLYPH into RECT with COLOR.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color);
// GLYPH as an icon of SIZE logical pixels (crisp on high-density screens).
QIcon glyphIcon(Glyph glyph, int size, const QColor &color);
