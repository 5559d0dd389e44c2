#pragma once

// Whether desktop notifications are shown, and the device file "notifications.json" that keeps it.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace murel {

// Where the setting is kept between runs.
class NotificationsStore {
public:
    virtual ~NotificationsStore() = default;
    virtual std::optional<bool> read() = 0;
    virtual void write(bool enabled) = 0;
};

// Keeps nothing: reads none, writes nothing.
class NullNotificationsStore final : public NotificationsStore {
public:
    std::optional<bool> read() override { return std::nullopt; }
    void write(bool) override {}
};

// {"desktop_notifications":<bool>} in the device storage directory. Reads none for a missing,
// unreadable or malformed file, or a member that is not a boolean; a failed write is dropped.
class FileNotificationsStore final : public NotificationsStore {
public:
    explicit FileNotificationsStore(QString directory);

    QString filePath() const;
    std::optional<bool> read() override;
    void write(bool enabled) override;

private:
    QString m_directory;
};

std::shared_ptr<NotificationsStore> openNotificationsStore();

// Process-wide holder of the setting; on unless the user turned it off. Emits changed() once per change.
class NotificationsSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
public:
    explicit NotificationsSetting(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Takes and saves VALUE when it differs from the current one.
    void setEnabled(bool value);
    // Takes the stored value, when there is one and it differs.
    void load();
    // A null pointer puts the null store back.
    void setStore(std::shared_ptr<NotificationsStore> store);

signals:
    void changed();

private:
    bool m_enabled = true;
    std::shared_ptr<NotificationsStore> m_store;
};

// The one setting of the process; created on first use with the null store. The entry point gives it
// its file store and loads it.
NotificationsSetting &appNotifications();

} // namespace murel
