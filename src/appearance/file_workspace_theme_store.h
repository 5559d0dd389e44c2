#pragma once

// The workspace-theme file "workspace_themes.json": one member per ThemeKey.storageKey, valued with a
// theme name.

#include "appearance/workspace_theme.h"

#include <QString>

#include <memory>

namespace murel {

// Reads none for a missing, unreadable or malformed file, or a member that is not a known theme name.
// A write rereads the file and replaces only the key's member, so the entries of other users (and
// anything else in the object) survive; a file that holds no JSON object is replaced by a fresh one.
class FileWorkspaceThemeStore final : public WorkspaceThemeStore {
public:
    explicit FileWorkspaceThemeStore(QString directory);

    QString filePath() const;
    std::optional<MurelWorkspaceTheme> read(const ThemeKey &key) override;
    void write(const ThemeKey &key, MurelWorkspaceTheme theme) override;

private:
    QString m_directory;
};

std::shared_ptr<WorkspaceThemeStore> openWorkspaceThemeStore();

} // namespace murel
