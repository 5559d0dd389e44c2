/*
 * Reduces the conversations to an unread count and a flag, and turns these into a window title and
 * a tray picture. The overloads taking the application state gather the parts and hand them to the
 * overloads that work on plain values. The functions keep nothing between calls, so callers must
 * ask again after the model changes.
 */
#include "shell/unread_badge.h"

#include "state/app_state.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace murel {

namespace {

// Returns an empty string when nothing is selected or the selected id is not in the list; the
// title then consists of the workspace name alone.
QString placeOf(const AppState &state)
{
    const std::optional<QString> &current = state.currentId();
    if (!current)
        return {};
    for (const Conversation &c : state.conversations()) {
        if (c.id != *current)
            continue;
        if (!c.isDM())
            return u'#' + c.name;
        const QString me = state.me();
        QStringList names;
        for (const QString &member : c.memberIds) {
            if (member != me)
                names.append(state.displayName(member));
        }
        // A conversation with no member but oneself is titled with one's own name.
        return names.isEmpty() ? state.displayName(me) : names.join(QStringLiteral(", "));
    }
    return {};
}

// The application's mark when no icon is given: a rounded aubergine square with a white "M".
void paintStandIn(QPainter &p, int size)
{
    // Every measure is a fraction of SIZE, so the mark keeps its proportions at each icon size.
    const QRectF square(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    QPainterPath path;
    path.addRoundedRect(square, size * 0.2, size * 0.2);
    p.fillPath(path, QColor(0x4A, 0x15, 0x4B));
    QFont font;
    font.setBold(true);
    font.setPixelSize(qMax(1, int(size * 0.6)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(square, Qt::AlignCenter, QStringLiteral("M"));
}

} // namespace

// For example, a DM with 1 mention and 4 unread adds 4, or 1 when muted. An unmuted channel with
// no mention and 5 unread adds nothing but sets the flag.
UnreadSummary unreadSummary(const QList<Conversation> &conversations)
{
    UnreadSummary summary;
    for (const Conversation &c : conversations) {
        // A negative count is taken as zero, so it cannot lower the total.
        const int mentions = qMax(0, c.badgeCount);
        const int counted = c.isDM() && !c.isMuted ? qMax(mentions, c.unreadDisplay) : mentions;
        summary.count += counted;
        if (counted == 0 && c.unreadDisplay > 0 && !c.isMuted)
            summary.other = true;
    }
    return summary;
}

UnreadSummary unreadSummary(const AppState &state)
{
    return unreadSummary(state.conversations());
}

QString badgeText(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString windowTitleFor(int count, const QString &place, const QString &workspaceName)
{
    const QString where = place.isEmpty() ? workspaceName : place + QStringLiteral(" \u2014 ") + workspaceName;
    return count > 0 ? QStringLiteral("(%1) ").arg(count) + where : where;
}

QString windowTitleFor(const AppState *state)
{
    if (!state)
        return QStringLiteral("MUREL");
    return windowTitleFor(unreadSummary(*state).count, placeOf(*state), state->identity().name);
}

QImage trayPicture(const UnreadSummary &summary, int size, const QImage &base)
{
    // Sizes below 8 are raised to 8, so the result can be larger than asked for.
    size = qMax(size, 8);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (base.isNull())
        paintStandIn(p, size);
    else
        p.drawImage(QRect(0, 0, size, size), base);

    if (summary.count > 0) {
        // A pill in the top-right corner, wide enough for its words.
        const QString text = badgeText(summary.count);
        // At size 32 the pill is 17.92 high with a 12-pixel font. Its width is at least its
        // height, which makes it a circle for narrow text, and at most the whole picture.
        const qreal height = size * 0.56;
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(1, int(height * 0.72)));
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const qreal width = std::clamp(textWidth + height * 0.4, height, qreal(size));
        const QRectF pill(size - width, 0, width, height);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2, height / 2);
        p.fillPath(path, QColor::fromRgba(badgeRed));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    } else if (summary.other) {
        const qreal d = size * 0.36;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(badgeRed));
        p.drawEllipse(QRectF(size - d, 0, d, d));
    }
    // Painting must finish before the image is handed back, as the painter still exists at the
    // return.
    p.end();
    return image;
}

} // namespace murel
