/*
 * Shows a short message in a bar laid over its host widget and hides it when a single-shot timer
 * runs out. The free showNotice finds a bar by its object name and hands it the text; the bar then
 * measures, places and raises itself. An event filter on the host repeats the placement on each
 * resize.
 */
#include "widgets/notice.h"

#include "api/api_error.h"
#include "widgets/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace murel {

NoticeBar::NoticeBar(QWidget *host) : QFrame(host), m_label(plainLabel(this))
{
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("NoticeBar { background: #323232; border-radius: 4px; }"
                                 "QLabel { color: white; font-size: 14px; }"));
    m_label->setObjectName(QStringLiteral("notice-text"));
    m_label->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        hide();
        m_label->clear();
    });
    hide();
    host->installEventFilter(this);
}

void NoticeBar::showNotice(const QString &text, std::chrono::milliseconds duration)
{
    // The text must be set before place, which measures it. Starting a timer that is already
    // running restarts it, so a replacement notice gets its full duration.
    m_label->setText(text);
    place();
    show();
    raise();
    m_timer.start(duration);
}

QString NoticeBar::text() const
{
    // The timer check keeps the text readable while the bar is not visible on screen because its
    // window is hidden.
    return isVisible() || m_timer.isActive() ? m_label->text() : QString();
}

bool NoticeBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        place();
    return QFrame::eventFilter(watched, event);
}

void NoticeBar::place()
{
    const QWidget *host = parentWidget();
    // As wide as its text, up to 560 pixels; a longer one wraps.
    const int widest = std::min(560, std::max(120, host->width() - 32)) - 32;
    // A host 400 wide allows a label of 336; the layout's side margins of 16 make the bar 368,
    // leaving 16 free on each side.
    m_label->setFixedWidth(std::min(widest, m_label->fontMetrics().horizontalAdvance(m_label->text()) + 2));
    adjustSize();
    const int left = (host->width() - width()) / 2;
    int bottom = host->height() - 16;
    // Each visible widget marked to be kept clear lifts the bar if the two overlap. In a host 600
    // high, a bar 40 high starts with its bottom at 584; a widget spanning 540 to 599 moves that
    // to 532.
    for (const QWidget *w : host->findChildren<QWidget *>()) {
        if (!w->property(noticeKeepsClear).toBool() || !w->isVisible())
            continue;
        const QRect r(w->mapTo(host, QPoint(0, 0)), w->size());
        if (r.left() < left + width() && r.right() >= left && r.bottom() >= bottom - height())
            bottom = std::min(bottom, r.top() - 8);
    }
    move(left, std::max(0, bottom - height()));
}

void showNotice(QWidget *from, const QString &text, std::chrono::milliseconds duration)
{
    // Each step goes from a window to its parent widget, so the nearest window with a bar wins and
    // a window without a parent ends the search.
    for (QWidget *w = from; w; w = w->window()->parentWidget()) {
        if (auto *bar = w->window()->findChild<NoticeBar *>(QStringLiteral("notice"))) {
            bar->showNotice(text, duration);
            return;
        }
    }
}

QString failureDetail(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return QStringLiteral(" (%1, http %2)").arg(api->code()).arg(api->status());
    return {};
}

} // namespace murel
