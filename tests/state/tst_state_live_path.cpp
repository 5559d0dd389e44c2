// AppState under load and against overtaken answers: row signals that mirror the lists exactly, coalesced
// read marks and reloads, what is marked read, and operations whose answer arrives after the user moved on.

#include "workspace_fixture.h"
#include "state/detached_task.h"

#include <QElapsedTimer>

using namespace murel;

using testing::failure;
using testing::run;

namespace {

// A copy of one message list kept only from AppState's row signals. When the signals are exact, the copy
// equals the model's list after every change.
struct RowMirror {
    // Holds the ts of each message, in list order. After the seeding in the constructor, only
    // signal handlers change it.
    QStringList rows;

    // Seeds the copy from the list as it is now, then follows the three row signals. It has to be
    // built before the events under test, or changes made in between would go unchecked. The
    // handlers capture this, so a mirror must not be copied or moved, and it must be alive
    // whenever the state emits.
    RowMirror(AppState &state, const QString &conversationId)
    {
        // Reads the whole list afresh. A conversation without a list gives a null pointer and
        // leaves rows empty.
        const auto reload = [&state, conversationId, this] {
            rows.clear();
            if (const QList<Message> *list = state.messagesOf(conversationId)) {
                for (const Message &m : *list)
                    rows.append(m.ts);
            }
        };
        reload();
        // A reset carries no row numbers, so the copy can only be rebuilt from the list. Resets of
        // other conversations are ignored.
        QObject::connect(&state, &AppState::messagesReset, &state, [=](const QString &id) {
            if (id == conversationId)
                reload();
        });
        // The signal gives positions but no content, so the rows are read from the model. This
        // holds only if the signal comes after the list has changed and the new messages already
        // sit at first to first + count - 1.
        QObject::connect(&state, &AppState::messagesInserted, &state, [=, &state](const QString &id, int first, int count) {
            if (id != conversationId)
                return;
            const QList<Message> &list = *state.messagesOf(id);
            // Going upwards puts each row at its final index: with first 3 and count 2, row 3 goes
            // in and then row 4 after it. Going downwards would insert at an index that may not
            // exist yet.
            for (int i = 0; i < count; ++i)
                rows.insert(first + i, list.at(first + i).ts);
        });
        // Removal needs only the numbers, as the copy still holds the rows the model has dropped.
        // A wrong first or count shows up as a difference in the final comparison.
        QObject::connect(&state, &AppState::messagesRemoved, &state, [=](const QString &id, int first, int count) {
            if (id == conversationId)
                rows.remove(first, count);
        });
    }
};

QJsonObject messageEvent(const QJsonObject &message)
{
    return {{"type", "message"}, {"message", message}};
}

} // namespace

// Each test builds its own WorkspaceFixture, so no state passes from one to the next. The
// overtaking is made with delayed stub answers: a request is left out, something newer happens,
// and only then is the pending task run to its end.
class TestStateLivePath : public QObject {
    Q_OBJECT
private slots:
    // A burst of live messages, out of order and with duplicates: nothing lost, order kept, every row
    // signalled once, and read marks go out one at a time.
    void burstKeepsOrderAndCoalescesReadMarks()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        // Built after bootstrap, so the three messages already listed come from the seed and not
        // from insert signals.
        RowMirror mirror(s, QStringLiteral("C1"));
        QSignalSpy inserted(&s, &AppState::messagesInserted);
        StubResponse slowMark = StubResponse::json({});
        // The delay makes overlap visible. If the next mark waits for the answer to the one
        // before, two marks cannot reach the stub less than about 40 ms apart. The check below
        // asks for 35 to allow for timer rounding.
        slowMark.delayMs = 40;
        f.stub.on("POST", "/talvo/conversations/C1/read", slowMark);
        QList<qint64> markArrivals;
        QElapsedTimer clock;
        clock.start();
        connect(&f.stub, &StubServer::requestReceived, this, [&](const StubRequest &r) {
            if (r.path() == u"/talvo/conversations/C1/read")
                markArrivals.append(clock.elapsed());
        });
        f.stub.clearRequests();

