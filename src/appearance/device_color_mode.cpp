/*
 * Resolves the device storage directory and keeps the colour mode there as a one-member JSON
 * object; the store holds only the directory, so each read goes back to the file.
 */
#include "appearance/device_color_mode.h"

#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace murel {

QString deviceStorageDir()
{
    const QString configured = environmentText("MUREL_DEVICE_DIR");
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    const QString appData = environmentText("APPDATA");
    if (!appData.isEmpty())
        return appData + QStringLiteral("\\MUREL");
#else
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty())
        return config + QStringLiteral("/MUREL");
#endif
    return QStringLiteral(".");
}

FileColorModeStore::FileColorModeStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileColorModeStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("color_mode.json"));
}

std::optional<MurelMode> FileColorModeStore::read()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    // A missing key gives an undefined value, so the string check turns away both an absent member
    // and one of another type, such as {"color_mode":1}.
    const QJsonValue value = o->value(QLatin1String("color_mode"));
    if (!value.isString())
        return std::nullopt;
    return murelModeFromName(value.toString());
}

void FileColorModeStore::write(MurelMode mode)
{
    // The name written here has to be one that murelModeFromName() accepts, or the saved mode
    // reads back as none.
    const QJsonObject o{{QStringLiteral("color_mode"), murelModeName(mode)}};
    replaceWholeFile(filePath(), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::shared_ptr<ColorModeStore> openColorModeStore()
{
    return std::make_shared<FileColorModeStore>(deviceStorageDir());
}

} // namespace murel
