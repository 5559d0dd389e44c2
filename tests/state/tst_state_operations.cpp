// AppState: message operations, navigation and unread logic, and the workspace collections.

#include "workspace_fixture.h"

#include <QRegularExpression>

using namespace murel;

using testing::failure;
using testing::run;

namespace {
// The name is the id, so a test can compare the names it reads back with the ids it listed.
// Everything not set here, such as the kind, keeps the default of Conversation.
Conversation conversation(const QString &id, const QString &latestTs, int unread = 0, int badge = 0, bool muted = false)
{
    Conversation c;
    c.id = id;
    c.name = id;
    c.latestTs = latestTs;
    c.unreadDisplay = unread;
    c.badgeCount = badge;
    c.isMuted = muted;
    return c;
}

// Builds the body the stub server gives for the conversation list, so the values reach AppState
// through its own reading of JSON instead of being set on it directly. The kind goes out as its
// wire name, not as a number.
QJsonObject conversationsAnswer(const QList<Conversation> &list)
{
    QJsonArray out;
    for (const Conversation &c : list) {
        out.append(QJsonObject{{"id", c.id},
                               {"name", c.name},
                               {"kind", conversationKindName(c.kind)},
                               {"latest_ts", c.latestTs},
                               {"unread_count_display", c.unreadDisplay},
                               {"badge_count", c.badgeCount},
                               {"is_muted", c.isMuted}});
    }
    return {{"conversations", out}};
}
} // namespace

// Qt Test runs the private slots one after another, and a slot ending in _data supplies the rows
// for the slot of the same name without the ending. Each test makes its own WorkspaceFixture, with
// its own stub server and AppState, so no test depends on what another left behind. The usual
// order is to set the stub's answers, get the AppState from bootstrapped() or signIn(), act, then
// check both the state and the requests the stub recorded.
class TestStateOperations : public QObject {
    Q_OBJECT
private slots:
    // ---- message operations ----

