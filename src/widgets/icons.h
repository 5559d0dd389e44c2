#pragma once

// The line icons of the whole client, drawn from paths so they stay crisp at every size and take any
// colour. Every glyph is drawn on one 24-unit grid, which paintGlyph fits into the centred square of
// the rectangle it is given, and glyphIcon keeps one cache of the icons it has drawn so that views
// refreshing their buttons do not repaint the same picture again.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace murel {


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
    // Panels: threads, activity and profiles.
    doubleCheck,
    at,
    addReaction,
    discussion,
    briefcase,
    badge,
    clock,
    phone,
    message,
    // The message box.
    bold,
    italic,
    strike,
    code,
    formatting,
    smile,
    paperclip,
    send,
    pencil,
    // A message's actions and the thread panel's header.
    trash,
    dotsVertical,
    markUnread,
    link,
    history,
    forward,
    checkCircle,
    reopen,
};

// Paints GLYPH with COLOR, its grid fitted into the square centred in RECT.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &rect, const QColor &color);
// GLYPH as an icon of SIZE logical pixels (crisp on high-density screens).
QIcon glyphIcon(Glyph glyph, int size, const QColor &color);

} // namespace murel
