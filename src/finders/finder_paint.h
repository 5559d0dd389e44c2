#pragma once

// Painting shared by the finders' painted rows.

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace murel {


namespace finders {

// The product font at PIXELSIZE and WEIGHT.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// The square initials avatar, filled with the person's colour.
void paintAvatar(QPainter &p, const QRectF &rect, const QString &userId, const QString &initials);

// The presence dot: filled green when active, otherwise a hollow ring in RING. SURROUND is the colour
// around the dot (it separates the dot from the avatar beneath).
void paintPresenceDot(QPainter &p, const QRectF &rect, bool active, const QColor &ring, const QColor &surround);

// TEXT on one line in RECT, cut with an ellipsis, with the characters at MARKED drawn on HIGHLIGHT.
void paintMarkedLine(QPainter &p, const QRect &rect, const QString &text, const QFont &font, const QColor &color,
                     const QList<qsizetype> &marked, const QColor &highlight);

// The green of confirming buttons and the red of failures, the same in every theme.
inline QColor confirmGreen()
{
    return QColor::fromRgba(0xFF007A5A);
}
inline QColor dangerRed()
{
    return QColor::fromRgba(0xFFE01E5A);
}
inline QColor presenceGreen()
{
    return QColor::fromRgba(0xFF2BAC76);
}

} // namespace finders

} // namespace murel
