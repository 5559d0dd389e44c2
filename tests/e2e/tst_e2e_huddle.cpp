// Two people signed in to a real murel-server: one starts a huddle in #general, and the other's huddle
// bar shows it live, with a "Join" that puts them in it.

#include "conversation/huddle_bar.h"
#include "state/app_state.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"

#include <QPushButton>
#include <QWidget>
#include <QTest>

using testing::run;

class TestE2eHuddle : public QObject {
    Q_OBJECT

    ServerProcess server;

    std::unique_ptr<AppState> signIn(const QString &email)
    {
        Client browser(server.base);
        const QString code = browser.requestCode(email);
        if (code.isEmpty())
            return nullptr;
        auto api = std::make_unique<TalvoApi>(server.base);
        run(api->ssoExchange(code));
        auto state = std::make_unique<AppState>(std::move(api));
        run(state->bootstrap());
        return state;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
    }

    void aHuddleStartedByOneShowsInTheOthersBar()
    {
        std::unique_ptr<AppState> ada = signIn(QStringLiteral("ada@acme.test"));
        std::unique_ptr<AppState> ben = signIn(QStringLiteral("ben@acme.test"));
        QVERIFY(ada && ben);
        QString general;
        for (const Conversation &c : ben->conversations()) {
            if (c.name == u"general")
                general = c.id;
        }
        QVERIFY(!general.isEmpty());
        run(ada->select(general));
        run(ben->select(general));
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(*ben), 5000);

        QWidget window;
        auto *shown = new HuddleBar(*ben, &window);
        HuddleBar &bar = *shown;
        window.resize(900, 80);
        window.show();
        QVERIFY(!bar.isVisible());

        run(ada->startHuddle(general));
        QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 5000);
        QCOMPARE(bar.shownParticipants(), QStringList{ada->me()});
        auto *join = bar.findChild<QPushButton *>(QStringLiteral("huddle-join"));
        QVERIFY(join->isVisible());

        QTest::mouseClick(join, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bar.shownParticipants().size(), 2, 5000);
        QVERIFY(bar.shownParticipants().contains(ben->me()));
        QVERIFY(bar.findChild<QPushButton *>(QStringLiteral("huddle-leave"))->isVisible());
        // Ada sees Ben join through the live event.
        QTRY_COMPARE_WITH_TIMEOUT(ada->huddleFor(general).value_or(Huddle{}).participants.size(), 2, 5000);
    }
};

QTEST_MAIN(TestE2eHuddle)
#include "tst_e2e_huddle.moc"
