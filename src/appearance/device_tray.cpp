/*
 * Holds the tray preferences in memory, tells listeners when they change and mirrors them to a
 * JSON file. The setters copy the current preferences, alter one field and hand the copy to take,
 * which alone compares, saves and signals. A TraySetting starts with a store that keeps nothing,
 * so setStore has to come before load for saved values to arrive.
 */
#include "appearance/device_tray.h"

#include "appearance/device_color_mode.h"
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace murel {

namespace {

constexpr QLatin1String closeKey("close_to_tray");
constexpr QLatin1String noticeKey("close_notice_shown");
constexpr QLatin1String pausedKey("notifications_paused_until");

} // namespace

FileTrayStore::FileTrayStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileTrayStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("tray.json"));
}

std::optional<TrayPrefs> FileTrayStore::read()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    TrayPrefs prefs;
    if (const QJsonValue v = o->value(closeKey); v.isBool())
        prefs.closeToTray = v.toBool();
    if (const QJsonValue v = o->value(noticeKey); v.isBool())
        prefs.closeNoticeShown = v.toBool();
    if (const QJsonValue v = o->value(pausedKey); v.isString()) {
        // Text that does not parse as a date leaves pausedUntil invalid, which means no pause; the
        // other members still count.
        const QDateTime until = QDateTime::fromString(v.toString(), Qt::ISODate);
        if (until.isValid())
            prefs.pausedUntil = until;
    }
    return prefs;
}

void FileTrayStore::write(const TrayPrefs &prefs)
{
    QJsonObject o{{closeKey, prefs.closeToTray}, {noticeKey, prefs.closeNoticeShown}};
    // Qt::ISODate carries whole seconds only, so an end at 10:00:00.500 reads back as 10:00:00.
    // With no pause the member is left out.
    if (prefs.pausedUntil.isValid())
        o.insert(pausedKey, prefs.pausedUntil.toUTC().toString(Qt::ISODate));
    replaceWholeFile(filePath(), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::shared_ptr<TrayStore> openTrayStore()
{
    return std::make_shared<FileTrayStore>(deviceStorageDir());
}

QDateTime pauseEnd(NotificationPause kind, const QDateTime &now)
{
    switch (kind) {
    case NotificationPause::hour:
        return now.addSecs(60 * 60);
    case NotificationPause::untilTomorrow: {
        const QDateTime local = now.toLocalTime();
        // The next calendar day counts, not the next morning: chosen on Monday at 23:30 this ends
        // Tuesday 09:00, but chosen on Tuesday at 00:30 it ends Wednesday 09:00.
        return QDateTime(local.date().addDays(1), QTime(9, 0));
    }
    }
    // Reached only for a value outside the enum; pausedAt treats such a pause as already over.
    return now;
}

bool pausedAt(const QDateTime &until, const QDateTime &now)
{
    return until.isValid() && now < until;
}

TraySetting::TraySetting(QObject *parent) : QObject(parent), m_store(std::make_shared<NullTrayStore>())
{
}

void TraySetting::take(const TrayPrefs &prefs)
{
    // Setting a value that is already held neither writes the file nor signals.
    if (prefs == m_prefs)
        return;
    m_prefs = prefs;
    m_store->write(m_prefs);
    emit changed();
}

void TraySetting::setCloseToTray(bool value)
{
    TrayPrefs next = m_prefs;
    next.closeToTray = value;
    take(next);
}

void TraySetting::markCloseNoticeShown()
{
    TrayPrefs next = m_prefs;
    next.closeNoticeShown = true;
    take(next);
}

void TraySetting::pauseUntil(const QDateTime &until)
{
    TrayPrefs next = m_prefs;
    next.pausedUntil = until.isValid() ? until : QDateTime();
    take(next);
}

void TraySetting::load()
{
    const std::optional<TrayPrefs> stored = m_store->read();
    // Assigns directly instead of calling take, which would write the values just read back to the
    // store.
    if (!stored || *stored == m_prefs)
        return;
    m_prefs = *stored;
    emit changed();
}

void TraySetting::setStore(std::shared_ptr<TrayStore> store)
{
    m_store = store ? std::move(store) : std::make_shared<NullTrayStore>();
}

TraySetting &appTray()
{
    // Never deleted, so no destructor runs during static teardown at exit.
    static TraySetting *setting = new TraySetting();
    return *setting;
}

} // namespace murel
