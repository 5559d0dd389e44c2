/*
 * Gives the device stores their file access and answers whether motion should be reduced. Reads
 * run from raw bytes to a parsed JSON object, and a failure at either stage gives none. Writes
 * first secure the folder, then fill a temporary file that takes the target's place on commit. The
 * motion answer comes from the environment first and from the platform only when that says
 * nothing.
 */
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace murel {

QString environmentText(const char *name)
{
    return qEnvironmentVariable(name);
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so without this check a read error would pass for
    // an empty or shortened file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QJsonObject> readJsonObjectFile(const QString &path)
{
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool makePrivateFolder(const QString &path, bool tighten)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(folder);
    if (info.isDir()) {
        // The User bits describe the current user's access and repeat the owner's, so they are
        // masked out as well. Mode 0755 leaves group and other bits and is tightened; 0700 leaves
        // none and is not touched. A refused change still answers true, as the folder exists.
        if (tighten
            && (info.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)))
            return QFile::setPermissions(folder, ownerOnly) || info.isDir();
        return true;
    }
    // Something other than a folder already has this name.
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    // Recurses up to the first existing folder; at the root the parent equals the folder itself,
    // which ends the climb. Passing false keeps folders above the application's own from being
    // tightened.
    if (parent != folder && !makePrivateFolder(parent, false))
        return false;
    // mkdir also fails when another process has just created the folder, so its presence is
    // checked again.
    return QDir().mkdir(folder, ownerOnly) || QFileInfo(folder).isDir();
}

bool replaceWholeFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!makePrivateFolder(info.absolutePath(), true))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The new file replaces the old one with these permissions, whatever the old one had.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Cancelling drops the temporary file and leaves the old one in place.
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

std::optional<bool> reduceMotionOverride()
{
    const QString value = environmentText("MUREL_REDUCE_MOTION").trimmed().toLower();
    if (value == u"1" || value == u"true" || value == u"yes" || value == u"on")
        return true;
    if (value == u"0" || value == u"false" || value == u"no" || value == u"off")
        return false;
    // Empty or unrecognised text is no override, so the platform decides.
    return std::nullopt;
}

bool systemReducesMotion()
{
#if defined(Q_OS_WIN)
    BOOL animations = TRUE;
    // The setting says whether animations are on, hence the negation.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0))
        return !animations;
    return false;
#elif defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Desktops without a settings daemon keep the toolkit-wide animation switch in settings.ini.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The first file that holds the key decides; the GTK 3 file counts only when the GTK 4 one is
    // missing or lacks it.
    for (const char *version : {"gtk-4.0", "gtk-3.0"}) {
        const QString path = config + u'/' + QLatin1String(version) + QStringLiteral("/settings.ini");
        if (!QFileInfo::exists(path))
            continue;
        const QSettings settings(path, QSettings::IniFormat);
        const QVariant value = settings.value(QStringLiteral("Settings/gtk-enable-animations"));
        if (value.isValid()) {
            const QString text = value.toString().trimmed().toLower();
            return text == u"false" || text == u"0";
        }
    }
    return false;
#else
    return false;
#endif
}

} // namespace

bool platformReducesMotion()
{
    if (const std::optional<bool> forced = reduceMotionOverride())
        return *forced;
    // Only the platform's answer is cached; the override above is read on every call.
    static const bool system = systemReducesMotion();
    return system;
}

} // namespace murel
