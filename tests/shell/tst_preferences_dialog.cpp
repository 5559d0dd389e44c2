/*
 * Clicks through the preferences dialog over a stubbed server and checks where a choice ends up:
 * in a JSON file on the device, in a save request, or in the running state alone. A test typically
 * opens a ScreenFixture, finds a row by object name, clicks it, and compares the row with the
 * controller or AppState behind it. Controllers such as appTheme() and appTray() are shared by the
 * whole process, so a store placed in a temporary folder must be detached again. DeviceFiles does
 * that for the two theme controllers; the other tests do it in their last lines.
 */
#include "screen_fixture.h"

#include "appearance/device_color_mode.h"
#include "appearance/device_notifications.h"
#include "appearance/device_tray.h"
#include "appearance/file_workspace_theme_store.h"
#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "rendering/spell_checker.h"
#include "shell/preferences_dialog.h"

#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace murel;

using View = WorkspaceScreen::View;

namespace {

// A file that is missing or holds no JSON object gives an empty object, so a later check on a
// member fails by comparison.
QJsonObject readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Device files in a folder of the test's own, and the controllers put back afterwards.
struct DeviceFiles {
    // Deleted after the destructor body has run, so the theme stores are detached before their
    // folder goes.
    QTemporaryDir dir;

    DeviceFiles()
    {
        // Covers the colour mode and the workspace theme only. The notification, tray and spelling
        // tests set their own stores, using the same folder.
        appTheme().setStore(std::make_shared<FileColorModeStore>(dir.path()));
        appWorkspaceTheme().setStore(std::make_shared<FileWorkspaceThemeStore>(dir.path()));
    }
    ~DeviceFiles()
    {
        // The stores go first, so the resets below change the controllers without writing to the
        // folder.
        appTheme().setStore(nullptr);
        appWorkspaceTheme().setStore(nullptr);
        appTheme().setMode(MurelMode::aubergineDark);
        // The theme belongs to a pair of user and workspace, so the pair has to be selected before
        // setTheme puts aubergine back on it.
        appWorkspaceTheme().switchTo(ThemeKey{QStringLiteral("U1"), QStringLiteral("acme")});
        appWorkspaceTheme().setTheme(MurelWorkspaceTheme::aubergine);
    }
    // Reads the file anew on each call, so a test sees what has been written up to that moment.
    QJsonObject file(const char *name) const
    {
        return readJsonFile(QDir(dir.path()).filePath(QString::fromLatin1(name)));
    }
};

// The preferences save answers with the stored preferences after the change, as the server does; or
// refuses every save.
void serveDisplayPrefs(StubServer &stub, bool refuse)
{
    // Shared with the handler, which runs after this function has returned, so changes add up from
    // one request to the next.
    auto stored = std::make_shared<QJsonObject>();
    // Has to be copied before the fallback is replaced. Other paths still go to it; without it the
    // rest of the screen would lose its answers.
    auto previous = stub.fallback;
    stub.fallback = [stored, previous, refuse](const StubRequest &request) {
        if (request.path() != u"/talvo/settings/prefs")
            return previous(request);
        if (refuse)
            return StubResponse::raw(500, "{\"error\":\"boom\"}");
        // Merges the sent members into what earlier saves left and answers with the whole set:
        // after {"density":"compact"} and then {"clock_24h":true}, the reply holds both.
        const QJsonObject changes = request.json();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            stored->insert(it.key(), it.value());
        return StubResponse::json({{"prefs", *stored}});
    };
}

// Rows are found by object name. A missing one is logged with its key before null is returned, so
// the output tells which row was asked for.
SettingRow *row(QWidget *dialog, const QString &key)
{
    auto *found = dialog->findChild<SettingRow *>(key);
    if (!found)
        qWarning() << "no row" << key;
    return found;
}

} // namespace

