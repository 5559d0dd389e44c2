/*
 * Persists the sidebar width as a one-member JSON object. openSidebarWidthStore binds a store to
 * the device storage directory, and read and write go to the file on each call without caching.
 * Neither lets a non-finite width through.
 */
#include "appearance/device_sidebar_width.h"

#include "appearance/device_color_mode.h"
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace murel {

FileSidebarWidthStore::FileSidebarWidthStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileSidebarWidthStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("sidebar_width.json"));
}

std::optional<double> FileSidebarWidthStore::read()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    const QJsonValue value = o->value(QLatin1String("sidebar_width"));
    // A missing member gives an undefined value, so this test covers absence as well as a wrong
    // type.
    if (!value.isDouble())
        return std::nullopt;
    const double width = value.toDouble();
    if (!std::isfinite(width))
        return std::nullopt;
    return width;
}

void FileSidebarWidthStore::write(double width)
{
    if (!std::isfinite(width))
        return; // JSON has no text for it; keep the last good file.
    // Written as a real ("312.0", not "312"), the same text on every platform.
    QByteArray number = QByteArray::number(width, 'g', QLocale::FloatingPointShortest);
    // 312 becomes 312.0, while 312.5 and 1e+20 stay as they are; 1e+20.0 would not be valid JSON.
    if (!number.contains('.') && !number.contains('e'))
        number += ".0";
    replaceWholeFile(filePath(), "{\"sidebar_width\":" + number + '}');
}

std::shared_ptr<SidebarWidthStore> openSidebarWidthStore()
{
    return std::make_shared<FileSidebarWidthStore>(deviceStorageDir());
}

} // namespace murel
