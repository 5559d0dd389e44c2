#pragma once

// Where the workspace screen's primary view changes width class.

#include "widgets/view_size.h"

namespace murel {

// Fixed widths of the parts of the main row that sit beside the primary view.
inline constexpr double navigationRailWidth = 68;
inline constexpr double sidebarResizeHandleWidth = 9;
inline constexpr double secondaryPanelWidth = 400;

// Lower bounds (inclusive) of the larger classes; below smallPrimaryViewWidth is xs.
inline constexpr double largePrimaryViewWidth = 1024;
inline constexpr double mediumPrimaryViewWidth = 768;
inline constexpr double smallPrimaryViewWidth = 480;

// Width the sidebar takes from the main row: the shown sidebar plus its resize handle, in the home
// view only (the threads and activity views have no sidebar).
double sidebarAllowance(bool homeView, double sidebarWidth);

// The class of the primary view inside a main row `totalWidth` wide, after the rail, `allowance`
// (see sidebarAllowance) and, when open, the secondary panel. A row too narrow for the fixed parts is xs.
PrimaryViewSize primaryViewSizeIn(bool secondaryOpen, double allowance, double totalWidth);

} // namespace murel
