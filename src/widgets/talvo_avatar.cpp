/*
 * Paints a person's initials square and presence dot through free functions that work on the
 * caller's painter, saving and restoring its state around their changes. TalvoAvatar keeps an id
 * and initials and hands them to paintAvatar with no backdrop, so the widget itself never gets the
 * light edge.
 */
#include "widgets/talvo_avatar.h"

#include "appearance/avatar_color.h"

#include <QPainter>

#include <cstdlib>

namespace murel {

namespace {

// Whether A and B are so alike that a square of one on the other does not show.
bool alike(const QColor &a, const QColor &b)
{
    // Sums the three channel differences: 29 in each gives 87, alike; 30 in each gives 90, not
    // alike.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
}

} // namespace

void paintAvatar(QPainter &p, const QRectF &rect, const QString &userId, const QString &initials, const QColor &backdrop)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = avatarColor(userId);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, 4, 4);
    if (backdrop.isValid() && alike(fill, backdrop)) {
        QColor edge(Qt::white);
        edge.setAlphaF(0.6);
        p.setPen(QPen(edge, 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen width, so the stroke stays inside the square.
        p.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 3.5, 3.5);
    }
    QFont f(QStringLiteral("Lato"));
    // A pixel size must be above zero, hence the floor of 1; a height of 36 gives 16.
    f.setPixelSize(qMax(1, qRound(rect.height() * 0.45)));
    f.setWeight(QFont::Black);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, initials);
    p.restore();
}

void paintPresenceDot(QPainter &p, const QPointF &center, bool active, const QColor &ring, const QColor &away)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The ring separates the dot from the avatar beneath it.
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(center, 4.5 + 1.5, 4.5 + 1.5);
    if (active) {
        p.setBrush(QColor::fromRgba(0xFF2BAC76));
        p.drawEllipse(center, 4.5, 4.5);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(away, 1.6));
        // Radius 3.7 plus half the 1.6 pen reaches 4.5, the same outer edge as the filled dot.
        p.drawEllipse(center, 3.7, 3.7);
    }
    p.restore();
}

TalvoAvatar::TalvoAvatar(const QString &userId, const QString &initials, int size, QWidget *parent)
    : QWidget(parent), m_userId(userId), m_initials(initials)
{
    setFixedSize(size, size);
    setObjectName(QStringLiteral("avatar-") + userId);
}

void TalvoAvatar::setPerson(const QString &userId, const QString &initials)
{
    if (userId == m_userId && initials == m_initials)
        return;
    m_userId = userId;
    m_initials = initials;
    setObjectName(QStringLiteral("avatar-") + userId);
    update();
}

void TalvoAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAvatar(p, QRectF(rect()), m_userId, m_initials);
}

} // namespace murel
