// Live events between two signed-in people on real sockets: messages, edits, deletes, reactions,
// typing, presence, read marks, huddles and membership, each reaching only those who may see it.
#include "server_harness.h"

// Drives one server process over HTTP and checks which WebSocket frames come out at each person's
// socket. A typical step posts through a Client, waits on a LiveSocket for a frame of a given type
// that passes a filter, then compares its fields. Qt Test runs initTestCase first and the other
// slots in declaration order. They all share the same server, sign-ins and sockets, so frames that
// one slot leaves unread are still there for the next, and filters must be narrow enough to skip
// them.
class TestServerLive : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: the sockets and clients below go away before the
    // server they talk to.
    ServerProcess server;
    Client ada, ben, elena;
    LiveSocket adaSocket, benSocket, adaSecond;

    // Builds a filter for frames about one channel. Some frames name the channel at the top level,
    // such as message_deleted, while message frames carry it inside the nested message object, so
    // either place counts. A missing key reads as an empty string and does not match a real id.
    // The channel is captured by copy because the returned lambda outlives the call.
    static auto inChannel(const QString &channel)
    {
        return [channel](const QJsonObject &f) {
            return f.value(QStringLiteral("channel")).toString() == channel
                   || f.value(QStringLiteral("message")).toObject().value(QStringLiteral("channel")).toString() == channel;
        };
    }