class TestPreferencesDialog : public QObject {
    Q_OBJECT

private slots:
    void colourModeChoiceShowsLightForBothLightModesAndSavesTheDeviceFile()
    {
        ScreenFixture f;
        DeviceFiles device;
        // Starts in the light mode that neither row below is named after; prefs-mode-aubergineDark
        // has to stand for it.
        appTheme().setMode(MurelMode::aubergineLight);
        WorkspaceScreen &screen = f.open();
        // Opens the dialog with the chord, so the way from key press to dialog is covered too.
        f.press(Qt::Key_Comma, Qt::ControlModifier);
        auto *dialog = screen.findChild<PreferencesDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());

        // A stored aubergineLight counts as "Light".
        QVERIFY(row(dialog, QStringLiteral("prefs-mode-aubergineDark"))->isChecked());
        QVERIFY(!row(dialog, QStringLiteral("prefs-mode-dark"))->isChecked());

        // The row is checked already, yet the click is not idle: it moves the mode from
        // aubergineLight to aubergineDark and writes the file.
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-mode-aubergineDark")), Qt::LeftButton);
        QCOMPARE(appTheme().mode(), MurelMode::aubergineDark);
        QCOMPARE(device.file("color_mode.json").value("color_mode").toString(), QStringLiteral("aubergineDark"));

