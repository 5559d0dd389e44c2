// Staying signed in, as a person meets it: the token in a real keyring (gnome-keyring-daemon, unlocked, on a
// private session bus that with_keyring starts for this test alone), the workspace painted from the local
// cache on the next start, a token the server no longer takes, signing out, and a system without a keyring.

#include "journey.h"

#include "app/login_screen.h"
#include "run_task.h"
#include "shell/workspace_screen.h"
#include "state/cache_keeper.h"
#include "state/local_cache.h"
#include "state/token_store.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

using namespace murel;

using journey::find;
using journey::Person;

namespace {

const QString signOutLabel = QStringLiteral("Sign out of Acme Inc");

// The popup menu called KEY and its action labelled TEXT, clicked as a person would.
bool chooseFromMenu(const QString &key, const QString &text)
{
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = find<QMenu>(key)) != nullptr; }, 3000))
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            Person::click(menu, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// The keyring as the client sees it, except that reads wait while the gate is closed: the test holds a
// warm start in its "Connecting…" state for as long as it needs.
class GatedTokenStore final : public TokenStore {
public:
    explicit GatedTokenStore(std::shared_ptr<TokenStore> inner) : m_inner(std::move(inner)) {}
    bool closed = false;

    QCoro::Task<Read> read(QString baseUrl, QString userId) override
    {
        while (closed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        Read answer = co_await m_inner->read(baseUrl, userId);
        co_return answer;
    }
    QCoro::Task<bool> write(StoredToken stored) override
    {
        const bool kept = co_await m_inner->write(stored);
        co_return kept;
    }
    QCoro::Task<> remove(QString baseUrl, QString userId) override { co_await m_inner->remove(baseUrl, userId); }

private:
    std::shared_ptr<TokenStore> m_inner;
};

} // namespace

class TestSessionJourneys : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::shared_ptr<KeychainTokenStore> m_keyring = std::make_shared<KeychainTokenStore>();
    std::shared_ptr<GatedTokenStore> m_tokens = std::make_shared<GatedTokenStore>(m_keyring);
    int m_updateChecks = 0; // how often a window looked for updates

    QString deviceDir() const { return m_home.filePath(QStringLiteral("device")); }
    QString cacheDir() const { return m_home.filePath(QStringLiteral("cache")); }
    QString cacheFile(const Person &p) const { return local_cache::fileFor(cacheDir(), p.server.base, p.state().me()); }

    void keepSessions(Person &p)
    {
        p.configure = [this](TalvoApp::Options &o) {
            o.tokens = m_tokens;
            o.deviceDir = deviceDir();
            o.cacheDir = cacheDir();
            o.startupCheck = [this](QWidget *) { ++m_updateChecks; };
        };
    }

    TokenStore::Read keyring(const Person &p, const QString &userId)
    {
        return testing::run(m_keyring->read(p.server.base, userId));
    }

    // Signs in and waits until the session is kept: the token in the keyring, the cache on disk.
    bool signInAndKeep(Person &p)
    {
        if (!p.start()) {
            qWarning() << "not signed in";
            return false;
        }
        if (!QTest::qWaitFor([&] { return p.app->cacheKeeper() != nullptr; }, 10000)) {
            qWarning() << "session not kept";
            return false;
        }
        p.app->cacheKeeper()->flush();
        p.app->cacheKeeper()->waitForWrites();
        return QFileInfo::exists(cacheFile(p));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(sessionBusReachable(), "run through with_keyring: it starts the private bus and keyring");
    }

    void cleanup()
    {
        QDir(deviceDir()).removeRecursively();
        QDir(cacheDir()).removeRecursively();
        m_updateChecks = 0;
    }

    // Sign in once; the next start opens straight into the workspace painted from the cache, with the
    // connecting line, and never shows the sign-in screen. A message written before the connection is up
    // goes out once it is.
    void restartWithToken()
    {
        Person ada;
        keepSessions(ada);
        QVERIFY(signInAndKeep(ada));
        const QString me = ada.state().me();
        const QString general = ada.current();
        const TokenStore::Read stored = keyring(ada, me);
        QCOMPARE(stored.outcome, TokenStore::Outcome::found);
        QCOMPARE(stored.stored->token, ada.state().api().token().value_or(QString()));
        // Nothing secret on disk: neither the record nor the cache holds the token.
        const QByteArray token = stored.stored->token.toUtf8();
        for (const QString &path : {cacheFile(ada), SessionRecordFile(deviceDir()).filePath()}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(token), qPrintable(path));
        }
        const int rowsBefore = int(ada.state().currentMessages().size());

        // The restart, with the keyring's answer held back: the window shows the workspace from the cache,
        // with the connecting line.
        m_tokens->closed = true;
        const auto reopen = qScopeGuard([this] { m_tokens->closed = false; });
        QVERIFY(ada.launch());
        QVERIFY(ada.app->startedWarm());
        QVERIFY(ada.app->workspaceScreen());
        QVERIFY(!ada.app->loginScreen());
        QVERIFY(ada.state().awaitingSession());
        QCOMPARE(ada.current(), general);
        QCOMPARE(int(ada.state().currentMessages().size()), rowsBefore);
        QVERIFY(ada.list() && ada.list()->model()->rowCount() == rowsBefore);
        auto *line = find<QLabel>(QStringLiteral("connecting-line"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("Connecting\u2026"));
        QVERIFY(line->geometry().width() > 600 && line->mapTo(ada.app.get(), QPoint(0, 0)).y() == 0);
        // Written at once: it waits, says so, and goes out when the session is up.
        QTRY_VERIFY2(journey::focusIn(QStringLiteral("composer")), qPrintable(journey::focusPath()));
        ada.type(QStringLiteral("written while connecting"));
        ada.key(Qt::Key_Return);
        // It shows at once, after the cached messages, as a send not listed yet.
        QCOMPARE(Person::pendingRowOf(ada.list(), QStringLiteral("written while connecting")), rowsBefore);
        QTRY_COMPARE(line->text(), QStringLiteral("Connecting\u2026 \u00b7 1 message waiting to send"));
        QTest::qWait(200);
        QVERIFY(!ada.serverTexts(general).contains(QStringLiteral("written while connecting")));
        QCOMPARE(m_updateChecks, 1); // on the sign-in screen of the first run only, so far
        m_tokens->closed = false;
        QTRY_VERIFY_WITH_TIMEOUT(!ada.state().awaitingSession(), 15000);
        QTRY_VERIFY(!find<QLabel>(QStringLiteral("connecting-line")));
        QVERIFY(!ada.app->loginScreen());
        QTRY_COMPARE(m_updateChecks, 2); // and once the workspace is current again: this start looked for updates too
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(QStringLiteral("written while connecting")), 10000);
        QTRY_VERIFY(Person::rowOf(ada.list(), QStringLiteral("written while connecting")) >= 0);
        QCOMPARE(Person::pendingRowOf(ada.list(), QStringLiteral("written while connecting")), -1);
    }

    // The server stopped taking the kept token between runs: the cached workspace gives way to the sign-in
    // screen with the explanation, and the token, the cache and the record are gone.
    void refusedAfterRestart()
    {
        Person ada;
        keepSessions(ada);
        QVERIFY(signInAndKeep(ada));
        const QString me = ada.state().me();
        const QString path = cacheFile(ada);
        Client same(ada.server.base);
        same.token = ada.state().api().token().value_or(QString());
        ada.app.reset();
        QCOMPARE(same.post(QStringLiteral("/auth/sign-out")).status, 200);

        QVERIFY(ada.launch());
        QVERIFY(ada.app->startedWarm());
        QTRY_VERIFY_WITH_TIMEOUT(ada.app->loginScreen(), 10000);
        QVERIFY(!ada.app->workspaceScreen());
        auto *notice = find<QLabel>(QStringLiteral("login-notice"));
        QVERIFY(notice);
        QCOMPARE(notice->text(), QStringLiteral("You've been signed out. Sign in again to continue."));
        QTRY_COMPARE(keyring(ada, me).outcome, TokenStore::Outcome::missing);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!SessionRecordFile(deviceDir()).read());

        // Signing in again works as on a first run, and keeps the new session.
        QVERIFY(ada.signIn());
        QTRY_COMPARE(keyring(ada, me).outcome, TokenStore::Outcome::found);
    }

    // "Sign out of Acme Inc" from the workspace menu and from the avatar menu: asked first; then the
    // server no longer takes the token, the keyring and the cache are empty and the sign-in screen shows.
    void signOut_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("workspace menu") << QStringLiteral("workspace-name");
        QTest::newRow("avatar menu") << QStringLiteral("my-status-button");
    }

    void signOut()
    {
        QFETCH(QString, from);
        Person ada;
        keepSessions(ada);
        QVERIFY(signInAndKeep(ada));
        const QString me = ada.state().me();
        const QString path = cacheFile(ada);
        Client same(ada.server.base);
        same.token = ada.state().api().token().value_or(QString());
        QCOMPARE(same.get(QStringLiteral("/talvo/presence")).status, 200);

        const bool avatar = from == u"my-status-button";
        const auto openMenu = [&] {
            QWidget *opener = find(from);
            if (!opener)
                return false;
            if (avatar) {
                // A right click: the window system turns it into the context-menu request.
                QWidget *top = opener->window();
                QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier,
                                  opener->mapTo(top, opener->rect().center()));
                QApplication::processEvents();
            } else {
                Person::click(opener);
            }
            return chooseFromMenu(avatar ? QStringLiteral("avatar-menu") : QStringLiteral("workspace-menu"), signOutLabel);
        };
        QVERIFY(openMenu());

        // Asked first: Cancel keeps everything.
        QPushButton *cancel = nullptr;
        QTRY_VERIFY((cancel = find<QPushButton>(QStringLiteral("sign-out-cancel-button"))) != nullptr);
        Person::click(cancel);
        QTRY_VERIFY(!find(QStringLiteral("sign-out-confirm")));
        QVERIFY(ada.app->workspaceScreen());
        QCOMPARE(same.get(QStringLiteral("/talvo/presence")).status, 200);

        QVERIFY(openMenu());
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = find<QPushButton>(QStringLiteral("sign-out-confirm-button"))) != nullptr);
        Person::click(confirm);

        QTRY_VERIFY_WITH_TIMEOUT(ada.app->loginScreen(), 10000);
        QVERIFY(!ada.app->workspaceScreen());
        QVERIFY(!ada.app->state());
        QTRY_COMPARE(keyring(ada, me).outcome, TokenStore::Outcome::missing);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!SessionRecordFile(deviceDir()).read());
        QCOMPARE(same.get(QStringLiteral("/talvo/presence")).status, 401);
        // And the next start is a first run.
        QVERIFY(ada.launch());
        QVERIFY(!ada.app->startedWarm());
        QVERIFY(ada.app->loginScreen());
    }

    // Without a keyring (no session bus to reach) the client works as before, the sign-in screen says once
    // that it can't keep the person signed in, and nothing is kept.
    void noKeyring()
    {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", m_home.filePath(QStringLiteral("no-runtime")).toUtf8());
        const auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        Person ada;
        ada.email = QStringLiteral("ada@acme.test");
        keepSessions(ada);
        QVERIFY(ada.server.start());
        QVERIFY(ada.launch());
        QTRY_VERIFY(find<QLabel>(QStringLiteral("login-notice")));
        QVERIFY(find<QLabel>(QStringLiteral("login-notice"))->text().contains(QStringLiteral("can't keep you signed in")));
        QVERIFY(ada.signIn());
        QVERIFY(ada.state().currentMessages().size() > 0);
        QTest::qWait(300);
        QVERIFY(!ada.app->cacheKeeper());
        QVERIFY(!SessionRecordFile(deviceDir()).read());
        QVERIFY(!QFileInfo::exists(cacheFile(ada)));
        QVERIFY(ada.launch());
        QVERIFY(!ada.app->startedWarm());
        QVERIFY(ada.app->loginScreen());
    }
};

QTEST_MAIN(TestSessionJourneys)
#include "tst_journeys_session.moc"
