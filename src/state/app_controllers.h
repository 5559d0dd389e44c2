#pragma once

namespace murel {

// The three process-wide device-setting controllers. Each is created on first use (with a store that
// keeps nothing) and lives until the process ends; the entry point gives each its file store.

class ThemeController;
class WorkspaceThemeController;
class SidebarWidthController;

// Colour mode; created with the mode named by MUREL_THEME.
ThemeController &appTheme();
// Workspace theme per signed-in user; derives the full theme from appTheme().
WorkspaceThemeController &appWorkspaceTheme();
// The sidebar width the user chose.
SidebarWidthController &appSidebarWidth();

} // namespace murel
