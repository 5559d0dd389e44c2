// No member can make an answer too large for the others: text fields refuse control characters and keep
// to their lengths from the start, messages keep to a byte size, and every answer that grows with the
// workspace stops at a byte budget and says that more remain.
#include "server_harness.h"

namespace {

// What every list and page stays under (the server's budget is 2 MiB; the envelope adds a little).
constexpr qint64 answerBudget = (2 << 20) + 64 * 1024;

} // namespace

// Runs a live server process and checks the limits on what it accepts and on how much it answers.
// QtTest calls the slots in the order they are declared, and they share one server and two
// signed-in clients, so whatever an earlier test stores is still there for the later ones. Each
// size test first writes more than one answer may hold, then checks that the answer stays under
// the budget, still holds something and reports the rest. The channel list test starts a second
// server with a larger seed.
class TestServerBounds : public QObject {
    Q_OBJECT

private:
    ServerProcess server;
    // ada does the writing and most of the reading; ben is signed in so that the socket test has a
    // second person's connections to fill up.
    Client ada, ben;
    // Members rather than locals, because QtTest calls the test function once per row and the
    // messages are costly to post. An empty id means that they have not been made yet.
    QString heavyChannel, heavyRoot; // made by the first row of listsAreBoundedInBytes

    // Gives the new channel's id. A refused request has no conversation object, and the chained
    // lookups then end in an empty string, which a caller can check for.
    QString newChannel(const QString &name)
    {
        const Reply r = ada.post(QStringLiteral("/talvo/conversations"), {{"name", name}});
        return r.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString();
    }

private slots:
    // QtTest runs this before the first test and runs none of them if a check here fails. The
    // clients take the server's address after it has started and before they sign in, since
    // signing in is already a request to it.
    void initTestCase()
    {
        QVERIFY(server.start());
        ada.base = ben.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
    }

