// The thread panel offscreen over the stub workspace: root and replies in the shared list, replies sent
// into the thread, live replies arriving in place, and the resolve toggle.

#include "appearance/thread_drafts_store.h"
#include "composer/composer.h"
#include "composer/composer_field.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "threads/thread_panel.h"
#include "workspace_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace murel;

using testing::run;

// Drives a thread panel over a stubbed server, with the application state in between: tests open
// threads and feed in events through the state, then check the panel's list, header and reply box,
// and the requests that reach the stub. Checks that follow an action directly demand an immediate
// effect, while the QTRY forms wait for work that finishes later in the event loop. A recurring
// concern is that the thread and its conversation stay apart in messages, typing and drafts.
// Stubbed answers have to be in place before the call that fetches them.
class TestThreadPanel : public QObject {
    Q_OBJECT
private slots:
    void showsRootAndRepliesAndRepliesIntoTheThread()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        ThreadPanel panel(s);
        panel.resize(400, 600);
        panel.show();
        // Until a thread is open the panel has no list at all, so list() must be checked before
        // use.
        QVERIFY(!panel.list());

        run(s.openThread(QStringLiteral("1000.000002")));
        QTRY_VERIFY(panel.list());
        QCOMPARE(panel.list()->objectName(), QStringLiteral("threadlist-1000.000002"));
        QVERIFY(panel.list()->inThread());
        QCOMPARE(panel.list()->model()->rowCount(), 2);
        QCOMPARE(panel.list()->model()->message(0).ts, QStringLiteral("1000.000002"));
        QCOMPARE(panel.findChild<QLabel *>("thread-channel")->toolTip(), QStringLiteral("#general"));

        // A live reply lands in the panel and in the root's summary in the conversation.
        QJsonObject reply = message("C1", "1000.000050", "U2", "late reply");
        // This field is what makes the message a reply to that root; the message is otherwise
        // built like any other in C1.
        reply.insert("thread_ts", "1000.000002");
        f.push({{"type", "message"}, {"message", reply}});
        QCOMPARE(panel.list()->model()->rowCount(), 3);
        QCOMPARE(panel.list()->model()->message(2).ts, QStringLiteral("1000.000050"));
        // The root is at index 1 of the conversation. The panel began with two rows, the root and
        // one reply, so the late reply brings the count to 2.
        QCOMPARE(s.currentMessages().at(1).replyCount, 2);

