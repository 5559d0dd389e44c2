#pragma once

// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Everything is asynchronous; when no service runs, a notification is
// dropped with one debug line and nothing else happens.

#include "threads/notification_rules.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>

namespace murel {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    static constexpr const char *interface = "org.freedesktop.Notifications";

    // BUS is the session bus in the product, a private bus in tests.
    explicit DesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);

    // Shows N. The first call asks the service whether it reads markup, so that text with "<" or "&" shows
    // as written either way (the title too: some services read markup there as well). A service that
    // changes hands is asked again.
    void show(const DesktopNotification &n);

signals:
    // The user activated a notification this notifier showed.
    void activated(const NotificationTarget &target);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onClosed(uint id, uint reason);

private:
    void askCapabilities();
    void send(const DesktopNotification &n);
    void remember(uint id, const NotificationTarget &target);

    QDBusConnection m_bus;
    // Counts the service's changes of owner; an answer from an owner that has gone is not kept.
    int m_owner = 0;
    enum class Capabilities { unknown, asking, known } m_capabilities = Capabilities::unknown;
    bool m_bodyMarkup = false;
    // Waiting for the capabilities answer.
    QList<DesktopNotification> m_waiting;
    // Notifications on screen, oldest first, with where activating each leads.
    QHash<uint, NotificationTarget> m_targets;
    QList<uint> m_order;
};

} // namespace murel
