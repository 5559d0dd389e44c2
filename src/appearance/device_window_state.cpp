/*
 * Decides where the window opens and persists two pieces of layout: the window state and the list
 * of collapsed sidebar sections. FileWindowStateStore supplies the optional state that placeWindow
 * checks against the connected screens, so a position from a screen since removed is not reused.
 * Each store reads and writes its own JSON file through the shared whole-file helpers and caches
 * nothing.
 */
#include "appearance/device_window_state.h"

#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace murel {

namespace {
constexpr int defaultWidth = 1280;
constexpr int defaultHeight = 800;
} // namespace

WindowState placeWindow(const std::optional<WindowState> &saved, const QList<QRect> &screens, const QRect &primary)
{
    if (saved && saved->geometry.isValid()) {
        // The whole rectangle must fit in a single area: a window that straddles two screens, or
        // hangs one pixel over an edge, is placed afresh.
        for (const QRect &area : screens) {
            if (area.contains(saved->geometry))
                return *saved;
        }
        if (screens.isEmpty() && !primary.isValid())
            return *saved;
    }
    WindowState placed;
    // The maximised flag survives even when the saved geometry is given up.
    placed.maximized = saved && saved->maximized;
    if (!primary.isValid()) {
        placed.geometry = QRect(0, 0, defaultWidth, defaultHeight);
        return placed;
    }
    const QSize size(qMin(defaultWidth, primary.width()), qMin(defaultHeight, primary.height()));
    placed.geometry = QRect(QPoint(0, 0), size);
    // With a primary area of 1920 × 1040 at the origin, the 1280 × 800 window lands at left 320,
    // top 120.
    placed.geometry.moveCenter(primary.center());
    // An odd leftover can put the centre half a pixel off; keep the window inside the area.
    placed.geometry.moveLeft(qMax(primary.left(), placed.geometry.left()));
    placed.geometry.moveTop(qMax(primary.top(), placed.geometry.top()));
    return placed;
}

// ---- FileWindowStateStore ----------------------------------------------------------------------------------

FileWindowStateStore::FileWindowStateStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileWindowStateStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("window_state.json"));
}

std::optional<WindowState> FileWindowStateStore::read() const
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return std::nullopt;
    // All four numbers are required, since part of a rectangle is of no use; only "maximized" may
    // be missing, and then counts as false.
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!o->value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    WindowState state;
    // toInt gives 0 for a number that is not whole: a width of 800.5 becomes 0 and is refused
    // below, while an x of 10.5 just becomes 0.
    state.geometry = QRect(o->value(QLatin1String("x")).toInt(), o->value(QLatin1String("y")).toInt(),
                           o->value(QLatin1String("width")).toInt(), o->value(QLatin1String("height")).toInt());
    if (state.geometry.width() <= 0 || state.geometry.height() <= 0)
        return std::nullopt;
    state.maximized = o->value(QLatin1String("maximized")).toBool(false);
    return state;
}

void FileWindowStateStore::write(const WindowState &state) const
{
    const QJsonObject o{{QStringLiteral("x"), state.geometry.x()},
                        {QStringLiteral("y"), state.geometry.y()},
                        {QStringLiteral("width"), state.geometry.width()},
                        {QStringLiteral("height"), state.geometry.height()},
                        {QStringLiteral("maximized"), state.maximized}};
    replaceWholeFile(filePath(), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// ---- FileSidebarSectionsStore ------------------------------------------------------------------------------

FileSidebarSectionsStore::FileSidebarSectionsStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileSidebarSectionsStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("sidebar_sections.json"));
}

QStringList FileSidebarSectionsStore::readCollapsed()
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return {};
    QStringList sections;
    // A missing member or one that is not an array yields an empty array, so the loop does not
    // run. Entries that are not strings are skipped, and the order and duplicates of the rest are
    // kept.
    for (const QJsonValue &v : o->value(QLatin1String("collapsed")).toArray()) {
        if (v.isString())
            sections.append(v.toString());
    }
    return sections;
}

void FileSidebarSectionsStore::writeCollapsed(const QStringList &sections)
{
    const QJsonObject o{{QStringLiteral("collapsed"), QJsonArray::fromStringList(sections)}};
    replaceWholeFile(filePath(), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace murel
