#pragma once

#include <QStringList>

#include <memory>

namespace murel {

// Where the collapsed sections are kept between runs.
class SidebarSectionsStore {
public:
    virtual ~SidebarSectionsStore() = default;
    virtual QStringList readCollapsed() = 0;
    virtual void writeCollapsed(const QStringList &sections) = 0;
};

// Keeps the collapsed sections for the life of the process only.
class MemorySidebarSectionsStore final : public SidebarSectionsStore {
public:
    QStringList readCollapsed() override { return m_sections; }
    void writeCollapsed(const QStringList &sections) override { m_sections = sections; }

private:
    QStringList m_sections;
};

// The process-wide store the sidebar reads and writes; the entry point puts the device file there.
std::shared_ptr<SidebarSectionsStore> &appSidebarSectionsStore();

} // namespace murel
