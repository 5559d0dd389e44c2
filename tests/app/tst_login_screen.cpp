// The sign-in screen by its element keys, against the stub server.

#include "state/app_controllers.h"
#include "app/login_screen.h"
#include "app/talvo_app.h"
#include "state/workspace.h"
#include "workspace_fixture.h"
#include "appearance/workspace_theme.h"

#include <QRegularExpression>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>

using namespace murel;

// Drives the sign-in screen as a person would, by key presses and clicks, and judges it by its
// labels and by the requests the stub server recorded. Each test makes a WorkspaceFixture, changes
// the stub's answers if needed, and only then builds a Screen on its base URL. Answers arrive
// through the event loop, hence the QTRY checks after a sign-in starts.
class TestLoginScreen : public QObject {
    Q_OBJECT

    struct Screen {
        std::unique_ptr<Workspace> entered;
        // What the prepare hook built, the model it was built over, and what enter received.
        QPointer<QWidget> prepared;
        // Kept only to compare addresses; the model belongs to the workspace.
        AppState *preparedOver = nullptr;
        // Not owned here: a test that lets a sign-in succeed has to delete this widget itself.
        QWidget *enteredWith = nullptr;
        QStringList opened;
        bool browserWorks = true;
        // Declared last and so destroyed first. The hooks it was given write to the members above,
        // which must still exist while it goes away.
        std::unique_ptr<LoginScreen> screen;

        // The hooks capture this, so a Screen must stay where it was built and not be moved.
        explicit Screen(const QString &baseUrl)
        {
            LoginScreen::Hooks hooks;
            hooks.baseUrl = baseUrl;
            // The return value tells the screen whether a browser opened; signInPage() sets
            // browserWorks to false to get the failure text.
            hooks.openUrl = [this](const QString &url) {
                opened.append(url);
                return browserWorks;
            };
            // The widget is made without a parent. The QPointer turns null when it is destroyed,
            // which lets failures() check that a failed attempt leaves none behind.
            hooks.prepare = [this](AppState &state) {
                preparedOver = &state;
                prepared = new QWidget;
                return prepared.data();
            };
            hooks.enter = [this](std::unique_ptr<Workspace> workspace, QWidget *widget) {
                entered = std::move(workspace);
                enteredWith = widget;
            };
            screen = std::make_unique<LoginScreen>(hooks);
            // Shown at once because isVisible() on a child is true only when its window is shown
            // as well.
            screen->show();
        }
        // These lookups go by object name and give null when nothing matches, so renaming an
        // element in the screen breaks the tests that use it.
        QLineEdit *field() const { return screen->findChild<QLineEdit *>("sso-code-field"); }
        QPushButton *button(const char *key) const { return screen->findChild<QPushButton *>(key); }
        QLabel *error() const { return screen->findChild<QLabel *>("login-error"); }
        // Sends key events instead of calling setText, so the field's own handling of typed
        // characters takes part.
        void type(const QString &text) const
        {
            field()->clear();
            QTest::keyClicks(field(), text);
        }
    };

private slots:
    void codeFieldCapitalisesAndStopsAtEight()
    {
        WorkspaceFixture f;
        Screen s(f.stub.baseUrl());
        // The empty field's hint could not be taken for a code to type.
        QVERIFY(!QRegularExpression(QStringLiteral("^[A-Z2-9]{8}$")).match(s.field()->placeholderText()).hasMatch());
        QVERIFY(!s.field()->placeholderText().isEmpty());
        // Eleven characters are typed; the first eight are kept in capitals and "xyz" is dropped.
        s.type(QStringLiteral("abcd2345xyz"));
        QCOMPARE(s.field()->text(), QStringLiteral("ABCD2345"));
        QTRY_COMPARE(QApplication::focusWidget(), s.field());
    }

    void invalidCodesMakeNoRequest_data()
    {
        QTest::addColumn<QString>("typed");
        // This row fails on length, the next two on a character outside the alphabet although they
        // are eight long.
        QTest::newRow("seven") << "ABCD234";
        QTest::newRow("with a zero") << "ABCD2340";
        QTest::newRow("with a one") << "ABCD2341";
        QTest::newRow("empty") << "";
    }
    void invalidCodesMakeNoRequest()
    {
        QFETCH(QString, typed);
        WorkspaceFixture f;
        // Clears what the fixture may have caused, so the empty list checked at the end speaks for
        // the screen alone.
        f.stub.clearRequests();
        Screen s(f.stub.baseUrl());
        s.type(typed);
        QTest::keyClick(s.field(), Qt::Key_Return);
        QCOMPARE(s.error()->text(), QStringLiteral("Enter the 8-character code shown in your browser."));
        QVERIFY(s.error()->isVisible());
        // No wait is needed: failures() shows that a started sign-in is busy as soon as the click
        // returns.
        QVERIFY(!s.screen->busy());
        QVERIFY(f.stub.requests().isEmpty());
    }

