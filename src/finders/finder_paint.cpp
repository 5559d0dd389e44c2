/*
 * Draws the pieces that painted rows share: initials avatars, presence dots and a line of text
 * with highlighted characters, with one helper that builds the font. The painting functions save
 * the painter on entry and restore it on each way out, so the caller's pen, brush and font
 * survive.
 */
#include "finders/finder_paint.h"

#include "appearance/theme.h"
#include "appearance/avatar_color.h"

#include <QFontMetrics>
#include <QPainter>

namespace murel {

namespace finders {

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void paintAvatar(QPainter &p, const QRectF &rect, const QString &userId, const QString &initials)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(avatarColor(userId));
    // An avatar of 36 by 36 pixels gets corners of 7.2 and letters of int(16.2) = 16 pixels.
    const qreal radius = rect.width() * 0.2;
    p.drawRoundedRect(rect, radius, radius);
    p.setPen(Qt::white);
    p.setFont(font(int(rect.height() * 0.45), QFont::Bold));
    p.drawText(rect, Qt::AlignCenter, initials);
    p.restore();
}

void paintPresenceDot(QPainter &p, const QRectF &rect, bool active, const QColor &ring, const QColor &surround)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(surround);
    p.drawEllipse(rect);
    const QRectF dot = rect.adjusted(2, 2, -2, -2);
    if (active) {
        p.setBrush(presenceGreen());
        p.drawEllipse(dot);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 1.5));
        // The pen straddles its path, so half of its 1.5 width comes off each side: in a 12 pixel
        // rect the ring is then 8 pixels across, the same as the filled dot.
        p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    p.restore();
}

void paintMarkedLine(QPainter &p, const QRect &rect, const QString &text, const QFont &f, const QColor &color,
                     const QList<qsizetype> &marked, const QColor &highlight)
{
    p.save();
    p.setFont(f);
    p.setPen(color);
    const QFontMetrics metrics(f);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    if (marked.isEmpty()) {
        p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        p.restore();
        return;
    }
    // Cut text keeps its ellipsis as the last character; marks stop before it.
    const qsizetype kept = shown == text ? text.size() : std::max<qsizetype>(0, shown.size() - 1);
    // Marks index the uncut text. They still fit the cut one because eliding on the right leaves
    // the beginning unchanged; marks outside the kept part are dropped.
    QList<bool> isMarked(shown.size(), false);
    for (qsizetype at : marked) {
        if (at >= 0 && at < kept)
            isMarked[at] = true;
    }
    // Drawing at a point places the baseline, not the top: a rect 20 high with a font of height 16
    // and ascent 12 gives top + 2 + 12.
    const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    qreal x = rect.left();
    qsizetype start = 0;
    while (start < shown.size()) {
        qsizetype end = start + 1;
        // Neighbours with the same state form one run: "general" marked at 0, 1 and 2 is drawn as
        // "gen" and "eral".
        while (end < shown.size() && isMarked[end] == isMarked[start])
            ++end;
        const QString run = shown.mid(start, end - start);
        const qreal advance = metrics.horizontalAdvance(run);
        if (isMarked[start]) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(highlight);
            p.drawRoundedRect(QRectF(x - 1, baseline - metrics.ascent() - 1, advance + 2, metrics.height() + 2), 3, 3);
            p.restore();
        }
        p.drawText(QPointF(x, baseline), run);
        x += advance;
        start = end;
    }
    p.restore();
}

} // namespace finders

} // namespace murel
