// The program: device settings first, so the first frame already has the saved colour mode and sidebar
// width; then the application root with the sign-in screen.

#include "api/memory_release.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "appearance/device_color_mode.h"
#include "appearance/device_notifications.h"
#include "appearance/device_sidebar_width.h"
#include "appearance/device_tray.h"
#include "rendering/spell_checker.h"
#include "appearance/device_window_state.h"
#include "appearance/file_workspace_theme_store.h"
#include "appearance/sidebar_width.h"
#include "appearance/thread_drafts_store.h"
#ifdef MUREL_BENCH_PROBE
#include "app/bench_probe.h"
#endif
#include "app/talvo_app.h"
#include "appearance/theme.h"
#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "state/detached_task.h"
#include "state/token_store.h"
#include "update/update_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>

using namespace murel;

namespace {

// Where no session bus can be found, libdbus starts one (dbus-launch) the first time anything asks for
// it, and the accessibility bridge asks before the first frame: tens of milliseconds of child processes
// for a bus nobody listens on. The client says there is none instead; desktop notifications and the
// keyring then work as on any system without them.
void withoutBusAutolaunch()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/bus")))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace

int main(int argc, char **argv)
{
    withoutBusAutolaunch();
    prepareHeapForLoads();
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
    appTray().setStore(openTrayStore());
    appTray().load();
    appSpelling().setStore(openSpellStore());
    appSpelling().setWordsFile(deviceSpellWordsFile());
    appSpelling().load();
    // The dictionary (some megabytes) loads when a box first has words to check, not at start: the
    // sign-in screen paints without waiting for it and a workspace nobody types in does not hold it.
    applyMaterialTheme(appWorkspaceTheme().theme());

    appSidebarSectionsStore() = std::make_shared<FileSidebarSectionsStore>(deviceStorageDir());
    appThreadDraftStore() = std::make_shared<FileThreadDraftStore>(deviceStorageDir());

    // MUREL_BENCH turns on the measurements of scripts/bench; nothing of it runs otherwise, and builds
    // without benchmarks do not carry it at all.
#ifdef MUREL_BENCH_PROBE
    const bool bench = benchProbeRequested();
#else
    const bool bench = false;
#endif
    TalvoApp::Options options;
    // The token stays in the system's keyring, asked for only after the first frame.
    options.tokens = std::make_shared<KeychainTokenStore>();
#ifdef MUREL_BENCH_PROBE
    if (bench) {
        options.baseUrl = benchServerUrl();
        options.tokens = benchTokenStore(options.baseUrl);
    }
#endif
    if (!bench) // once, after the sign-in screen's first frame; it never holds the screen up
        options.startupCheck = [](QWidget *view) { detachTask(runStartupUpdateCheck(view)); };
    TalvoApp root(options);
#ifdef MUREL_BENCH_PROBE
    if (bench)
        installBenchProbe(root);
#endif

    // The window opens where it was left when that still fits a connected screen, else at a size that
    // fits the screen it opens on.
    const FileWindowStateStore windowStore(deviceStorageDir());
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const WindowState placed = placeWindow(windowStore.read(), screens, primary ? primary->availableGeometry() : QRect());

    root.setGeometry(placed.geometry);
    if (placed.maximized)
        root.showMaximized();
    else
        root.show();
    // The window manager adds its frame around the content; pull a window that now overhangs its
    // screen's available area back inside it.
    QTimer::singleShot(0, &root, [&root] {
        const QScreen *screen = root.screen();
        if (!screen || root.isMaximized())
            return;
        const QRect area = screen->availableGeometry();
        const QRect frame = root.frameGeometry();
        if (area.contains(frame))
            return;
        const QSize extra = frame.size() - root.geometry().size();
        const QSize content(qMin(root.width(), area.width() - extra.width()),
                            qMin(root.height(), area.height() - extra.height()));
        root.resize(content);
        root.move(qMax(area.left(), qMin(root.frameGeometry().left(), area.right() + 1 - frame.width())),
                  qMax(area.top(), qMin(root.frameGeometry().top(), area.bottom() + 1 - frame.height())));
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &root, [&root, &windowStore] {
        if (root.state())
            root.state()->flushReadMarks();
        windowStore.write(WindowState{root.normalGeometry(), root.isMaximized()});
    });
    return app.exec();
}