    void failures_data()
    {
        // The method and path of the request to spoil, split at the space by failures(). A %1 in
        // the message column is replaced there by the stub's base URL, which is not known while
        // the rows are built.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString olderBuild = "Signed in, but %1 does not have the MUREL API (it 404s /talvo/*). "
                                   "That server is running an older build than this client.";
        const QString unreachable = "Could not reach %1.\nSet the server with the CMake option TALVO_BASE_URL, "
                                    "for example -DTALVO_BASE_URL=http://127.0.0.1:8001";
        QTest::newRow("expired code") << "POST /auth/sso-exchange" << 401 << QByteArray(R"({"error":"invalid_code"})")
                                      << "Invalid or expired code \u2014 try Sign in again.";
        // The body is not JSON, but the status alone decides this text.
        QTest::newRow("not allowed") << "POST /auth/sso-exchange" << 403 << QByteArray("<html>no</html>")
                                     << "That address is not on the workspace allowlist.";
        QTest::newRow("exchange 404") << "POST /auth/sso-exchange" << 404 << QByteArray() << olderBuild;
        // Here the code exchange succeeds and a later request fails, so the message must begin
        // with "Signed in" for this step as well.
        QTest::newRow("conversations 404")
            << "GET /talvo/conversations" << 404 << QByteArray(R"({"error":"not_found"})") << olderBuild;
        // The word after the status comes from the error member of the body. With an empty body,
        // as in the roster row at the end, the word "error" takes its place.
        QTest::newRow("other status") << "POST /auth/sso-exchange" << 500 << QByteArray(R"({"error":"boom"})")
                                      << "Sign-in failed (500 boom).";
        // A server that answered was reached: the text says what was wrong with the answer.
        const QString noToken =
            "%1 answered, but not in a form this client understands (sso-exchange response has no access_token).";
        QTest::newRow("no token") << "POST /auth/sso-exchange" << 200 << QByteArray(R"({"user_id":"U1"})") << noToken;
        QTest::newRow("empty token") << "POST /auth/sso-exchange" << 200 << QByteArray(R"({"access_token":""})") << noToken;
        QTest::newRow("not json") << "POST /auth/sso-exchange" << 200
                                  << QByteArray("<html>") << "%1 answered, but not in a form this client understands (answer is not JSON: illegal value).";
        QTest::newRow("conversations malformed")
            << "GET /talvo/conversations" << 200 << QByteArray(R"({"conversations":7})")
            << "%1 answered, but not in a form this client understands (member \"conversations\" is not an array).";
        const QString tooLarge = "%1 answered, but its answer was too large for this client to read.";
        // 9 << 20 is 9437184 characters of padding. The JSON is valid and has a token, so only its
        // size can make the client refuse it.
        QTest::newRow("exchange too large")
            << "POST /auth/sso-exchange" << 200
            << QByteArray(R"({"access_token":"T","pad":")") + QByteArray(9 << 20, 'x') + "\"}" << tooLarge;
        // The -1 is no HTTP status; failures() turns it into a dropped connection.
        QTest::newRow("dropped") << "POST /auth/sso-exchange" << -1 << QByteArray() << unreachable;
        QTest::newRow("roster fails") << "GET /talvo/users" << 502 << QByteArray() << "Sign-in failed (502 error).";
    }
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        WorkspaceFixture f;
        // Must come before the sign-in starts. Requests to other paths keep the fixture's normal
        // answers, so the attempt gets as far as the spoiled one.
        f.stub.on(target.section(' ', 0, 0).toLatin1(), target.section(' ', 1),
                  status < 0 ? StubResponse::dropped() : StubResponse::raw(status, body));
        Screen s(f.stub.baseUrl());
        s.type(QStringLiteral("abcd2345"));
        QTest::mouseClick(s.button("sso-continue-button"), Qt::LeftButton);
        // Checked before the event loop runs again: the click itself has to lock both buttons, or
        // a second click could start another attempt.
        QVERIFY(s.screen->busy());
        QVERIFY(!s.button("sso-continue-button")->isEnabled());
        QVERIFY(!s.button("sso-google-button")->isEnabled());
        QTRY_VERIFY(!s.screen->busy());
        // arg() is called only when there is a %1 to fill, since Qt warns about an argument
        // without a place for it.
        QCOMPARE(s.error()->text(), message.contains("%1") ? message.arg(f.stub.baseUrl()) : message);
        // In the danger colour, not the card's text colour.
        s.error()->ensurePolished();
        QCOMPARE(s.error()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFE01E5A));
        // Every line of the failure shows: the card grows to the wrapped height of the text.
        QTRY_VERIFY(s.error()->height() >= s.error()->heightForWidth(s.error()->width()));
        // The screen has to be usable for another try after every kind of failure.
        QVERIFY(s.button("sso-continue-button")->isEnabled());
        QVERIFY(!s.entered);
        // A workspace prepared while the bootstrap was out is gone with the failed attempt.
        QVERIFY(!s.prepared);
    }

    void unreachableServer()
    {
        // Port 0 lets the system pick a free port. Closing the probe leaves nobody listening
        // there, so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        Screen s(base);
        s.type(QStringLiteral("ABCD2345"));
        QTest::keyClick(s.field(), Qt::Key_Return);
        QTRY_VERIFY(!s.screen->busy());
        // Only the first line is compared; the full text is already pinned by the dropped row of
        // failures_data().
        QVERIFY(s.error()->text().startsWith(QStringLiteral("Could not reach %1.\n").arg(base)));
    }

    void successEntersTheWorkspace()
    {
        WorkspaceFixture f;
        Screen s(f.stub.baseUrl());
        s.type(QStringLiteral("abcd2345"));
        QTest::keyClick(s.field(), Qt::Key_Return);
        QTRY_VERIFY(s.entered);
        // The code was typed in lower case, and the body must carry it in capitals.
        QCOMPARE(f.stub.requestsTo("/auth/sso-exchange").first().body, QByteArray(R"({"code":"ABCD2345"})"));
        QCOMPARE(s.entered->state().currentId(), std::optional<QString>("C1")); // bootstrapped before entering
        // The workspace was prepared over that same model while it loaded, and handed over with it.
        QVERIFY(s.prepared);
        QCOMPARE(s.preparedOver, &s.entered->state());
        QCOMPARE(s.enteredWith, s.prepared.data());
        // Comes after the comparisons above, because the delete also clears the QPointer.
        delete s.enteredWith;
        QVERIFY(s.screen->busy()); // until the screen goes away
        // Entering also sets the theme shared by the whole application, keyed by the signed-in
        // user and the workspace.
        QCOMPARE(appWorkspaceTheme().key(), std::optional<ThemeKey>(ThemeKey{"U1", "acme"}));
        QVERIFY(s.error()->text().isEmpty());
    }

    void signInPage()
    {
        WorkspaceFixture f;
        Screen s(f.stub.baseUrl());
        QTest::mouseClick(s.button("sso-google-button"), Qt::LeftButton);
        // The list holds exactly one address, so the click opened the page once.
        QCOMPARE(s.opened, QStringList({f.stub.baseUrl() + "/desktop-auth"}));
        QVERIFY(s.error()->text().isEmpty());
        // Asked to open, a browser may still not show: the address to open by hand is on the screen.
        auto *help = s.screen->findChild<QLabel *>(QStringLiteral("login-help"));
        QVERIFY(help && help->isVisible());
        QVERIFY2(help->text().contains(f.stub.baseUrl() + "/desktop-auth"), qPrintable(help->text()));
        s.browserWorks = false;
        QTest::mouseClick(s.button("sso-google-button"), Qt::LeftButton);
        QCOMPARE(
            s.error()->text(),
            QStringLiteral("Could not open a browser. Visit %1/desktop-auth yourself, then enter the code.").arg(f.stub.baseUrl()));
    }

    void rootSwapsScreensOnce()
    {
        WorkspaceFixture f;
        TalvoApp::Options options;
        options.baseUrl = f.stub.baseUrl();
        // Declared before the app, since the startup hook holds a reference to it.
        int checks = 0;
        options.startupCheck = [&checks](QWidget *) { ++checks; };
        TalvoApp app(options);
        app.show();
        QCOMPARE(app.windowTitle(), QStringLiteral("MUREL"));
        QTRY_COMPARE(checks, 1); // after the first frame, without holding up the sign-in screen
        QVERIFY(app.loginScreen()->isVisible());
        auto *field = app.loginScreen()->findChild<QLineEdit *>("sso-code-field");
        QTest::keyClicks(field, QStringLiteral("ABCD2345"));
        QTest::keyClick(field, Qt::Key_Return);
        // The workspace screen appears only after the exchange and the bootstrap requests are
        // answered, so this has to wait.
        QTRY_VERIFY(app.workspaceScreen());
        QVERIFY(app.workspaceScreen()->isVisible());
        QVERIFY(app.state());
        QTRY_VERIFY(!app.gate()); // the sign-in screen is gone for good
        // The workspace was built while the bootstrap loaded, yet its composer asked for the draft only
        // after the bootstrap's last request: the requests keep their order.
        QTRY_VERIFY(!f.stub.requestsTo("/talvo/conversations/C1/draft").isEmpty());
        // Keeps only the roster, open and draft requests; the rest may fall between them without
        // mattering. Just the first three are then compared, so later requests of these kinds do
        // no harm.
        QStringList order;
        for (const StubRequest &r : f.stub.requests())
            if (r.path().endsWith(u"/open") || r.path().endsWith(u"/draft") || r.path() == u"/talvo/users")
                order.append(QString::fromLatin1(r.method) + u' ' + r.path());
        QCOMPARE(order.mid(0, 3),
                 QStringList({"GET /talvo/users", "POST /talvo/conversations/C1/open", "GET /talvo/conversations/C1/draft"}));
        // Signed in, the title names the selected conversation and the workspace.
        QTRY_COMPARE(app.windowTitle(), QStringLiteral("#general \u2014 Acme Inc"));
        // Checked again at the end: changing to the workspace screen must not run the startup
        // check a second time.
        QCOMPARE(checks, 1);
    }
};

// Unlike the record tests, these need a GUI application object because they build widgets.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
