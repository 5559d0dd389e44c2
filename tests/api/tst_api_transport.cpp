// The API client's transport over real loopback HTTP and WebSocket connections.

#include "api/api.h"
#include "api/json_read.h"
#include "api/worker_task.h"
#include "run_task.h"
#include "stub_server.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

using namespace murel;

using testing::failure;
using testing::run;

// The tables of answerLimits and downloadsKeepToTheRecord hold whole StubResponse values as cells,
// and Qt Test stores cells through the meta-type system, which has to know the type.
Q_DECLARE_METATYPE(StubResponse)

namespace {
// A complete answer to the sign-in exchange. Tests that need a thinner or a failing one build
// their own object, since leaving out a member is often what they are about.
QJsonObject signedIn()
{
    return {{"access_token", "tok-123"}, {"user_id", "U1"}, {"display_name", "Ada"}, {"display_name_auto", true}};
}
} // namespace

// Every test drives a TalvoApi against a StubServer on the loopback interface: it sets the
// answers, runs the call to its end with run() or failure(), and then reads what the server
// logged. Checking the log as well as the result matters, because a wrong header, body or extra
// request would not show in the decoded value.
class TestApiTransport : public QObject {
    Q_OBJECT

    StubServer *stub = nullptr;

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a data-driven
    // one around each row, so routes and logged requests do not carry over from one row to the
    // next.
    void init()
    {
        stub = new StubServer(this);
        // A failed check here makes Qt Test skip the test function, so no test runs against a
        // server that is not listening.
        QVERIFY(stub->listen());
    }
    void cleanup()
    {
        // The stub is also a child of this object. Deleting it early is fine, as a QObject leaves
        // its parent when it is destroyed, and it ends each server with its test instead of piling
        // them up until the class goes.
        delete stub;
        stub = nullptr;
    }

