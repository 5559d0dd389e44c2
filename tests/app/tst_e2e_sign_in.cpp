// The whole program's start against murel-server: the browser page gives a code, the code signs in,
// the workspace screen replaces the sign-in screen.

#include "state/app_state.h"
#include "app/login_screen.h"
#include "server_harness.h"
#include "app/talvo_app.h"
#include "run_task.h"

#include <QLineEdit>

using namespace murel;

class TestE2eSignIn : public QObject {
    Q_OBJECT
private slots:
    void signInReachesTheWorkspace()
    {
        ServerProcess server;
        QVERIFY(server.start());
        TalvoApp::Options options;
        options.baseUrl = server.base;
        QString opened;
        options.openUrl = [&opened](const QString &url) {
            opened = url;
            return true;
        };
        TalvoApp app(options);
        app.show();

        // The person opens the page from the button and reads the code there.
        QTest::mouseClick(app.loginScreen()->findChild<QWidget *>("sso-google-button"), Qt::LeftButton);
        QCOMPARE(opened, server.base + "/desktop-auth");
        Client browser(server.base);
        const QString code = browser.requestCode(QStringLiteral("ada@acme.test"));
        QCOMPARE(code.size(), 8);

        auto *field = app.loginScreen()->findChild<QLineEdit *>("sso-code-field");
        QTest::keyClicks(field, code.toLower());
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(app.workspaceScreen(), 15000);
        QVERIFY(app.state()->currentId());
        QVERIFY(!app.state()->currentMessages().isEmpty());
        QCOMPARE(app.state()->nameFor(app.state()->me()), QStringLiteral("Ada Lovelace"));

        // The code was single-use.
        auto api = std::make_unique<TalvoApi>(server.base);
        bool refused = false;
        try {
            testing::run(api->ssoExchange(code));
        } catch (const ApiError &e) {
            refused = e.status() == 401;
        }
        QVERIFY(refused);
    }
};

QTEST_MAIN(TestE2eSignIn)
#include "tst_e2e_sign_in.moc"
