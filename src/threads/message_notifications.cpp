/*
 * Decides for each arriving message whether to show a notification, drop it or hold it. The
 * constructor sends arrivals to consider() and changes of the conversation list to retryWaiting(),
 * which runs consider() again on the held messages. Activated notifications are passed on as
 * openRequested.
 */
#include "threads/message_notifications.h"

#include "appearance/device_notifications.h"
#include "appearance/device_tray.h"
#include "state/app_state.h"
#include "threads/desktop_notifier.h"

namespace murel {

namespace {

// How long a message waits for its conversation to become known before it is given up.
constexpr qint64 waitLimitSeconds = 30;
// Past this many keys the oldest is forgotten, so a repeat of that message would be shown again.
constexpr int shownLimit = 256;

} // namespace

MessageNotifications::MessageNotifications(AppState &state, DesktopNotifier &notifier, Options options, QObject *parent)
    : QObject(parent), m_state(state), m_notifier(notifier), m_options(std::move(options))
{
    connect(&state, &AppState::messageArrived, this, [this](const Message &m) {
        if (!consider(m))
            m_waiting.append({m, m_state.now()});
    });
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (!m_waiting.isEmpty() && scopes.testFlag(StateScope::conversations))
            retryWaiting();
    });
    connect(&notifier, &DesktopNotifier::activated, this, &MessageNotifications::openRequested);
}

bool MessageNotifications::consider(const Message &m)
{
    const bool enabled = m_options.enabled ? m_options.enabled() : appNotifications().enabled();
    const bool onScreen = m_options.onScreen ? m_options.onScreen(m) : false;
    const QDateTime now = m_state.now();
    ArrivalFacts facts = arrivalFacts(m_state, m, enabled, onScreen);
    facts.paused = m_options.paused ? m_options.paused(now) : appTray().notificationsPaused(now);
    // Only a message that could still be shown is held. Own messages, and those arriving while
    // notifications are off or paused, go on to the rule, which drops them.
    if (!facts.conversationKnown && !facts.own && enabled && !facts.paused)
        return false;
    if (notifyReason(facts) == NotifyReason::none)
        return true;
    const QString key = m.channel + u'|' + m.ts;
    if (m_shown.contains(key))
        return true;
    m_shown.insert(key);
    m_shownOrder.append(key);
    while (m_shownOrder.size() > shownLimit)
        m_shown.remove(m_shownOrder.takeFirst());
    m_notifier.show(notificationFor(m_state, m, notifyReason(facts)));
    return true;
}

void MessageNotifications::retryWaiting()
{
    const QDateTime now = m_state.now();
    // Emptied before the loop, because messages that must wait longer are appended to m_waiting
    // again.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting) {
        if (consider(w.message))
            continue;
        // The first arrival time is kept on each retry: at 29 seconds a message waits on, at 30 it
        // is dropped.
        if (w.since.secsTo(now) < waitLimitSeconds)
            m_waiting.append(w);
    }
}

} // namespace murel