        QTest::mouseClick(row(dialog, QStringLiteral("prefs-mode-dark")), Qt::LeftButton);
        // Read from the other controller, so this also shows that a change of mode reaches
        // appWorkspaceTheme().
        QCOMPARE(appWorkspaceTheme().theme().name, QStringLiteral("dark"));
        QCOMPARE(device.file("color_mode.json").value("color_mode").toString(), QStringLiteral("dark"));
        QVERIFY(row(dialog, QStringLiteral("prefs-mode-dark"))->isChecked());
        QVERIFY(!row(dialog, QStringLiteral("prefs-mode-aubergineDark"))->isChecked());
        // Clicking the chosen one again keeps it chosen.
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-mode-dark")), Qt::LeftButton);
        QVERIFY(row(dialog, QStringLiteral("prefs-mode-dark"))->isChecked());
    }

    void workspaceThemeIsSavedForTheSignedInUser()
    {
        ScreenFixture f;
        DeviceFiles device;
        // The click saves under whichever key is current, so the key is chosen before the dialog
        // opens.
        appWorkspaceTheme().switchTo(ThemeKey{QStringLiteral("U1"), QStringLiteral("acme")});
        WorkspaceScreen &screen = f.open();
        // A QPointer turns null when the dialog is deleted, which the last test uses to see that
        // it is gone.
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        QVERIFY(row(dialog, QStringLiteral("prefs-theme-aubergine"))->isChecked());

        QTest::mouseClick(row(dialog, QStringLiteral("prefs-theme-aubergineLight")), Qt::LeftButton);
        QCOMPARE(appWorkspaceTheme().workspaceTheme(), MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(appWorkspaceTheme().theme().name, QStringLiteral("aubergineLight"));
        // The entry's name is itself a JSON array in text form, user first and then workspace, so
        // one file can hold a theme for each pair.
        QCOMPARE(device.file("workspace_themes.json").value(QStringLiteral("[\"U1\",\"acme\"]")).toString(),
                 QStringLiteral("aubergineLight"));
        QVERIFY(row(dialog, QStringLiteral("prefs-theme-aubergineLight"))->isChecked());
        QVERIFY(!row(dialog, QStringLiteral("prefs-theme-aubergine"))->isChecked());
    }

    void desktopNotificationsSwitchIsSavedOnTheDevice()
    {
        ScreenFixture f;
        DeviceFiles device;
        // The store has to be in place before the click, or the saved value would not land in the
        // folder read below.
        appNotifications().setStore(std::make_shared<FileNotificationsStore>(device.dir.path()));
        appNotifications().setEnabled(true);
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        QVERIFY(row(dialog, QStringLiteral("prefs-notifications"))->isChecked());
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-notifications")), Qt::LeftButton);
        QVERIFY(!appNotifications().enabled());
        // A missing file reads as an empty object, so a non-empty one proves that the click wrote
        // it.
        QVERIFY(!device.file("notifications.json").isEmpty());
        QVERIFY(!row(dialog, QStringLiteral("prefs-notifications"))->isChecked());
        // Changed through the controller while the dialog is open: the row has to follow it, not
        // just its own clicks.
        appNotifications().setEnabled(true);
        QVERIFY(row(dialog, QStringLiteral("prefs-notifications"))->isChecked());
        // DeviceFiles does not reset this controller, and the folder disappears with this scope,
        // so the store is detached here.
        appNotifications().setStore(nullptr);
    }

    void keepRunningInTheTraySwitchIsSavedOnTheDevice()
    {
        ScreenFixture f;
        DeviceFiles device;
        appTray().setStore(std::make_shared<FileTrayStore>(device.dir.path()));
        appTray().setCloseToTray(true);
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        QVERIFY(row(dialog, QStringLiteral("prefs-close-to-tray"))->isChecked());
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-close-to-tray")), Qt::LeftButton);
        QVERIFY(!appTray().closeToTray());
        // Compared as a QJsonValue because a missing member is undefined and fails here, whereas
        // toBool() would turn it into false.
        QCOMPARE(device.file("tray.json").value("close_to_tray"), QJsonValue(false));
        // Shows that the open dialog follows the controller, and also leaves the shared setting
        // switched on for later tests.
        appTray().setCloseToTray(true);
        QVERIFY(row(dialog, QStringLiteral("prefs-close-to-tray"))->isChecked());
        appTray().setStore(nullptr);
    }

    void spellingSwitchAndLanguageAreSavedOnTheDevice()
    {
        // Needs a real Hunspell dictionary to copy, so the test is skipped on machines without
        // one.
        const QString system = QStringLiteral("/usr/share/hunspell");
        if (!installedSpellLanguages(system).contains(QStringLiteral("en_US")))
            QSKIP("no en_US dictionary installed");
        // Two installed languages: the same dictionary under two names.
        QTemporaryDir dictionaries;
        // A Hunspell language is a pair of files with one base name, .aff for the affix rules and
        // .dic for the words, which makes four copies. The same words under both names are enough,
        // since the test looks at which language is chosen and checks no spelling.
        for (const char *language : {"en_US", "en_GB"}) {
            for (const char *ext : {".aff", ".dic"}) {
                QVERIFY(QFile::copy(system + QStringLiteral("/en_US") + QLatin1String(ext),
                                    dictionaries.filePath(QLatin1String(language) + QLatin1String(ext))));
            }
        }
        ScreenFixture f;
        DeviceFiles device;
        appSpelling().setStore(std::make_shared<FileSpellStore>(device.dir.path()));
        // Limits the choice to the two copies, whatever languages the machine has installed.
        appSpelling().setDictionaryDir(dictionaries.path());
        // Fixes the locale, so the language checked at the start does not depend on the machine's
        // settings.
        appSpelling().setLocaleName(QStringLiteral("en_US"));
        appSpelling().setEnabled(true);
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        QVERIFY(row(dialog, QStringLiteral("prefs-spelling"))->isChecked());
        QVERIFY(row(dialog, QStringLiteral("prefs-spell-language-en_US"))->isChecked());
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-spell-language-en_GB")), Qt::LeftButton);
        QCOMPARE(appSpelling().checker()->language(), QStringLiteral("en_GB"));
        QCOMPARE(device.file("spelling.json").value("language"), QJsonValue(QStringLiteral("en_GB")));
        QVERIFY(!row(dialog, QStringLiteral("prefs-spell-language-en_US"))->isChecked());
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-spelling")), Qt::LeftButton);
        // Switched off means that there is no checker at all, so code using checker() has to test
        // the pointer first.
        QVERIFY(!appSpelling().checker());
        QCOMPARE(device.file("spelling.json").value("enabled"), QJsonValue(false));
        // Undoes every setting made above, because the controller outlives the test. The
        // dictionary folder is temporary too, so the controller has to be pointed back at the
        // default one.
        appSpelling().setEnabled(true);
        appSpelling().setLanguage(QString());
        appSpelling().setStore(nullptr);
        appSpelling().setDictionaryDir(defaultSpellDictionaryDir());
    }

    void navigationItemsFollowTheCheckBoxes()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        // These pointers serve while this dialog is open; after close() the rows are looked up
        // again.
        SettingRow *threads = row(dialog, QStringLiteral("prefs-nav-threads"));
        SettingRow *activity = row(dialog, QStringLiteral("prefs-nav-activity"));
        QCOMPARE(threads->text(), QStringLiteral("Show Threads"));
        QVERIFY(threads->isChecked());
        QVERIFY(activity->isChecked());

        QTest::mouseClick(threads, Qt::LeftButton);
        // The row says "Show" while the state stores hidden, so the two are opposites: unchecked
        // means isNavHidden is true.
        QVERIFY(f.state().isNavHidden(NavItem::threads));
        QVERIFY(!threads->isChecked());
        // With Threads hidden the second visible item is Activity.
        dialog->close();
        // Puts the focus back on the screen, so the chord below is handled there after the dialog
        // has closed.
        screen.setFocus();
        f.press(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(screen.view(), View::activity);

        // Changed elsewhere, the open dialog shows it.
        dialog = showPreferences(&screen, f.state());
        f.state().toggleNavItem(NavItem::activity);
        QVERIFY(!row(dialog, QStringLiteral("prefs-nav-activity"))->isChecked());
        // Threads is still hidden from the first half, so this click has to bring it back.
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-nav-threads")), Qt::LeftButton);
        QVERIFY(!f.state().isNavHidden(NavItem::threads));
    }

    void fullNamesStayLocal()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        QVERIFY(!row(dialog, QStringLiteral("prefs-full-names"))->isChecked());
        QTest::mouseClick(row(dialog, QStringLiteral("prefs-full-names")), Qt::LeftButton);
        QVERIFY(f.state().showFullNames());
        QVERIFY(row(dialog, QStringLiteral("prefs-full-names"))->isChecked());
        // A request that must not happen cannot be waited for. The event loop runs for 50 ms, long
        // enough for a stray save to reach the stub, and the count must still be zero.
        QTest::qWait(50);
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/settings/prefs")).size(), 0);
    }

    void eachDisplayPreferenceIsSavedAlone_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("member");
        // Held as a QJsonValue because the members differ in type: switches send booleans, choices
        // send strings.
        QTest::addColumn<QJsonValue>("sent");

        // Each row picks a control whose click changes the starting state. Switches that start on
        // send false, while the 24-hour clock starts off and sends true.
        QTest::newRow("labels off") << "prefs-nav-labels"
                                    << "nav_labels" << QJsonValue(false);
        QTest::newRow("compact") << "prefs-density-compact"
                                 << "density" << QJsonValue("compact");
        QTest::newRow("typing off") << "prefs-show-typing"
                                    << "show_typing" << QJsonValue(false);
        QTest::newRow("24-hour clock") << "prefs-clock-24h"
                                       << "clock_24h" << QJsonValue(true);
        QTest::newRow("swatches off") << "prefs-color-swatches"
                                      << "color_swatches" << QJsonValue(false);
        QTest::newRow("toolbar off") << "prefs-formatting-toolbar"
                                     << "formatting_toolbar" << QJsonValue(false);
        // For a choice, the object name ends in the value to be sent, here newest_keep_unread
        // after the prefix prefs-mark-as-read-.
        QTest::newRow("newest, keep unread") << "prefs-mark-as-read-newest_keep_unread"
                                             << "mark_as_read" << QJsonValue("newest_keep_unread");
    }

    void eachDisplayPreferenceIsSavedAlone()
    {
        QFETCH(QString, key);
        QFETCH(QString, member);
        QFETCH(QJsonValue, sent);

        ScreenFixture f;
        serveDisplayPrefs(f.stub(), false);
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        SettingRow *control = row(dialog, key);
        QVERIFY(control);
        // Some rows start checked and others do not, so the checks compare with the opposite of
        // this state.
        const bool before = control->isChecked();
        QTest::mouseClick(control, Qt::LeftButton);
        // Applied at once, before the server answers.
        QCOMPARE(control->isChecked(), !before);

        // The save leaves asynchronously, hence the retry; one click may cause one request.
        QTRY_COMPARE(f.requests("POST", QStringLiteral("/talvo/settings/prefs")).size(), 1);
        const QJsonObject body = f.requests("POST", QStringLiteral("/talvo/settings/prefs")).at(0).json();
        // Just the changed member may be sent. Sending the full set would also write back values
        // the user did not touch.
        QCOMPARE(body.keys(), QStringList{member});
        QCOMPARE(body.value(member), sent);
        // Gives the server's answer time to be applied, after which the row must not fall back to
        // its old state.
        QTest::qWait(50);
        QCOMPARE(control->isChecked(), !before);

        const DisplayPrefs &prefs = f.state().displayPrefs();
        // Rebuilds the preferences under the server's member names, so the row's member can pick
        // the field. A new preference needs an entry here too, or the lookup gives an undefined
        // value and the comparison fails.
        const QJsonObject now{{"nav_labels", prefs.navLabels},         {"density", prefs.density},
                              {"show_typing", prefs.showTyping},       {"clock_24h", prefs.clock24h},
                              {"color_swatches", prefs.colorSwatches}, {"formatting_toolbar", prefs.formattingToolbar},
                              {"mark_as_read", prefs.markAsRead}};
        QCOMPARE(now.value(member), sent);
    }

    void aRefusedPreferenceSnapsBack()
    {
        ScreenFixture f;
        // With true, every save is answered with status 500 and nothing is stored.
        serveDisplayPrefs(f.stub(), true);
        WorkspaceScreen &screen = f.open();
        QPointer<PreferencesDialog> dialog = showPreferences(&screen, f.state());
        SettingRow *clock = row(dialog, QStringLiteral("prefs-clock-24h"));
        QVERIFY(!clock->isChecked());
        QTest::mouseClick(clock, Qt::LeftButton);
        // The order matters: the row turns on at once, and only when the refusal arrives does it
        // turn off again, which the retry below waits for.
        QVERIFY(clock->isChecked());
        QTRY_VERIFY(!clock->isChecked());
        // The state has to go back together with the row, or the two would disagree.
        QVERIFY(!f.state().displayPrefs().clock24h);
    }

    void checkForUpdatesRunsOverTheDialogAndDoneCloses()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        screen.showPreferences();
        QPointer<PreferencesDialog> dialog = screen.findChild<PreferencesDialog *>();
        QVERIFY(dialog);
        QWidget *over = nullptr;
        // Replaces the update check with one that only records the widget it is given. That has to
        // be the dialog itself, so that anything the check opens can lie over it.
        dialog->setUpdateCheck([&over](QWidget *w) { over = w; });
        dialog->findChild<QPushButton *>(QStringLiteral("prefs-check-updates"))->click();
        QCOMPARE(over, dialog.data());

        // The chord brings the open dialog forward instead of opening another.
        f.press(Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(screen.findChildren<PreferencesDialog *>().size(), 1);

        dialog->findChild<QPushButton *>(QStringLiteral("prefs-done"))->click();
        // Deletion takes place once the event loop runs, hence the retry. A dialog that was merely
        // hidden would keep the pointer set and fail.
        QTRY_VERIFY(!dialog);
    }
};

// Real widgets and mouse clicks need a full application object, which this macro creates before
// running the slots.
QTEST_MAIN(TestPreferencesDialog)
#include "tst_preferences_dialog.moc"
