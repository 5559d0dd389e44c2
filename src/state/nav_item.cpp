/*
 * Maps navigation items to names and back, with navItemName as the one table behind both
 * directions.
 */
#include "state/nav_item.h"

namespace murel {

QString navItemName(NavItem item)
{
    switch (item) {
    // Home leaves the switch for the last return, which also serves a value outside the enum.
    case NavItem::home:
        break;
    case NavItem::threads:
        return QStringLiteral("threads");
    case NavItem::activity:
        return QStringLiteral("activity");
    case NavItem::canvases:
        return QStringLiteral("canvases");
    case NavItem::files:
        return QStringLiteral("files");
    case NavItem::automations:
        return QStringLiteral("automations");
    }
    return QStringLiteral("home");
}

std::optional<NavItem> navItemFromName(QStringView name)
{
    // An item missing from this list is not found by its name.
    for (NavItem item :
         {NavItem::home, NavItem::threads, NavItem::activity, NavItem::canvases, NavItem::files, NavItem::automations}) {
        if (name == navItemName(item))
            return item;
    }
    return std::nullopt;
}

} // namespace murel
