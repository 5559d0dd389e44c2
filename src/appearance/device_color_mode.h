#pragma once

// The per-device storage directory and the colour-mode file "color_mode.json" in it.

#include "appearance/theme_modes.h"

#include <QString>

#include <memory>

namespace murel {

// MUREL_DEVICE_DIR when set and not empty. Otherwise, on Windows, %APPDATA%\MUREL when APPDATA is set
// and not empty, else the current directory; on other systems the user's configuration directory
// followed by "MUREL" (e.g. ~/.config/MUREL), else the current directory.
QString deviceStorageDir();

// {"color_mode":"<mode name>"}. Reads none for a missing, unreadable or malformed file, or for a member
// that is not a known mode name; a failed write is dropped.
class FileColorModeStore final : public ColorModeStore {
public:
    explicit FileColorModeStore(QString directory);

    QString filePath() const;
    std::optional<MurelMode> read() override;
    void write(MurelMode mode) override;

private:
    QString m_directory;
};

std::shared_ptr<ColorModeStore> openColorModeStore();

} // namespace murel