    // Every text field refuses C0 control characters other than tab and newline, at creation and update.
    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // The rest of a body the request needs besides the tested field, so that a refusal
        // concerns the control character and not a missing name, link or query.
        QTest::addColumn<QJsonObject>("rest");
        QTest::newRow("message") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/messages"
                                 << "text" << QJsonObject{};
        QTest::newRow("draft") << QByteArray("PUT") << "/talvo/conversations/C0GENERAL/draft"
                               << "text" << QJsonObject{};
        QTest::newRow("topic") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/topic"
                               << "topic" << QJsonObject{};
        // Each of the five attempts in this row is refused, so no channel is created and the same
        // name can be sent again.
        QTest::newRow("new channel's purpose") << QByteArray("POST") << "/talvo/conversations"
                                               << "purpose" << QJsonObject{{"name", "quiet-room"}};
        QTest::newRow("bookmark title") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/bookmarks"
                                        << "title" << QJsonObject{{"link", "https://example.com/"}};
        QTest::newRow("status text") << QByteArray("PUT") << "/talvo/status"
                                     << "text" << QJsonObject{};
        QTest::newRow("own name") << QByteArray("PATCH") << "/auth/me"
                                  << "display_name" << QJsonObject{};
        QTest::newRow("saved search") << QByteArray("POST") << "/talvo/searches"
                                      << "name" << QJsonObject{{"query", "q"}};
    }
    void controlCharactersAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QJsonObject, rest);
        // These cover both ends of the range, U+0000 and U+001F, and the carriage return, which
        // shows that the exception for line breaks covers the newline alone.
        for (const char16_t control : {u'\u0001', u'\u0000', u'\r', u'\u001B', u'\u001F'}) {
            QJsonObject body = rest;
            // The character sits between two words, so trimming the ends of the text could not
            // remove it before the check.
            body.insert(key, QStringLiteral("odd") + QChar(control) + QStringLiteral("text"));
            const Reply r = ada.request(method, path, QJsonDocument(body).toJson());
            QCOMPARE(r.status, 400);
            // The error code is built from the field's name, so a bad "text" must answer
            // invalid_text and a bad "display_name" invalid_display_name.
            QCOMPARE(r.error(), QStringLiteral("invalid_") + key);
        }
        // Tabs and line breaks are text.
        if (key == QLatin1String("text") && method == "POST") {
            // Only the message row gets here, as the draft and status rows also have the key
            // "text" but use PUT. It guards against a filter so strict that it refuses ordinary
            // multi-line text.
            QJsonObject body = rest;
            body.insert(key, QStringLiteral("two\tcolumns\nand a line"));
            QCOMPARE(ada.request(method, path, QJsonDocument(body).toJson()).status, 200);
        }
    }

    // Fields keep to their bounds when created as when changed; a message keeps to its byte size too.
    void fieldsAreBoundedFromTheStart_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // One character over the limit. Together with the row of exactly 250, which is accepted,
        // it fixes the border from both sides, for a topic given when the channel is created.
        const QString topic251(251, u't');
        QTest::newRow("new channel's topic")
            << QByteArray("POST") << "/talvo/conversations" << QJsonObject{{"name", "long-topic"}, {"topic", topic251}}
            << 400 << "too_long";
        QTest::newRow("new channel's purpose")
            << QByteArray("POST") << "/talvo/conversations"
            << QJsonObject{{"name", "long-purpose"}, {"purpose", topic251}} << 400 << "too_long";
        QTest::newRow("topic of 250") << QByteArray("POST") << "/talvo/conversations"
                                      << QJsonObject{{"name", "full-topic"}, {"topic", QString(250, u't')}} << 200 << "";
        QTest::newRow("bookmark emoji") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/bookmarks"
                                        << QJsonObject{{"title", "Docs"},
                                                       {"link", "https://example.com/"},
                                                       {"emoji", QString(101, u'e')}}
                                        << 400 << "invalid_emoji";
        QTest::newRow("status emoji") << QByteArray("PUT") << "/talvo/status"
                                      << QJsonObject{{"emoji", QString(101, u'e')}} << 400 << "invalid_emoji";
        // 30,000 characters, but 90,000 bytes.
        QTest::newRow("message of many bytes") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/messages"
                                               << QJsonObject{{"text", QString(30000, u'\u20AC')}} << 400 << "msg_too_long";
        // The euro sign takes three bytes in UTF-8, so this is 60,000 bytes and is accepted, while
        // the row above is refused at 90,000. Both rows are needed to show that bytes are counted
        // as well as characters.
        QTest::newRow("message within both") << QByteArray("POST") << "/talvo/conversations/C0GENERAL/messages"
                                             << QJsonObject{{"text", QString(20000, u'\u20AC')}} << 200 << "";
    }
    void fieldsAreBoundedFromTheStart()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Reply r = ada.request(method, path, QJsonDocument(body).toJson());
        QCOMPARE(r.status, status);
        // Accepted rows leave the error empty, and for them the status is the whole check.
        if (!error.isEmpty())
            QCOMPARE(r.error(), error);
    }

    // A page of history is bounded in bytes: huge messages make it hold fewer, with has_more, and paging on
    // reaches every one of them.
    void historyPagesAreBoundedInBytes()
    {
        // A fresh channel, so that the pages read back can be compared with exactly what is posted
        // here.
        const QString id = newChannel(QStringLiteral("heavy-history"));
        QVERIFY(!id.isEmpty());
        QStringList posted;
        // A quotation mark is escaped in JSON and takes two bytes, so 39,000 of them make about
        // 78,000 bytes in the answer. All 45 messages come to some 3.5 million bytes against a
        // budget of about 2.16 million, so at most 27 fit on a page. The number in front tells the
        // messages apart.
        for (int i = 0; i < 45; ++i) {
            const Reply r = ada.post(QStringLiteral("/talvo/conversations/%1/messages").arg(id),
                                     {{"text", QStringLiteral("%1 ").arg(i) + QString(39000, u'"')}});
            QCOMPARE(r.status, 200);
            posted.append(valueAt(r.json, QStringLiteral("message.ts")).toString());
        }
        QStringList seen;
        QString before;
        bool more = true;
        int pages = 0;
        // The limit of ten pages ends the loop if the cursor ever stops moving; the comparison
        // after it then fails instead of the test hanging.
        while (more && pages < 10) {
            const Reply page = ada.get(QStringLiteral("/talvo/conversations/%1/history?limit=200%2")
                                           .arg(id, before.isEmpty() ? QString() : "&before=" + before));
            QCOMPARE(page.status, 200);
            QVERIFY2(page.body.size() <= answerBudget, qPrintable(QString::number(page.body.size())));
            const QJsonArray messages = page.json.value(QStringLiteral("messages")).toArray();
            // Needed before got.first() below, which must not be called on an empty list. An empty
            // page with has_more set would also leave paging with no next cursor.
            QVERIFY(!messages.isEmpty());
            QStringList got;
            for (const QJsonValue &m : messages)
                got.append(m.toObject().value(QStringLiteral("ts")).toString());
            // Pages come newest first, but each is sorted oldest first, so an older page goes in
            // front: messages 19 to 44 followed by 0 to 18 end up as 0 to 44.
            seen = got + seen;
            before = got.first();
            more = page.json.value(QStringLiteral("has_more")).toBool();
            ++pages;
        }
        // With a single page the test would pass without the byte budget ever having cut anything.
        QVERIFY(pages > 1);
        // Comparing the whole lists catches a message lost between two pages, one delivered twice
        // and one out of order.
        QCOMPARE(seen, posted);

        // The other cursors keep to the budget too, the newest and oldest side each saying what is left.
        const Reply after = ada.get(
            QStringLiteral("/talvo/conversations/%1/history?limit=200&after=%2").arg(id, posted.first()));
        // 44 messages, about 3.4 million bytes, follow the first one, so the page has to be cut,
        // and at its newest end: it must begin right behind the cursor or a reader moving forward
        // would skip messages.
        QVERIFY(after.body.size() <= answerBudget);
        QVERIFY(after.json.value(QStringLiteral("has_more_after")).toBool());
        QCOMPARE(valueAt(after.json, QStringLiteral("messages[0].ts")).toString(), posted.at(1));
        const Reply around = ada.get(
            QStringLiteral("/talvo/conversations/%1/history?limit=200&around=%2").arg(id, posted.at(22)));
        // Message 22 is the middle one of 45, with 22 on either side. The budget has to be shared
        // between the two sides, which leaves messages over at both ends.
        QVERIFY(around.body.size() <= answerBudget);
        QVERIFY(around.json.value(QStringLiteral("has_more")).toBool());
        QVERIFY(around.json.value(QStringLiteral("has_more_after")).toBool());
    }

    // The lists that grow with what members write stop at the byte budget and say so.
    void listsAreBoundedInBytes_data()
    {
        // "{}" stands for the heavy channel's id and "{root}" for its first message; the key names
        // the array to measure in the answer.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // The limit of 100 is above the 45 matches, so a shorter list can only have been cut by
        // its size. The long replies begin with another word and do not match.
        QTest::newRow("search") << "/talvo/search?q=zebra&limit=100"
                                << "messages";
        QTest::newRow("saved") << "/talvo/saved"
                               << "messages";
        QTest::newRow("pins") << "/talvo/conversations/{}/pins"
                              << "pins";
        QTest::newRow("threads") << "/talvo/threads"
                                 << "threads";
        QTest::newRow("replies") << "/talvo/conversations/{}/replies?thread_ts={root}"
                                 << "messages";
    }
    void listsAreBoundedInBytes()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        // References, so that the assignments below reach the members and the next row finds the
        // channel made.
        QString &id = heavyChannel;
        QString &root = heavyRoot;
        if (id.isEmpty()) {
            id = newChannel(QStringLiteral("heavy-lists"));
            for (int i = 0; i < 45; ++i) {
                const Reply r = ada.post(QStringLiteral("/talvo/conversations/%1/messages").arg(id),
                                         {{"text", QStringLiteral("zebra ") + QString(39000, u'"')}});
                const QString ts = valueAt(r.json, QStringLiteral("message.ts")).toString();
                if (root.isEmpty())
                    root = ts;
                QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/%1/messages/%2/save").arg(id, ts)).status, 200);
                QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/%1/messages/%2/pin").arg(id, ts)).status, 200);
                // A backslash is escaped to two bytes as well, so replies weigh as much as roots.
                // All 45 long replies go under the first message, which makes one heavy thread for
                // the replies row; the short replies below turn the other 44 messages into threads
                // for the threads row.
                QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/%1/messages").arg(id),
                                  {{"text", QStringLiteral("reply ") + QString(39000, u'\\')}, {"thread_ts", i == 0 ? ts : root}})
                             .status,
                         200);
                if (i > 0) // every root followed by a reply, as threads are listed
                    QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/%1/messages").arg(id),
                                      {{"text", "x"}, {"thread_ts", ts}})
                                 .status,
                             200);
            }
        }
        const Reply r = ada.get(QString(path).replace(QStringLiteral("{}"), id).replace(QStringLiteral("{root}"), root));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.size() <= answerBudget, qPrintable(QString::number(r.body.size())));
        const QJsonArray list = r.json.value(key).toArray();
        QVERIFY(!list.isEmpty());
        // Each of these lists would have at least 45 entries in full, so a smaller count proves
        // that it was cut, and has_more must then say so.
        QVERIFY(list.size() < 45);
        QVERIFY(r.json.value(QStringLiteral("has_more")).toBool());
    }

    // Nobody takes on another member's name, in any case; one's own stays one's own.
    void namesOfOthersAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::newRow("another's display name") << "Ben Okafor" << 409;
        QTest::newRow("in another case") << "ben okafor" << 409;
        // Spaces at the ends and repeated ones inside do not make a name different, or two members
        // could look alike in a list.
        QTest::newRow("with more spaces") << "  Ben   Okafor " << 409;
        QTest::newRow("another's real name") << "Gustav Lindqvist" << 409;
        QTest::newRow("own name") << "Ada Lovelace" << 200;
        // This row really renames ada on the shared server; the tests that follow use her session
        // and not her name.
        QTest::newRow("a name of one's own") << "Ada L." << 200;
    }
    void namesOfOthersAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        const Reply r = ada.patch(QStringLiteral("/auth/me"), {{"display_name", name}});
        QCOMPARE(r.status, status);
        if (status == 409)
            QCOMPARE(r.error(), QStringLiteral("name_in_use"));
    }

    // The channel browser's list stops at the budget however many channels there are.
    void theChannelListIsBounded()
    {
        // The seed is chosen when a server starts, so this test needs its own, with a database in
        // memory, and the shared server keeps its small set of data.
        ServerProcess big;
        QVERIFY(big.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                           QStringLiteral("large:20,12000,0")}));
        Client user(big.base);
        QVERIFY(!user.signIn(QStringLiteral("user0@acme.test")).isEmpty());
        const Reply r = user.get(QStringLiteral("/talvo/conversations/browse"));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.size() <= answerBudget, qPrintable(QString::number(r.body.size())));
        QVERIFY(r.json.value(QStringLiteral("has_more")).toBool());
        // The lower bound keeps the budget from being met by a list that is cut far too short.
        QVERIFY(r.json.value(QStringLiteral("channels")).toArray().size() > 1000);
    }

    // One person holds only so many live sockets: past the cap the oldest closes, the newest stay.
    void socketsPerPersonAreCapped()
    {
        // Held by pointer, so each socket stays at its address while the vector grows.
        std::vector<std::unique_ptr<LiveSocket>> sockets;
        // Twenty connections for one person against a cap of sixteen: the first four have to give
        // way.
        for (int i = 0; i < 20; ++i) {
            sockets.push_back(std::make_unique<LiveSocket>());
            QVERIFY(sockets.back()->open(ben.wsUrl()));
        }
        // Runs the event loop, without which the client sockets would not notice that the server
        // has closed them.
        QTest::qWait(300);
        int open = 0;
        for (const auto &s : sockets)
            open += s->socket.state() == QAbstractSocket::ConnectedState;
        QCOMPARE(open, 16);
        // The count alone would not show which sockets were closed, so the oldest and the newest
        // are checked by name.
        QCOMPARE(sockets.front()->socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(sockets.back()->socket.state(), QAbstractSocket::ConnectedState);
        // The newest still hear what happens.
        QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/D0ADABEN/messages"), {{"text", "still there?"}}).status, 200);
        QVERIFY(sockets.back()->waitFor(QStringLiteral("message")));
    }
};

QTEST_GUILESS_MAIN(TestServerBounds)
#include "tst_server_bounds.moc"