    void sendPostsWithClientIdAndListsNothing()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.onJson("POST", "/talvo/conversations/C1/messages", {{"message", message("C1", "1000.000099", "U1", "hey")}});
        // Bootstrapping makes requests of its own. They are cleared here so that an empty list
        // below proves that the text of three spaces posted nothing.
        f.stub.clearRequests();
        run(s.send(QStringLiteral("   ")));
        QVERIFY(f.stub.requests().isEmpty());
        run(s.send(QStringLiteral("hey"), QStringLiteral("1000.000002")));
        const QJsonObject body = f.stub.requestsTo("/talvo/conversations/C1/messages").first().json();
        QCOMPARE(body.value("text").toString(), QStringLiteral("hey"));
        QCOMPARE(body.value("thread_ts").toString(), QStringLiteral("1000.000002"));
        // The form of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a
        // or b, all in lower case.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(body.value("client_msg_id").toString())
                    .hasMatch());
        QVERIFY(!f.ids(s.currentMessages()).contains("1000.000099")); // listed only from its echo

        WorkspaceFixture empty;
        // With no conversations in the answer, bootstrapping has nothing to select, so the send
        // below has no place to go and must end without a request.
        empty.stub.onJson("GET", "/talvo/conversations", {{"conversations", QJsonArray()}});
        AppState &nothing = empty.bootstrapped();
        empty.stub.clearRequests();
        run(nothing.send(QStringLiteral("hello")));
        QVERIFY(empty.stub.requests().isEmpty());
    }

    // A send that failed, sent again as it was, carries the first attempt's client message id, so a
    // first attempt whose answer was lost is not posted twice; anything else is a new message.
    void sendAgainKeepsClientId_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<bool>("sameId");
        // The second send is what varies. Only the row that repeats a failed send with the same
        // text and the same thread expects the id to be kept; changing the text or the thread, or
        // having been delivered, makes it a new message.
        QTest::newRow("failed, sent again") << true << "hey"
                                            << "" << true;
        QTest::newRow("failed, other text") << true << "hey you"
                                            << "" << false;
        QTest::newRow("failed, into a thread") << true << "hey"
                                               << "1000.000002" << false;
        QTest::newRow("delivered, same text") << false << "hey"
                                              << "" << false;
    }
    void sendAgainKeepsClientId()
    {
        QFETCH(bool, firstFails);
        QFETCH(QString, text);
        QFETCH(QString, thread);
        QFETCH(bool, sameId);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        const QString path = QStringLiteral("/talvo/conversations/C1/messages");
        // The standing answer delivers the message. When the first send is to fail, the queued 500
        // is used up by that post, and the second post gets this answer.
        f.stub.onJson("POST", path, {{"message", message("C1", "1000.000099", "U1", "hey")}});
        if (firstFails)
            f.stub.queue("POST", path, StubResponse::json({{"error", "internal_error"}}, 500));
        f.stub.clearRequests();
        bool failed = false;
        try {
            run(s.send(QStringLiteral("hey")));
        } catch (const std::exception &) {
            failed = true;
        }
        // The failure has to reach the caller, since that is what lets the text be sent again.
        // Without this check a swallowed error would still give two posts.
        QCOMPARE(failed, firstFails);
        run(s.send(text, thread));
        const QList<StubRequest> posts = f.stub.requestsTo(path);
        // Exactly two posts for two sends also shows that an answer of 500 is not tried again
        // behind the caller's back, unlike a dropped connection.
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].json().value("client_msg_id") == posts[1].json().value("client_msg_id"), sameId);
    }

    // A send is pending from the moment it is made until the message is listed: by the answer itself (the
    // stored message, whose live copy then changes nothing), the live copy before the answer (by its text),
    // a reload that lists it before the answer, or an answer naming a message already listed. A copy of
    // another text settles nothing. The lists hold only what the server sent, each message once.
    void pendingUntilListed_data()
    {
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("settle");
        QTest::addColumn<bool>("stillPending");
        // The five ways to settle run once at the top level and once in a thread, ten rows in all.
        // A null thread stands for the top level, as it does in the calls to send() and
        // pendingSendsIn().
        for (const QString &thread : {QString(), QStringLiteral("1000.000002")}) {
            // addRow() formats its name like printf, so the place has to be a const char pointer
            // and not a QString.
            const char *where = thread.isEmpty() ? "top level" : "thread";
            QTest::addRow("%s, the answer, then its copy", where) << thread << "copy after answer" << false;
            QTest::addRow("%s, copy before the answer", where) << thread << "copy before answer" << false;
            QTest::addRow("%s, a reload lists it", where) << thread << "reload" << false;
            QTest::addRow("%s, answered with a listed message", where) << thread << "listed before" << false;
            QTest::addRow("%s, a copy of another text, then the answer", where) << thread << "other text" << false;
        }
    }
    void pendingUntilListed()
    {
        QFETCH(QString, thread);
        QFETCH(QString, settle);
        QFETCH(bool, stillPending);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The thread has to be open for threadReplies() to hold its messages, which the last check
        // counts.
        if (!thread.isEmpty())
            run(s.openThread(thread));
        const QString path = QStringLiteral("/talvo/conversations/C1/messages");
        // One object serves as the answer, the live copy and the entry in the reloads. They all
        // carry ts 1000.000099, so whichever comes second has to be recognised as the same
        // message.
        QJsonObject stored = message("C1", "1000.000099", "U1", "on its way");
        if (!thread.isEmpty())
            stored.insert("thread_ts", thread);
        f.stub.onJson("POST", path, {{"message", stored}});
        // Hands the event straight to AppState instead of sending it over the socket, so the test
        // decides exactly whether the copy comes before or after the answer.
        const auto live = [&](const QJsonObject &m) { s.onEvent({{"type", "message"}, {"message", m}}); };
        if (settle == u"listed before")
            live(stored);
        // The spy starts after the message that is listed beforehand, so it counts only what the
        // send itself causes.
        QSignalSpy changes(&s, &AppState::pendingSendsChanged);

        // A QCoro task runs at once up to its first suspension, so the send is already pending
        // when the call returns. The answer needs the event loop, which has not run yet.
        QCoro::Task<> sending = s.send(QStringLiteral("on its way"), thread);
        // Pending at once, before any answer, and in its own place only.
        const QList<PendingSend> pending = s.pendingSendsIn(QStringLiteral("C1"), thread);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].text, QStringLiteral("on its way"));
        QCOMPARE(pending[0].threadTs, thread);
        QCOMPARE(pending[0].sentAt, f.clock);
        QVERIFY(pending[0].ts.isEmpty());
        // Asks the other place, the thread for a send at the top level and the top level for a
        // send in the thread. A pending row must not show up in both.
        QVERIFY(s.pendingSendsIn(QStringLiteral("C1"), thread.isEmpty() ? QStringLiteral("1000.000002") : QString()).isEmpty());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0], (QVariantList{QStringLiteral("C1"), thread}));

        if (settle == u"copy before answer") {
            live(stored);
            QVERIFY(s.pendingSendsIn(QStringLiteral("C1"), thread).isEmpty()); // at once, not at the answer
        } else if (settle == u"other text") {
            // Same author, conversation and thread as the real message, but another ts and text.
            // Only the text tells that this is not the copy of the send.
            QJsonObject other = stored;
            other.insert("ts", "1000.000098");
            other.insert("text", "something else");
            live(other);
            QCOMPARE(s.pendingSendsIn(QStringLiteral("C1"), thread).size(), 1); // not the copy
        } else if (settle == u"reload" && thread.isEmpty()) {
            // Selecting the conversation again loads its history, which now holds the stored
            // message. For a thread, opening it again does the same with its replies.
            f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50",
                          {{"messages", QJsonArray{message("C1", "1000.000001", "U1", "morning"), stored}}});
            run(s.select(QStringLiteral("C1")));
        } else if (settle == u"reload") {
            f.stub.onJson("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000002",
                          {{"messages", QJsonArray{message("C1", "1000.000002", "U2", "root"), stored}}});
            run(s.openThread(thread));
        }
        // A task cannot be copied, so it is moved into run(), which waits here for the answer to
        // the post and lets any failure out.
        run(std::move(sending));
        // The pending row and the request carry the same client message id. The list taken earlier
        // is a copy, so its entry can still be read after the send has settled.
        QCOMPARE(f.stub.requestsTo(path).last().json().value("client_msg_id").toString(), pending[0].clientId);
        if (settle == u"copy after answer") {
            // Answered: the answer was the message, listed in the send's place; its copy changes nothing.
            QVERIFY(s.pendingSendsIn(QStringLiteral("C1"), thread).isEmpty());
            live(stored);
        }
        QCOMPARE(s.pendingSendsIn(QStringLiteral("C1"), thread).isEmpty(), !stillPending);
        // Two signals for a settled send: one when it became pending and one when it stopped. A
        // copy of another text, or a live copy after the answer, must not add a third.
        QCOMPARE(changes.size(), stillPending ? 1 : 2);
        QCOMPARE(changes.last(), (QVariantList{QStringLiteral("C1"), thread}));
        const QList<Message> &listed = thread.isEmpty() ? s.currentMessages() : s.threadReplies();
        // A count of exactly 1 catches both a message that was never listed and one listed twice,
        // once from the answer and once from its copy or a reload.
        QCOMPARE(f.ids(listed).count(QStringLiteral("1000.000099")), 1);
    }

    // Copies that come before their answers settle the oldest send of their text first.
    void sameTextSettlesOldestFirst()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.onJson("POST", "/talvo/conversations/C1/messages", {{"message", message("C1", "1000.000098", "U1", "ok")}});
        // Both sends are started before the event loop runs, so neither has its answer when the
        // copies come in, and the copies can only be matched by their text.
        QCoro::Task<> first = s.send(QStringLiteral("ok"));
        QCoro::Task<> second = s.send(QStringLiteral("ok"));
        const QList<PendingSend> pending = s.pendingSendsIn(QStringLiteral("C1"));
        QCOMPARE(pending.size(), 2);
        // The same text twice still gives two ids, because the first send has not failed. An id is
        // kept only for a failed send that is sent again.
        QVERIFY(pending[0].clientId != pending[1].clientId);
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000098", "U1", "ok")}});
        QCOMPARE(s.pendingSendsIn(QStringLiteral("C1")).size(), 1);
        QCOMPARE(s.pendingSendsIn(QStringLiteral("C1")).first().clientId, pending[1].clientId);
        // Someone else's message of the same text is not the copy.
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000099", "U2", "ok")}});
        QCOMPARE(s.pendingSendsIn(QStringLiteral("C1")).size(), 1);
        // U1 is the signed-in user, so this copy counts as the second send's and settles it. The
        // copy from U2 above had the same text and left it pending.
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000100", "U1", "ok")}});
        QVERIFY(s.pendingSendsIn(QStringLiteral("C1")).isEmpty());
        // The copies have emptied the pending list already, but the tasks are still waiting for
        // their answers. They are finished here, while the fixture they use is alive, and must end
        // without a failure.
        run(std::move(first));
        run(std::move(second));
    }

    // A send that fails stops being pending and lists nothing; one whose live copy never comes (the socket
    // is silent) is listed from its answer all the same.
    void pendingEndsWithoutACopy_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the send fails") << true;
        QTest::newRow("the copy never comes") << false;
    }
    void pendingEndsWithoutACopy()
    {
        QFETCH(bool, fails);
        WorkspaceFixture f;
        f.pendingLinger = std::chrono::milliseconds(0);
        AppState &s = f.bootstrapped();
        const QString path = QStringLiteral("/talvo/conversations/C1/messages");
        if (fails)
            f.stub.queue("POST", path, StubResponse::json({{"error", "internal_error"}}, 500));
        else
            f.stub.onJson("POST", path, {{"message", message("C1", "1000.000099", "U1", "on its way")}});
        // Created before the send, so it sees both changes that either row expects: the send
        // becoming pending and then ending, whether by failure or by its answer.
        QSignalSpy changes(&s, &AppState::pendingSendsChanged);
        bool failed = false;
        try {
            run(s.send(QStringLiteral("on its way")));
        } catch (const ApiError &) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        // Checked without waiting: the row must be gone when the exception arrives, or the caller
        // would see the failed text both as pending and as failed.
        if (fails)
            QVERIFY(s.pendingSendsIn(QStringLiteral("C1")).isEmpty()); // by the time the failure is seen
        QTRY_VERIFY(s.pendingSendsIn(QStringLiteral("C1")).isEmpty());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last(), (QVariantList{QStringLiteral("C1"), QString()}));
        // Listed exactly when the send went through. After a failure the conversation must show no
        // trace of the text.
        QCOMPARE(f.ids(s.currentMessages()).contains(QStringLiteral("1000.000099")), !fails);
    }

    // A message written while the server cannot be reached stays shown as pending and goes out, in order and
    // with its client message id, once the connection is back; nothing goes back into the box.
    void sendsWaitForTheConnection()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The socket has to be up first, because the test later closes it to make the client lose
        // its connection and come back.
        f.waitConnected();
        const QString path = QStringLiteral("/talvo/conversations/C1/messages");
        // Each send uses two of these, its first try and the one repeat, so two sends need four.
        // With fewer, the second message would be delivered at once instead of waiting.
        for (int i = 0; i < 4; ++i) // a dropped connection is tried again once
            f.stub.queue("POST", path, StubResponse::dropped());
        run(s.send(QStringLiteral("first while away"))); // no failure reaches the box
        run(s.send(QStringLiteral("second while away")));
        QCOMPARE(s.sendsWaitingForConnection(), 2);
        // Kept as a copy, to compare the ids given while away with the ids in the posts made after
        // the connection is back.
        const QList<PendingSend> waiting = s.pendingSendsIn(QStringLiteral("C1"));
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[0].text, QStringLiteral("first while away"));

        // The connection comes back: both go out, the oldest first, each with the id it was given, and each
        // row becomes its message.
        f.stub.clearRequests();
        int next = 0;
        // Answers each post with its own text and a rising ts, 1000.000091 and then 1000.000092,
        // so each waiting row can turn into a message of its own. The counter is captured by
        // reference and has to live as long as the fallback is in use.
        f.stub.fallback = [&](const StubRequest &r) {
            if (r.method == "POST" && r.path() == path) {
                const QJsonObject body = r.json();
                ++next;
                return StubResponse::json({{"message", message("C1", QStringLiteral("1000.00009%1").arg(next), "U1",
                                                               body.value("text").toString())}});
            }
            return StubResponse::json({});
        };
        // The failed posts did not touch the socket. Closing it makes the client connect again,
        // and that new connection is what releases the waiting sends.
        f.stub.closeAllSockets();
        QTRY_COMPARE_WITH_TIMEOUT(s.sendsWaitingForConnection(), 0, 10000);
        const QList<StubRequest> posts = f.stub.requestsTo(path);
        // Two posts for two messages: coming back must send each waiting message once, not once
        // more for each try that was dropped.
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].json().value("client_msg_id").toString(), waiting[0].clientId);
        QCOMPARE(posts[1].json().value("client_msg_id").toString(), waiting[1].clientId);
        QCOMPARE(posts[1].json().value("text").toString(), QStringLiteral("second while away"));
        QVERIFY(s.pendingSendsIn(QStringLiteral("C1")).isEmpty());
    }

    // While the connection is lost the model says so; "Retry now" skips the wait.
    void retryNowSkipsTheWait()
    {
        WorkspaceFixture f;
        // With a wait of 60 seconds before connecting again, a connection within the 5 seconds
        // allowed below can only come from retryNow().
        f.reconnectDelayMs = 60000;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        QCOMPARE(s.connection(), AppState::Connection::connected);
        f.stub.closeAllSockets();
        QTRY_COMPARE(s.connection(), AppState::Connection::offline);
        s.retryNow();
        QTRY_COMPARE_WITH_TIMEOUT(s.connection(), AppState::Connection::connected, 5000);
    }

    void uuidNibbles()
    {
        WorkspaceFixture f;
        AppState &s = f.signIn();
        QSet<QString> seen;
        // Many draws, because a wrong digit in a random id may show up only now and then. In the
        // 8-4-4-4-12 layout the version digit is at index 14 (8 + 1 + 4 + 1) and the variant digit
        // at index 19 (14 + 4 + 1).
        for (int i = 0; i < 2000; ++i) {
            const QString id = s.uuid4();
            QCOMPARE(id.size(), 36);
            QCOMPARE(id.at(14), QChar('4'));
            QVERIFY2(QStringLiteral("89ab").contains(id.at(19)), qPrintable(id));
            QCOMPARE(id, id.toLower());
            seen.insert(id);
        }
        // The set drops duplicates, so any repeated id would make it smaller than 2000.
        QCOMPARE(seen.size(), 2000);
    }

    void toWire_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("wire");
        // "@opsbot" starts with "@ops". If the shorter name were replaced first, the result would
        // be "<@B1>bot", so longer names have to be tried before the names they begin with.
        QTest::newRow("longer name first") << "@opsbot says hi to @ops"
                                           << "<@B2> says hi to <@B1>";
        QTest::newRow("group mentions") << "@here @channel @everyone"
                                        << "<!here> <!channel> <!everyone>";
        // A mention is replaced wherever it stands, even in the middle of a word; there is no
        // check for a space before or after it.
        QTest::newRow("inside a word") << "mail me@here.test"
                                       << "mail me<!here>.test";
        // Neither "@OPS" nor "@Here" matches, since names and group mentions are compared with
        // their exact case, and the text goes out as typed.
        QTest::newRow("case-sensitive") << "@OPS and @Here"
                                        << "@OPS and @Here";
        QTest::newRow("names with spaces") << "ping @Ada Lovelace now"
                                           << "ping <@B3> now";
        QTest::newRow("no mentions") << "plain"
                                     << "plain";
        // "B1" is both a name and the id inside an inserted mention: it must not be converted twice.
        QTest::newRow("name equal to an inserted id") << "@ops hi @B1"
                                                      << "<@B1> hi <@B9>";
    }
    void toWire()
    {
        QFETCH(QString, typed);
        QFETCH(QString, wire);
        WorkspaceFixture f;
        // B4 has an empty display name and must be passed over. Looked for as a bare "@", it would
        // turn "@OPS" into "<@B4>OPS". B9 is shown under the name B1, which is another user's id.
        f.stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[{"id":"B1","display_name":"ops"},{"id":"B2","display_name":"opsbot"},
            {"id":"B3","display_name":"Ada Lovelace"},{"id":"B4","display_name":""},{"id":"B9","display_name":"B1"}]})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.toWire(typed), wire);
    }

    // A display name wins over the group mention of the same word, so "@here" becomes a mention of
    // H1 and not "<!here>".
    void userNamedHereTakesTheMention()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[{"id":"H1","display_name":"here"}]})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.toWire(QStringLiteral("@here")), QStringLiteral("<@H1>"));
    }

    void reactionsToggleByMyOwn()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        Message m = s.currentMessages()[1];
        // Only the local copy of the message gets these reactions. "tada" is from U2 alone and
        // "eyes" is from the signed-in user, so toggling adds the first and removes the second,
        // judged by the message passed in.
        m.reactions = {Reaction{"tada", 1, {"U2"}, false}, Reaction{"eyes", 1, {"U1"}, true}};
        f.stub.clearRequests();
        run(s.toggleReaction(m, QStringLiteral("tada")));
        // Adding also counts the emoji as used, with a second post that may still be on its way
        // when the toggle is done, hence the waiting check. Removing, below, sends only the one
        // request.
        QTRY_COMPARE(f.stub.requestLines(), QStringList({"POST /talvo/conversations/C1/messages/1000.000002/reactions",
                                                         "POST /talvo/emoji/frequent"}));
        f.stub.clearRequests();
        run(s.toggleReaction(m, QStringLiteral("eyes")));
        QCOMPARE(f.stub.requestLines(),
                 QStringList({"POST /talvo/conversations/C1/messages/1000.000002/reactions/remove"}));

        // A message without a channel reacts in the selected conversation; a failure reaches the caller.
        m.channel.clear();
        f.stub.onJson("POST", "/talvo/conversations/C1/messages/1000.000002/reactions", {{"error", "x"}}, 500);
        QVERIFY(failure<ApiError>(s.toggleReaction(m, QStringLiteral("wave"))));
    }

    void typingThrottle()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        s.notifyTyping();
        // The fixture's clock drives the throttle, so no real time has to pass. The call at 0 ms
        // sends a frame, the one at 2999 ms is dropped, and the one at 3000 ms is sent again:
        // three calls, two frames.
        f.clock = f.clock.addMSecs(2999);
        s.notifyTyping();
        f.clock = f.clock.addMSecs(1);
        // With a thread open, the next frame also names the thread, which shows that the place is
        // read when the frame is sent.
        run(s.openThread(QStringLiteral("1000.000002")));
        s.notifyTyping();
        QTRY_COMPARE(f.stub.socketFrames().size(), 2);
        QCOMPARE(f.stub.socketFrames()[0], QStringLiteral(R"({"type":"typing","channel":"C1"})"));
        QCOMPARE(f.stub.socketFrames()[1], QStringLiteral(R"({"type":"typing","channel":"C1","thread_ts":"1000.000002"})"));

        // While disconnected nothing is sent.
        f.stub.rejectSocketsWith = 503;
        f.stub.closeAllSockets();
        QTRY_VERIFY(!s.isConnected());
        f.clock = f.clock.addSecs(10);
        s.notifyTyping();
        // The clock moved on by 10 seconds, yet the last time sent is still that of the second
        // frame. A notice that was not sent must not start a new throttle period.
        QCOMPARE(s.lastTypingSent(), f.clock.addSecs(-10));
    }

    void markUnreadDeselects()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The next conversation list says that C1 has two unread messages. C1 counting as unread
        // at the end shows that marking took in this new list.
        f.stub.onJson("GET", "/talvo/conversations",
                      jsonOf(R"({"conversations":[{"id":"C1","name":"general","unread_count_display":2}]})"));
        run(s.markUnreadFrom(s.currentMessages()[1]));
        QCOMPARE(f.stub.requestsTo("/talvo/conversations/C1/unread").first().json().value("ts").toString(),
                 QStringLiteral("1000.000002"));
        // No conversation is selected afterwards and the last-read mark is cleared with it, so the
        // view does not stay on the conversation that was just made unread.
        QVERIFY(!s.currentId());
        QCOMPARE(s.lastReadAtOpen(), QString());
        QVERIFY(AppState::isUnread(f.conv("C1")));

        f.stub.onJson("POST", "/talvo/read-all", {{"cleared", 3}});
        // The number returned is the count the server says it cleared.
        QCOMPARE(run(s.markAllRead()), 3);
        // The link holds the ts without its dot after a "p", so "12.5" becomes "p125".
        QCOMPARE(AppState::permalink(Message{.channel = "C1", .ts = "12.5"}),
                 QStringLiteral("murel://archives/C1/p125"));
    }

    // ---- navigation and unread logic ----

    void isUnread_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("expected");
        QTest::newRow("unread") << 1 << 0 << false << true;
        // Muting silences plain unread messages, so four of them count as nothing. One mention
        // breaks through, as the next row shows.
        QTest::newRow("muted, no mention") << 4 << 0 << true << false;
        QTest::newRow("muted with a mention") << 4 << 1 << true << true;
        QTest::newRow("read") << 0 << 0 << false << false;
    }
    void isUnread()
    {
        QFETCH(int, unread);
        QFETCH(int, badge);
        QFETCH(bool, muted);
        QFETCH(bool, expected);
        QCOMPARE(AppState::isUnread(conversation("X", "", unread, badge, muted)), expected);
    }

    void sidebarSortsAndFilters_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<bool>("hideMuted");
        QTest::addColumn<bool>("unreadsOnly");
        QTest::addColumn<QStringList>("order");
        // alpha: old, unread | beta: newest, read | gamma: muted, unread | Delta: middle, mention
        QTest::newRow("recent") << "recent" << false << false << QStringList{"beta", "Delta", "gamma", "alpha"};
        // An unknown mode from the server must give a usable order, so it falls back to newest
        // first: 400.0, 350.0, 300.0, 100.1.
        QTest::newRow("unknown sort reads as recent")
            << "sideways" << false << false << QStringList{"beta", "Delta", "gamma", "alpha"};
        QTest::newRow("alphabetical ignores case")
            << "alphabetical" << false << false << QStringList{"alpha", "beta", "Delta", "gamma"};
        // Delta (350.0) and alpha (100.1) count as unread, then beta and gamma follow as read.
        // gamma has five unread messages, but it is muted without a mention and so sorts with the
        // read ones.
        QTest::newRow("unread first, then recency")
            << "unread" << false << false << QStringList{"Delta", "alpha", "beta", "gamma"};
        QTest::newRow("hide muted") << "recent" << true << false << QStringList{"beta", "Delta", "alpha"};
        // Uses the same rule for unread as the sort, so the muted gamma is left out along with
        // beta, while Delta stays for its mention alone.
        QTest::newRow("unreads only") << "recent" << false << true << QStringList{"Delta", "alpha"};
    }
    void sidebarSortsAndFilters()
    {
        QFETCH(QString, sort);
        QFETCH(bool, hideMuted);
        QFETCH(bool, unreadsOnly);
        QFETCH(QStringList, order);
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations",
                      conversationsAnswer({conversation("alpha", "100.1", 2), conversation("beta", "400.0"),
                                           conversation("gamma", "300.0", 5, 0, true), conversation("Delta", "350.0", 0, 1)}));
        // The mode is sent as the raw string of the row, so the unknown "sideways" goes through
        // the same reading as a real one.
        f.stub.onJson("GET", "/talvo/sidebar-sort", {{"mode", sort}});
        f.stub.onJson("GET", "/talvo/conversations/alpha/history?limit=50", {{"messages", QJsonArray()}});
        AppState &s = f.bootstrapped();
        s.setHideMuted(hideMuted);
        s.setUnreadsOnly(unreadsOnly);
        QStringList names;
        for (const Conversation &c : s.sidebarConversations())
            names.append(c.name);
        QCOMPARE(names, order);
    }

    void sortSaveRollsBack()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.onJson("PUT", "/talvo/sidebar-sort", {{"mode", "unread"}});
        QSignalSpy changed(&s, &AppState::changed);
        run(s.setSidebarSort(SidebarSort::unread));
        QCOMPARE(s.sidebarSort(), SidebarSort::unread);
        // One change shows the new order at once and one follows when the save is done. Choosing
        // the order already set, next, must add none.
        QCOMPARE(changed.count(), 2);
        run(s.setSidebarSort(SidebarSort::unread));
        QCOMPARE(changed.count(), 2);
        // A refused save puts back the order from before, here unread. It is not thrown to the
        // caller, as run() would let the exception out and fail the test.
        f.stub.onJson("PUT", "/talvo/sidebar-sort", {{"error", "x"}}, 500);
        run(s.setSidebarSort(SidebarSort::alphabetical));
        QCOMPARE(s.sidebarSort(), SidebarSort::unread);
    }

    void activeOnly()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // Only C2 counts as active, so the filter leaves one of the three conversations. Turning
        // it off shows all three again.
        f.stub.onJson("GET", "/talvo/active-conversations?days=30", jsonOf(R"({"conversations":[{"id":"C2"}]})"));
        run(s.setActiveOnly(true));
        QCOMPARE(s.sidebarConversations().size(), 1);
        run(s.setActiveOnly(false));
        QCOMPARE(s.sidebarConversations().size(), 3);
        QVERIFY(s.activeIds()); // kept for next time
        // The list could not be loaded this time. The filter then stays on but hides nothing,
        // because an empty sidebar would look as if all conversations were gone.
        f.stub.onJson("GET", "/talvo/active-conversations?days=30", {{"error", "x"}}, 500);
        run(s.setActiveOnly(true));
        QVERIFY(s.activeOnly());
        QCOMPARE(s.sidebarConversations().size(), 3); // on, but drops nothing
    }

    void reorderSection_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        // "to" is a gap in the order before the move, not the final index. Starred moved from 0 to
        // gap 2 lands just before dms; once it is taken out, the gaps after it shift down by one,
        // so it ends at index 1.
        QTest::newRow("0 to 2") << 0 << 2 << QStringList{"channels", "starred", "dms", "apps"};
        QTest::newRow("3 to 0") << 3 << 0 << QStringList{"apps", "starred", "channels", "dms"};
        // Gap 4 lies behind the last of the four sections. Anything greater, like the 9 in the
        // next row, is treated as 4.
        QTest::newRow("0 to the end") << 0 << 4 << QStringList{"channels", "dms", "apps", "starred"};
        QTest::newRow("1 to 9 clamps") << 1 << 9 << QStringList{"starred", "dms", "apps", "channels"};
        // Gap 3 is directly behind the section at index 2, so the order stays as it is. A "from"
        // of 4 is past the last index and is ignored.
        QTest::newRow("no move") << 2 << 3 << QStringList{"starred", "channels", "dms", "apps"};
        QTest::newRow("from outside") << 4 << 0 << QStringList{"starred", "channels", "dms", "apps"};
    }
    void reorderSection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The prefs are taken from the server's answer, so the stub has to give back the order it
        // was sent; an answer without it could not confirm the move.
        f.stub.fallback = [](const StubRequest &r) {
            // The server echoes what it was sent.
            return StubResponse::json({{"prefs", r.json()}});
        };
        f.stub.clearRequests();
        run(s.reorderSection(from, to));
        QCOMPARE(s.displayPrefs().sectionOrder, order);
        const QStringList unchanged{"starred", "channels", "dms", "apps"};
        // A move that changes nothing must not be saved, so the rows that end in the starting
        // order expect no request at all.
        QCOMPARE(f.stub.requestsTo("/talvo/settings/prefs").size(), order == unchanged ? 0 : 1);
    }

    void stepping_data()
    {
        QTest::addColumn<QString>("selected"); // "" for none
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("lands"); // "" for no change
        // Server order: a(read) b(unread) c(read) d(unread); the sidebar would sort them otherwise.
        QTest::newRow("next unread from a") << "a"
                                            << "nextUnread"
                                            << "b";
        QTest::newRow("next unread wraps") << "d"
                                           << "nextUnread"
                                           << "b";
        QTest::newRow("prev unread wraps") << "b"
                                           << "prevUnread"
                                           << "d";
        // With nothing selected, stepping forward looks from the start of the list and stepping
        // back from its end, so the two land on b and d, the first and the last unread.
        QTest::newRow("next unread, nothing selected") << ""
                                                       << "nextUnread"
                                                       << "b";
        QTest::newRow("prev unread, nothing selected") << ""
                                                       << "prevUnread"
                                                       << "d";
        // Without a selection even the plain step goes to an unread conversation: forward lands on
        // b and not on a, the first in the list, which is read.
        QTest::newRow("next conversation, nothing selected") << ""
                                                             << "next"
                                                             << "b";
        QTest::newRow("prev conversation, nothing selected") << ""
                                                             << "prev"
                                                             << "d";
        // With a selection the plain step goes through all conversations, read or not, and wraps
        // at both ends: from d on to a, and from a back to d.
        QTest::newRow("next conversation wraps") << "d"
                                                 << "next"
                                                 << "a";
        QTest::newRow("prev conversation wraps") << "a"
                                                 << "prev"
                                                 << "d";
    }
    void stepping()
    {
        QFETCH(QString, selected);
        QFETCH(QString, step);
        QFETCH(QString, lands);
        WorkspaceFixture f;
        // The times differ from the list order on purpose. Sorted by recency it would be a, c, d,
        // b, and the next unread after a would be d instead of b. d has no unread count, only two
        // mentions, and still counts as unread.
        f.stub.onJson("GET", "/talvo/conversations",
                      conversationsAnswer({conversation("a", "4.0"), conversation("b", "1.0", 1),
                                           conversation("c", "3.0"), conversation("d", "2.0", 0, 2)}));
        f.stub.onJson("GET", "/talvo/sidebar-sort", {{"mode", "alphabetical"}});
        f.stub.fallback = [](const StubRequest &r) {
            if (r.path().endsWith("/history"))
                return StubResponse::json({{"messages", QJsonArray()}});
            return StubResponse::json({});
        };
        // Only signed in, not bootstrapped, so nothing is selected yet and the rows without a
        // selection start from that state.
        AppState &s = f.signIn();
        run(s.refreshConversations());
        if (!selected.isEmpty())
            run(s.select(selected));
        if (step == "nextUnread")
            run(s.selectNextUnread());
        else if (step == "prevUnread")
            run(s.selectPrevUnread());
        else if (step == "next")
            run(s.selectNextNavItem());
        else
            run(s.selectPrevNavItem());
        QCOMPARE(s.currentId().value_or(QString()), lands);
    }

    void steppingEdgeCases()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations",
                      conversationsAnswer({conversation("a", "4.0", 1), conversation("b", "1.0")}));
        f.stub.fallback = [](const StubRequest &r) {
            return r.path().endsWith("/history") ? StubResponse::json({{"messages", QJsonArray()}}) : StubResponse::json({});
        };
        AppState &s = f.signIn();
        run(s.refreshConversations());
        run(s.select("a"));
        f.stub.clearRequests();
        run(s.selectNextUnread()); // the only unread one is selected again
        QCOMPARE(s.currentId(), std::optional<QString>("a"));
        // Selecting the same conversation again is not skipped: its history is loaded once more.
        QCOMPARE(f.stub.requestsTo("/talvo/conversations/a/history").size(), 1);

        // Now neither conversation is unread. The requests of the refresh are cleared afterwards,
        // so that the check sees only what the step does.
        f.stub.onJson("GET", "/talvo/conversations",
                      conversationsAnswer({conversation("a", "4.0"), conversation("b", "1.0")}));
        run(s.refreshConversations());
        f.stub.clearRequests();
        run(s.selectPrevUnread()); // none unread: nothing happens
        QVERIFY(f.stub.requests().isEmpty());
    }

    void navItems()
    {
        WorkspaceFixture f;
        AppState &s = f.signIn();
        // Positions count from 1 and over visible items only: home, threads, activity. Hiding
        // threads moves activity from 3 to 2, and a position outside the list, such as 0 or 3,
        // gives no item.
        QCOMPARE(s.navItemAt(2), std::optional<NavItem>(NavItem::threads));
        s.toggleNavItem(NavItem::threads);
        QVERIFY(s.isNavHidden(NavItem::threads));
        QCOMPARE(s.visibleNavItems(), QList<NavItem>({NavItem::home, NavItem::activity}));
        QCOMPARE(s.navItemAt(2), std::optional<NavItem>(NavItem::activity));
        QCOMPARE(s.navItemAt(3), std::nullopt);
        QCOMPARE(s.navItemAt(0), std::nullopt);
        s.toggleNavItem(NavItem::threads);
        QCOMPARE(s.navItemAt(4), std::nullopt);
    }

    void secondaryPanel()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.onJson("GET", "/talvo/conversations/C1/threads/1000.000002/status", {{"resolved", true}});
        run(s.openThread(QStringLiteral("1000.000002")));
        QCOMPARE(s.secondaryView(), SecondaryView::thread);
        // The root message is the first entry of the replies, followed by the answers to it.
        QCOMPARE(f.ids(s.threadReplies()), QStringList({"1000.000002", "1000.000004"}));
        QVERIFY(s.threadResolved());

        f.stub.onJson("GET", "/talvo/users/U2/profile", {{"profile", QJsonObject{{"title", "Boss"}}}});
        run(s.openProfile(QStringLiteral("U2")));
        QCOMPARE(s.secondaryView(), SecondaryView::profile);
        QVERIFY(!s.openThreadTs()); // the profile closed the thread
        QCOMPARE(s.profile()->title, QStringLiteral("Boss"));
        // Toggling collapses the panel without closing what it shows, so a second toggle brings
        // the same profile back. Only closeProfile(), further down, leaves nothing to bring back.
        s.toggleSecondaryView();
        QCOMPARE(s.secondaryView(), SecondaryView::none);
        s.toggleSecondaryView();
        QCOMPARE(s.secondaryView(), SecondaryView::profile);
        run(s.select(QStringLiteral("C2"))); // selecting keeps a profile
        QCOMPARE(s.secondaryView(), SecondaryView::profile);
        s.closeProfile();
        QCOMPARE(s.secondaryView(), SecondaryView::none);
        QSignalSpy changed(&s, &AppState::changed);
        s.toggleSecondaryView(); // nothing open: nothing to collapse
        QCOMPARE(changed.count(), 0);

        // A failing profile reads as the empty one.
        f.stub.onJson("GET", "/talvo/users/U3/profile", {{"error", "x"}}, 500);
        run(s.openProfile(QStringLiteral("U3")));
        QCOMPARE(s.profile()->displayName, QString());
    }

    void threadOpenedLaterWins()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        StubResponse slow = StubResponse::json(jsonOf(R"({"messages":[{"ts":"1000.000001"}]})"));
        // The answer for the first thread is held back for 250 ms, so it arrives after the second
        // thread has been opened and filled.
        slow.delayMs = 250;
        f.stub.on("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000001", slow);
        // Both tasks have to be started before either is awaited, or they would run one after the
        // other and never overlap. The lambda is kept in a variable because a coroutine reads its
        // captures from the lambda object, which has to outlive it.
        auto both = [&]() -> QCoro::Task<> {
            auto first = s.openThread(QStringLiteral("1000.000001"));
            auto second = s.openThread(QStringLiteral("1000.000002"));
            co_await second;
            co_await first;
        };
        run(both());
        // The late answer belongs to a thread that is no longer open and must be dropped, or the
        // panel would show the replies of the wrong thread.
        QCOMPARE(s.openThreadTs(), std::optional<QString>("1000.000002"));
        QCOMPARE(f.ids(s.threadReplies()), QStringList({"1000.000002", "1000.000004"}));
    }

    void resolveRollsBack()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        run(s.openThread(QStringLiteral("1000.000002")));
        run(s.toggleThreadResolved());
        QVERIFY(s.threadResolved());
        QCOMPARE(f.stub.requestsTo("/talvo/conversations/C1/threads/1000.000002/resolve").size(), 1);
        // The thread is resolved now, so the next toggle asks to reopen it. When that is refused,
        // the thread goes back to resolved and the caller gets no exception.
        f.stub.onJson("POST", "/talvo/conversations/C1/threads/1000.000002/reopen", {{"error", "x"}}, 500);
        run(s.toggleThreadResolved());
        QVERIFY(s.threadResolved());
    }

    void threadsFocus()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // No threads are loaded, so there is no row to focus and the index stays at -1.
        s.focusThread();
        QCOMPARE(s.threadsFocus(), -1);
        f.stub.onJson("GET", "/talvo/threads", jsonOf(R"({"threads":[
            {"conversation":{"id":"C1"},"ts":"1000.000002"},{"conversation":{"id":"C2"},"ts":"900.000001"}]})"));
        run(s.loadThreads());
        s.moveThreadsFocus(-1);
        QCOMPARE(s.threadsFocus(), 0); // nothing focused: any move focuses the first row
        // Moves are held to the two rows: 0 + 5 stops at 1, and then 1 - 7 stops at 0.
        s.moveThreadsFocus(5);
        QCOMPARE(s.threadsFocus(), 1);
        s.moveThreadsFocus(-7);
        QCOMPARE(s.threadsFocus(), 0);
        // Opening the focused row selects its conversation, opens the thread and returns the ts of
        // the thread it opened.
        const auto opened = run(s.openFocusedThread());
        QCOMPARE(opened, std::optional<QString>("1000.000002"));
        QCOMPARE(s.currentId(), std::optional<QString>("C1"));
        QCOMPARE(s.openThreadTs(), std::optional<QString>("1000.000002"));
    }

    void firstUnreadTs()
    {
        WorkspaceFixture f;
        StubResponse slowOpen = StubResponse::json(jsonOf(R"({"open":{"divider_ts":"1000.000003"}})"));
        // Holding back the answer to the open request leaves a time in which the messages are
        // listed but the server has not yet said where the divider goes.
        slowOpen.delayMs = 300;
        f.stub.on("POST", "/talvo/conversations/C1/open", slowOpen);
        AppState &s = f.signIn();
        run(s.refreshConversations());
        auto selecting = s.select(QStringLiteral("C1"));
        // Before the open answer: the first message from someone else after the last-read mark.
        QTRY_COMPARE(s.currentMessages().size(), 3);
        // No plan yet, so the mark checked next was worked out from the messages themselves.
        QVERIFY(!s.openPlan());
        QCOMPARE(s.firstUnreadTs(), std::optional<QString>("1000.000002"));
        run(std::move(selecting));
        // Once the plan is there, its divider takes over: 1000.000003 replaces the 1000.000002
        // that was worked out locally.
        QCOMPARE(s.firstUnreadTs(), std::optional<QString>("1000.000003"));

        f.stub.onJson("POST", "/talvo/conversations/C1/open", jsonOf(R"({"open":{}})"));
        run(s.select(QStringLiteral("C1")));
        // A plan without a divider means that nothing is unread. It must not fall back to working
        // the mark out from the messages.
        QCOMPARE(s.firstUnreadTs(), std::nullopt); // an open plan without a divider
    }

    // ---- workspace collections ----

    void optimisticRollbacks()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/announcement", jsonOf(R"({"announcement":{"id":"A1","text":"Hello"}})"));
        AppState &s = f.bootstrapped();
        // From here on, requests without an answer of their own are refused with 503. It is set
        // after bootstrapping, which needs working answers.
        f.stub.fallback = [](const StubRequest &) { return StubResponse::json({{"error", "offline"}}, 503); };
        QSignalSpy changed(&s, &AppState::changed);

        run(s.updateDisplayPrefs({.density = QStringLiteral("compact"), .clock24h = true}));
        QCOMPARE(s.displayPrefs().density, QStringLiteral("clean"));
        QVERIFY(!s.displayPrefs().clock24h);
        QCOMPARE(changed.count(), 2); // shown at once, then put back

        run(s.toggleStar(QStringLiteral("C2")));
        // The star and the dismissal follow the same pattern as the prefs: changed at once, put
        // back when refused, and no exception for the caller.
        QVERIFY(!s.isStarred(QStringLiteral("C2")));

        run(s.dismissAnnouncement());
        QCOMPARE(s.announcement()->text, QStringLiteral("Hello"));
    }

    void optimisticSuccessTakesTheServerAnswer()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The answer also turns off the navigation labels, which was not asked for. Both values
        // have to be taken over, since the server's prefs replace the ones shown in advance.
        f.stub.onJson("POST", "/talvo/settings/prefs", jsonOf(R"({"prefs":{"density":"compact","nav_labels":false}})"));
        run(s.updateDisplayPrefs({.density = QStringLiteral("compact")}));
        QVERIFY(s.displayPrefs().isCompact());
        QVERIFY(!s.displayPrefs().navLabels);
        // Only the field that was set goes out. Sending the others too could overwrite a change
        // made elsewhere.
        QCOMPARE(f.stub.requestsTo("/talvo/settings/prefs").last().body, QByteArray(R"({"density":"compact"})"));
        run(s.toggleStar(QStringLiteral("C2")));
        QVERIFY(s.isStarred(QStringLiteral("C2")));
        run(s.toggleStar(QStringLiteral("C2")));
        QVERIFY(!s.isStarred(QStringLiteral("C2")));
        // The toggle picks the request by the present state: PUT to add the star, DELETE to take
        // it away.
        QCOMPARE(f.stub.requestLines().mid(f.stub.requestLines().size() - 2),
                 QStringList({"PUT /talvo/conversations/C2/star", "DELETE /talvo/conversations/C2/star"}));
    }

    void confirmedUpdates()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // Leaving is answered with a huddle that has no participants. Such a huddle is removed
        // instead of being kept as an empty one.
        f.stub.onJson("POST", "/talvo/conversations/C1/huddle/leave", jsonOf(R"({"huddle":{"id":"H","participants":[]}})"));
        f.stub.onJson("POST", "/talvo/conversations/C1/huddle/start",
                      jsonOf(R"({"huddle":{"id":"H","participants":[{"user":"U1"}]}})"));
        run(s.startHuddle(QStringLiteral("C1")));
        QVERIFY(s.huddleFor("C1")->hasUser("U1"));
        run(s.leaveHuddle(QStringLiteral("C1")));
        QVERIFY(!s.huddleFor("C1")); // the last one out ends it

        f.stub.onJson("PUT", "/talvo/status", jsonOf(R"({"status":{"emoji":"palm_tree","text":"Away"}})"));
        run(s.setStatus("palm_tree", "Away"));
        QCOMPARE(s.myStatus().text, QStringLiteral("Away"));
        // The user's own status is held in the map of all statuses as well, and setting or
        // clearing it has to change both.
        QCOMPARE(s.statuses().value("U1").text, QStringLiteral("Away"));
        run(s.clearStatus());
        QVERIFY(s.myStatus().isEmpty());
        QVERIFY(s.statuses().value("U1").isEmpty());

        f.stub.onJson("POST", "/talvo/conversations/C1/bookmarks", {{"error", "too_many_bookmarks"}}, 409);
        const auto error = failure<ApiError>(s.addBookmark("C1", "https://x.test", "X"));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("too_many_bookmarks"));
        // A bookmark is listed only after the server has accepted it, so a refusal leaves nothing
        // to take back and reaches the caller with the server's error code.
        QVERIFY(s.bookmarksFor("C1").isEmpty());

        f.stub.onJson("GET", "/talvo/searches",
                      jsonOf(R"({"searches":[{"id":"S1","name":"Mine"},{"id":"S2","name":"Yours"}]})"));
        run(s.saveSearch("Mine", "from:@ada"));
        // One search was saved but two are listed, so the list comes from the server after saving
        // and is not just added to.
        QCOMPARE(s.savedSearches().size(), 2);
        run(s.deleteSavedSearch("S1"));
        // The stub would still list both searches, so S1 was taken out of the local list and not
        // dropped by loading it again.
        QCOMPARE(s.savedSearches().size(), 1);
        QCOMPARE(s.savedSearches().first().id, QStringLiteral("S2"));
    }

    void peopleAndConversations()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        QVERIFY(s.peopleMatching("  ").isEmpty());
        // The search ignores case and also looks in the email address; part of a name, as in the
        // next check, is enough too. A query of blanks matches nobody instead of everybody.
        QCOMPARE(s.peopleMatching("BOB@acme").size(), 1);
        QCOMPARE(s.peopleMatching("lovelace").first().id, QStringLiteral("U1"));

        f.stub.onJson("POST", "/talvo/dm", jsonOf(R"({"conversation":{"id":"D1","kind":"im"}})"));
        run(s.openDM("U2"));
        // The request names only the other person. The conversation in the answer is then
        // selected, though it was just created.
        QCOMPARE(f.stub.requestsTo("/talvo/dm").first().body, QByteArray(R"({"users":["U2"]})"));
        QCOMPARE(s.currentId(), std::optional<QString>("D1"));

        f.stub.onJson("POST", "/talvo/conversations", {{"error", "name_taken"}}, 409);
        QCOMPARE(failure<ApiError>(s.createChannel("general"))->code(), QStringLiteral("name_taken"));

        // U5 is not in the roster, so asking for the members has to load the users again to get a
        // name for them. The count in the answer also updates the conversation.
        f.stub.onJson("GET", "/talvo/conversations/C1/members",
                      jsonOf(R"({"members":[{"user":"U1"},{"user":"U5"}],"member_count":2})"));
        f.stub.clearRequests();
        QCOMPARE(run(s.channelMemberIds("C1")), QStringList({"U1", "U5"}));
        QCOMPARE(f.conv("C1").memberCount, 2);
        // The roster is loaded in the background after the ids are returned, so the test waits for
        // it to end before counting the requests.
        QTRY_VERIFY(!s.rosterRefreshing());
        QCOMPARE(f.stub.requestsTo("/talvo/users").size(), 1); // one reload for the unseen member
    }

    void uploadNeedsASelection()
    {
        WorkspaceFixture f;
        // Without a conversation there is no place for the file, and the upload must end without
        // any request.
        f.stub.onJson("GET", "/talvo/conversations", {{"conversations", QJsonArray()}});
        AppState &s = f.bootstrapped();
        f.stub.clearRequests();
        run(s.uploadFile("a.txt", "hello"));
        QVERIFY(f.stub.requests().isEmpty());

        WorkspaceFixture g;
        AppState &t = g.bootstrapped();
        // The file names the message it belongs to, and filesFor() finds it by conversation and
        // message ts together.
        g.stub.onJson("POST", "/talvo/conversations/C1/files", jsonOf(R"({"file":{"id":"F1","message_ts":"1000.000009"}})"));
        g.stub.onJson("GET", "/talvo/conversations/C1/files", jsonOf(R"({"files":[{"id":"F1","message_ts":"1000.000009"}]})"));
        run(t.uploadFile("a.txt", "hello"));
        QCOMPARE(t.filesFor("C1", "1000.000009").size(), 1);
    }

    void tabsFollowTheSelection()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations/C1/canvas", jsonOf(R"({"canvas":{"id":"CV1"}})"));
        AppState &s = f.bootstrapped();
        QSignalSpy changed(&s, &AppState::changed);
        s.selectTab(ConvTab::canvas);
        QCOMPARE(changed.count(), 1);
        // The chosen tab is checked against the kind of the conversation and whether it has a
        // canvas. A choice that does not fit, like About in a DM below, gives the messages tab.
        QCOMPARE(s.tabs().selectedFor("C1", ConversationKind::channel, s.hasCanvas("C1")), ConvTab::canvas);
        run(s.select(QStringLiteral("D1")));
        s.selectTab(ConvTab::about); // a DM has no About tab
        QCOMPARE(s.tabs().selectedFor("D1", ConversationKind::im, false), ConvTab::messages);
    }

    void displayNameUpdatesRoster()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // The server answers with "Ada L." where "Ada L" was sent, so the checks can tell that its
        // form of the name is kept and not the typed one.
        f.stub.onJson("PATCH", "/auth/me", {{"display_name", "Ada L."}});
        run(s.setMyDisplayName("Ada L"));
        QCOMPARE(s.users().value("U1").displayName, QStringLiteral("Ada L."));
        QCOMPARE(s.users().value("U1").realName, QStringLiteral("Ada L."));
        // Only the two names in the roster entry change; the rest of it, such as the email
        // address, has to survive.
        QCOMPARE(s.users().value("U1").email, QStringLiteral("ada@acme.test"));
        QCOMPARE(s.api().displayName(), QStringLiteral("Ada L."));
        // A name the user has set is no longer an automatic one.
        QVERIFY(!s.api().displayNameAuto());
    }
};

// Runs with a core application only, so no display is needed, while timers and sockets still have
// their event loop. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestStateOperations)
#include "tst_state_operations.moc"
