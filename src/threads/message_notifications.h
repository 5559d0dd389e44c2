#pragma once

// Turns live messages into desktop notifications: every message that arrives is checked against the
// notification rules, and those that pass are shown through the notifier.

#include "threads/notification_rules.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>

namespace murel {

class AppState;
class DesktopNotifier;

class MessageNotifications : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether M is on screen right now (the window is active and shows its conversation or thread).
        // Nothing is on screen when empty.
        std::function<bool(const Message &m)> onScreen;
        // The user's preference; appNotifications() when empty.
        std::function<bool()> enabled;
        // Whether notifications are paused at NOW; appTray()'s pause when empty.
        std::function<bool(const QDateTime &now)> paused;
    };

    // STATE and NOTIFIER must outlive this object.
    MessageNotifications(AppState &state, DesktopNotifier &notifier, Options options, QObject *parent = nullptr);

signals:
    // The user activated one of the notifications: open its message.
    void openRequested(const NotificationTarget &target);

private:
    // Shows M when the rules call for it; answers false when its conversation is not known yet.
    bool consider(const Message &m);
    void retryWaiting();

    AppState &m_state;
    DesktopNotifier &m_notifier;
    Options m_options;
    // Messages of conversations the client does not know yet (a DM someone just started): the list of
    // conversations is being refreshed, and they are looked at again when it changes.
    struct Waiting {
        Message message;
        QDateTime since;
    };
    QList<Waiting> m_waiting;
    // "{conversation}|{ts}" of messages already shown, so that a repeated delivery shows nothing new.
    QSet<QString> m_shown;
    QList<QString> m_shownOrder;
};

} // namespace murel
