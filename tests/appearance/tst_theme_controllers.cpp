// The colour-mode, workspace-theme and sidebar-width controllers over their stores, the palette they
// choose, width resolution, and the motion and toolkit settings derived from a theme.

#include "appearance/device_color_mode.h"
#include "appearance/device_sidebar_width.h"
#include "env_guard.h"
#include "appearance/file_workspace_theme_store.h"
#include "appearance/sidebar_width.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace murel;

// The slots drive the colour-mode, workspace-theme and sidebar-width controllers against in-memory
// stores or files in a temporary directory, and count changed signals to pin when listeners are
// told. A controller gets its store first, then load() or switchTo() takes in the stored value,
// and later setters change memory and save. The sidebar splits that last step: setWidth() changes
// memory and commit() writes. The workspace-theme controller is built on the colour-mode one,
// because both choices together pick the palette. Slots ending in _data supply rows to the slot of
// the same name, and declaring the optional as a metatype lets it be a column.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Stores that answer what a test puts in and record every write.
struct FakeColorModeStore final : ColorModeStore {
    // Empty stands for nothing saved. Tests keep their own shared pointer to the store, so they
    // can change this between two loads.
    std::optional<MurelMode> stored;
    QList<MurelMode> writes;
    std::optional<MurelMode> read() override { return stored; }
    // Leaves stored alone, so a later read() doesn't see what a controller wrote. A test that
    // needs that sets stored itself.
    void write(MurelMode mode) override { writes.append(mode); }
};

struct FakeWorkspaceThemeStore final : WorkspaceThemeStore {
    // Keyed by the storage key rather than by ThemeKey, so a theme is found only under the exact
    // string that also appears in writes.
    QHash<QString, MurelWorkspaceTheme> stored;
    QStringList writes; // "storageKey=themeName"
    std::optional<MurelWorkspaceTheme> read(const ThemeKey &key) override
    {
        if (const auto it = stored.constFind(key.storageKey()); it != stored.cend())
            return *it;
        // A key without an entry has to answer empty, which the controller turns into aubergine.
        return std::nullopt;
    }
    void write(const ThemeKey &key, MurelWorkspaceTheme theme) override
    {
        // Key and theme share one string, so a single comparison checks both what was written and
        // for whom.
        writes.append(key.storageKey() + u'=' + workspaceThemeName(theme));
    }
};

struct FakeSidebarWidthStore final : SidebarWidthStore {
    // Handed out unclamped, so a test can feed the controller a width outside the bounds, such as
    // 700.
    std::optional<double> stored;
    QList<double> writes;
    std::optional<double> read() override { return stored; }
    void write(double width) override { writes.append(width); }
};

// Its storage key is the JSON array ["U1","acme"], user first.
const ThemeKey userKey{QStringLiteral("U1"), QStringLiteral("acme")};

} // namespace

