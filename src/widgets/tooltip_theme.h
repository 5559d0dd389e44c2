#pragma once

namespace murel {

struct MurelTheme;

// Gives tooltips the colours of THEME: the popover surface with the primary text colour, so that a dark
// look has dark tooltips. Tooltips take a palette of their own (the platform's, set per class when the
// application starts), which the application palette alone never reaches.
void applyTooltipTheme(const MurelTheme &theme);

} // namespace murel
