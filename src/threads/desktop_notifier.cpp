#include "threads/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QVariantMap>

namespace murel {

Q_LOGGING_CATEGORY(lcNotify, "murel.notify")

namespace {

// Notifications the service may still show; older ones are forgotten so the map cannot grow forever
// when a service never reports closing.
constexpr int rememberedLimit = 64;

QString escapeMarkup(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        qCDebug(lcNotify) << "no session bus; desktop notifications are off";
        return;
    }
    // Watching by service name follows the service when it starts later or restarts.
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    // Another service may take the name (a different desktop, a restarted daemon): what it can show is
    // asked again before the next notification.
    auto *watcher = new QDBusServiceWatcher(QString::fromLatin1(service), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        ++m_owner;
        if (m_capabilities == Capabilities::known)
            m_capabilities = Capabilities::unknown;
    });
}

void DesktopNotifier::show(const DesktopNotification &n)
{
    if (!m_bus.isConnected())
        return;
    if (m_capabilities == Capabilities::known) {
        send(n);
        return;
    }
    m_waiting.append(n);
    if (m_capabilities == Capabilities::unknown)
        askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    m_capabilities = Capabilities::asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                             QString::fromLatin1(interface),
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owner = m_owner](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (owner != m_owner && !m_waiting.isEmpty()) {
            // The service changed hands while it was asked: ask the one there now.
            askCapabilities();
            return;
        }
        const QList<DesktopNotification> waiting = std::exchange(m_waiting, {});
        if (reply.isError()) {
            // No service (yet): drop what waited and ask again next time.
            qCDebug(lcNotify) << "notification service unavailable:" << reply.error().name();
            m_capabilities = Capabilities::unknown;
            return;
        }
        m_capabilities = Capabilities::known;
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        for (const DesktopNotification &n : waiting)
            send(n);
    });
}

void DesktopNotifier::send(const DesktopNotification &n)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("murel"));
    call << QStringLiteral("MUREL") << uint(0) << QString() << (m_bodyMarkup ? escapeMarkup(n.summary) : n.summary)
         << (m_bodyMarkup ? escapeMarkup(n.body) : n.body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    const NotificationTarget target = n.target;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, target](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCDebug(lcNotify) << "notification not shown:" << reply.error().name();
            // The service went away; find out again what the next one can do.
            m_capabilities = Capabilities::unknown;
            return;
        }
        remember(reply.value(), target);
    });
}

void DesktopNotifier::remember(uint id, const NotificationTarget &target)
{
    if (!m_targets.contains(id))
        m_order.append(id);
    m_targets.insert(id, target);
    while (m_order.size() > rememberedLimit)
        m_targets.remove(m_order.takeFirst());
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // Other programs' notifications raise the same signal; only ours are in the map.
    const auto found = m_targets.constFind(id);
    if (found == m_targets.cend() || actionKey != u"default")
        return;
    const NotificationTarget target = *found;
    emit activated(target);
}

void DesktopNotifier::onClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    if (m_targets.remove(id))
        m_order.removeOne(id);
}

} // namespace murel