        // Even, so the swapped pairs cover 0 to 2999 without a gap: i = 0 gives n = 1, i = 1 gives
        // n = 0, and i = 2999 gives n = 2998. The newest message is therefore the last but one to
        // arrive, and the last to arrive is not the one to mark.
        const int count = 3000;
        QStringList expected = f.ids(s.currentMessages());
        for (int i = 0; i < count; ++i) {
            // Pairs arrive swapped, and every tenth message is delivered twice.
            const int n = (i % 2 == 0) ? i + 1 : i - 1;
            const QString ts = QStringLiteral("2000.%1").arg(n, 6, 10, QLatin1Char('0'));
            f.stub.sendToAll(messageEvent(message("C1", ts, "U2", QStringLiteral("m%1").arg(n))));
            // The repeat has the same ts and is not added to expected. There are 300 of them, so
            // 3300 frames must give 3000 new rows.
            if (i % 10 == 0)
                f.stub.sendToAll(messageEvent(message("C1", ts, "U2")));
            expected.append(ts);
        }
        // Plain string order is message order here, because each ts has four digits before the
        // point and six after it.
        std::sort(expected.begin(), expected.end());
        // The last repeat is sent at i = 2990, before the final nine messages, so a list that has
        // reached full size has been through the repeats as well.
        QTRY_COMPARE_WITH_TIMEOUT(s.messagesOf("C1")->size(), qsizetype(expected.size()), 20000);
        QCOMPARE(f.ids(*s.messagesOf("C1")), expected);
        QCOMPARE(mirror.rows, expected);
        // One signal for each new message and none for a repeat. A repeat that was signalled would
        // also have put an extra row in the mirror.
        QCOMPARE(inserted.size(), count);

