// Search against murel-server: a word sent earlier is found, and opening the hit selects its
// conversation at that message.

#include "finders/search_panel.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"
#include "signed_in.h"
#include "shell/workspace_screen.h"
#include "state/app_state.h"

#include <QApplication>

using namespace murel;

using testing::run;

// The server belongs to the test object, so one process serves the whole run and outlives the
// AppState and the screen that the test function creates.
class TestE2eSearch : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    // When this check fails, Qt Test does not run the test function at all, so it never tries to
    // sign in without a server.
    void initTestCase() { QVERIFY(server.start()); }

    void aSentWordIsFoundAndItsHitOpens()
    {
        const std::unique_ptr<AppState> ada = testing::signIn(server.base, QStringLiteral("ada@acme.test"));
        QVERIFY(ada);
        AppState &state = *ada;

        // Two conversations are needed: the word is sent in one, and the other is current when the
        // hit is opened, so that opening it has to switch.
        QString general;
        QString elsewhere;
        for (const Conversation &c : state.conversations()) {
            if (c.name == u"general")
                general = c.id;
            else if (elsewhere.isEmpty() && c.isMember)
                elsewhere = c.id;
        }
        QVERIFY(!general.isEmpty() && !elsewhere.isEmpty());

        // The word goes out in #general and comes back as the live echo.
        run(state.select(general));
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(state), 5000);
        run(state.send(QStringLiteral("spotted a zebracorn near the lifts")));
        QTRY_VERIFY_WITH_TIMEOUT(!state.currentMessages().isEmpty()
                                     && state.currentMessages().last().text.contains(QStringLiteral("zebracorn")),
                                 5000);
        // Read before the switch below, after which currentMessages() is about another
        // conversation. It picks out this one message among the hits.
        const QString ts = state.currentMessages().last().ts;
        run(state.select(elsewhere));

        WorkspaceScreen screen(state);
        screen.resize(1400, 900);
        screen.show();
        run(screen.runSearch(QStringLiteral("zebracorn")));
        QVERIFY(screen.results());
        // A search may return several hits with the word, so the row is found by channel and ts
        // together; it stays -1 when none matches.
        int row = -1;
        for (int i = 0; i < screen.results()->messages.size(); ++i) {
            const SearchHit &hit = screen.results()->messages[i];
            if (hit.channel == general && hit.ts == ts)
                row = i;
        }
        QVERIFY2(row >= 0, "the message sent earlier is among the hits");
        QVERIFY(screen.results()->messages[row].headline.contains(QStringLiteral("zebracorn")));

        auto *panel = qobject_cast<SearchPanel *>(screen.slotView(WorkspaceScreen::Slot::searchPanel));
        QVERIFY(panel);
        QTRY_COMPARE(panel->hitModel().rowCount(), int(screen.results()->messages.size()));
        panel->openHit(row);
        // The search must be closed as soon as openHit() returns; the switch of conversation may
        // take longer and is waited for.
        QVERIFY(!screen.searchOpen());
        QTRY_COMPARE_WITH_TIMEOUT(state.currentId(), std::optional<QString>(general), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(state.openPlan() && state.openPlan()->startAt == ts, 5000);
        QVERIFY(!state.openPlan()->startAtNewest);
    }
};

QTEST_MAIN(TestE2eSearch)
#include "tst_e2e_search.moc"