class TestThemeControllers : public QObject {
    Q_OBJECT
private slots:
    void defaultModeFromEnv_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<MurelMode>("expected");
        // A null array stands for an unset variable and the next row's empty array for one set to
        // nothing. Both end at aubergineDark.
        QTest::newRow("unset") << QByteArray() << MurelMode::aubergineDark;
        QTest::newRow("empty") << QByteArray("") << MurelMode::aubergineDark;
        QTest::newRow("dark") << QByteArray("dark") << MurelMode::dark;
        // The environment takes "light" as a short form of aubergineLight, although it isn't a
        // mode name elsewhere.
        QTest::newRow("light") << QByteArray("light") << MurelMode::aubergineLight;
        QTest::newRow("aubergineLight") << QByteArray("aubergineLight") << MurelMode::aubergineLight;
        QTest::newRow("aubergineDark") << QByteArray("aubergineDark") << MurelMode::aubergineDark;
        // Matching is case-sensitive, so "Dark" counts as unknown and gives the default instead of
        // dark.
        QTest::newRow("other case") << QByteArray("Dark") << MurelMode::aubergineDark;
    }
    void defaultModeFromEnv()
    {
        QFETCH(QByteArray, value);
        QFETCH(MurelMode, expected);
        // Has to stand before the call, because the variable is read when defaultModeFromEnv()
        // runs.
        EnvGuard env("MUREL_THEME", value);
        // The leading :: is needed: inside the class the plain name means this slot, not the
        // function under test.
        QCOMPARE(::defaultModeFromEnv(), expected);
    }

    void modeNamesRoundTrip()
    {
        for (MurelMode mode : {MurelMode::aubergineDark, MurelMode::aubergineLight, MurelMode::dark})
            QCOMPARE(murelModeFromName(murelModeName(mode)), mode);
        // The short form belongs to the environment variable alone. A stored "light" must
        // therefore count as unknown.
        QCOMPARE(murelModeFromName(QStringLiteral("light")), std::nullopt);
        QCOMPARE(workspaceThemeFromName(QStringLiteral("aubergineLight")), MurelWorkspaceTheme::aubergineLight);
        // A workspace theme calls its dark variant aubergine. aubergineDark names a mode and a
        // palette, so it must not parse here.
        QCOMPARE(workspaceThemeFromName(QStringLiteral("aubergineDark")), std::nullopt);
    }

    void colorModeLoadAndSet()
    {
        auto store = std::make_shared<FakeColorModeStore>();
        ThemeController modes(MurelMode::aubergineLight);
        modes.setStore(store);
        // Attached after setStore(), so the counts below come from load() and setMode() alone.
        QSignalSpy changed(&modes, &ThemeController::changed);

        modes.load(); // nothing stored: the start mode stays
        store->stored = MurelMode::aubergineLight;
        modes.load(); // same as current
        QCOMPARE(changed.count(), 0);
        store->stored = MurelMode::dark;
        modes.load();
        QCOMPARE(modes.mode(), MurelMode::dark);
        QCOMPARE(changed.count(), 1);
        QVERIFY(store->writes.isEmpty()); // loading never writes back

        modes.setMode(MurelMode::dark); // the same mode again: no write, nobody told
        QCOMPARE(changed.count(), 1);
        QVERIFY(store->writes.isEmpty());
        // A real change both notifies, taking the count from 1 to 2, and writes exactly once.
        modes.setMode(MurelMode::aubergineDark);
        QCOMPARE(modes.mode(), MurelMode::aubergineDark);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store->writes, QList<MurelMode>{MurelMode::aubergineDark});
    }

    void unknownStoredModeKeepsEnvironmentDefault()
    {
        QTemporaryDir tmp;
        // Writing once through the store makes it create its file, so the test can replace the
        // content at filePath() without knowing the file name.
        FileColorModeStore(tmp.path()).write(MurelMode::dark);
        QFile f(FileColorModeStore(tmp.path()).filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Well-formed JSON with the right member but an unknown mode name, so the refusal comes
        // from the name and not from the parser.
        f.write(R"({"color_mode":"light"})");
        // Closing flushes the text to disk before the store opens the same file.
        f.close();

        // Gives aubergineLight, which differs from the dark written first and from the built-in
        // aubergineDark, so the final mode shows which source won.
        EnvGuard env("MUREL_THEME", "light");
        ThemeController modes(::defaultModeFromEnv());
        modes.setStore(std::make_shared<FileColorModeStore>(tmp.path()));
        QSignalSpy changed(&modes, &ThemeController::changed);
        modes.load();
        QCOMPARE(modes.mode(), MurelMode::aubergineLight);
        QCOMPARE(changed.count(), 0);
    }

    void failedWriteKeepsModeInMemory()
    {
        QTemporaryDir tmp;
        QFile blocker(tmp.filePath(QStringLiteral("blocker")));
        // A regular file now occupies the path, so the directory "blocker/dir" below it can't be
        // created and the store's write has to fail.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        ThemeController modes(MurelMode::aubergineDark);
        modes.setStore(std::make_shared<FileColorModeStore>(blocker.fileName() + QStringLiteral("/dir")));
        QSignalSpy changed(&modes, &ThemeController::changed);
        // The failed save must not undo the choice: the mode changes and listeners are told as if
        // it had been saved.
        modes.setMode(MurelMode::dark);
        QCOMPARE(modes.mode(), MurelMode::dark);
        QCOMPARE(changed.count(), 1);
    }

    void paletteFromModeAndWorkspaceTheme_data()
    {
        QTest::addColumn<MurelMode>("mode");
        QTest::addColumn<MurelWorkspaceTheme>("workspaceTheme");
        QTest::addColumn<QString>("palette");
        QTest::addColumn<MurelColorMode>("colorMode");
        using M = MurelMode;
        using W = MurelWorkspaceTheme;
        QTest::newRow("dark, aubergine") << M::dark << W::aubergine << "dark" << MurelColorMode::dark;
        QTest::newRow("dark, light") << M::dark << W::aubergineLight << "dark" << MurelColorMode::dark;
        QTest::newRow("aubergineDark, aubergine")
            << M::aubergineDark << W::aubergine << "aubergineDark" << MurelColorMode::light;
        QTest::newRow("aubergineLight, aubergine")
            << M::aubergineLight << W::aubergine << "aubergineDark" << MurelColorMode::light;
        QTest::newRow("aubergineDark, light")
            << M::aubergineDark << W::aubergineLight << "aubergineLight" << MurelColorMode::light;
        QTest::newRow("aubergineLight, light")
            << M::aubergineLight << W::aubergineLight << "aubergineLight" << MurelColorMode::light;
    }
    void paletteFromModeAndWorkspaceTheme()
    {
        QFETCH(MurelMode, mode);
        QFETCH(MurelWorkspaceTheme, workspaceTheme);
        QFETCH(QString, palette);
        QFETCH(MurelColorMode, colorMode);
        auto store = std::make_shared<FakeWorkspaceThemeStore>();
        store->stored.insert(userKey.storageKey(), workspaceTheme);
        ThemeController modes(mode);
        WorkspaceThemeController themes(&modes);
        themes.setStore(store);
        themes.switchTo(userKey);
        QCOMPARE(themes.colorMode(), colorMode);
        QCOMPARE(themes.theme().name, palette);
        QCOMPARE(themes.theme().brightness == MurelBrightness::dark, palette == u"dark");
    }

    void workspaceThemeFollowsBaseAndSignIn()
    {
        auto store = std::make_shared<FakeWorkspaceThemeStore>();
        ThemeController modes(MurelMode::aubergineDark);
        WorkspaceThemeController themes(&modes);
        themes.setStore(store);
        QSignalSpy changed(&themes, &WorkspaceThemeController::changed);

        // Before sign-in there is no key: choosing a theme does nothing.
        themes.setTheme(MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(themes.workspaceTheme(), MurelWorkspaceTheme::aubergine);
        QCOMPARE(changed.count(), 0);

        // The colour mode's changes reach the workspace theme's listeners.
        modes.setMode(MurelMode::dark);
        // The workspace theme itself hasn't changed, but the resulting palette has, so its
        // listeners must hear of the mode change to repaint.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(themes.theme().name, QStringLiteral("dark"));
        // Going back to aubergineDark is a second change, so the count stands at 2 before
        // switchTo() makes it 3.
        modes.setMode(MurelMode::aubergineDark);

        // Switching always notifies, even when nothing is stored and nothing changes.
        themes.switchTo(userKey);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(themes.key(), userKey);
        QCOMPARE(themes.workspaceTheme(), MurelWorkspaceTheme::aubergine);

        themes.setTheme(MurelWorkspaceTheme::aubergine); // unchanged: no write
        QVERIFY(store->writes.isEmpty());
        themes.setTheme(MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(changed.count(), 4);
        // One entry in all: neither the choice before sign-in nor the unchanged aubergine reached
        // the store.
        QCOMPARE(store->writes, QStringList{R"(["U1","acme"]=aubergineLight)"});
        QCOMPARE(themes.theme().name, QStringLiteral("aubergineLight"));

        // Another user without a stored theme gets aubergine back.
        themes.switchTo(ThemeKey{QStringLiteral("U2"), QStringLiteral("acme")});
        // U1's aubergineLight must not carry over to U2 in the same workspace, since themes are
        // kept per user and workspace.
        QCOMPARE(themes.workspaceTheme(), MurelWorkspaceTheme::aubergine);
        QCOMPARE(changed.count(), 5);
    }

    void workspaceThemeSurvivesRestartInFile()
    {
        QTemporaryDir tmp;
        {
            // The inner block destroys the first pair of controllers, so the second pair can get
            // the theme only from the file.
            ThemeController modes(MurelMode::aubergineDark);
            WorkspaceThemeController themes(&modes);
            themes.setStore(std::make_shared<FileWorkspaceThemeStore>(tmp.path()));
            themes.switchTo(userKey);
            themes.setTheme(MurelWorkspaceTheme::aubergineLight);
        }
        ThemeController modes(MurelMode::aubergineDark);
        WorkspaceThemeController themes(&modes);
        themes.setStore(std::make_shared<FileWorkspaceThemeStore>(tmp.path()));
        // There is no separate load step for workspace themes. Switching to the key reads the
        // file.
        themes.switchTo(userKey);
        QCOMPARE(themes.theme().name, QStringLiteral("aubergineLight"));
    }

    void resolveSidebarWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<std::optional<double>>("viewport");
        QTest::addColumn<double>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const std::optional<double> none;
        QTest::newRow("within bounds") << 300.0 << none << 300.0;
        // Without a viewport the width is held between 180 and 520.
        QTest::newRow("below minimum") << 100.0 << none << 180.0;
        QTest::newRow("above maximum") << 700.0 << none << 520.0;
        // A viewport lowers the upper bound to 0.4 of itself: 0.4 × 1000 = 400, so 600 becomes
        // 400.
        QTest::newRow("0.4 of viewport") << 600.0 << std::optional(1000.0) << 400.0;
        // 0.4 × 2000 = 800, but 520 remains the most a width can be.
        QTest::newRow("viewport cap 520") << 600.0 << std::optional(2000.0) << 520.0;
        // 0.4 × 300 = 120 would fall below the minimum. The upper bound is raised to 180, so the
        // two bounds never cross.
        QTest::newRow("bound raised to 180") << 300.0 << std::optional(300.0) << 180.0;
        QTest::newRow("900-wide window") << 520.0 << std::optional(832.0) << 332.8;
        QTest::newRow("infinite viewport") << 600.0 << std::optional(inf) << 520.0;
        // A NaN viewport is treated like none. Used in the multiplication, it would make the bound
        // NaN too.
        QTest::newRow("nan viewport") << 600.0 << std::optional(nan) << 520.0;
        // A NaN width can't be clamped, so it is replaced by 260, which fits under this viewport's
        // bound of 400.
        QTest::newRow("nan width") << nan << std::optional(1000.0) << 260.0;
        QTest::newRow("nan width, no viewport") << nan << none << 260.0;
        // Infinity, unlike NaN, still has an order, so it is clamped to 520 rather than replaced
        // by 260.
        QTest::newRow("infinite width") << inf << none << 520.0;
    }
    void resolveSidebarWidth()
    {
        QFETCH(double, width);
        QFETCH(std::optional<double>, viewport);
        QFETCH(double, expected);
        // QCOMPARE allows a tiny relative difference between doubles, so 0.4 × 832 needn't match
        // 332.8 to the last bit.
        QCOMPARE(::resolveSidebarWidth(width, viewport), expected);
    }

    void sidebarStoredWidthOutlivesNarrowWindow()
    {
        auto store = std::make_shared<FakeSidebarWidthStore>();
        store->stored = 700;
        SidebarWidthController sidebar;
        sidebar.setStore(store);
        QSignalSpy changed(&sidebar, &SidebarWidthController::changed);

        sidebar.load();
        // load() clamps to the fixed bounds, so the stored 700 is held as 520.
        QCOMPARE(sidebar.storedWidth(), 520.0);
        QCOMPARE(changed.count(), 1);

        // A narrow window limits only the shown width, 0.4 × 832 = 332.8. The held 520 stays, so
        // widening the window brings it back.
        sidebar.setViewport(832); // a 900-wide window
        QCOMPARE(sidebar.width(), 332.8);
        QCOMPARE(sidebar.storedWidth(), 520.0);
        sidebar.setViewport(1500);
        QCOMPARE(sidebar.width(), 520.0);

        // Dragging sets the width within the window's bounds but saves nothing until commit.
        sidebar.setViewport(1000);
        sidebar.setWidth(450);
        // Unlike resizing the window, setting a width does change the held value, limited by the
        // current bound: 450 against 0.4 × 1000 gives 400.
        QCOMPARE(sidebar.storedWidth(), 400.0);
        // Only load() and setWidth() have notified so far. The three viewport changes emitted
        // nothing.
        QCOMPARE(changed.count(), 2);
        QVERIFY(store->writes.isEmpty());
        sidebar.commit();
        QCOMPARE(store->writes, QList<double>{400.0});

        store->stored = 400; // loading what is already held tells nobody
        sidebar.load();
        QCOMPARE(changed.count(), 2);
    }

    void nudgeStartsFromShownWidth_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<std::optional<double>>("viewport");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("expectedStored");
        QTest::addColumn<bool>("notified");
        const std::optional<double> none;
        QTest::newRow("at minimum") << 180.0 << none << -16.0 << 180.0 << false;
        // The shown width is 180 and 180 - 16 = 164 is clamped back to it. The held value still
        // drops from 400 to 180, so listeners are told.
        QTest::newRow("clipped to minimum") << 400.0 << std::optional(300.0) << -16.0 << 180.0 << true;
        // Counts from the shown 400, giving 384. Counting from the held 520 would give 504,
        // clipped to 400, and the key press would seem to do nothing.
        QTest::newRow("clipped, narrowing") << 520.0 << std::optional(1000.0) << -16.0 << 384.0 << true;
        // 332.8 + 16 = 348.8 exceeds the bound and returns to 332.8. The notification comes from
        // the held value falling from 520.
        QTest::newRow("clipped, widening") << 520.0 << std::optional(832.0) << 16.0 << 332.8 << true;
        QTest::newRow("free") << 300.0 << none << 16.0 << 316.0 << true;
        QTest::newRow("at maximum") << 520.0 << none << 16.0 << 520.0 << false;
    }
    void nudgeStartsFromShownWidth()
    {
        QFETCH(double, stored);
        QFETCH(std::optional<double>, viewport);
        QFETCH(double, delta);
        QFETCH(double, expectedStored);
        QFETCH(bool, notified);
        SidebarWidthController sidebar;
        // Set before the viewport, so the width is held in full. In the other order 520 would
        // already be cut to 400 in a viewport of 1000.
        sidebar.setWidth(stored);
        sidebar.setViewport(viewport);
        QSignalSpy changed(&sidebar, &SidebarWidthController::changed);
        sidebar.nudge(delta);
        QCOMPARE(sidebar.storedWidth(), expectedStored);
        QCOMPARE(changed.count(), notified ? 1 : 0);
    }

    void sidebarWidthThroughFile()
    {
        QTemporaryDir tmp;
        SidebarWidthController first;
        first.setStore(std::make_shared<FileSidebarWidthStore>(tmp.path()));
        first.setWidth(312);
        // Without commit() the width would exist only in memory and the second controller would
        // find no file.
        first.commit();

        SidebarWidthController second;
        second.setStore(std::make_shared<FileSidebarWidthStore>(tmp.path()));
        second.load();
        QCOMPARE(second.storedWidth(), 312.0);
    }

    void motionFollowsReduceMotionRequest()
    {
        using namespace std::chrono_literals;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
        {
            // The desktop's own switch; the only place in this test program that asks the platform,
            // whose answer is kept for the rest of the process.
            QTemporaryDir config;
            QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("gtk-3.0"))));
            QFile ini(config.filePath(QStringLiteral("gtk-3.0/settings.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations=false\n");
            ini.close();
            EnvGuard xdg("XDG_CONFIG_HOME", config.path().toUtf8());
            // The program's own variable has to be out of the way, or it could decide the result
            // before the desktop setting is asked.
            EnvGuard unset("MUREL_REDUCE_MOTION", QByteArray());
            QCOMPARE(murelMotion(), 0ms);
        }
#endif
        {
            EnvGuard env("MUREL_REDUCE_MOTION", "1");
            QCOMPARE(murelMotion(), 0ms);
        }
        EnvGuard env("MUREL_REDUCE_MOTION", "0");
        // An explicit "0" turns motion on even where the desktop settings above asked for none, so
        // the variable outranks the desktop.
        QCOMPARE(murelMotion(), 140ms);
    }

    void materialThemeSchemeFollowsBrightness()
    {
        for (const MurelTheme *theme : {&MurelTheme::dark(), &MurelTheme::aubergineDark(), &MurelTheme::aubergineLight()}) {
            const MaterialTheme m = materialTheme(*theme);
            const bool dark = theme->brightness == MurelBrightness::dark;
            QCOMPARE(m.palette.color(QPalette::Window), theme->contentBackground);
            QCOMPARE(m.palette.color(QPalette::Base), theme->contentBackground);
            QCOMPARE(m.palette.color(QPalette::Highlight), theme->brand);
            // Names the Active group, since text colours may differ between a palette's groups.
            QCOMPARE(m.palette.color(QPalette::Active, QPalette::Text), theme->textPrimary);
            QCOMPARE(m.primary, theme->brand);
            // Opaque, and the same for all three themes, unlike primary, which follows the brand
            // colour.
            QCOMPARE(m.secondary, QColor::fromRgba(0xFF007A5A));
            // Roles the theme leaves alone come from the scheme of its brightness: readable on its background.
            QCOMPARE(m.palette.color(QPalette::WindowText).lightness() > 128, dark);
            QCOMPARE(m.palette.color(QPalette::ButtonText).lightness() > 128, dark);
            QCOMPARE(m.font.family(), QStringLiteral("Lato"));
            // The emoji font is a fallback behind Lato, so it shows up in families() while
            // family() gives just the first entry.
            QVERIFY(m.font.families().contains(QStringLiteral("NotoColorEmoji")));
        }
    }

    void applyMaterialThemeSetsApplicationLook()
    {
        applyMaterialTheme(MurelTheme::dark());
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), MurelTheme::dark().contentBackground);
        // A second call must replace the first look completely. Palette and font belong to the
        // whole application, so this one also stays in force after the slot ends.
        applyMaterialTheme(MurelTheme::aubergineLight());
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), MurelTheme::aubergineLight().contentBackground);
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Lato"));
    }
};

// Creates the application object before any slot runs, which the palette and font calls need. The
// moc include below it is required because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestThemeControllers)
#include "tst_theme_controllers.moc"
