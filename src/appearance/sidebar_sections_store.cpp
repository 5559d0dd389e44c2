/*
 * Holds the one shared store, in memory until the caller assigns another through the reference.
 */
#include "appearance/sidebar_sections_store.h"

namespace murel {

std::shared_ptr<SidebarSectionsStore> &appSidebarSectionsStore()
{
    static std::shared_ptr<SidebarSectionsStore> store = std::make_shared<MemorySidebarSectionsStore>();
    return store;
}

} // namespace murel
