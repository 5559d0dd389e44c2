// Two people signed in to a real murel-server: one starts a huddle in #general, and the other's huddle
// bar shows it live, with a "Join" that puts them in it.

#include "conversation/huddle_bar.h"
#include "state/app_state.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"
#include "signed_in.h"

#include <QPushButton>
#include <QWidget>
#include <QTest>

using namespace murel;

using testing::run;

class TestE2eHuddle : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void aHuddleStartedByOneShowsInTheOthersBar()
    {
        std::optional<testing::TwoPeople> people = testing::twoPeopleInGeneral(server.base);
        QVERIFY(people);
        const auto &[ada, ben, general] = *people;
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
