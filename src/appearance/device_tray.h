#pragma once

// What the tray keeps on this device: whether closing the window leaves the client running in the
// tray, whether the one-time notice about it was shown, and until when desktop notifications are
// paused. Kept in the device file "tray.json".

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace murel {

struct TrayPrefs {
    bool closeToTray = true;       // closing the window keeps the client running where a tray exists
    bool closeNoticeShown = false; // the notice about it appears the first time only
    QDateTime pausedUntil;         // invalid: notifications are not paused

    friend bool operator==(const TrayPrefs &, const TrayPrefs &) = default;
};

// Where the preferences are kept between runs.
class TrayStore {
public:
    virtual ~TrayStore() = default;
    virtual std::optional<TrayPrefs> read() = 0;
    virtual void write(const TrayPrefs &prefs) = 0;
};

// Keeps nothing: reads none, writes nothing.
class NullTrayStore final : public TrayStore {
public:
    std::optional<TrayPrefs> read() override { return std::nullopt; }
    void write(const TrayPrefs &) override {}
};

// {"close_to_tray":<bool>,"close_notice_shown":<bool>,"notifications_paused_until":"<ISO 8601 UTC>"} in
// the device storage directory. Reads none for a missing, unreadable or malformed file; a member that is
// missing or of the wrong type keeps its default. A failed write is dropped.
class FileTrayStore final : public TrayStore {
public:
    explicit FileTrayStore(QString directory);

    QString filePath() const;
    std::optional<TrayPrefs> read() override;
    void write(const TrayPrefs &prefs) override;

private:
    QString m_directory;
};

std::shared_ptr<TrayStore> openTrayStore();

// The pauses the tray menu offers.
enum class NotificationPause { hour, untilTomorrow };

// When a pause of KIND chosen at NOW ends: an hour later, or nine in the morning of the next day
// (local time).
QDateTime pauseEnd(NotificationPause kind, const QDateTime &now);

// Whether a pause that ends at UNTIL is still running at NOW.
bool pausedAt(const QDateTime &until, const QDateTime &now);

// Process-wide holder of the preferences. Emits changed() once per change and saves every change.
class TraySetting : public QObject {
    Q_OBJECT
public:
    explicit TraySetting(QObject *parent = nullptr);

    const TrayPrefs &prefs() const { return m_prefs; }
    bool closeToTray() const { return m_prefs.closeToTray; }
    void setCloseToTray(bool value);
    bool closeNoticeShown() const { return m_prefs.closeNoticeShown; }
    void markCloseNoticeShown();

    QDateTime pausedUntil() const { return m_prefs.pausedUntil; }
    // Pauses desktop notifications until UNTIL; an invalid time ends the pause.
    void pauseUntil(const QDateTime &until);
    void resume() { pauseUntil(QDateTime()); }
    bool notificationsPaused(const QDateTime &now) const { return pausedAt(m_prefs.pausedUntil, now); }

    // Takes the stored preferences, when there are some and they differ.
    void load();
    // A null pointer puts the null store back.
    void setStore(std::shared_ptr<TrayStore> store);

signals:
    void changed();

private:
    void take(const TrayPrefs &prefs);

    TrayPrefs m_prefs;
    std::shared_ptr<TrayStore> m_store;
};

// The one setting of the process; created on first use with the null store. The entry point gives it
// its file store and loads it.
TraySetting &appTray();

} // namespace murel
