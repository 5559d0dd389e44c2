/*
 * Holds the notifications choice in memory and keeps it between runs through a replaceable store.
 * setEnabled() saves a change before announcing it, while load() takes a stored value without
 * writing it back. A new setting has the null store, so setStore() must come before load() for a
 * kept choice to be seen.
 */
#include "appearance/device_notifications.h"

#include "appearance/device_color_mode.h"
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonObject>

namespace murel {

FileNotificationsStore::FileNotificationsStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileNotificationsStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("notifications.json"));
}

std::optional<bool> FileNotificationsStore::read()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    const QJsonValue value = o->value(QLatin1String("desktop_notifications"));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

void FileNotificationsStore::write(bool enabled)
{
    replaceWholeFile(filePath(), enabled ? QByteArray("{\"desktop_notifications\":true}")
                                         : QByteArray("{\"desktop_notifications\":false}"));
}

std::shared_ptr<NotificationsStore> openNotificationsStore()
{
    return std::make_shared<FileNotificationsStore>(deviceStorageDir());
}

NotificationsSetting::NotificationsSetting(QObject *parent)
    : QObject(parent), m_store(std::make_shared<NullNotificationsStore>())
{
}

void NotificationsSetting::setEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    m_store->write(value);
    emit changed();
}

void NotificationsSetting::load()
{
    const std::optional<bool> stored = m_store->read();
    // With nothing stored the current value stays; a stored false over the initial true goes on to
    // emit.
    if (!stored || *stored == m_enabled)
        return;
    m_enabled = *stored;
    emit changed();
}

void NotificationsSetting::setStore(std::shared_ptr<NotificationsStore> store)
{
    // The swap neither reads nor writes, so the value in memory stays until load() or setEnabled()
    // changes it.
    m_store = store ? std::move(store) : std::make_shared<NullNotificationsStore>();
}

NotificationsSetting &appNotifications()
{
    // Not deleted at exit, so the reference stays valid while other statics are destroyed.
    static NotificationsSetting *setting = new NotificationsSetting();
    return *setting;
}

} // namespace murel
