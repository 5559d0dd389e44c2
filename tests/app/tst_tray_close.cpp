// Closing the signed-in window: kept running in the tray where the desktop has one and the person
// keeps the preference on, closed as always otherwise. The tray's availability is faked; no desktop
// tray is involved. Also the window title and the badge following the unread counts.

#include "app/login_screen.h"
#include "app/talvo_app.h"
#include "appearance/device_tray.h"
#include "shell/tray_icon.h"
#include "workspace_fixture.h"
#include "app_state_test_access.h"
#include "state/app_state.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

using namespace murel;

namespace {

// Hands out the first-run preferences once, so that each test starts from them.
struct FirstRun final : TrayStore {
    std::optional<TrayPrefs> read() override { return TrayPrefs{}; }
    void write(const TrayPrefs &) override {}
};

// The root signed in to the fixture's workspace, shown.
struct SignedInApp {
    std::unique_ptr<TalvoApp> app;

    SignedInApp(WorkspaceFixture &f, bool trayAvailable)
    {
        TalvoApp::Options options;
        options.baseUrl = f.stub.baseUrl();
        options.trayAvailable = [trayAvailable] { return trayAvailable; };
        app = std::make_unique<TalvoApp>(options);
        app->show();
        auto *field = app->loginScreen()->findChild<QLineEdit *>("sso-code-field");
        QTest::keyClicks(field, QStringLiteral("ABCD2345"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(app->workspaceScreen());
        QTRY_VERIFY(app->state()->currentId().has_value());
    }
};

} // namespace

class TrayCloseTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        appTray().setStore(std::make_shared<FirstRun>());
        appTray().load();
        appTray().setStore(nullptr);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("closeToTray");
        QTest::addColumn<bool>("kept");

        QTest::newRow("tray, preference on") << true << true << true;
        QTest::newRow("tray, preference off") << true << false << false;
        QTest::newRow("no tray") << false << true << false;
        QTest::newRow("no tray, preference off") << false << false << false;
    }

    void closing()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, closeToTray);
        QFETCH(bool, kept);
        WorkspaceFixture f;
        appTray().setCloseToTray(closeToTray);
        SignedInApp s(f, trayAvailable);
        QCOMPARE(s.app->tray() != nullptr, trayAvailable);
        QSignalSpy keptSpy(s.app.get(), &TalvoApp::keptInTray);

        const bool closed = s.app->close();
        QCOMPARE(closed, !kept);
        QVERIFY(!s.app->isVisible());
        QCOMPARE(keptSpy.size(), kept ? 1 : 0);
        // Kept in the tray, nothing that closes later ends the client; closed, the last window ends it.
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !kept);
    }

    // The notice comes with the first close only, on this device for good.
    void noticeOnce()
    {
        WorkspaceFixture f;
        SignedInApp s(f, true);
        QVERIFY(!appTray().closeNoticeShown());
        QSignalSpy keptSpy(s.app.get(), &TalvoApp::keptInTray);
        s.app->close();
        TrayIcon::showWindow(s.app.get());
        QVERIFY(s.app->isVisible());
        s.app->close();
        QCOMPARE(keptSpy.size(), 2);
        QCOMPARE(keptSpy.at(0).at(0).toBool(), true);
        QCOMPARE(keptSpy.at(1).at(0).toBool(), false);
        QVERIFY(appTray().closeNoticeShown());
    }

    // Before sign-in there is no tray icon and closing closes.
    void signInScreenCloses()
    {
        WorkspaceFixture f;
        TalvoApp::Options options;
        options.baseUrl = f.stub.baseUrl();
        options.trayAvailable = [] { return true; };
        TalvoApp app(options);
        app.show();
        QCOMPARE(app.windowTitle(), QStringLiteral("MUREL"));
        QVERIFY(app.close());
        QVERIFY(!app.tray());
    }

    // A DM arriving while the window is in the tray shows in the badge and in the title.
    void badgeAndTitleFollowArrivals()
    {
        WorkspaceFixture f;
        SignedInApp s(f, true);
        QTRY_COMPARE(s.app->windowTitle(), QStringLiteral("#general \u2014 Acme Inc"));
        // #general on screen is read before the window goes to the tray.
        QTRY_COMPARE(s.app->tray()->summary(), UnreadSummary{});
        s.app->close();
        // What the server answers after the arrival, as a real one would: #general read, the DM unread.
        f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true,"last_read":"1000.000003","latest_ts":"1000.000003"},
            {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
            {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"2000.000001","unread_count_display":1}]})"));

        QTRY_VERIFY(f.stub.connectedSockets() > 0);
        // The workspace is in and the live socket up: an arrival now counts on top of what was loaded.
        QTRY_VERIFY(!s.app->state()->loading() && AppStateTestAccess::socketOpen(*s.app->state()));
        f.stub.sendToAll({{"type", "message"}, {"message", message("D1", "2000.000001", "U2", "lunch?")}});
        QTRY_COMPARE(s.app->tray()->summary(), (UnreadSummary{1, false}));
        QCOMPARE(s.app->windowTitle(), QStringLiteral("(1) #general \u2014 Acme Inc"));
        QVERIFY(s.app->tray()->toolTip().contains(QStringLiteral("1 unread")));
    }

    // "Quit" in the tray menu ends the client.
    void quitFromTheMenu()
    {
        WorkspaceFixture f;
        SignedInApp s(f, true);
        QSignalSpy quit(s.app->tray(), &TrayIcon::quitRequested);
        s.app->tray()->menu()->findChild<QAction *>(QStringLiteral("tray-quit"))->trigger();
        QCOMPARE(quit.size(), 1);
    }

    // The pause menu pauses and resumes the device's notifications, from the model's clock.
    void pauseMenu()
    {
        QWidget window;
        TrayIcon tray(&window, [] { return QDateTime(QDate(2026, 3, 4), QTime(15, 20)); });
        QMenu *menu = tray.menu();
        menu->findChild<QAction *>(QStringLiteral("tray-pause-hour"))->trigger();
        QCOMPARE(appTray().pausedUntil(), QDateTime(QDate(2026, 3, 4), QTime(16, 20)));
        QVERIFY(tray.toolTip().contains(QStringLiteral("Notifications paused until ")));
        menu->findChild<QAction *>(QStringLiteral("tray-pause-tomorrow"))->trigger();
        QCOMPARE(appTray().pausedUntil(), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        menu->findChild<QAction *>(QStringLiteral("tray-pause-off"))->trigger();
        QVERIFY(!appTray().pausedUntil().isValid());
        QVERIFY(!tray.toolTip().contains(QStringLiteral("paused")));
    }
};

QTEST_MAIN(TrayCloseTest)
#include "tst_tray_close.moc"
