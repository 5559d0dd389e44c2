// Access rules and hostile input: every route wants a token, private conversations are invisible to
// non-members everywhere, and malformed or oversized requests get a clear error instead of a crash.
#include "server_harness.h"

#include <QSignalSpy>
#include <QTcpSocket>

// Starts one server process and checks over HTTP that it refuses what it should and keeps running.
// initTestCase signs in two clients and has elena, a member of C0LEADERSHIP, leave a file and a
// message there, and the later tests use their ids to check what ada, an outsider, can reach. Each
// slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row. All
// rows talk to the same process and database, so whatever one request stores is there for the
// next.
class TestServerSafety : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all tests. No cleanup slot restarts it, so a
    // crash in one row also fails the rows after it.
    ServerProcess server;
    // ada is the outsider whose requests must fail, elena the member whose identical requests show
    // that the data exists. Swapping the roles would make the 404 checks meaningless.
    Client ada, elena;
    // Written once by initTestCase, then put in place of {file} and {ts} in the rows of
    // privateConversationIsInvisible.
    QString privateFile, privateTs;

private slots:
    // Qt Test runs this before any other slot and skips the tests if a check here fails, so they
    // can rely on both sign-ins.
    void initTestCase()
    {
        QVERIFY(server.start());
        // The base address is read only after start() has succeeded, and both clients need it
        // before their first request.
        ada.base = elena.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!elena.signIn(QStringLiteral("elena@acme.test")).isEmpty());
        // The name plan.txt is searched for again in privateConversationStaysOutOfListsAndSearch,
        // so rename it in both places.
        const Reply up = elena.upload(QStringLiteral("C0LEADERSHIP"), QStringLiteral("plan.txt"), "headcount plan");
        QCOMPARE(up.status, 200);
        privateFile = up.json.value(QStringLiteral("file")).toObject().value(QStringLiteral("id")).toString();
        // The word zeppelin is the search marker: elena must later find exactly one message with
        // it and ada none. Using it in another message she can read would break that count.
        privateTs = elena
                        .post(QStringLiteral("/talvo/conversations/C0LEADERSHIP/messages"),
                              {{"text", "Quarterly zeppelin numbers"}})
                        .json.value(QStringLiteral("message"))
                        .toObject()
                        .value(QStringLiteral("ts"))
                        .toString();
        // With an empty timestamp the {ts} rows would ask for paths that match no message, and
        // their 404 would say nothing about membership.
        QVERIFY(!privateTs.isEmpty());
    }

    // Builds 20 rows: nine routes, each once without a token and once with an unknown one, and two
    // special cases. A new route needs just one entry in the list to get both checks.
    void authFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QString>("error");
        const QList<QPair<QByteArray, QString>> routes{{"GET", "/talvo/users"},
                                                       {"GET", "/talvo/conversations"},
                                                       {"GET", "/talvo/conversations/C0GENERAL/history"},
                                                       {"POST", "/talvo/conversations/C0GENERAL/messages"},
                                                       {"GET", "/talvo/search?q=x"},
                                                       {"PATCH", "/auth/me"},
                                                       {"GET", "/talvo/files/F000000001"},
                                                       {"POST", "/talvo/ai/summarize"},
                                                       {"PUT", "/talvo/status"}};
        // The two failures have different codes: no credentials gives not_authed, while a Bearer
        // token the server does not know gives invalid_auth.
        for (const auto &r : routes) {
            QTest::newRow(qPrintable(r.first + ' ' + r.second + " no token"))
                << r.first << r.second << QByteArray() << QStringLiteral("not_authed");
            QTest::newRow(qPrintable(r.first + ' ' + r.second + " bad token"))
                << r.first << r.second << QByteArray("Bearer nope") << QStringLiteral("invalid_auth");
        }
        // A scheme other than Bearer counts as no token at all, hence not_authed and not
        // invalid_auth.
        QTest::newRow("basic scheme") << QByteArray("GET") << QStringLiteral("/talvo/users")
                                      << QByteArray("Basic YWRhOg==") << QStringLiteral("not_authed");
        // The placeholder becomes ada's real token, so this row fails because of where the token
        // stands and not because it is wrong.
        QTest::newRow("token in query outside files") << QByteArray("GET") << QStringLiteral("/talvo/users?token={token}")
                                                      << QByteArray() << QStringLiteral("not_authed");
    }

    // Builds the request by hand instead of through Client, because the rows need a missing or odd
    // Authorization header.
    void authFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QString, error);
        QNetworkAccessManager nam;
        // replace() edits its string in place, so it works on a copy of the path. Rows without
        // {token} pass through unchanged.
        QNetworkRequest req(QUrl(server.base + QString(path).replace(QStringLiteral("{token}"), ada.token)));
        // An empty value means the header is left out altogether, which is a different case from
        // sending it with nothing in it.
        if (!authorization.isEmpty())
            req.setRawHeader("Authorization", authorization);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // sendCustomRequest takes the verb as data, so GET, PATCH and PUT rows share this one
        // call, and each carries the same small JSON body.
        QNetworkReply *reply = nam.sendCustomRequest(req, method, QByteArray("{}"));
        // The spy can be attached after sending because the reply finishes through the event loop,
        // which first runs inside wait().
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        // All rows expect 401; they differ in the error code alone.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("error")).toString(), error);
        // The reply is also a child of nam, so a failed check that returns before this line does
        // not leak it.
        reply->deleteLater();
    }

    // Private conversations answer 404 and not 403, just like one that does not exist, so the
    // status does not give away that the channel is there. A new route below a conversation
    // belongs in this table.
    void privateConversationIsInvisible_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Adds one row with the column types QFETCH will ask for. The status defaults to 404, and
        // no row here overrides it.
        auto row = [](const char *name, const char *method, const QString &path, const QByteArray &body,
                      int status = 404) { QTest::newRow(name) << QByteArray(method) << path << body << status; };
        const QString c = QStringLiteral("/talvo/conversations/C0LEADERSHIP");
        row("history", "GET", c + QStringLiteral("/history"), {});
        row("details", "GET", c, {});
        row("open", "POST", c + QStringLiteral("/open"), {});
        row("members", "GET", c + QStringLiteral("/members"), {});
        row("pins", "GET", c + QStringLiteral("/pins"), {});
        row("files", "GET", c + QStringLiteral("/files"), {});
        row("bookmarks", "GET", c + QStringLiteral("/bookmarks"), {});
        row("canvas", "GET", c + QStringLiteral("/canvas"), {});
        row("huddle", "GET", c + QStringLiteral("/huddle"), {});
        row("huddle start", "POST", c + QStringLiteral("/huddle/start"), {});
        row("draft", "GET", c + QStringLiteral("/draft"), {});
        // The body is well formed, so a refusal cannot be blamed on the input.
        row("post", "POST", c + QStringLiteral("/messages"), R"({"text":"hi"})");
        row("read", "POST", c + QStringLiteral("/read"), R"({"ts":"1.000001"})");
        row("join", "POST", c + QStringLiteral("/join"), {});
        row("star", "PUT", c + QStringLiteral("/star"), {});
        // {ts} stands for the real timestamp of elena's message, so the thread exists and only
        // ada's lack of membership can hide it.
        row("replies", "GET", c + QStringLiteral("/replies?thread_ts={ts}"), {});
        row("edits", "GET", c + QStringLiteral("/messages/{ts}/edits"), {});
        row("react", "POST", c + QStringLiteral("/messages/{ts}/reactions"), R"({"name":"eyes"})");
        row("save", "POST", c + QStringLiteral("/messages/{ts}/save"), {});
        // The path names a channel ada can read, and the private one appears only in the body. A
        // check on the path alone would let the message be copied out.
        row("forward out", "POST", QStringLiteral("/talvo/conversations/C0GENERAL/forward"),
            R"({"src_channel":"C0LEADERSHIP","src_ts":"{ts}"})");
        row("summarize", "POST", QStringLiteral("/talvo/ai/summarize"), R"({"channel":"C0LEADERSHIP"})");
        // File paths carry no conversation id, so the server has to work out from the file itself
        // who may see it.
        row("file download", "GET", QStringLiteral("/talvo/files/{file}"), {});
        row("file transcript", "GET", QStringLiteral("/talvo/files/{file}/transcript"), {});
        // Neither client belongs to this direct message, so elena's replay is expected to fail as
        // well.
        row("dm history", "GET", QStringLiteral("/talvo/conversations/D0BENDMITRI/history"), {});
        // The control row: a conversation that does not exist must look the same to ada as one she
        // may not see.
        row("unknown conversation", "GET", QStringLiteral("/talvo/conversations/C0NOWHERE/history"), {});
    }

    // Sends each row as ada, then replays the GET rows as elena; the writing rows are not
    // replayed. For "members" elena gets 200 and the path is no exception, so true equals true.
    // For "canvas" she is expected not to get 200, so false equals false, as with the unknown
    // conversation and the direct message.
    void privateConversationIsInvisible()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Takes its string by value because replace() changes it in place. It runs on the path and
        // the body alike, since "forward out" has its {ts} in the body.
        auto fill = [this](QString s) {
            return s.replace(QStringLiteral("{ts}"), privateTs).replace(QStringLiteral("{file}"), privateFile);
        };
        const Reply r = ada.request(method, fill(path), fill(QString::fromUtf8(body)).toUtf8());
        QCOMPARE(r.status, status);
        // File routes and conversation routes word the refusal differently, and either error is
        // accepted for any row.
        QVERIFY(r.error() == QLatin1String("channel_not_found") || r.error() == QLatin1String("file_not_found"));
        // The same request works for a member, so the check is about membership, not the request.
        if (method == "GET")
            QCOMPARE(elena.request(method, fill(path), {}).status == 200,
                     !path.contains(QStringLiteral("canvas")) && !path.contains(QStringLiteral("NOWHERE"))
                         && !path.contains(QStringLiteral("D0BENDMITRI")));
    }

    // Covers the indirect ways to learn of a channel: the lists, browsing, recent activity and
    // search. Here the request itself is allowed, so the private entries must be missing from an
    // otherwise normal answer.
    void privateConversationStaysOutOfListsAndSearch()
    {
        // Collects the "id" of each entry. A missing key gives an empty array and so an empty
        // list, in which contains() is false.
        auto ids = [](const QJsonArray &list) {
            QStringList out;
            for (const QJsonValue &v : list)
                out.append(v.toObject().value(QStringLiteral("id")).toString());
            return out;
        };
        QVERIFY(!ids(ada.get(QStringLiteral("/talvo/conversations")).json.value(QStringLiteral("conversations")).toArray())
                     .contains(QStringLiteral("C0LEADERSHIP")));
        QVERIFY(!ids(ada.get(QStringLiteral("/talvo/conversations/browse")).json.value(QStringLiteral("channels")).toArray())
                     .contains(QStringLiteral("C0LEADERSHIP")));
        // The counterpart to ada's browse check: it shows that the channel is listed under this
        // key for a member, so its absence for ada means something.
        QVERIFY(ids(elena.get(QStringLiteral("/talvo/conversations/browse")).json.value(QStringLiteral("channels")).toArray())
                    .contains(QStringLiteral("C0LEADERSHIP")));
        QVERIFY(!ids(ada.get(QStringLiteral("/talvo/active-conversations?days=30"))
                         .json.value(QStringLiteral("conversations"))
                         .toArray())
                     .contains(QStringLiteral("C0LEADERSHIP")));
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?q=zeppelin")).json.value(QStringLiteral("messages")).toArray().size(), 0);
        // Decodes to in:#leadership. The # has to be escaped, or it would start the URL fragment
        // and never reach the server.
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?q=in%3A%23leadership"))
                     .json.value(QStringLiteral("messages"))
                     .toArray()
                     .size(),
                 0);
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?q=plan.txt")).json.value(QStringLiteral("messages")).toArray().size(), 0);
        const QJsonArray hits =
            elena.get(QStringLiteral("/talvo/search?q=zeppelin")).json.value(QStringLiteral("messages")).toArray();
        // Also guards the next line, since a failed QCOMPARE returns before hits[0] is read from
        // an empty array.
        QCOMPARE(hits.size(), 1);
        // Comparing with a QJsonValue checks the type too: a missing field or the string "true"
        // would not pass.
        QCOMPARE(hits[0].toObject().value(QStringLiteral("is_private")), QJsonValue(true));
    }

    // Each row names the exact status and error code, so a request refused for the wrong reason
    // fails the test.
    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString post = QStringLiteral("/talvo/conversations/C0GENERAL/messages");
        QTest::newRow("broken json") << QByteArray("POST") << post << QByteArray("{\"text\": ") << 400
                                     << QStringLiteral("invalid_json");
        // This is valid JSON, but a body must be an object, so arrays and bare strings get the
        // same error as broken text.
        QTest::newRow("json array") << QByteArray("POST") << post << QByteArray("[1,2]") << 400
                                    << QStringLiteral("invalid_json");
        QTest::newRow("json string") << QByteArray("POST") << post << QByteArray("\"hi\"") << 400
                                     << QStringLiteral("invalid_json");
        // Here the object parses and one member has the wrong type, so the error names the member
        // and not the JSON.
        QTest::newRow("wrong member type")
            << QByteArray("POST") << post << QByteArray("{\"text\": 42}") << 400 << QStringLiteral("invalid_text");
        QTest::newRow("not utf8 garbage")
            << QByteArray("POST") << post << QByteArray("\xff\xfe\x00{") << 400 << QStringLiteral("invalid_json");
        // 2 << 20 is 2,097,152 letters, and with the JSON around them the body is 2,097,163 bytes.
        // It is otherwise a valid message, so size is the only ground for refusal.
        QTest::newRow("body too large") << QByteArray("POST") << post << ("{\"text\":\"" + QByteArray(2 << 20, 'a') + "\"}")
                                        << 413 << QStringLiteral("payload_too_large");
        QTest::newRow("dm users not array") << QByteArray("POST") << QStringLiteral("/talvo/dm")
                                            << QByteArray("{\"users\": \"x\"}") << 400 << QStringLiteral("invalid_users");
        // The path exists and only the verb is wrong, which calls for 405 and not 404.
        QTest::newRow("wrong method") << QByteArray("PATCH") << QStringLiteral("/talvo/users") << QByteArray() << 405
                                      << QStringLiteral("method_not_allowed");
        // A limit that is not a number is an error; it must not quietly fall back to a default.
        QTest::newRow("bad limit") << QByteArray("GET") << QStringLiteral("/talvo/search?q=x&limit=lots")
                                   << QByteArray() << 400 << QStringLiteral("invalid_limit");
        // Decodes to x' OR '1'='1. Pasted into a query it could match every row; taken as a plain
        // id it matches none, hence 404.
        QTest::newRow("sql in path") << QByteArray("GET") << QStringLiteral("/talvo/conversations/x'%20OR%20'1'='1/history")
                                     << QByteArray() << 404 << QStringLiteral("channel_not_found");
        // The one row that must succeed: the text is an ordinary search term, so the status is 200
        // and the error is empty.
        QTest::newRow("sql in search") << QByteArray("GET")
                                       << QStringLiteral("/talvo/search?q=%27%3B%20DROP%20TABLE%20messages%3B%20--")
                                       << QByteArray() << 200 << QString();
    }

    // Sent as ada with her valid token, so authentication cannot be what refuses the request. The
    // history request at the end runs after every row and would notice a dead server or a lost
    // messages table.
    void malformedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Reply r = ada.request(method, path, body);
        QCOMPARE(r.status, status);
        QCOMPARE(r.error(), error);
        // The server is still there and the data intact.
        QCOMPARE(ada.get(QStringLiteral("/talvo/conversations/C0GENERAL/history?limit=1")).status, 200);
    }

    // Uses a bare socket because an HTTP client would not send such bytes. The first payload has
    // 40,000 filler bytes and no blank line, so the server must give up on size and not wait for
    // the end of the head.
    void rawProtocolAbuse()
    {
        // A head that never ends, and a request line that is not HTTP: answered, then closed.
        for (const QByteArray &payload : {QByteArray("GET /talvo/users HTTP/1.1\r\nX-Fill: ") + QByteArray(40000, 'a'),
                                          QByteArray("HELLO\r\n\r\n")}) {
            // A new connection for each payload, since the server may close the one it has just
            // refused.
            QTcpSocket s;
            const QUrl base(server.base);
            s.connectToHost(base.host(), quint16(base.port()));
            QVERIFY(s.waitForConnected(3000));
            s.write(payload);
            QVERIFY(s.waitForReadyRead(3000));
            // This may be only the first part of the answer, which is enough because just the
            // status line is compared.
            const QByteArray answer = s.readAll();
            QVERIFY2(answer.startsWith("HTTP/1.1 431") || answer.startsWith("HTTP/1.1 400"), answer.constData());
        }
        QCOMPARE(ada.get(QStringLiteral("/talvo/users")).status, 200);
    }

    // The page is fetched without signing in, then a script tag is posted as the address to see
    // what the refusal shows.
    void signInPageIsPlainAndEscaped()
    {
        Client anonymous(server.base);
        const Reply page = anonymous.request("GET", QStringLiteral("/desktop-auth"), {}, false, {});
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.body.contains("<form method=\"post\" action=\"/desktop-auth\">"));
        QVERIFY(page.body.contains("name=\"email\""));
        int status = 0;
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("email"), QStringLiteral("<script>alert(1)</script>@x.test"));
        // FullyEncoded percent-encodes the angle brackets, so the form parser gets the tag back
        // exactly as typed.
        const Reply refused = anonymous.request("POST", QStringLiteral("/desktop-auth"),
                                                form.toString(QUrl::FullyEncoded).toUtf8(), false,
                                                "application/x-www-form-urlencoded");
        status = refused.status;
        QCOMPARE(status, 403);
        // Holds whether the page escapes the address or leaves it out; what must not appear is the
        // tag in working form.
        QVERIFY(!refused.body.contains("<script>alert(1)</script>"));
        // Shows that the address reached the allowlist check and was not turned away earlier as a
        // malformed form.
        QVERIFY(refused.body.contains("allowlist"));
    }
};

// The guiless main supplies an event loop, which the network classes need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestServerSafety)
#include "tst_server_safety.moc"
