/*
 * Builds each controller in a function-local static, so asking for the workspace theme creates the
 * colour-mode controller first; the raw pointers are never deleted, so no destructor runs at exit.
 */
#include "state/app_controllers.h"

#include "appearance/sidebar_width.h"
#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"

namespace murel {

ThemeController &appTheme()
{
    static ThemeController *controller = new ThemeController(defaultModeFromEnv());
    return *controller;
}

WorkspaceThemeController &appWorkspaceTheme()
{
    static WorkspaceThemeController *controller = new WorkspaceThemeController(&appTheme());
    return *controller;
}

SidebarWidthController &appSidebarWidth()
{
    static SidebarWidthController *controller = new SidebarWidthController();
    return *controller;
}

} // namespace murel
