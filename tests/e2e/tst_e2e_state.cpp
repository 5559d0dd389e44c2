// The workspace model signed in to a real murel-server: bootstrap, a message round trip through the
// live socket, and a second person's message arriving live.

#include "state/app_state.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"

#include <QSignalSpy>

using testing::run;

class TestE2eState : public QObject {
    Q_OBJECT

    ServerProcess server;

    std::unique_ptr<AppState> signIn(const QString &email)
    {
        Client browser(server.base);
        const QString code = browser.requestCode(email);
        if (code.isEmpty())
            return nullptr;
        auto api = std::make_unique<TalvoApi>(server.base);
        run(api->ssoExchange(code.toLower() + QStringLiteral("  ")));
        return std::make_unique<AppState>(std::move(api));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    void bootstrapAndRoundTrip()
    {
        std::unique_ptr<AppState> ada = signIn(QStringLiteral("ada@acme.test"));
        QVERIFY(ada);
        run(ada->bootstrap());
        QVERIFY(ada->currentId());
        QVERIFY(!ada->conversations().isEmpty());
        QVERIFY(ada->users().size() >= 12);
        QVERIFY(!ada->currentMessages().isEmpty());
        QCOMPARE(ada->nameFor(ada->me()), QStringLiteral("Ada Lovelace"));
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(*ada), 5000);

        // Sent messages are listed from their echo, not from the answer. Everyone is in #general.
        QString conversation;
        for (const Conversation &c : ada->conversations()) {
            if (c.name == u"general")
                conversation = c.id;
        }
        QVERIFY(!conversation.isEmpty());
        run(ada->select(conversation));
        const qsizetype before = ada->currentMessages().size();
        run(ada->send(ada->toWire(QStringLiteral("hello from the e2e test"))));
        QTRY_VERIFY_WITH_TIMEOUT(ada->currentMessages().size() == before + 1, 5000);
        QCOMPARE(ada->currentMessages().last().text, QStringLiteral("hello from the e2e test"));
        QCOMPARE(ada->currentMessages().last().user, ada->me());

        // Another person posts in the same conversation: it arrives live and is marked read.
        std::unique_ptr<AppState> ben = signIn(QStringLiteral("ben@acme.test"));
        QVERIFY(ben);
        run(ben->bootstrap());
        run(ben->select(conversation));
        run(ben->send(QStringLiteral("hi Ada")));
        QTRY_COMPARE_WITH_TIMEOUT(ada->currentMessages().last().text, QStringLiteral("hi Ada"), 5000);
        const QString ts = ada->currentMessages().last().ts;
        QTRY_COMPARE_WITH_TIMEOUT(ada->currentConv()->lastRead, ts, 5000);

        // A reaction from Ada reaches Ben as a reaction event.
        run(ada->toggleReaction(ada->currentMessages().last(), QStringLiteral("tada")));
        QTRY_VERIFY_WITH_TIMEOUT(!ben->currentMessages().isEmpty() && ben->currentMessages().last().reactions.size() == 1, 5000);
        QCOMPARE(ben->currentMessages().last().reactions.first().name, QStringLiteral("tada"));
        QVERIFY(!ben->currentMessages().last().reactions.first().reacted);
    }
};

QTEST_GUILESS_MAIN(TestE2eState)
#include "tst_e2e_state.moc"
