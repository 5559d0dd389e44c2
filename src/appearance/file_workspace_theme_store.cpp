/*
 * Keeps the chosen theme for each ThemeKey in one shared JSON object. Both read and write load the
 * file afresh, so nothing is cached between calls. Themes are stored by name, with
 * workspaceThemeName and workspaceThemeFromName converting each way.
 */
#include "appearance/file_workspace_theme_store.h"

#include "appearance/device_color_mode.h"
#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace murel {

FileWorkspaceThemeStore::FileWorkspaceThemeStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileWorkspaceThemeStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("workspace_themes.json"));
}

std::optional<MurelWorkspaceTheme> FileWorkspaceThemeStore::read(const ThemeKey &key)
{
    const QJsonObject themes = readJsonObjectFile(filePath()).value_or(QJsonObject());
    const QJsonValue value = themes.value(key.storageKey());
    if (!value.isString())
        return std::nullopt;
    return workspaceThemeFromName(value.toString());
}

void FileWorkspaceThemeStore::write(const ThemeKey &key, MurelWorkspaceTheme theme)
{
    // Starting from the current contents is what preserves the other keys, because
    // replaceWholeFile overwrites the entire file. An unreadable file counts as an empty object.
    QJsonObject themes = readJsonObjectFile(filePath()).value_or(QJsonObject());
    themes.insert(key.storageKey(), workspaceThemeName(theme));
    replaceWholeFile(filePath(), QJsonDocument(themes).toJson(QJsonDocument::Compact));
}

std::shared_ptr<WorkspaceThemeStore> openWorkspaceThemeStore()
{
    return std::make_shared<FileWorkspaceThemeStore>(deviceStorageDir());
}

} // namespace murel