        // The last mark sent is for the newest message, and marks never overlapped.
        QTRY_VERIFY_WITH_TIMEOUT(!f.stub.requestsTo("/talvo/conversations/C1/read").isEmpty()
                                     && f.stub.requestsTo("/talvo/conversations/C1/read").last().json().value("ts")
                                            == expected.last(),
                                 10000);
        const int marks = int(f.stub.requestsTo("/talvo/conversations/C1/read").size());
        // One mark for each message would make 3000. Fewer than 300 shows that messages arriving
        // while a mark is out share the next one.
        QVERIFY2(marks < count / 10, qPrintable(QString::number(marks)));
        for (int i = 1; i < markArrivals.size(); ++i)
            QVERIFY2(markArrivals[i] - markArrivals[i - 1] >= 35, "a read mark went out while another was in flight");
        QTRY_COMPARE_WITH_TIMEOUT(f.conv("C1").lastRead, expected.last(), 5000);
    }

    // Read marks of a busy conversation go out at most once per spacing, the newest always last; leaving
    // the conversation or the window going inactive sends the waiting one at once.
    void readMarksArePacedAndFlushedOnLeaving()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        // Asks the stub again on each call, so the QTRY macros see marks that arrive while they
        // wait.
        const auto marks = [&] { return f.stub.requestsTo("/talvo/conversations/C1/read"); };
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        connect(&f.stub, &StubServer::requestReceived, this, [&](const StubRequest &r) {
            if (r.path() == u"/talvo/conversations/C1/read")
                arrivals.append(clock.elapsed());
        });
        f.stub.clearRequests();

        // A message every 10 ms for 1.2 s, with marks at least 300 ms apart.
        s.setReadMarkSpacing(300);
        QString newest;
        for (int i = 0; clock.elapsed() < 1200; ++i) {
            // The number only grows, so the latest message sent is also the newest and its ts is
            // the one the final mark must carry.
            newest = QStringLiteral("2000.%1").arg(i, 6, 10, QLatin1Char('0'));
            f.stub.sendToAll(messageEvent(message("C1", newest, "U2")));
            QTest::qWait(10);
        }
        // last() needs a list that is not empty. The loop has lasted four spacings by now, which
        // leaves time for a mark to have gone out.
        QTRY_COMPARE_WITH_TIMEOUT(marks().last().json().value("ts").toString(), newest, 5000);
        // In 1200 ms there is room for one mark at the start and four more at 300 ms steps, plus
        // one for what was still waiting at the end: six.
        QVERIFY2(marks().size() <= 6, qPrintable(QString::number(marks().size())));
        // The 50 ms below the spacing allow for timers and delivery, as arrival at the stub is
        // measured and not sending.
        for (int i = 1; i < arrivals.size(); ++i)
            QVERIFY2(arrivals[i] - arrivals[i - 1] >= 250, "two read marks within the spacing");

        // With a spacing no test waits for, only leaving sends the waiting mark.
        s.setReadMarkSpacing(600000);
        // Forgets the marks of the first part, so the counts below start from zero.
        f.stub.clearRequests();
        f.push(messageEvent(message("C1", "3000.000001", "U2")));
        // Gives a mark that wrongly ignored the spacing time to reach the stub. Without the wait
        // the empty list would prove nothing.
        QTest::qWait(100);
        QVERIFY(marks().isEmpty());
        // Hiding the pane is the first way of leaving. The waiting mark goes out although the ten
        // minutes of spacing are far from over.
        s.setConversationPaneShown(false);
        QTRY_COMPARE_WITH_TIMEOUT(marks().size(), 1, 5000);
        QCOMPARE(marks().last().json().value("ts").toString(), QStringLiteral("3000.000001"));

        s.setConversationPaneShown(true);
        f.push(messageEvent(message("C1", "3000.000002", "U2")));
        QTest::qWait(100);
        // Still only the mark sent by hiding the pane. Showing it again does not lift the spacing
        // for the message that follows, and the next line checks that its mark is waiting and not
        // lost.
        QCOMPARE(marks().size(), 1);
        QVERIFY(s.readMarksPending());
        // The second way of leaving is to select another conversation. The task is not awaited
        // here, as the mark for C1 is what counts and not the loading of C2.
        detachTask(s.select(QStringLiteral("C2")));
        QTRY_COMPARE_WITH_TIMEOUT(marks().size(), 2, 5000);
        QCOMPARE(marks().last().json().value("ts").toString(), QStringLiteral("3000.000002"));
        QTRY_VERIFY(!s.readMarksPending());
    }

    // A message in the selected conversation is read only while someone can see it.
    void offScreenMessagesStayUnreadUntilSeen()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        s.setConversationPaneShown(false);
        // The change is measured from whatever count the fixture starts with.
        const int unreadBefore = f.conv("C1").unreadDisplay;
        f.stub.clearRequests();
        f.push(messageEvent(message("C1", "1000.000010", "U2")));
        // With the pane hidden, the selected conversation counts unread messages as any other
        // does, and its latestTs moves too.
        QCOMPARE(f.conv("C1").unreadDisplay, unreadBefore + 1);
        QCOMPARE(f.conv("C1").latestTs, QStringLiteral("1000.000010"));
        QTest::qWait(50);
        QVERIFY(f.stub.requestsTo("/talvo/conversations/C1/read").isEmpty());

        // Showing the pane is enough to send the mark for the newest message; no further event is
        // needed.
        s.setConversationPaneShown(true);
        QTRY_COMPARE_WITH_TIMEOUT(f.stub.requestsTo("/talvo/conversations/C1/read").size(), 1, 5000);
        QCOMPARE(f.stub.requestsTo("/talvo/conversations/C1/read").first().json().value("ts").toString(),
                 QStringLiteral("1000.000010"));
    }

    // The selected conversation's own messages move it up the recent sort.
    void selectedConversationFollowsItsNewestMessage()
    {
        WorkspaceFixture f;
        // Set before bootstrapped(), so that the first load already gets these times. C2 is the
        // more recent one and heads the sidebar although C1 is selected, which leaves C1 room to
        // move up.
        f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true,"latest_ts":"1000.000003"},
            {"id":"C2","name":"random","is_member":true,"latest_ts":"2000.000001"}]})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.currentId(), std::optional<QString>(QStringLiteral("C1")));
        QCOMPARE(s.sidebarConversations().first().id, QStringLiteral("C2"));
        // The message is from U1, the signed-in user. Recency follows the user's own messages here
        // too.
        f.push(messageEvent(message("C1", "3000.000001", "U1", "mine")));
        QCOMPARE(f.conv("C1").latestTs, QStringLiteral("3000.000001"));
        QCOMPARE(s.sidebarConversations().first().id, QStringLiteral("C1"));
    }

    // A thread_ts equal to the message's own ts marks a root, not a reply. Taking any thread_ts as
    // the sign of a reply would keep the message out of the conversation list.
    void messageThatIsItsOwnThreadIsListed()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        QJsonObject root = message("C1", "1000.000010", "U2", "a root");
        root.insert("thread_ts", "1000.000010");
        f.push(messageEvent(root));
        QVERIFY(f.ids(s.currentMessages()).contains("1000.000010"));
        // Its own ts does not count as a reply to itself.
        QCOMPARE(s.currentMessages().last().replyCount, 0);
    }

    // A reload replaces the list, but live messages that arrived while it was out stay.
    void reloadKeepsLiveMessagesThatArrivedMeanwhile()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        // The answer leaves out 1000.000002, which is listed now. Its absence at the end shows
        // that the reload did replace the list and did not merely add to it.
        StubResponse slow = StubResponse::json(jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000001","user":"U1"},{"channel":"C1","ts":"1000.000003","user":"U3"}]})"));
        slow.delayMs = 300;
        f.stub.queue("GET", "/talvo/conversations/C1/history?limit=50", slow);
        auto reload = s.select(QStringLiteral("C1"));
        // Long enough for the request to reach the stub and well short of the 300 ms answer, so
        // the live message falls between the two.
        QTest::qWait(50);
        f.stub.sendToAll(messageEvent(message("C1", "1000.000009", "U2", "live")));
        run(std::move(reload));
        QCOMPARE(f.ids(s.currentMessages()), QStringList({"1000.000001", "1000.000003", "1000.000009"}));

        // The same for the open thread's replies.
        StubResponse slowReplies = StubResponse::json(jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000002","user":"U2","reply_count":1},
            {"channel":"C1","ts":"1000.000004","user":"U3","thread_ts":"1000.000002"}]})"));
        slowReplies.delayMs = 300;
        f.stub.queue("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000002", slowReplies);
        // The thread is not open yet when the live reply comes in, so the reply has to be kept
        // while the first load of its replies is still out.
        auto open = s.openThread(QStringLiteral("1000.000002"));
        QTest::qWait(50);
        QJsonObject reply = message("C1", "1000.000020", "U2", "live reply");
        reply.insert("thread_ts", "1000.000002");
        f.stub.sendToAll(messageEvent(reply));
        run(std::move(open));
        QCOMPARE(f.ids(s.threadReplies()), QStringList({"1000.000002", "1000.000004", "1000.000020"}));
    }

    // An edit, deletion or reaction that arrives while a reload, or the replies of a thread being opened,
    // are out is not undone by their answer, which the server made before the change.
    void loadsKeepChangesThatArrivedMeanwhile_data()
    {
        // Chooses the load that is out when the event arrives: true opens the thread 1000.000002,
        // false reloads the history of C1.
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("listed"); // ts:text:reactions of each message shown
        QTest::newRow("reload: edited") << false
                                        << QByteArray(R"({"type":"message_changed","message":{"channel":"C1","ts":"1000.000003","user":"U3","text":"hello again","edited_at":"2024-01-01T00:00:00Z"}})")
                                        << "1000.000001:morning:0 1000.000003:hello again:0";
        QTest::newRow("reload: deleted") << false
                                         << QByteArray(R"({"type":"message_deleted","channel":"C1","ts":"1000.000003"})")
                                         << "1000.000001:morning:0";
        QTest::newRow("reload: reacted") << false
                                         << QByteArray(R"({"type":"reaction_added","channel":"C1","ts":"1000.000003","reactions":[{"name":"tada","count":1,"users":["U2"]}]})")
                                         << "1000.000001:morning:0 1000.000003:hello:1";
        // The ts is one that C1 also has, but the channel is C2. A kept change must be matched by
        // channel as well as ts, or this would delete a message from the wrong list.
        QTest::newRow("reload: elsewhere")
            << false << QByteArray(R"({"type":"message_deleted","channel":"C2","ts":"1000.000003"})")
            << "1000.000001:morning:0 1000.000003:hello:0";
        QTest::newRow("thread: edited") << true
                                        << QByteArray(R"({"type":"message_changed","message":{"channel":"C1","ts":"1000.000004","user":"U3","text":"a reply, edited","thread_ts":"1000.000002","edited_at":"2024-01-01T00:00:00Z"}})")
                                        << "1000.000002:root:0 1000.000004:a reply, edited:0";
        QTest::newRow("thread: deleted") << true
                                         << QByteArray(R"({"type":"message_deleted","channel":"C1","ts":"1000.000004"})")
                                         << "1000.000002:root:0";
        QTest::newRow("thread: reacted") << true
                                         << QByteArray(R"({"type":"reaction_added","channel":"C1","ts":"1000.000004","reactions":[{"name":"tada","count":1,"users":["U2"]}]})")
                                         << "1000.000002:root:0 1000.000004:a reply:1";
        // The same mismatch for a thread: the reply in C1 must survive a deletion in C2 with an
        // equal ts.
        QTest::newRow("thread: elsewhere")
            << true << QByteArray(R"({"type":"message_deleted","channel":"C2","ts":"1000.000004"})")
            << "1000.000002:root:0 1000.000004:a reply:0";
    }
    void loadsKeepChangesThatArrivedMeanwhile()
    {
        QFETCH(bool, thread);
        QFETCH(QByteArray, event);
        QFETCH(QString, listed);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        // Both answers show the state before the event: texts unedited, nothing deleted, no
        // reactions. Applied as they stand, they would undo it.
        StubResponse slow = StubResponse::json(thread ? jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000002","user":"U2","text":"root","reply_count":1},
            {"channel":"C1","ts":"1000.000004","user":"U3","text":"a reply","thread_ts":"1000.000002"}]})")
                                                      : jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000001","user":"U1","text":"morning"},{"channel":"C1","ts":"1000.000003","user":"U3","text":"hello"}]})"));
        slow.delayMs = 300;
        f.stub.queue("GET", thread ? "/talvo/conversations/C1/replies?thread_ts=1000.000002" : "/talvo/conversations/C1/history?limit=50",
                     slow);
        auto load = thread ? s.openThread(QStringLiteral("1000.000002")) : s.select(QStringLiteral("C1"));
        QTest::qWait(50);
        f.stub.sendToAll(event);
        run(std::move(load));
        QStringList got;
        // Joins the rows into one string, so a failure prints what was shown. A reacted message
        // reads as "1000.000003:hello:1".
        for (const Message &m : thread ? s.threadReplies() : s.currentMessages())
            got.append(QStringLiteral("%1:%2:%3").arg(m.ts, m.text).arg(m.reactions.size()));
        QCOMPARE(got.join(u' '), listed);
    }

    // A reload keeps only what arrived while it was out: a live message listed from before that the
    // server no longer has (deleted while the socket was down) is gone afterwards.
    void reloadDropsWhatTheServerNoLongerHas()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.push(messageEvent(message("C1", "1000.000009", "U2", "deleted later")));
        QCOMPARE(f.ids(s.currentMessages()).last(), QStringLiteral("1000.000009"));
        // The stub's usual history has no 1000.000009, as that message came only as an event. It
        // arrived before this request was made, so the reload has no reason to keep it.
        run(s.select(QStringLiteral("C1")));
        QCOMPARE(f.ids(s.currentMessages()), QStringList({"1000.000001", "1000.000002", "1000.000003"}));
    }

    // A history failure leaves the conversation selected with what it showed (offline, an older list is
    // better than none) and says why nothing newer came, until a load succeeds.
    void failedHistoryKeepsWhatIsShown_data()
    {
        // An index into the answers array of the test, so the rows and that array must stay in the
        // same order.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << 0 << "The server refused (boom).";
        QTest::newRow("not reached") << 1 << "The server could not be reached.";
        // The status is 200 and the JSON is valid, but messages is a string and not a list. That
        // must count as a failure and not as an empty history.
        QTest::newRow("malformed") << 2 << "The server's answer could not be read.";
    }
    void failedHistoryKeepsWhatIsShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, said);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        const QStringList shown = f.ids(s.currentMessages());
        // With nothing shown, the comparison after the failure would pass whatever happened.
        QVERIFY(!shown.isEmpty());
        // Catches a list that is cleared and refilled with the same rows, which comparing the ids
        // alone would miss.
        QSignalSpy reset(&s, &AppState::messagesReset);
        const StubResponse answers[] = {StubResponse::raw(500, R"({"error":"boom"})"), StubResponse::dropped(),
                                        StubResponse::raw(200, R"({"messages":"not a list"})")};
        // Each queued answer serves one request. With only one dropped answer, the second try
        // would get the usual history and the load would succeed.
        for (int i = 0; i < (kind == 1 ? 2 : 1); ++i) // a dropped connection is asked again once
            f.stub.queue("GET", "/talvo/conversations/C1/history?limit=50", answers[kind]);
        // The failure reaches the caller as an exception besides being kept for loadFailure.
        QVERIFY_THROWS_EXCEPTION(std::exception, run(s.select(QStringLiteral("C1"))));
        QCOMPARE(s.currentId(), std::optional<QString>(QStringLiteral("C1")));
        QCOMPARE(f.ids(s.currentMessages()), shown);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(s.loadFailure(QStringLiteral("C1")), said);
        // The queued answers are used up, so the retry gets the usual history, and its success
        // clears the message.
        run(s.retryLoad(QStringLiteral("C1")));
        QVERIFY(s.loadFailure(QStringLiteral("C1")).isEmpty());
    }

    // An answer to an old read mark never moves the mark back.
    void readMarkNeverMovesBack()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        StubResponse slow = StubResponse::json({});
        // Keeps the answer to the mark for 1000.000010 out until after the other device's mark for
        // 1000.000020 has been applied.
        slow.delayMs = 200;
        f.stub.on("POST", "/talvo/conversations/C1/read", slow);
        f.stub.sendToAll(messageEvent(message("C1", "1000.000010", "U2")));
        QTest::qWait(50);
        // Meanwhile another device read further.
        f.stub.sendToAll(QJsonObject{{"type", "conversation_marked"}, {"channel", "C1"}, {"ts", "1000.000020"}});
        QTRY_COMPARE_WITH_TIMEOUT(f.conv("C1").lastRead, QStringLiteral("1000.000020"), 5000);
        // Waits past the late answer. Checking at once would pass even if that answer then set
        // lastRead back to 1000.000010.
        QTest::qWait(300);
        QCOMPARE(f.conv("C1").lastRead, QStringLiteral("1000.000020"));
        Q_UNUSED(s);
    }

    // Operations whose answer arrives after the user moved on leave the newer state alone.
    void overtakenOperations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("mark unread, then select another") << "markUnread";
        QTest::newRow("resolve fails after another thread opened") << "resolve";
        QTest::newRow("open focused thread, then select another") << "openFocused";
        QTest::newRow("overlapping status loads") << "statuses";
    }
    void overtakenOperations()
    {
        QFETCH(QString, operation);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // Only the operation to be overtaken gets the 300 ms. The step that overtakes it is
        // answered without delay and finishes first.
        const auto delayed = [](const QJsonObject &body, int status = 200) {
            StubResponse r = StubResponse::json(body, status);
            r.delayMs = 300;
            return r;
        };

        if (operation == u"markUnread") {
            f.stub.queue("POST", "/talvo/conversations/C1/unread", delayed({}));
            auto pending = s.markUnreadFrom(s.currentMessages().last());
            // Lets the request leave before the user moves on. The pending task is run last in
            // this branch, so its answer lands on the newer state.
            QTest::qWait(20);
            run(s.select(QStringLiteral("C2")));
            run(std::move(pending));
            QCOMPARE(s.currentId(), std::optional<QString>(QStringLiteral("C2")));
        } else if (operation == u"resolve") {
            run(s.openThread(QStringLiteral("1000.000002")));
            // The failure makes the toggle take back its change, and by then another thread is
            // open.
            f.stub.queue("POST", "/talvo/conversations/C1/threads/1000.000002/resolve", delayed({{"error", "nope"}}, 500));
            auto pending = s.toggleThreadResolved();
            QTest::qWait(20);
            f.stub.onJson("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000003",
                          jsonOf(R"({"messages":[{"channel":"C1","ts":"1000.000003","user":"U3"}]})"));
            // The second thread is resolved on the server, so a rollback to unresolved that hit
            // the wrong thread would be seen.
            f.stub.onJson("GET", "/talvo/conversations/C1/threads/1000.000003/status", {{"resolved", true}});
            run(s.openThread(QStringLiteral("1000.000003")));
            // Makes sure the new thread starts out resolved; otherwise the last check of this
            // branch could not tell a rollback from a status that was never loaded.
            QVERIFY(s.threadResolved());
            run(std::move(pending));
            QCOMPARE(s.openThreadTs(), std::optional<QString>(QStringLiteral("1000.000003")));
            QVERIFY2(s.threadResolved(), "the rollback of the old thread reached the new one");
        } else if (operation == u"openFocused") {
            // The thread lies in C2, so opening it means changing conversation first. That load of
            // C2 is what gets delayed.
            f.stub.onJson("GET", "/talvo/threads", jsonOf(R"({"threads":[{"conversation":{"id":"C2"},"ts":"900.000001"}]})"));
            run(s.loadThreads());
            s.focusThread();
            f.stub.queue("GET", "/talvo/conversations/C2/history?limit=50", delayed(jsonOf(R"({"messages":[]})")));
            auto pending = s.openFocusedThread();
            QTest::qWait(20);
            run(s.select(QStringLiteral("C1")));
            run(std::move(pending));
            QCOMPARE(s.currentId(), std::optional<QString>(QStringLiteral("C1")));
            // When the history of C2 arrives the user is back in C1. Going on to the second step
            // would open a thread of C2 there.
            QVERIFY(!s.openThreadTs());
        } else if (operation == u"statuses") {
            f.stub.on("GET", "/talvo/users/U9/status", delayed({{"status", QJsonObject{{"emoji", "x"}}}}));
            f.stub.clearRequests();
            // The second call is made before the first has an answer, so no stored status can
            // serve it. It has to notice the request already out, and both tasks must still
            // finish.
            auto first = s.loadStatusesFor({QStringLiteral("U9")});
            auto second = s.loadStatusesFor({QStringLiteral("U9")});
            run(std::move(first));
            run(std::move(second));
            QCOMPARE(f.stub.requestsTo("/talvo/users/U9/status").size(), 1);
        }
    }

    // Uses signIn() and a bootstrap of its own, so that the moment before the socket opens can be
    // caught.
    void typingWaitsForAnOpenSocket()
    {
        WorkspaceFixture f;
        AppState &s = f.signIn();
        f.stub.rejectSocketsWith = 0;
        run(s.bootstrap());
        // Right after bootstrap the socket may still be connecting: nothing is sent and the throttle is
        // not used up.
        if (!s.isConnected()) {
            s.notifyTyping();
            // The epoch stands for never sent. Recording a time here would let the throttle
            // swallow the call made once the socket is open.
            QCOMPARE(s.lastTypingSent(), QDateTime::fromSecsSinceEpoch(0));
        }
        f.waitConnected();
        s.notifyTyping();
        // The one frame comes from the second call, so the first neither sent anything nor kept a
        // frame for later.
        QTRY_COMPARE_WITH_TIMEOUT(f.stub.socketFrames().size(), 1, 5000);
    }

    // The expected label is the email of U2 in the roster answer, which is set before
    // bootstrapped() so that it is in use when the label is asked for.
    void dmLabelFallsBackToTheAddress()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[
            {"id":"U1","display_name":"ada","email":"ada@acme.test"},{"id":"U2","display_name":"","email":"bob@acme.test"}]})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.sidebarLabel(f.conv("D1")), QStringLiteral("bob@acme.test"));
    }

    // Destroying the model while a request is out must not resume anything into it.
    void destroyedWhileRequestInFlight()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        StubResponse slow = StubResponse::json(jsonOf(R"({"messages":[]})"));
        slow.delayMs = 200;
        f.stub.queue("GET", "/talvo/conversations/C2/history?limit=50", slow);
        // Turns null when the model is destroyed. After that the reference s must not be used.
        QPointer<AppState> alive(&s);
        {
            auto pending = s.select(QStringLiteral("C2"));
            // Destroys the model while select() is suspended on its request. The task object goes
            // right after it, at the end of the block, without being awaited.
            f.state.reset();
        }
        QVERIFY(!alive);
        // Twice the stub's delay, so the answer arrives while the test still runs. Nothing is
        // compared afterwards: the test passes if the late answer does no harm.
        QTest::qWait(400); // the answer arrives into nothing
    }
};

// The class has Q_OBJECT and is declared in a .cpp, so its moc output has to be included at the
// end here.
QTEST_MAIN(TestStateLivePath)
#include "tst_state_live_path.moc"