        // The reply box posts into the thread, not into the conversation.
        f.stub.onJson("POST", "/talvo/conversations/C1/messages", {{"message", message("C1", "1000.000060", "U1")}});
        // Forgets earlier traffic so that the count of 1 below covers just the reply typed here.
        f.stub.clearRequests();
        Composer *composer = panel.composer();
        QCOMPARE(composer->objectName(), QStringLiteral("thread-composer"));
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("on it"));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QTRY_COMPARE(f.stub.requestsTo("/talvo/conversations/C1/messages").size(), 1);
        const QJsonObject body = f.stub.requestsTo("/talvo/conversations/C1/messages").first().json();
        QCOMPARE(body.value("text").toString(), QStringLiteral("on it"));
        // The conversation and the thread share one URL for posting, so this field alone shows
        // that the reply went into the thread.
        QCOMPARE(body.value("thread_ts").toString(), QStringLiteral("1000.000002"));

        // Another thread gets a fresh list; closing hides it.
        f.stub.onJson("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000003",
                      jsonOf(R"({"messages":[{"channel":"C1","ts":"1000.000003","user":"U3"}]})"));
        run(s.openThread(QStringLiteral("1000.000003")));
        QTRY_COMPARE(panel.list()->objectName(), QStringLiteral("threadlist-1000.000003"));
        panel.findChild<QToolButton *>("thread-close")->click();
        // The state forgets the thread within the click, whereas the list may go a little later,
        // which is why the next check retries.
        QVERIFY(!s.openThreadTs());
        QTRY_VERIFY(!panel.list());
    }

    // Someone typing a reply in the open thread shows under the thread's list, not the conversation's; what
    // is typed into the reply box tells the server it is the thread's.
    void typingShowsInTheThread()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // Typing notices travel over the socket, so it has to be up before the last part of this
        // test can see a frame.
        f.waitConnected();
        ThreadPanel panel(s);
        panel.resize(400, 600);
        panel.show();
        run(s.openThread(QStringLiteral("1000.000002")));
        QTRY_VERIFY(panel.list());
        QLabel *line = panel.findChild<QLabel *>("thread-typing-line");
        QVERIFY(line);
        QCOMPARE(line->text(), QString());
        QCOMPARE(line->height(), 0);

        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U2","thread_ts":"1000.000002"})"));
        QCOMPARE(line->text(), QStringLiteral("bob is typing..."));
        // The text is there at once but the line may need time to reach its full 24 pixels, so the
        // height is retried.
        QTRY_COMPARE(line->height(), 24);
        QVERIFY(s.typingIn("C1").isEmpty());
        // Without a thread_ts the event belongs to the conversation, even though the channel is
        // the same.
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U3"})"));
        QCOMPARE(line->text(), QStringLiteral("bob is typing...")); // the conversation's typist is not the thread's

        // Earlier frames may already be recorded, so the test looks for exactly one more than now.
        const qsizetype framesBefore = f.stub.socketFrames().size();
        panel.composer()->field()->setFocus();
        QTest::keyClicks(panel.composer()->field(), QStringLiteral("o"));
        QTRY_COMPARE(f.stub.socketFrames().size(), framesBefore + 1);
        // The frame is compared as text, so the order of its keys and the lack of spaces matter
        // too.
        QCOMPARE(f.stub.socketFrames().last(), QStringLiteral(R"({"type":"typing","channel":"C1","thread_ts":"1000.000002"})"));
    }

    // The reply box keeps each thread's draft apart from the conversation box's: it never shows the
    // conversation's draft, never stores over it, and gives each thread back its own text.
    void draftsStayApart_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("opening a thread leaves the conversation's draft out") << "open";
        QTest::newRow("closing with an empty reply box keeps the conversation's draft") << "close";
        QTest::newRow("each thread gets back its own text") << "switch";
    }

    void draftsStayApart()
    {
        QFETCH(QString, scenario);
        // The store is shared by the whole application. A new one in memory for each row keeps
        // drafts of an earlier row from showing up, and it is put in place before the state and
        // panel exist.
        appThreadDraftStore() = std::make_shared<MemoryThreadDraftStore>();
        WorkspaceFixture f;
        // Gives the conversation a draft with known text, so that a leak into the reply box would
        // be visible.
        f.stub.onJson("GET", "/talvo/conversations/C1/draft", jsonOf(R"({"draft":{"text":"main text"}})"));
        f.stub.onJson("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000003",
                      jsonOf(R"({"messages":[{"channel":"C1","ts":"1000.000003","user":"U3"}]})"));
        AppState &s = f.bootstrapped();
        // Held by pointer because the "close" scenario has to destroy the panel before the test
        // ends.
        auto panel = std::make_unique<ThreadPanel>(s);
        panel->resize(400, 600);
        panel->show();
        run(s.openThread(QStringLiteral("1000.000002")));
        QTRY_VERIFY(panel->list());
        Composer *composer = panel->composer();
        // Loading and storing the conversation's draft use the same path, so the method tells them
        // apart; a load is allowed and is not counted.
        const auto conversationDraftPuts = [&] {
            int puts = 0;
            for (const StubRequest &r : f.stub.requestsTo("/talvo/conversations/C1/draft"))
                puts += r.method == "PUT";
            return puts;
        };

        if (scenario == u"open") {
            QTest::qWait(50); // what a draft load would need to arrive
            QCOMPARE(composer->text(), QString());
            QCOMPARE(composer->draftThread(), std::optional<QString>(QStringLiteral("1000.000002")));
        } else if (scenario == u"close") {
            // After this click no thread is open while the empty reply box still exists. That is
            // the moment when its text could be mistaken for the conversation's draft.
            panel->findChild<QToolButton *>("thread-close")->click();
            QVERIFY(!s.openThreadTs());
            panel.reset(); // the workspace lets the panel go
        } else {
            composer->field()->setFocus();
            QTest::keyClicks(composer->field(), QStringLiteral("for the first"));
            // Switches threads right after typing, without waiting for the draft delay, so the
            // text has to be kept at the switch and not just by the timer.
            run(s.openThread(QStringLiteral("1000.000003")));
            QTRY_COMPARE(panel->list()->objectName(), QStringLiteral("threadlist-1000.000003"));
            // The composer is the same object for both threads, so it must be emptied for the
            // second one.
            QCOMPARE(composer->text(), QString());
            QTest::keyClicks(composer->field(), QStringLiteral("for the second"));
            run(s.openThread(QStringLiteral("1000.000002")));
            QTRY_COMPARE(composer->text(), QStringLiteral("for the first"));
            run(s.openThread(QStringLiteral("1000.000003")));
            QTRY_COMPARE(composer->text(), QStringLiteral("for the second"));
            // Drafts are found by user, conversation and thread together. The first thread's text
            // must still be stored after the switches back and forth.
            QCOMPARE(appThreadDraftStore()->read(s.me(), QStringLiteral("C1"), QStringLiteral("1000.000002")),
                     QStringLiteral("for the first"));
        }
        // Waits past the delay after which a draft is stored. Checked any earlier, a count of zero
        // could merely mean that a wrong store was still pending.
        QTest::qWait(Composer::draftDelay.count() + 100);
        QCOMPARE(conversationDraftPuts(), 0);
    }

    void resolveShowsAtOnceAndRollsBackOnFailure()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        ThreadPanel panel(s);
        panel.show();
        run(s.openThread(QStringLiteral("1000.000002")));
        auto *toggle = panel.findChild<QPushButton *>("thread-resolve-toggle");
        auto *badge = panel.findChild<QLabel *>("thread-resolved-badge");
        QCOMPARE(toggle->text(), QStringLiteral("Resolve"));
        // isHidden() looks at the widget's own state, so it gives an answer even before the window
        // is really on screen.
        QVERIFY(badge->isHidden());

        StubResponse failing = StubResponse::json({{"error", "nope"}}, 500);
        // Holds the error back for 200 ms, so the changed button and badge can be seen before they
        // are rolled back.
        failing.delayMs = 200;
        f.stub.queue("POST", "/talvo/conversations/C1/threads/1000.000002/resolve", failing);
        toggle->click();
        // No retry here: the button must change within the click, before the server has answered.
        QCOMPARE(toggle->text(), QStringLiteral("Reopen"));
        QVERIFY(!badge->isHidden());
        // A pill: about a line tall, well inside the header's height, and centred in it.
        QTRY_VERIFY(badge->isVisible());
        QVERIFY2(badge->height() <= 22, qPrintable(QString::number(badge->height())));
        // The badge's geometry and the parent's rect are both in the parent's coordinates, so
        // their centres can be compared directly; 2 pixels allow for rounding.
        QVERIFY(std::abs(badge->geometry().center().y() - badge->parentWidget()->rect().center().y()) <= 2);
        // The error brings the old text back, and the badge must be gone by the same moment, as
        // the next check does not wait.
        QTRY_COMPARE_WITH_TIMEOUT(toggle->text(), QStringLiteral("Resolve"), 5000);
        QVERIFY(badge->isHidden());
    }

    void dmHeaderShowsOnlyTheTitle()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations/D1/history?limit=50",
                      jsonOf(R"({"messages":[{"channel":"D1","ts":"950.000001","user":"U2","reply_count":1}]})"));
        f.stub.onJson("GET", "/talvo/conversations/D1/replies?thread_ts=950.000001",
                      jsonOf(R"({"messages":[{"channel":"D1","ts":"950.000001","user":"U2"}]})"));
        AppState &s = f.bootstrapped();
        // openThread() is given a timestamp and no conversation, so the DM is selected first.
        run(s.select(QStringLiteral("D1")));
        ThreadPanel panel(s);
        panel.show();
        run(s.openThread(QStringLiteral("950.000001")));
        // A direct message has no channel name to show beside the title, so the label used for
        // "#general" elsewhere must be hidden.
        QVERIFY(panel.findChild<QLabel *>("thread-channel")->isHidden());
    }
};

QTEST_MAIN(TestThreadPanel)
#include "tst_thread_panel.moc"
