/*
 * Finds the primary view's width class by taking the parts beside it off the row's width.
 */
#include "shell/shell_size.h"

#include <algorithm>

namespace murel {

double sidebarAllowance(bool homeView, double sidebarWidth)
{
    return homeView ? sidebarWidth + sidebarResizeHandleWidth : 0;
}

PrimaryViewSize primaryViewSizeIn(bool secondaryOpen, double allowance, double totalWidth)
{
    // A 1300 row with a 260 sidebar has 269 + 68 = 337 fixed, leaving 963: medium. Opening the
    // secondary panel leaves 563: small.
    const double fixed = allowance + navigationRailWidth + (secondaryOpen ? secondaryPanelWidth : 0);
    const double available = std::max(0.0, totalWidth - fixed);
    if (available >= largePrimaryViewWidth)
        return PrimaryViewSize::large;
    if (available >= mediumPrimaryViewWidth)
        return PrimaryViewSize::medium;
    if (available >= smallPrimaryViewWidth)
        return PrimaryViewSize::small;
    return PrimaryViewSize::xs;
}

} // namespace murel