    void exchangeStoresTokensAndAuthorisesLaterRequests()
    {
        TalvoApi api(stub->baseUrl());
        stub->onJson("POST", "/auth/sso-exchange", signedIn());
        stub->onJson("GET", "/talvo/users", {{"users", QJsonArray()}});

        // The roster itself is not wanted here; the call is made for the request it leaves in the
        // log, sent before there is a token.
        run(api.roster());
        const StubRequest before = stub->requests().last();
        QVERIFY(!before.hasHeader("authorization"));
        QCOMPARE(before.header("content-type"), QByteArray("application/json"));

        // The code goes in as a person might type it. "  abcd2345 " has to reach the server as
        // "ABCD2345", trimmed and in upper case, which the body check below compares byte for
        // byte.
        const SsoTokens tokens = run(api.ssoExchange(QStringLiteral("  abcd2345 ")));
        QCOMPARE(tokens.accessToken, QStringLiteral("tok-123"));
        const StubRequest exchange = stub->requestsTo("/auth/sso-exchange").first();
        QCOMPARE(exchange.body, QByteArray(R"({"code":"ABCD2345"})"));
        QVERIFY(!exchange.hasHeader("authorization"));
        // These read the client and not the returned tokens: the exchange has to store the session
        // by itself, so that the next request can carry it.
        QCOMPARE(api.token(), std::optional<QString>(QStringLiteral("tok-123")));
        QCOMPARE(api.userId(), std::optional<QString>(QStringLiteral("U1")));
        QCOMPARE(api.displayName(), QStringLiteral("Ada"));
        QVERIFY(api.displayNameAuto());

        run(api.roster());
        const StubRequest after = stub->requests().last();
        QCOMPARE(after.header("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(after.header("content-type"), QByteArray("application/json"));

        // A second exchange never sends the token it already has.
        run(api.ssoExchange(QStringLiteral("ABCD2345")));
        // The log holds both exchanges by now. last() picks the second, the only one sent while a
        // token was held.
        QVERIFY(!stub->requestsTo("/auth/sso-exchange").last().hasHeader("authorization"));
    }

    void exchangeFailures()
    {
        TalvoApi api(stub->baseUrl());
        // A refused code keeps the server's status and its "error" string, and must leave the
        // client signed out.
        stub->onJson("POST", "/auth/sso-exchange", {{"error", "invalid_code"}}, 401);
        const auto error = failure<ApiError>(api.ssoExchange(QStringLiteral("ABCD2345")));
        QVERIFY(error);
        QCOMPARE(error->status(), 401);
        QCOMPARE(error->code(), QStringLiteral("invalid_code"));
        QVERIFY(!api.token());

        // The same route now answers with success but without the one member that is required. The
        // user id alone must not count as a session, so the token is checked again afterwards.
        stub->onJson("POST", "/auth/sso-exchange", {{"user_id", "U1"}});
        const auto decode = failure<DecodeError>(api.ssoExchange(QStringLiteral("ABCD2345")));
        QVERIFY(decode);
        QCOMPARE(decode->message(), QStringLiteral("sso-exchange response has no access_token"));
        QVERIFY(!api.token());
    }

    // Which verbs take an empty successful body as an empty object.
    void emptyBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("GET 200") << QByteArray("GET") << 200 << false;
        QTest::newRow("POST 200") << QByteArray("POST") << 200 << false;
        // PUT is listed with 204 and with 200 to show that the verb decides, not the status: an
        // empty 200 is fine here while the same answer fails for GET and POST.
        QTest::newRow("PUT 204") << QByteArray("PUT") << 204 << true;
        QTest::newRow("PUT 200") << QByteArray("PUT") << 200 << true;
        QTest::newRow("PATCH 200") << QByteArray("PATCH") << 200 << true;
        QTest::newRow("DELETE 204") << QByteArray("DELETE") << 204 << true;
    }
    void emptyBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, ok);
        TalvoApi api(stub->baseUrl());
        // Status is captured by value because the stub keeps the handler until cleanup(), when
        // this function's locals are gone.
        stub->fallback = [status](const StubRequest &) { return StubResponse::raw(status, QByteArray()); };
        // One endpoint per verb whose answer is read as-is or with defaults only.
        auto call = [&]() -> QCoro::Task<QJsonObject> {
            // The client's methods return different types. Where the result is not a QJsonObject
            // it is dropped and an empty object returned, so for PATCH the comparison below shows
            // only that the call did not throw.
            if (method == "GET") {
                co_await api.sidebarSort();
                co_return QJsonObject{};
            }
            if (method == "POST")
                co_return co_await api.dismissAnnouncement();
            if (method == "PUT")
                co_return co_await api.star(QStringLiteral("C1"));
            if (method == "PATCH") {
                co_await api.updateDisplayName(QStringLiteral("Ada"));
                co_return QJsonObject{};
            }
            co_return co_await api.unstar(QStringLiteral("C1"));
        };
        if (ok) {
            QCOMPARE(run(call()), QJsonObject());
        } else {
            QVERIFY(failure<DecodeError>(call()));
        }
        // Guards the mapping in the lambda: a row proves something about its verb only if the
        // endpoint picked for it really sends that verb.
        QCOMPARE(stub->requests().last().method, method);
    }

    void bodiesPerVerb()
    {
        TalvoApi api(stub->baseUrl());
        // The answer is the two bytes "{}" and not an empty body, which the POST call would reject
        // as emptyBody shows.
        stub->fallback = [](const StubRequest &) { return StubResponse::json({}); };
        run(api.dismissAnnouncement());
        QCOMPARE(stub->requests().last().body, QByteArray("{}")); // POST with no body sends {}
        run(api.star(QStringLiteral("C1")));
        QCOMPARE(stub->requests().last().body, QByteArray("{}")); // so does PUT
        run(api.unstar(QStringLiteral("C1")));
        // DELETE differs from POST and PUT: nothing at all is sent as its body, though the content
        // type header is still there.
        QCOMPARE(stub->requests().last().body, QByteArray());
        QCOMPARE(stub->requests().last().header("content-type"), QByteArray("application/json"));
    }

    void redirectWithJsonIsSuccess()
    {
        TalvoApi api(stub->baseUrl());
        // A 302 with a JSON body is decoded like a 200. The Location header is there to tempt the
        // client; a second entry in the log would show that it had gone there.
        StubResponse moved = StubResponse::json({{"mode", "alphabetical"}}, 302);
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        stub->on("GET", "/talvo/sidebar-sort", moved);
        QCOMPARE(run(api.sidebarSort()), SidebarSort::alphabetical);
        QCOMPARE(stub->requests().size(), 1); // not followed
    }

    // The code is taken from the "error" member only when the body is a JSON object and that
    // member is a string. Every other body gives the stand-by code "error", while status and body
    // are kept as they came.
    void errorCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("json error") << 409 << QByteArray(R"({"error":"name_taken"})") << "name_taken"
                                    << "ApiError(409, name_taken)";
        QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << "error"
                                   << "ApiError(502, error)";
        // The member exists but holds an object, so its contents must not leak into the code.
        QTest::newRow("error not a string") << 400 << QByteArray(R"({"error":{"reason":"x"}})") << "error"
                                            << "ApiError(400, error)";
        QTest::newRow("no error member") << 403 << QByteArray(R"({"message":"no"})") << "error"
                                         << "ApiError(403, error)";
        // Valid JSON whose top level is an array: there is no member to look up, and the stand-by
        // code is used.
        QTest::newRow("json array") << 500 << QByteArray(R"(["error"])") << "error"
                                    << "ApiError(500, error)";
        QTest::newRow("empty") << 404 << QByteArray() << "error"
                               << "ApiError(404, error)";
    }
    void errorCodes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, text);
        TalvoApi api(stub->baseUrl());
        // All bodies go out as text/html, the JSON ones too, so the row expecting "name_taken"
        // also shows that the code is found whatever the content type says.
        stub->on("POST", "/talvo/conversations", StubResponse::raw(status, body, "text/html"));
        const auto error = failure<ApiError>(api.createChannel(QStringLiteral("x")));
        QVERIFY(error);
        QCOMPARE(error->status(), status);
        // The raw body is kept even when no code could be read from it, so a caller can still show
        // or log it.
        QCOMPARE(error->body(), QString::fromUtf8(body));
        QCOMPARE(error->code(), code);
        QCOMPARE(error->toString(), text);
    }

    void malformedAnswers()
    {
        TalvoApi api(stub->baseUrl());
        // The four answers fail at successive stages: text that is not JSON, JSON that is not an
        // object, an object without the required list, and a list entry whose id is a number.
        stub->on("GET", "/talvo/users", StubResponse::raw(200, "not json"));
        QVERIFY(failure<DecodeError>(api.roster()));
        stub->on("GET", "/talvo/users", StubResponse::raw(200, "[1,2]"));
        QVERIFY(failure<DecodeError>(api.roster()));
        stub->onJson("GET", "/talvo/users", {{"people", QJsonArray()}});
        QVERIFY(failure<DecodeError>(api.roster())); // "users" is required
        // A wrong type fails the whole answer. That differs from an id that is a string but cannot
        // be a path segment, which costs the lists in unaddressableIdsAreLeftOut just that one
        // record.
        stub->onJson("GET", "/talvo/users", {{"users", QJsonArray{QJsonObject{{"id", 5}}}}});
        QVERIFY(failure<DecodeError>(api.roster()));
    }

    // A large answer arrives in many pieces while it downloads; it is put together whole and in order.
    void largeAnswerArrivesWhole()
    {
        QJsonArray people;
        for (int i = 0; i < 20000; ++i) {
            people.append(QJsonObject{{"id", QStringLiteral("U%1").arg(i)},
                                      {"display_name", QStringLiteral("Person %1 \"\u00e9\"").arg(i)},
                                      {"email", QStringLiteral("p%1@example.com").arg(i)}});
        }
        stub->onJson("GET", "/talvo/users", {{"users", people}});
        TalvoApi api(stub->baseUrl());
        const QList<User> roster = run(api.roster());
        QCOMPARE(roster.size(), 20000);
        // The first two, one from the middle and the last: a shifted or cut list would show at one
        // of these without comparing all 20000.
        for (int i : {0, 1, 9999, 19999}) {
            QCOMPARE(roster[i].id, QStringLiteral("U%1").arg(i));
            QCOMPARE(roster[i].displayName, QStringLiteral("Person %1 \"\u00e9\"").arg(i));
            QCOMPARE(roster[i].email, QStringLiteral("p%1@example.com").arg(i));
        }
    }

    // The roster decodes on a worker thread (malformedAnswers covers its failures reaching the caller).
    void workerResultsComeBackToTheMainThread()
    {
        QObject owner;
        QThread *ranOn = nullptr;
        QThread *resumedOn = nullptr;
        // ranOn is written on the worker thread without a lock. It is read only after run() has
        // returned, when the work is done and its result handed back.
        auto work = [&ranOn] {
            ranOn = QThread::currentThread();
            return QStringLiteral("done");
        };
        // A coroutine lambda keeps its captures in the closure and not in the coroutine's frame.
        // The closure is therefore a named local that outlives the run; calling a temporary one
        // would leave the captures dangling after the first suspension.
        auto task = [&]() -> QCoro::Task<QString> {
            const QString value = co_await onWorkerThread(&owner, work);
            resumedOn = QThread::currentThread();
            co_return value;
        };
        QCOMPARE(run(task()), QStringLiteral("done"));
        // The null check comes first: if the work had not run at all, ranOn would still differ
        // from the current thread and the second half alone would pass.
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        // Code after the co_await has to be back on the calling thread, as callers go on to touch
        // objects that live there.
        QCOMPARE(resumedOn, QThread::currentThread());
    }

    void transportFailures()
    {
        stub->on("GET", "/talvo/users", StubResponse::dropped());
        TalvoApi api(stub->baseUrl());
        QVERIFY(failure<TransportError>(api.roster()));

        // A port nobody listens on.
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Its number is noted and the listener closed
        // again, which gives an address that refuses connections without guessing a number that
        // might be in use.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        TalvoApi nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed));
        QVERIFY(failure<TransportError>(nowhere.roster()));
        // The exchange is tried as well, so that a POST without a token is seen to report an
        // unreachable server in the same way as a GET.
        QVERIFY(failure<TransportError>(nowhere.ssoExchange(QStringLiteral("ABCD2345"))));
    }

    // What the server sends is bounded: an answer over its cap and a transfer that stops moving fail like
    // a dropped connection instead of filling memory or waiting for ever.
    void answerLimits_data()
    {
        QTest::addColumn<StubResponse>("response");
        // Well-formed JSON in the shape the status call expects, with a text 1024 bytes longer
        // than the cap, so nothing but its size can make it fail.
        const QByteArray huge = "{\"status\":{\"text\":\"" + QByteArray(TalvoApi::answerByteCap + 1024, 'x') + "\"}}";
        // answerLimits reads the "over-size" at the start of the tag to decide which error it
        // expects, so rows of this kind must keep that prefix.
        QTest::newRow("over-size answer") << StubResponse::raw(200, huge);
        StubResponse unannounced = StubResponse::raw(200, huge);
        // Without an announced length the client cannot refuse the answer from its headers and has
        // to count the bytes as they arrive.
        unannounced.declareLength = false;
        QTest::newRow("over-size answer without a length") << unannounced;
        StubResponse stalled = StubResponse::json({{"status", QJsonObject{{"text", "late"}}}});
        // Here the delay is on the body, while the next row holds back the whole answer. Both last
        // 20 s, far beyond the 300 ms limit that the test sets.
        stalled.bodyDelayMs = 20000;
        QTest::newRow("stalled transfer") << stalled;
        StubResponse silent = StubResponse::json({{"status", QJsonObject{{"text", "late"}}}});
        silent.delayMs = 20000;
        QTest::newRow("no answer at all") << silent;
    }
    void answerLimits()
    {
        QFETCH(StubResponse, response);
        stub->on("GET", "/talvo/status", response);
        TalvoApi api(stub->baseUrl());
        api.setTransferTimeout(std::chrono::milliseconds(300));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(failure<TransportError>(api.myStatus()));
        // The bound lies between the 300 ms timeout and the stub's 20 s delay: wide enough for a
        // slow machine, yet impossible to meet by waiting for the answer.
        QVERIFY2(timer.elapsed() < 10000, "the failure waited for the server");
        // An answer that came but was too large says so: the caller can tell it from an unreachable server.
        const bool overSize = QByteArray(QTest::currentDataTag()).startsWith("over-size");
        stub->queue("GET", "/talvo/status", response);
        // The check above has already accepted the same failure as a TransportError, so the
        // too-large error must count as one of those too. Here the over-size rows must give the
        // narrower type and the stalled ones must not.
        QCOMPARE(bool(failure<AnswerTooLargeError>(api.myStatus())), overSize);
    }

    // A history page over the answer cap is asked again with half the limit, down to one message; one
    // message over the cap fails as too large, for the conversation's pane to say.
    void oversizePagesAskForFewer_data()
    {
        QTest::addColumn<int>("largestFitting"); // the largest limit whose page fits, 0 for none
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QStringList>("limits");
        QTest::newRow("fits at once") << 50 << "" << QStringList{"50"};
        // Halving rounds down: 50, 25, 12, 6, 3, 1. With 20 as the largest limit that fits, 50 and
        // 25 are too large and 12 is the first to pass.
        QTest::newRow("fits at twelve") << 20 << "" << QStringList{"50", "25", "12"};
        QTest::newRow("fits at one") << 1 << "&before=100.5" << QStringList{"50", "25", "12", "6", "3", "1"};
        // A limit of 1 is the last try; the list ends there because there is nothing smaller to
        // ask for.
        QTest::newRow("never fits") << 0 << "&around=100.5" << QStringList{"50", "25", "12", "6", "3", "1"};
    }
    void oversizePagesAskForFewer()
    {
        QFETCH(int, largestFitting);
        QFETCH(QString, cursor);
        QFETCH(QStringList, limits);
        stub->fallback = [largestFitting](const StubRequest &r) {
            // The stub sizes its page by the limit in the request, so the client alone decides
            // when a page begins to fit.
            const int limit = QUrlQuery(QUrl(r.target)).queryItemValue(QStringLiteral("limit")).toInt();
            // A page too large is just over the cap in all (not every message of it: that would be hundreds
            // of megabytes to make and send, which a sanitized build does not finish in time).
            const QByteArray pad(limit > largestFitting ? int(TalvoApi::answerByteCap / std::max(1, limit)) + 1 : 10, 'x');
            // For limit 50 an over-size page has texts of a fiftieth of the cap, rounded down,
            // plus one byte. Fifty of these pass the cap by the text alone. In a page that fits
            // each text has 10 characters.
            QJsonArray messages;
            for (int i = 0; i < limit; ++i)
                messages.append(QJsonObject{
                    {"ts", QStringLiteral("%1.000001").arg(i + 1)}, {"user", "U1"}, {"text", QString::fromLatin1(pad)}});
            return StubResponse::json({{"messages", messages}, {"has_more", true}});
        };
        TalvoApi api(stub->baseUrl());
        HistoryCursor c;
        c.kind = cursor.isEmpty()               ? HistoryCursor::Kind::newest
                 : cursor.startsWith("&before") ? HistoryCursor::Kind::before
                                                : HistoryCursor::Kind::around;
        // The ts is set for the newest page as well. The expected request lines then have no
        // cursor, which shows that the kind decides and a left-over ts is not sent.
        c.ts = QStringLiteral("100.5");
        if (largestFitting == 0) {
            QVERIFY(failure<AnswerTooLargeError>(api.history(QStringLiteral("C1"), c)));
        } else {
            const HistoryPage page = run(api.history(QStringLiteral("C1"), c));
            // The stub returns exactly as many messages as it was asked for, so the page size
            // tells which of the requests was the one that succeeded.
            QCOMPARE(page.messages.size(), limits.last().toInt());
            QVERIFY(page.hasMore);
        }
        QStringList expected;
        for (const QString &limit : limits)
            expected.append("GET /talvo/conversations/C1/history?limit=" + limit + cursor);
        // Comparing the whole log checks three things at once: the order of the limits, that the
        // cursor is repeated with each retry, and that nothing more is asked after a page fits or
        // the last try fails.
        QCOMPARE(stub->requestLines(), expected);
    }

    // A shared file is downloaded through the transport like any answer, straight into the device it goes to:
    // no more than the record's size plus a margin, no redirect followed, a stalled transfer cut.
    void downloadsKeepToTheRecord_data()
    {
        QTest::addColumn<StubResponse>("response");
        QTest::addColumn<qint64>("recordSize");
        QTest::addColumn<QString>("outcome"); // "" for the file
        const QByteArray file(300 * 1024, 'f');
        QTest::newRow("as recorded") << StubResponse::raw(200, file, "application/octet-stream") << qint64(file.size()) << "";
        // The record is 1000 bytes short of the 307200 sent, a difference the margin has to
        // absorb.
        QTest::newRow("a little more than recorded")
            << StubResponse::raw(200, file, "application/octet-stream") << qint64(file.size() - 1000) << "";
        // Against a record of 99 bytes the file is 307101 too long. The row holds only while
        // downloadMarginBytes is smaller than that.
        QTest::newRow("far more than recorded")
            << StubResponse::raw(200, file, "application/octet-stream") << qint64(99) << "too large";
        StubResponse unannounced = StubResponse::raw(200, file, "application/octet-stream");
        unannounced.declareLength = false;
        QTest::newRow("far more, unannounced") << unannounced << qint64(99) << "too large";
        // Unlike the JSON 302 in redirectWithJsonIsSuccess, a redirect is an error for a download:
        // its body would otherwise be stored as if it were the file.
        StubResponse redirect = StubResponse::raw(302, "", "text/plain");
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/elsewhere")));
        QTest::newRow("redirect") << redirect << qint64(10) << "refused";
        QTest::newRow("not found") << StubResponse::json({{"error", "file_not_found"}}, 404) << qint64(10) << "refused";
        StubResponse stalled = StubResponse::raw(200, file, "application/octet-stream");
        stalled.bodyDelayMs = 20000;
        QTest::newRow("stalled") << stalled << qint64(file.size()) << "transport";
    }
    void downloadsKeepToTheRecord()
    {
        QFETCH(StubResponse, response);
        QFETCH(qint64, recordSize);
        QFETCH(QString, outcome);
        stub->on("GET", "/talvo/files/F1", response);
        TalvoApi api(stub->baseUrl());
        // Puts a session in place without an exchange, so the authorization header can be checked
        // further down.
        api.restoreSession(QStringLiteral("U1"), QStringLiteral("tok-123"));
        api.setTransferTimeout(std::chrono::milliseconds(300));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (outcome.isEmpty()) {
            QCOMPARE(run(api.downloadFile(QStringLiteral("F1"), recordSize, &out)), qint64(response.body.size()));
            QCOMPARE(out.data(), response.body);
        } else if (outcome == u"too large") {
            QVERIFY(failure<AnswerTooLargeError>(api.downloadFile(QStringLiteral("F1"), recordSize, &out)));
            // Bytes are written as they arrive, so a download that fails may already have left
            // some in the device. Their number is bounded, but the caller must not take them for
            // the file.
            QVERIFY(out.data().size() <= recordSize + TalvoApi::downloadMarginBytes);
        } else if (outcome == u"refused") {
            QVERIFY(failure<ApiError>(api.downloadFile(QStringLiteral("F1"), recordSize, &out)));
            // The server's error body must not end up in the device, where it would look like file
            // content.
            QVERIFY(out.data().isEmpty());
        } else {
            QVERIFY(failure<TransportError>(api.downloadFile(QStringLiteral("F1"), recordSize, &out)));
        }
        // The token goes in a header, never in the address.
        const StubRequest sent = stub->requestsTo(QStringLiteral("/talvo/files/F1")).value(0);
        QCOMPARE(sent.target, QStringLiteral("/talvo/files/F1"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(stub->requestsTo(QStringLiteral("/elsewhere")).size(), 0);
    }

    // An id or ts that cannot be one path segment leaves its record out of the list, not the list out.
    void unaddressableIdsAreLeftOut_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << "C1" << true;
        // A dot within a longer id is harmless, and a ts always has one. Only the ids "." and
        // "..", which a URL reads as path steps, are turned down for their dots.
        QTest::newRow("with a dot") << "1.5" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("control") << "a\x01" << false;
        QTest::newRow("newline") << "a\n" << false;
    }
    void unaddressableIdsAreLeftOut()
    {
        QFETCH(QString, id);
        QFETCH(bool, kept);
        QCOMPARE(TalvoApi::isPathSegment(id), kept);
        // The good record stands after the odd one in each list, so finding it last shows that
        // decoding went on past the record it left out.
        const QJsonObject good{{"id", "C9"}, {"name", "fine"}, {"ts", "9.000001"}};
        // Id and ts both hold the value under test, so the same object serves as a conversation,
        // as a channel to browse and as a message, which is addressed by its ts.
        const QJsonObject odd{{"id", id}, {"name", "odd"}, {"ts", id}};
        const QByteArray list = QJsonDocument(QJsonObject{{"conversations", QJsonArray{odd, good}}}).toJson();
        const QList<Conversation> conversations = TalvoApi::decodeConversations(list);
        QCOMPARE(conversations.size(), kept ? 2 : 1);
        QCOMPARE(conversations.last().id, QStringLiteral("C9"));

        stub->onJson("GET", "/talvo/conversations/browse", {{"channels", QJsonArray{odd, good}}});
        stub->onJson("GET", "/talvo/conversations/C1/history?limit=50", {{"messages", QJsonArray{odd, good}}});
        // For a thread the conversation's id is sound and only the ts is odd, so the ts must be
        // checked in its own right.
        const QJsonObject oddThread{{"conversation", QJsonObject{{"id", "C1"}}}, {"ts", id}};
        const QJsonObject goodThread{{"conversation", QJsonObject{{"id", "C1"}}}, {"ts", "9.000001"}};
        stub->onJson("GET", "/talvo/threads", {{"threads", QJsonArray{oddThread, goodThread}}});
        TalvoApi api(stub->baseUrl());
        QCOMPARE(run(api.browse()).size(), kept ? 2 : 1);
        const QList<Message> page = run(api.history(QStringLiteral("C1"))).messages;
        QCOMPARE(page.size(), kept ? 2 : 1);
        QCOMPARE(page.last().ts, QStringLiteral("9.000001"));
        QCOMPARE(run(api.threads()).size(), kept ? 2 : 1);
    }

    // The live socket takes a message up to its cap; a larger one closes the socket (the state reconnects).
    void socketMessageLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("within the cap") << qsizetype(64 * 1024) << true;
        // The text is 1024 bytes past the cap, and the quotes put around it before sending add two
        // more.
        QTest::newRow("over the cap") << qsizetype(TalvoApi::socketMessageByteCap + 1024) << false;
    }
    void socketMessageLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, delivered);
        TalvoApi api(stub->baseUrl());
        std::unique_ptr<QWebSocket> socket = run(api.connect());
        // Both spies are attached before the stub sends, since a spy records only what is emitted
        // after it was made.
        QSignalSpy frames(socket.get(), &QWebSocket::textMessageReceived);
        QSignalSpy closed(socket.get(), &QWebSocket::disconnected);
        stub->sendToAll(QByteArray("\"") + QByteArray(size, 'x') + "\"");
        if (delivered) {
            QTRY_COMPARE(frames.count(), 1);
            QCOMPARE(closed.count(), 0);
        } else {
            QTRY_COMPARE(closed.count(), 1);
            // The over-size message is dropped whole: no cut-off part of it may reach the
            // listeners before the socket closes.
            QCOMPARE(frames.count(), 0);
        }
    }

    void concurrentRequestsCompleteInAnyOrder()
    {
        TalvoApi api(stub->baseUrl());
        // The request that is started first gets the slow answer, so the two can finish in reverse
        // order only if the second does not wait for the first.
        StubResponse slow = StubResponse::json({{"mode", "unread"}});
        slow.delayMs = 150;
        stub->on("GET", "/talvo/sidebar-sort", slow);
        stub->onJson("GET", "/talvo/status", {{"status", QJsonObject{{"text", "fast"}}}});
        QStringList finished;
        auto first = [&]() -> QCoro::Task<> { finished << sidebarSortName(co_await api.sidebarSort()); };
        auto second = [&]() -> QCoro::Task<> { finished << (co_await api.myStatus()).text; };
        auto both = [&]() -> QCoro::Task<> {
            // QCoro tasks start running when they are called, so both requests are under way
            // before the first co_await. Awaiting each of them keeps the captured locals alive
            // until both are done.
            auto a = first();
            auto b = second();
            co_await b;
            co_await a;
        };
        run(both());
        QCOMPARE(finished, QStringList({"fast", "unread"}));
    }

    // Addresses derived from the base address, before sign-in (the token follows "token=" once known).
    void socketAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("file");
        QTest::newRow("http") << "http://127.0.0.1:8001"
                              << "ws://127.0.0.1:8001/talvo/ws?token="
                              << "http://127.0.0.1:8001/talvo/files/F1?token=";
        // The socket's scheme follows that of the base address, http to ws and https to wss, so a
        // secure server does not get its token over a plain socket.
        QTest::newRow("https") << "https://chat.example.com"
                               << "wss://chat.example.com/talvo/ws?token="
                               << "https://chat.example.com/talvo/files/F1?token=";
        // Kept as it is, the slash would give "//talvo" in both addresses.
        QTest::newRow("trailing slash dropped") << "https://chat.example.com/"
                                                << "wss://chat.example.com/talvo/ws?token="
                                                << "https://chat.example.com/talvo/files/F1?token=";
    }
    void socketAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, socket);
        QFETCH(QString, file);
        const TalvoApi api(base);
        QCOMPARE(api.socketUrl(), socket);
        QCOMPARE(api.fileUrl(QStringLiteral("F1")), file);
    }

    void socketConnectsWithTokenInQuery()
    {
        TalvoApi api(stub->baseUrl());
        // Only access_token is given. The user id and display name may be absent without failing
        // the exchange.
        stub->onJson("POST", "/auth/sso-exchange", {{"access_token", "tok-9"}});
        run(api.ssoExchange(QStringLiteral("ABCD2345")));
        std::unique_ptr<QWebSocket> socket = run(api.connect());
        QVERIFY(socket);
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(stub->socketTargets(), QStringList({"/talvo/ws?token=tok-9"}));
        // File addresses carry the token in the query as the socket's does, in contrast to
        // downloadFile, which sends it in a header.
        QCOMPARE(api.fileUrl(QStringLiteral("F1")), stub->baseUrl() + "/talvo/files/F1?token=tok-9");

        QSignalSpy frames(socket.get(), &QWebSocket::textMessageReceived);
        stub->sendToAll(QByteArray(R"({"type":"hello"})"));
        // wait() runs the event loop that delivers the frame; without it the spy would stay empty.
        QVERIFY(frames.wait(5000));
        QCOMPARE(frames.first().first().toString(), QStringLiteral(R"({"type":"hello"})"));

        socket->sendTextMessage(QStringLiteral(R"({"type":"typing"})"));
        QTRY_COMPARE(stub->socketFrames(), QStringList({R"({"type":"typing"})"}));
    }

    void socketRefused()
    {
        TalvoApi api(stub->baseUrl());
        // The refusal comes during the WebSocket handshake, and is reported as a TransportError
        // although the server did answer with an HTTP status.
        stub->rejectSocketsWith = 401;
        QVERIFY(failure<TransportError>(api.connect()));
    }

    void uploadIsMultipart()
    {
        TalvoApi api(stub->baseUrl());
        stub->onJson("POST", "/auth/sso-exchange", {{"access_token", "tok"}});
        run(api.ssoExchange(QStringLiteral("ABCD2345")));
        stub->onJson("POST", "/talvo/conversations/C1/files",
                     {{"file", QJsonObject{{"id", "F9"}, {"name", "notes.txt"}, {"size", 5}}}});
        const TalvoFile file = run(
            api.uploadFile(QStringLiteral("C1"), QStringLiteral("notes \"v2\".txt"), QByteArray("hello")));
        QCOMPARE(file.id, QStringLiteral("F9"));
        QCOMPARE(file.size, 5);

        const StubRequest upload = stub->requestsTo("/talvo/conversations/C1/files").first();
        QCOMPARE(upload.header("authorization"), QByteArray("Bearer tok"));
        const QByteArray contentType = upload.header("content-type");
        QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType);
        // The boundary may be quoted in the header but is bare in the body, so the quotes are
        // removed. The 9 skips the length of "boundary=".
        const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9).replace("\"", "");
        const QByteArray body = upload.body;
        QVERIFY(body.startsWith("--" + boundary + "\r\n"));
        QVERIFY(body.trimmed().endsWith("--" + boundary + "--"));
        // The marker occurs once before the part and once in the closing line, so a second part
        // would make it 3.
        QCOMPARE(body.count("--" + boundary), 2); // exactly one part
        // A quote in the file name is sent as %22. Left bare it would end the filename value early
        // and spoil the part's header.
        QVERIFY2(body.contains(R"(Content-Disposition: form-data; name="file"; filename="notes %22v2%22.txt")"), body);
        QVERIFY(body.contains("Content-Type: application/octet-stream"));
        // A blank line ends the part's headers, and the line break before the next marker belongs
        // to the marker, so the content is exactly "hello".
        QVERIFY(body.contains("\r\n\r\nhello\r\n--" + boundary));

        stub->onJson("POST", "/talvo/conversations/C1/files", {{"error", "too_large"}}, 413);
        const auto error = failure<ApiError>(
            api.uploadFile(QStringLiteral("C1"), QStringLiteral("big.bin"), QByteArray(10, 'x')));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("too_large"));

        // Shared with a message in a thread: two more fields, after the file.
        stub->onJson("POST", "/talvo/conversations/C1/files", {{"file", QJsonObject{{"id", "F10"}, {"name", "a.txt"}}}});
        run(api.shareFile(QStringLiteral("C1"), QStringLiteral("a.txt"), QByteArray("hi"), QStringLiteral("see <@U2>"),
                          QStringLiteral("1700000000.000100"), nullptr));
        const QByteArray shared = stub->requestsTo("/talvo/conversations/C1/files").last().body;
        // The message text goes out as typed, with its angle brackets, since field content needs
        // no escaping between the markers.
        QVERIFY2(shared.contains("Content-Disposition: form-data; name=\"text\"\r\n\r\nsee <@U2>\r\n"), shared);
        QVERIFY(shared.contains("Content-Disposition: form-data; name=\"thread_ts\"\r\n\r\n1700000000.000100\r\n"));
        QVERIFY(shared.indexOf("name=\"file\"") < shared.indexOf("name=\"text\""));
    }

    void hostileIdsStayInTheirSegment()
    {
        TalvoApi api(stub->baseUrl());
        stub->fallback = [](const StubRequest &) { return StubResponse::json({{"messages", QJsonArray()}}); };
        // Each character that could leave the segment or start a query is percent-encoded: "/"
        // becomes %2F, "?" %3F and "=" %3D. The dots may stay, because "..%2F" is no longer a path
        // step.
        run(api.history(QStringLiteral("../../auth/me?x=")));
        // ".." has nothing to encode and would still climb one level, so it is refused before
        // anything is sent. The log below confirms this by holding only the other two requests.
        QVERIFY(failure<std::invalid_argument>(api.history(QStringLiteral(".."))));
        run(api.history(QStringLiteral("C1")));
        const QStringList lines = stub->requestLines();
        QCOMPARE(lines, QStringList({"GET /talvo/conversations/..%2F..%2Fauth%2Fme%3Fx%3D/history?limit=50",
                                     "GET /talvo/conversations/C1/history?limit=50"}));
    }
};

// Network requests and sockets need an event loop, which this main supplies through a
// QCoreApplication, without needing a display.
QTEST_GUILESS_MAIN(TestApiTransport)
#include "tst_api_transport.moc"
