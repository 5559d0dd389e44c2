// AppState: live events, bad frames, reconnection and resynchronisation.

#include "workspace_fixture.h"

using namespace murel;

using testing::run;

namespace {
// Wraps a message in the envelope a live frame has, so the result can go straight to onEvent or
// over the stub's socket.
QJsonObject messageEvent(const QJsonObject &m)
{
    return {{"type", "message"}, {"message", m}};
}

// Builds a thread reply on top of message(). The broadcast flag is inserted only when true, so a
// plain reply has no such key at all rather than a false one.
QJsonObject reply(const QString &channel, const QString &ts, const QString &user, const QString &root, bool broadcast = false)
{
    QJsonObject m = message(channel, ts, user);
    m.insert("thread_ts", root);
    if (broadcast)
        m.insert("is_thread_broadcast", true);
    return m;
}
} // namespace

class TestStateLive : public QObject {
    Q_OBJECT
private slots:
    void duplicateMessageEvent()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.clearRequests();
        const QJsonObject event = messageEvent(message("C1", "1000.000009", "U2"));

        QSignalSpy changed(&s, &AppState::changed);
        s.onEvent(event);
        QCOMPARE(changed.count(), 1);
        s.onEvent(event);
        QCOMPARE(changed.count(), 1); // the duplicate does nothing at all
        QCOMPARE(f.ids(s.currentMessages()).count("1000.000009"), 1);
        QTRY_COMPARE(f.stub.requestsTo("/talvo/conversations/C1/read").size(), 1);
        QCOMPARE(f.stub.requestsTo("/talvo/conversations/C1/read").first().json().value("ts").toString(),
                 QStringLiteral("1000.000009"));
        QTRY_COMPARE(f.conv("C1").lastRead, QStringLiteral("1000.000009"));
    }

    // Order follows ts and not arrival: the second event is older than the first and has to land
    // in the middle of the list.
    void messagesSortIntoPlace()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        s.onEvent(messageEvent(message("C1", "1000.000009", "U1")));
        // The extra digit puts this ts between 1000.000002 and 1000.000003, so it can neither be
        // appended nor take the place of an existing row.
        s.onEvent(messageEvent(message("C1", "1000.0000025", "U1")));
        QCOMPARE(f.ids(s.currentMessages()),
                 QStringList({"1000.000001", "1000.000002", "1000.0000025", "1000.000003", "1000.000009"}));
    }

    void repliesAndBroadcasts()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        run(s.openThread(QStringLiteral("1000.000002")));
        const QJsonObject plain = messageEvent(reply("C1", "1000.000010", "U3", "1000.000002"));
        s.onEvent(plain);
        s.onEvent(plain);
        const Message root = s.currentMessages()[1];
        QCOMPARE(root.replyCount, 2);                   // a reply delivered twice counts once
        QCOMPARE(root.replyUsers, QStringList({"U3"})); // first appearance order, no repeats
        QCOMPARE(root.blocks.size(), 1);                // other fields kept
        QCOMPARE(f.ids(s.threadReplies()).count("1000.000010"), 1);
        QVERIFY(!f.ids(s.currentMessages()).contains("1000.000010")); // a plain reply stays in its thread
        QCOMPARE(s.threadReplies().first().replyCount, 2); // the thread's copy of its root counts the reply once

        s.onEvent(messageEvent(reply("C1", "1000.000011", "U2", "1000.000002", true)));
        QVERIFY(f.ids(s.currentMessages()).contains("1000.000011")); // a broadcast is in both places
        QVERIFY(f.ids(s.threadReplies()).contains("1000.000011"));
        QCOMPARE(s.currentMessages()[1].replyUsers, QStringList({"U3", "U2"}));
        QCOMPARE(s.threadReplies().first().replyCount, 3);
        QCOMPARE(s.threadReplies().first().replyUsers, QStringList({"U3", "U2"}));

        // A reply the root already counts — the socket delivered it after a reload made later — is not
        // counted again; a newer one is.
        QJsonObject described = message("C1", "1000.000002", "U2", "root");
        described.insert("reply_count", 5);
        described.insert("reply_users", QJsonArray{"U3", "U2"});
        described.insert("latest_reply", "1000.000020");
        s.onEvent(QJsonObject{{"type", "message_changed"}, {"message", described}});
        s.onEvent(messageEvent(reply("C1", "1000.000015", "U3", "1000.000002")));
        QCOMPARE(s.currentMessages()[1].replyCount, 5);
        s.onEvent(messageEvent(reply("C1", "1000.000021", "U3", "1000.000002")));
        QCOMPARE(s.currentMessages()[1].replyCount, 6);
    }

    void unreadInOtherConversations()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        run(s.select(QStringLiteral("C2")));
        run(s.select(QStringLiteral("C1")));
        // Keep the server's refreshed counts from hiding the local change.
        f.stub.on("GET", "/talvo/conversations", StubResponse::dropped());
        s.onEvent(messageEvent(reply("C2", "901.000001", "U1", "900.000001")));
        QCOMPARE(f.conv("C2").unreadDisplay, 0); // mine: nothing changes
        QCOMPARE(f.conv("C2").latestTs, QStringLiteral("900.000001"));
        s.onEvent(messageEvent(reply("C2", "902.000001", "U2", "900.000001")));
        QCOMPARE(f.conv("C2").unreadDisplay, 0); // a plain reply moves recency only
        QCOMPARE(f.conv("C2").latestTs, QStringLiteral("902.000001"));
        s.onEvent(messageEvent(reply("C2", "903.000001", "U2", "900.000001", true)));
        QCOMPARE(f.conv("C2").unreadDisplay, 1);
        QVERIFY(f.ids(s.messagesIn("C2")).contains("903.000001"));
        QCOMPARE(s.messagesIn("C2").first().replyCount, 3);
    }

    // A conversation that was never opened keeps no live messages: its row counts them and moves, a
    // mention of the user is kept for Activity (the newest mentionsKept of them), and nothing else is.
    void neverOpenedKeepsOnlyItsRow()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.on("GET", "/talvo/conversations", StubResponse::dropped());
        const int burst = 2 * AppState::mentionsKept + 50;
        for (int i = 1; i <= burst; ++i) {
            const QString ts = QStringLiteral("%1.000001").arg(9000 + i);
            const QString text = i % 2 ? QStringLiteral("plain %1").arg(i) : QStringLiteral("<@U1> number %1").arg(i);
            s.onEvent(messageEvent(message("C2", ts, "U2", text)));
        }
        QVERIFY(!s.messagesOf(QStringLiteral("C2")));
        QVERIFY(!s.loadedIds().contains(QStringLiteral("C2")));
        QCOMPARE(f.conv("C2").unreadDisplay, burst);
        QCOMPARE(f.conv("C2").latestTs, QStringLiteral("%1.000001").arg(9000 + burst));
        const QList<Message> &kept = s.mentionsElsewhere();
        QCOMPARE(kept.size(), AppState::mentionsKept);
        QCOMPARE(kept.last().ts, QStringLiteral("%1.000001").arg(9000 + burst));
        QVERIFY(std::all_of(kept.cbegin(), kept.cend(), [](const Message &m) { return m.text.startsWith(u"<@U1>"); }));

        // Opened, it loads its history as any conversation does, and keeps what arrives from then on.
        run(s.select(QStringLiteral("C2")));
        run(s.select(QStringLiteral("C1")));
        s.onEvent(messageEvent(message("C2", "9999.000001", "U2", "after opening")));
        QCOMPARE(f.ids(s.messagesIn("C2")).last(), QStringLiteral("9999.000001"));
    }

    void eventTable()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        s.onEvent(jsonOf(
            R"({"type":"message_changed","message":{"channel":"C1","ts":"1000.000003","user":"U3","text":"edited","edited_at":"x"}})"));
        QCOMPARE(s.currentMessages().last().text, QStringLiteral("edited"));
        s.onEvent(jsonOf(R"({"type":"message_changed","message":{"channel":"C1","ts":"5.0","text":"ghost"}})"));
        QCOMPARE(s.currentMessages().size(), 3); // never added

        s.onEvent(jsonOf(
            R"({"type":"reaction_added","channel":"C1","ts":"1000.000002","reactions":[{"name":"tada","count":1,"users":["U1"],"reacted":true}]})"));
        QCOMPARE(s.currentMessages()[1].reactions.size(), 1);
        QCOMPARE(s.currentMessages()[1].blocks.size(), 1);
        s.onEvent(jsonOf(R"({"type":"reaction_removed","channel":"C1","ts":"1000.000002"})"));
        QVERIFY(s.currentMessages()[1].reactions.isEmpty());

        QSignalSpy changed(&s, &AppState::changed);
        s.onEvent(jsonOf(R"({"type":"message_deleted","channel":"C1","ts":"77.0"})"));
        QCOMPARE(changed.count(), 1); // nothing removed, still notifies
        s.onEvent(jsonOf(R"({"type":"message_deleted","channel":"C1","ts":"1000.000001"})"));
        QCOMPARE(s.currentMessages().size(), 2);

        s.onEvent(jsonOf(R"({"type":"presence_change","user":"U3","presence":"active"})"));
        QCOMPARE(s.presenceOf("U3"), QStringLiteral("active"));

        s.onEvent(jsonOf(R"({"type":"huddle","channel":"C2","huddle":{"id":"H","participants":[{"user":"U2"}]}})"));
        QVERIFY(s.huddleFor("C2"));
        s.onEvent(jsonOf(R"({"type":"huddle","channel":"C2","huddle":null})"));
        QVERIFY(!s.huddleFor("C2"));

        changed.clear();
        s.onEvent(jsonOf(R"({"type":"conversation_marked","channel":"NOPE","ts":"1.0"})"));
        QCOMPARE(changed.count(), 0);
        s.onEvent(jsonOf(R"({"type":"conversation_marked","channel":"C2","ts":"900.000001"})"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.conv("C2").lastRead, QStringLiteral("900.000001"));

        s.onEvent(jsonOf(R"({"type":"user_changed","user":{"id":"U2","display_name":"bobby"}})"));
        QCOMPARE(s.users().value("U2").displayName, QStringLiteral("bobby"));
        QCOMPARE(s.users().value("U2").email, QStringLiteral("bob@acme.test"));
        QCOMPARE(s.users().keys(), QStringList({"U1", "U2", "U3"})); // roster order kept

        changed.clear();
        s.onEvent(jsonOf(R"({"type":"hello"})"));
        s.onEvent(jsonOf(R"({"type":null})"));
        s.onEvent(jsonOf(R"({"type":"user_changed","user":null})"));
        QCOMPARE(changed.count(), 0);
    }

    void conversationDeleted_data()
    {
        QTest::addColumn<QByteArray>("remaining");
        QTest::addColumn<QString>("selected");
        QTest::newRow("others left") << QByteArray(R"({"conversations":[{"id":"C2","name":"random"}]})") << "C2";
        QTest::newRow("none left") << QByteArray(R"({"conversations":[]})") << "";
    }
    void conversationDeleted()
    {
        QFETCH(QByteArray, remaining);
        QFETCH(QString, selected);
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.on("GET", "/talvo/conversations", StubResponse::raw(200, remaining));
        s.onEvent(jsonOf(R"({"type":"conversation_deleted","channel":"C1"})"));
        QVERIFY(!s.messagesOf("C1"));
        QTRY_COMPARE(s.currentId().value_or(QString()), selected);
        if (!selected.isEmpty())
            QTRY_COMPARE(f.ids(s.currentMessages()), QStringList({"900.000001"}));
    }

    void unseenUserReloadsRosterOnce()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        StubResponse slowRoster = StubResponse::json(
            jsonOf(R"({"users":[{"id":"U1","display_name":"ada"},{"id":"U7","display_name":"gus"}]})"));
        slowRoster.delayMs = 200;
        f.stub.on("GET", "/talvo/users", slowRoster);
        f.stub.clearRequests();
        s.onEvent(jsonOf(R"({"type":"user_changed","user":{"id":"U7","display_name":"gus"}})"));
        s.onEvent(jsonOf(R"({"type":"user_changed","user":{"id":"U8"}})"));
        s.onEvent(messageEvent(message("C1", "1000.000020", "U9")));
        QVERIFY(s.rosterRefreshing());
        QTRY_VERIFY(!s.rosterRefreshing());
        QCOMPARE(f.stub.requestsTo("/talvo/users").size(), 1);
        QCOMPARE(s.displayName("U7"), QStringLiteral("gus"));
        // The bot never triggers a reload.
        s.onEvent(messageEvent(message("C1", "1000.000021", QString::fromLatin1(AppState::botUserId))));
        QVERIFY(!s.rosterRefreshing());
    }

    // Someone the roster never lists (a guest, a removed account) costs one roster request, not one per message.
    void missingPersonIsLookedUpOnce()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.clearRequests();
        // Waiting for the refresh to end after each message keeps the requests from merging into
        // one in flight. The single request counted below therefore means that U9 is remembered as
        // looked up.
        for (const char *ts : {"1000.000020", "1000.000021", "1000.000022"}) {
            s.onEvent(messageEvent(message("C1", QString::fromLatin1(ts), "U9")));
            QTRY_VERIFY(!s.rosterRefreshing());
        }
        s.onEvent(jsonOf(R"({"type":"user_changed","user":{"id":"U9"}})"));
        QVERIFY(!s.rosterRefreshing());
        QCOMPARE(f.stub.requestsTo("/talvo/users").size(), 1);
        QCOMPARE(s.displayName("U9"), QStringLiteral("unknown"));
        // Another missing person is looked up in turn.
        s.onEvent(messageEvent(message("C1", "1000.000023", "U8")));
        QTRY_VERIFY(!s.rosterRefreshing());
        QCOMPARE(f.stub.requestsTo("/talvo/users").size(), 2);
    }

    // Each frame fails alone; the socket stays open and the attempt counter is reset by any frame.
    void badFrames()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        QWebSocket *socket = AppStateTestAccess::socket(s);
        for (const char *bad :
             {"not json", "[1,2]", R"({"type":5})", R"({"type":"message","message":{"text":"no ts"}})",
              R"({"type":"user_typing","channel":3,"user":"U2"})", R"({"type":"message_deleted","channel":"C1"})"}) {
            f.stub.sendToAll(QByteArray(bad));
        }
        f.push(messageEvent(message("C1", "1000.000030", "U1", "after the bad ones")));
        QCOMPARE(AppStateTestAccess::socket(s), socket);
        QCOMPARE(s.currentMessages().last().text, QStringLiteral("after the bad ones"));
        QCOMPARE(s.currentMessages().size(), 4);
    }

    void reconnectsWithGrowingAttemptsAndResyncs()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        run(s.openThread(QStringLiteral("1000.000002")));
        QCOMPARE(s.secondaryView(), SecondaryView::thread);
        f.waitConnected();

        // The server refuses sockets for a while; each failure asks for a longer wait, up to the fifth.
        f.stub.rejectSocketsWith = 503;
        f.stub.closeAllSockets();
        f.stub.clearRequests();
        QTRY_VERIFY_WITH_TIMEOUT(f.reconnectAttempts.size() >= 8, 10000);
        QCOMPARE(f.reconnectAttempts.mid(0, 8), QList<int>({0, 1, 2, 3, 4, 5, 5, 5}));
        // Attempts whose socket never opened asked for nothing and left the open thread as it was.
        QVERIFY2(f.stub.requestLines().isEmpty(), qPrintable(f.stub.requestLines().join(u' ')));
        QCOMPARE(s.secondaryView(), SecondaryView::thread);

        // The server is back: the socket opens, but only a frame resets the counter.
        f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50",
                      jsonOf(R"({"messages":[{"channel":"C1","ts":"1000.000050","user":"U2","text":"while away"}]})"));
        f.stub.rejectSocketsWith = 0;
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(s), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.ids(s.currentMessages()), QStringList({"1000.000050"}), 5000);
        QCOMPARE(s.secondaryView(), SecondaryView::none); // the resync once the socket opened closed the thread
        QCOMPARE(f.stub.requestsTo(QStringLiteral("/talvo/users")).size(), 1); // one resync, not one per attempt
        QVERIFY(s.reconnectAttempt() > 0);
        f.waitConnected();
        f.stub.sendToAll(jsonOf(R"({"type":"presence_change","user":"U2","presence":"active"})"));
        QTRY_COMPARE_WITH_TIMEOUT(s.presenceOf("U2"), QStringLiteral("active"), 10000);
        QCOMPARE(s.reconnectAttempt(), 0);

        // The next drop starts again from the shortest delay.
        f.reconnectAttempts.clear();
        f.stub.closeAllSockets();
        QTRY_COMPARE_WITH_TIMEOUT(f.reconnectAttempts, QList<int>({0}), 5000);
    }

    // Each reconnect starts a resync without waiting for the one before. A superseded resync applies
    // nothing, so its late answers cannot undo what a newer resync (and live events since) brought.
    void aSupersededResyncAppliesNothing()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        const qsizetype asked = f.stub.requestsTo("/talvo/presence").size();
        StubResponse late = StubResponse::json(jsonOf(R"({"presence":{"U2":"away"}})"));
        late.delayMs = 600;
        f.stub.on("GET", "/talvo/presence", late);
        QCoro::Task<> older = s.resync();
        QTRY_COMPARE(f.stub.requestsTo("/talvo/presence").size(), asked + 1);
        f.stub.onJson("GET", "/talvo/presence", jsonOf(R"({"presence":{"U2":"active"}})"));
        run(s.resync());
        QCOMPARE(s.presenceOf("U2"), QStringLiteral("active"));
        run(std::move(older));
        QCOMPARE(s.presenceOf("U2"), QStringLiteral("active"));
    }

    void resyncSurvivesFailuresAndSelectsFirstWhenGone()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        // D1 is missing from the list the resync receives, so the selection has to move to C2, the
        // first conversation there.
        run(s.select(QStringLiteral("D1")));
        f.stub.on("GET", "/talvo/users", StubResponse::json({{"error", "x"}}, 500));
        f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[{"id":"C2","name":"random"}]})"));
        run(s.resync());
        QCOMPARE(s.users().size(), 3); // the failed roster keeps the old one
        QCOMPARE(s.currentId(), std::optional<QString>("C2"));
    }
};

// Runs with a QCoreApplication, whose event loop is enough for the waits and network traffic here;
// no GUI is needed.
QTEST_GUILESS_MAIN(TestStateLive)
#include "tst_state_live.moc"
