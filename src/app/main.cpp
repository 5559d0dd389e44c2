// The program: device settings first, so the first frame already has the saved colour mode and sidebar
// width; then the application root with the sign-in screen.

#include "state/app_controllers.h"
#include "appearance/device_color_mode.h"
#include "appearance/device_notifications.h"
#include "appearance/device_sidebar_width.h"
#include "appearance/file_workspace_theme_store.h"
#include "sidebar/sidebar_width.h"
#include "app/bench_probe.h"
#include "app/talvo_app.h"
#include "appearance/theme.h"
#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "state/detached_task.h"
#include "update/update_dialogs.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MUREL"));
    QApplication::setStyle(QStringLiteral("Fusion")); // so the theme's palette applies everywhere
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    appTheme().setStore(openColorModeStore());
    appTheme().load();
    // The per-user workspace theme is read only when a user signs in.
    appWorkspaceTheme().setStore(openWorkspaceThemeStore());
    appSidebarWidth().setStore(openSidebarWidthStore());
    appSidebarWidth().load();
    appNotifications().setStore(openNotificationsStore());
    appNotifications().load();
    applyMaterialTheme(appWorkspaceTheme().theme());

    // MUREL_BENCH turns on the measurements of scripts/bench; nothing of it runs otherwise.
    const bool bench = benchProbeRequested();
    TalvoApp::Options options;
    if (bench)
        options.baseUrl = benchServerUrl();
    else // once, after the sign-in screen's first frame; it never holds the screen up
        options.startupCheck = [](UpdateGate *gate) { detachTask(runStartupUpdateCheck(gate)); };
    TalvoApp root(options);
    if (bench)
        installBenchProbe(root);
    root.show();
    return app.exec();
}
