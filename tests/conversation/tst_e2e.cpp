// The conversation view against murel-server: a message one person sends appears as a row in the other
// person's painted list, and a reaction shows on its chip there.

#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "server_harness.h"
#include "signed_in.h"
#include "state/app_state.h"

#include <QVBoxLayout>

using namespace murel;

using testing::run;

class TestE2eConversation : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void messageAndReactionReachTheOtherList()
    {
        std::optional<testing::TwoPeople> people = testing::twoPeopleInGeneral(server.base);
        QVERIFY(people);
        const auto &[ada, ben, general] = *people;
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(*ada), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(*ben), 5000);

        QWidget window;
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        auto *pane = new MessagePane(*ada, &window);
        layout->addWidget(pane);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MessageList *list = pane->list();
        QVERIFY(list);

        run(ben->send(QStringLiteral("hello from ben's side")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !ada->currentMessages().isEmpty() && ada->currentMessages().last().text == u"hello from ben's side", 5000);
        const QString ts = ada->currentMessages().last().ts;
        const QString row = QStringLiteral("msg-") + ts;
        QTRY_VERIFY_WITH_TIMEOUT(list->visibleRowKeys().contains(row), 5000);
        QVERIFY(list->atBottom());

        // Ben reacts on his own message; Ada's row grows a chip with the count.
        run(ben->toggleReaction(ben->currentMessages().last(), QStringLiteral("tada")));
        QTRY_VERIFY_WITH_TIMEOUT(!list->elementRect(row + QStringLiteral("/reaction-tada")).isNull(), 5000);
        QCOMPARE(list->rowLayout(list->model()->rowOf(ts))->rectOf(QStringLiteral("reaction-tada")).height(), 24.0);
        QCOMPARE(list->model()->message(list->model()->rowOf(ts)).reactions.first().count, 1);
    }
};

QTEST_MAIN(TestE2eConversation)
#include "tst_e2e.moc"
