// The workspace model signed in to a real murel-server: bootstrap, a message round trip through the
// live socket, and a second person's message arriving live.

#include "state/app_state.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"
#include "signed_in.h"

#include <QSignalSpy>

using namespace murel;

using testing::run;

class TestE2eState : public QObject {
    Q_OBJECT

    ServerProcess server;

    // Not yet bootstrapped: the bootstrap is under test. The code goes in lower case with trailing
    // blanks, as a person may type it.
    std::unique_ptr<AppState> signIn(const QString &email)
    {
        std::unique_ptr<TalvoApi> api = testing::signedInApi(
            server.base, email, [](const QString &code) { return code.toLower() + QStringLiteral("  "); });
        return api ? std::make_unique<AppState>(std::move(api)) : nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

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
        const QString conversation = testing::conversationNamed(*ada, u"general");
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