private slots:
    void initTestCase()
    {
        // A failed QVERIFY returns from the slot at once, and Qt Test then skips the test slots,
        // so none of them runs against a server that did not start. The base address is copied to
        // the clients only after this succeeds.
        QVERIFY(server.start());
        ada.base = ben.base = elena.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
        QVERIFY(!elena.signIn(QStringLiteral("elena@acme.test")).isEmpty());
        // Only ada and ben get a lasting socket. Elena is signed in but stays unconnected, which
        // the presence test depends on.
        QVERIFY(adaSocket.open(ada.wsUrl()));
        QVERIFY(benSocket.open(ben.wsUrl()));
    }

    void presenceFollowsSockets()
    {
        QCOMPARE(ada.get(QStringLiteral("/talvo/presence"))
                     .json.value(QStringLiteral("presence"))
                     .toObject()
                     .value(ben.userId)
                     .toString(),
                 QStringLiteral("active"));
        // Elena has a valid sign-in but no open socket, so this shows that presence follows
        // connections and not sessions.
        QCOMPARE(ada.get(QStringLiteral("/talvo/presence"))
                     .json.value(QStringLiteral("presence"))
                     .toObject()
                     .value(elena.userId)
                     .toString(),
                 QStringLiteral("away"));
        {
            LiveSocket elenaSocket;
            QVERIFY(elenaSocket.open(elena.wsUrl()));
            QVERIFY(adaSocket.waitFor(QStringLiteral("presence_change"), [&](const QJsonObject &f) {
                return f.value(QStringLiteral("user")).toString() == elena.userId
                       && f.value(QStringLiteral("presence")).toString() == QLatin1String("active");
            }));
            elenaSocket.socket.close();
            // Ben's socket was also open when elena connected, so an earlier presence_change for
            // her may be waiting there. The filter on "away" passes over it and accepts only the
            // frame caused by the close.
            QVERIFY(benSocket.waitFor(QStringLiteral("presence_change"), [&](const QJsonObject &f) {
                return f.value(QStringLiteral("user")).toString() == elena.userId
                       && f.value(QStringLiteral("presence")).toString() == QLatin1String("away");
            }));
        }
    }

    void messagesReachMembersAndTheAuthor()
    {
        const Reply sent = ben.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"),
                                    {{"text", "Lunch at noon?"}, {"client_msg_id", "b1"}});
        const QString ts = sent.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("ts")).toString();
        // Matches on the ts nested in the message object, which both message and message_changed
        // frames carry; an edit keeps the ts, so one filter serves both. Reaction and delete
        // frames hold ts at the top level and need their own filters below.
        auto isIt = [ts](const QJsonObject &f) {
            return f.value(QStringLiteral("message")).toObject().value(QStringLiteral("ts")).toString() == ts;
        };
        const auto atAda = adaSocket.waitFor(QStringLiteral("message"), isIt);
        // The result may be empty. QVERIFY leaves the slot in that case, so the dereferences that
        // follow are reached only with a frame in hand.
        QVERIFY(atAda);
        QCOMPARE(atAda->value(QStringLiteral("message")).toObject().value(QStringLiteral("user")).toString(), ben.userId);
        QCOMPARE(atAda->value(QStringLiteral("message")).toObject().value(QStringLiteral("channel")).toString(),
                 QStringLiteral("C0GENERAL"));
        QVERIFY(benSocket.waitFor(QStringLiteral("message"), isIt)); // the author's own echo

        // Replies arrive as messages with their thread; edits, reactions and deletes follow.
        ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"), {{"text", "Yes!"}, {"thread_ts", ts}});
        // A reply has its own ts, so it is recognised by thread_ts pointing at the root message.
        const auto reply = benSocket.waitFor(QStringLiteral("message"), [ts](const QJsonObject &f) {
            return f.value(QStringLiteral("message")).toObject().value(QStringLiteral("thread_ts")).toString() == ts;
        });
        QVERIFY(reply);

        ben.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages/%1/edit").arg(ts),
                 {{"text", "Lunch at 12:30?"}});
        const auto changed = adaSocket.waitFor(QStringLiteral("message_changed"), isIt);
        QVERIFY(changed);
        QCOMPARE(changed->value(QStringLiteral("message")).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Lunch at 12:30?"));
        QVERIFY(changed->value(QStringLiteral("message")).toObject().value(QStringLiteral("edited_at")).isString());

        ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages/%1/reactions").arg(ts), {{"name", "ramen"}});
        // Returns the result instead of checking it here, because QVERIFY works by a plain return
        // and would leave only the lambda, not the test slot.
        auto reactionAt = [&](LiveSocket &s) {
            return s.waitFor(QStringLiteral("reaction_added"),
                             [ts](const QJsonObject &f) { return f.value(QStringLiteral("ts")).toString() == ts; });
        };
        const auto forAda = reactionAt(adaSocket);
        const auto forBen = reactionAt(benSocket);
        QVERIFY(forAda && forBen);
        // The same reaction is compared as two people see it: the users list names ada, but
        // "reacted" is worked out per recipient, true in her frame and false in ben's. One shared
        // payload sent to everybody would fail one of the two checks.
        const QJsonObject adaView = forAda->value(QStringLiteral("reactions")).toArray().at(0).toObject();
        const QJsonObject benView = forBen->value(QStringLiteral("reactions")).toArray().at(0).toObject();
        QCOMPARE(adaView.value(QStringLiteral("name")).toString(), QStringLiteral("ramen"));
        QCOMPARE(adaView.value(QStringLiteral("users")).toArray(), QJsonArray{ada.userId});
        QCOMPARE(adaView.value(QStringLiteral("reacted")), QJsonValue(true));
        QCOMPARE(benView.value(QStringLiteral("reacted")), QJsonValue(false));
        ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages/%1/reactions/remove").arg(ts),
                 {{"name", "ramen"}});
        const auto removed = benSocket.waitFor(QStringLiteral("reaction_removed"), [ts](const QJsonObject &f) {
            return f.value(QStringLiteral("ts")).toString() == ts;
        });
        QVERIFY(removed);
        // Ada's was the only "ramen", so taking it back must drop the whole entry. An entry left
        // behind with no users would give size 1 here.
        QCOMPARE(removed->value(QStringLiteral("reactions")).toArray().size(), 0);

        ben.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages/%1/delete").arg(ts));
        const auto deleted = adaSocket.waitFor(QStringLiteral("message_deleted"), [ts](const QJsonObject &f) {
            return f.value(QStringLiteral("ts")).toString() == ts;
        });
        QVERIFY(deleted);
        QCOMPARE(deleted->value(QStringLiteral("channel")).toString(), QStringLiteral("C0GENERAL"));
    }

    void typingIsRelayedToTheOthers()
    {
        adaSocket.send({{"type", "typing"}, {"channel", "D0ADABEN"}});
        const auto typing = benSocket.waitFor(QStringLiteral("user_typing"));
        QVERIFY(typing);
        QCOMPARE(typing->value(QStringLiteral("channel")).toString(), QStringLiteral("D0ADABEN"));
        QCOMPARE(typing->value(QStringLiteral("user")).toString(), ada.userId);
        // The thread typing below needs a real root message, so ben posts one first and its ts is
        // read from the reply.
        const QString root =
            valueAt(ben.post(QStringLiteral("/talvo/conversations/C0ENGINEERING/messages"), {{"text", "a thread"}}).json,
                    QStringLiteral("message.ts"))
                .toString();
        benSocket.send({{"type", "typing"}, {"channel", "C0ENGINEERING"}, {"thread_ts", root}});
        // No filter is given, so an echo of ada's own typing from the direct message could match
        // here too. It would have no thread_ts and fail the comparison with root.
        const auto inThread = adaSocket.waitFor(QStringLiteral("user_typing"));
        QVERIFY(inThread);
        QCOMPARE(inThread->value(QStringLiteral("thread_ts")).toString(), root);
        // This also relies on waitFor taking the frame it returns off the socket's list; otherwise
        // the one ben received earlier from ada would still be found.
        QVERIFY(!benSocket.has(QStringLiteral("user_typing"))); // never echoed to the typist
        // Typing where one is not a member, and malformed frames, go nowhere and break nothing.
        adaSocket.send({{"type", "typing"}, {"channel", "C0LEADERSHIP"}});
        adaSocket.socket.sendTextMessage(QStringLiteral("{not json"));
        // The ping works as a barrier. Frames on one socket are delivered in order, so a pong
        // shows that the server got past the two frames before it and that the malformed one did
        // not end the connection.
        adaSocket.send({{"type", "ping"}});
        QVERIFY(adaSocket.waitFor(QStringLiteral("pong")));
        // The pong orders only ada's connection. Ben's is separate, so a stray relay gets a little
        // time to arrive before its absence is checked.
        QTest::qWait(100);
        QVERIFY(!benSocket.has(QStringLiteral("user_typing")));
    }

    void privateEventsStayPrivate()
    {
        elena.post(QStringLiteral("/talvo/conversations/C0LEADERSHIP/messages"), {{"text", "Offsite budget approved"}});
        ben.post(QStringLiteral("/talvo/conversations/D0BENDMITRI/messages"), {{"text", "Between us two"}});
        ben.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"), {{"text", "marker"}});
        // Events arrive in order: once the marker is in, the private ones would have been too.
        QVERIFY(adaSocket.waitFor(QStringLiteral("message"), [](const QJsonObject &f) {
            return f.value(QStringLiteral("message")).toObject().value(QStringLiteral("text")).toString()
                   == QLatin1String("marker");
        }));
        QVERIFY(!adaSocket.has(QStringLiteral("message"), inChannel(QStringLiteral("C0LEADERSHIP"))));
        QVERIFY(!adaSocket.has(QStringLiteral("message"), inChannel(QStringLiteral("D0BENDMITRI"))));
        // Ben must receive his own direct message. This proves the event was really sent, so its
        // absence at ada's socket means something. It was posted after elena's message, so it also
        // serves as ben's marker for the check below.
        QVERIFY(benSocket.waitFor(QStringLiteral("message"), inChannel(QStringLiteral("D0BENDMITRI"))));
        QVERIFY(!benSocket.has(QStringLiteral("message"), inChannel(QStringLiteral("C0LEADERSHIP"))));
    }

    void readMarksReachTheOtherSockets()
    {
        // Opened before the message is posted, since a socket sees only what happens while it is
        // connected. Being new, it has no older frames from this channel that could satisfy the
        // wait below.
        QVERIFY(adaSecond.open(ada.wsUrl()));
        const QString ts = ben.post(QStringLiteral("/talvo/conversations/D0ADABEN/messages"), {{"text", "ping"}})
                               .json.value(QStringLiteral("message"))
                               .toObject()
                               .value(QStringLiteral("ts"))
                               .toString();
        QVERIFY(adaSecond.waitFor(QStringLiteral("message"), inChannel(QStringLiteral("D0ADABEN"))));
        QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/D0ADABEN/read"), {{"ts", ts}}).status, 200);
        const auto marked = adaSecond.waitFor(QStringLiteral("conversation_marked"),
                                              inChannel(QStringLiteral("D0ADABEN")));
        QVERIFY(marked);
        QCOMPARE(marked->value(QStringLiteral("ts")).toString(), ts);
        // There is no later event to act as a marker here, so a short wait stands in before
        // checking that ben is not told how far ada has read.
        QTest::qWait(50);
        QVERIFY(!benSocket.has(QStringLiteral("conversation_marked")));
    }

    void huddlesMembershipAndProfiles()
    {
        ada.post(QStringLiteral("/talvo/conversations/C0ENGINEERING/huddle/start"));
        const auto started = benSocket.waitFor(QStringLiteral("huddle"), inChannel(QStringLiteral("C0ENGINEERING")));
        QVERIFY(started);
        QCOMPARE(started->value(QStringLiteral("huddle")).toObject().value(QStringLiteral("participants")).toArray().size(), 1);
        ada.post(QStringLiteral("/talvo/conversations/C0ENGINEERING/huddle/leave"));
        // The start and the end share the frame type "huddle" and the same filter. The first wait
        // has to have removed the start frame, or it would be returned again here with a
        // participant in it.
        const auto ended = benSocket.waitFor(QStringLiteral("huddle"), inChannel(QStringLiteral("C0ENGINEERING")));
        QVERIFY(ended);
        // Ada was the only participant, so her leaving ends the huddle. The key must be present
        // with an explicit null: a missing key reads as undefined in Qt, and isNull() is false for
        // that.
        QVERIFY(ended->value(QStringLiteral("huddle")).isNull());

        ada.post(QStringLiteral("/talvo/conversations/C0DEPLOYS/join"));
        QVERIFY(adaSocket.waitFor(QStringLiteral("membership_changed"), inChannel(QStringLiteral("C0DEPLOYS"))));
        const Reply created = ada.post(QStringLiteral("/talvo/conversations"), {{"name", "live-room"}, {"is_private", false}});
        QVERIFY(adaSocket.waitFor(QStringLiteral("channel_created")));
        // The id is chosen by the server, so the topic, delete and filter steps below all take it
        // from the reply.
        const QString room = created.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString();
        ada.post(QStringLiteral("/talvo/conversations/%1/topic").arg(room), {{"topic", "Live tests"}});
        QVERIFY(adaSocket.waitFor(QStringLiteral("conversation_updated"), inChannel(room)));
        QCOMPARE(ada.del(QStringLiteral("/talvo/conversations/") + room).status, 200);
        QVERIFY(adaSocket.waitFor(QStringLiteral("conversation_deleted"), inChannel(room)));

        ben.patch(QStringLiteral("/auth/me"), {{"display_name", "Benjamin Okafor"}});
        const auto changed = adaSocket.waitFor(QStringLiteral("user_changed"));
        QVERIFY(changed);
        QCOMPARE(changed->value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), ben.userId);
        QCOMPARE(changed->value(QStringLiteral("user")).toObject().value(QStringLiteral("display_name")).toString(),
                 QStringLiteral("Benjamin Okafor"));
        // Only display_name was sent in the patch, yet real_name is expected to change with it.
        QCOMPARE(changed->value(QStringLiteral("user")).toObject().value(QStringLiteral("real_name")).toString(),
                 QStringLiteral("Benjamin Okafor"));
    }

    void socketNeedsAValidToken()
    {
        for (const QString &token : {QStringLiteral(""), QStringLiteral("not-a-token")}) {
            LiveSocket s;
            QString url = server.base + QStringLiteral("/talvo/ws?token=") + token;
            url.replace(0, 4, QStringLiteral("ws"));
            QVERIFY(!s.open(url));
            QVERIFY(s.socket.state() != QAbstractSocket::ConnectedState);
        }
    }
};

QTEST_GUILESS_MAIN(TestServerLive)
#include "tst_server_live.moc"
