#pragma once

// The window's size, position and maximised state between runs ("window_state.json" in the device
// storage directory), and the collapsed sidebar sections ("sidebar_sections.json").

#include "appearance/sidebar_sections_store.h"

#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace murel {

struct WindowState {
    QRect geometry; // the normal (not maximised) geometry of the window's content
    bool maximized = false;

    friend bool operator==(const WindowState &, const WindowState &) = default;
};

// Where the window opens: the saved state when its geometry still lies inside the available area of
// a connected screen; otherwise a 1280 × 800 window shrunk to fit the primary screen's available area
// and centred on it. Without any screen the saved state (or the default size) is answered as it is.
WindowState placeWindow(const std::optional<WindowState> &saved, const QList<QRect> &screens, const QRect &primary);

class FileWindowStateStore {
public:
    explicit FileWindowStateStore(QString directory);

    QString filePath() const;
    // None for a missing, unreadable or malformed file, or a size that is not positive.
    std::optional<WindowState> read() const;
    void write(const WindowState &state) const;

private:
    QString m_directory;
};

// {"collapsed":["dms", …]}; a missing or malformed file reads as no collapsed section.
class FileSidebarSectionsStore final : public SidebarSectionsStore {
public:
    explicit FileSidebarSectionsStore(QString directory);

    QString filePath() const;
    QStringList readCollapsed() override;
    void writeCollapsed(const QStringList &sections) override;

private:
    QString m_directory;
};

} // namespace murel
