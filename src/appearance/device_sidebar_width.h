#pragma once

// The sidebar-width file "sidebar_width.json" in the device storage directory.

#include "appearance/sidebar_width.h"

#include <QString>

#include <memory>

namespace murel {

// {"sidebar_width":<number>}. Reads none for a missing, unreadable or malformed file, or a member that is
// not a finite number; a failed write is dropped.
class FileSidebarWidthStore final : public SidebarWidthStore {
public:
    explicit FileSidebarWidthStore(QString directory);

    QString filePath() const;
    std::optional<double> read() override;
    void write(double width) override;

private:
    QString m_directory;
};

std::shared_ptr<SidebarWidthStore> openSidebarWidthStore();

} // namespace murel
