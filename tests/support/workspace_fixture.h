/*
 * Scripts a stub server with a small workspace and builds an AppState that talks to it. The
 * constructor only sets up routes; signIn() makes the model, and bootstrapped() and
 * paintedFromCache() build on it, so one of these comes before push(), waitConnected() or conv(),
 * which use the state pointer. The model's options call back into the fixture for the time and the
 * reconnect delay, so a test can change those while the model runs.
 */
#pragma once

// A small workspace served by the stub server, and a signed-in AppState over it.
//   users:          U1 "ada" (me), U2 "bob", U3 "cy"
//   conversations:  C1 #general (3 messages, a thread root at 1000.000002), C2 #random, D1 DM with bob

#include "state/app_state.h"
#include "app_state_test_access.h"
#include "run_task.h"
#include "stub_server.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

namespace murel {

// Text that does not parse gives an empty object, so a typo in a table below shows up as missing
// data and not as an error.
inline QJsonObject jsonOf(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

inline QJsonObject message(const QString &channel, const QString &ts, const QString &user,
                           const QString &text = QStringLiteral("hi"))
{
    return {{"channel", channel}, {"ts", ts}, {"user", user}, {"text", text}};
}

struct WorkspaceFixture {
    // Declared before the model, so it is destroyed after it and the server is still there while
    // the model shuts down.
    StubServer stub;
    std::unique_ptr<AppState> state;
    // Stands still unless a test assigns it; the model reads it through options.clock.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1700000000);
    // The attempt numbers the model passed when asking for a delay. signIn() does not clear them.
    QList<int> reconnectAttempts;
    int reconnectDelayMs = 10; // the wait before each reconnect attempt
    // How long an answered send stays pending without its live copy.
    std::chrono::milliseconds pendingLinger{10000};

    WorkspaceFixture()
    {
        if (!stub.listen())
            qFatal("stub server cannot listen");
        stub.onJson("POST", "/auth/sso-exchange", {{"access_token", "tok"}, {"user_id", "U1"}, {"display_name", "ada"}});
        stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[
            {"id":"U1","display_name":"ada","email":"ada@acme.test","real_name":"Ada Lovelace"},
            {"id":"U2","display_name":"bob","email":"bob@acme.test"},
            {"id":"U3","display_name":"cy","email":"cy@acme.test"}]})"));
        stub.onJson("GET", "/talvo/presence", jsonOf(R"({"presence":{"U1":"active","U2":"away"}})"));
        // The figures of C1 agree with its history below: after last_read 1000.000001 come
        // 1000.000002 and 1000.000003, hence 2 unread.
        stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true,"last_read":"1000.000001","latest_ts":"1000.000003","unread_count_display":2},
            {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
            {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"}]})"));
        // The query is part of the route and is compared as text. A request with another limit
        // finds no route and gets the fallback's empty object.
        stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000001","user":"U1","text":"morning"},
            {"channel":"C1","ts":"1000.000002","user":"U2","text":"root","reply_count":1,"reply_users":["U3"],"blocks":[{"type":"divider"}]},
            {"channel":"C1","ts":"1000.000003","user":"U3","text":"hello"}]})"));
        stub.onJson("GET", "/talvo/conversations/C2/history?limit=50",
                    jsonOf(R"({"messages":[{"channel":"C2","ts":"900.000001","user":"U2"}]})"));
        stub.onJson("GET", "/talvo/conversations/D1/history?limit=50", jsonOf(R"({"messages":[]})"));
        stub.onJson("GET", "/talvo/conversations/C1/replies?thread_ts=1000.000002", jsonOf(R"({"messages":[
            {"channel":"C1","ts":"1000.000002","user":"U2","text":"root","reply_count":1},
            {"channel":"C1","ts":"1000.000004","user":"U3","text":"a reply","thread_ts":"1000.000002"}]})"));
        // The divider sits at 1000.000002, the first message after the old last_read, and the new
        // last_read is the latest message.
        stub.onJson("POST", "/talvo/conversations/C1/open",
                    jsonOf(R"({"open":{"start_at":"1000.000002","start_at_newest":false,"divider_ts":"1000.000002","marked_read":true,"last_read":"1000.000003"}})"));
        stub.onJson("POST", "/talvo/conversations/C2/open", jsonOf(R"({"open":{"marked_read":false}})"));
        // Replaces the stub's 404, so a request to a mistyped path also succeeds. Tests that care
        // about the path have to check the recorded requests.
        stub.fallback = [](const StubRequest &request) {
            // Every other read answers an empty object (defaults everywhere) and every write succeeds.
            Q_UNUSED(request);
            return StubResponse::json({});
        };
    }

    // Each call builds a new model and destroys the one before, so references from earlier calls
    // are no longer valid. The sign-in request is dropped from the record.
    AppState &signIn()
    {
        auto api = std::make_unique<TalvoApi>(stub.baseUrl());
        testing::run(api->ssoExchange(QStringLiteral("ABCD2345")));
        AppState::Options options;
        options.clock = [this] { return clock; };
        options.seed = 42;
        options.reconnectDelay = [this](int attempt) {
            reconnectAttempts.append(attempt);
            // Read at each attempt, so a change takes effect at once. pendingLinger is copied
            // below and has to be set before signIn().
            return std::chrono::milliseconds(reconnectDelayMs);
        };
        options.pendingLinger = pendingLinger;
        state = std::make_unique<AppState>(std::move(api), options);
        stub.clearRequests();
        return *state;
    }

    // The requests made by bootstrap() stay in the stub's record, as the clearing in signIn()
    // comes before them.
    AppState &bootstrapped()
    {
        AppState &s = signIn();
        testing::run(s.bootstrap());
        return s;
    }

    // A model painted from the cache as an earlier run left it (what a bootstrap of the workspace held),
    // not yet bootstrapped itself; the requests so far are forgotten.
    AppState &paintedFromCache()
    {
        CacheSnapshot snapshot;
        {
            // The block ends the use of this reference before the second signIn() destroys the
            // model behind it. The snapshot keeps its own copies.
            const AppState &before = bootstrapped();
            snapshot.conversations = before.conversations();
            snapshot.people = before.users().values();
            snapshot.displayPrefs = before.displayPrefs();
            snapshot.sidebarSort = before.sidebarSort();
            snapshot.selectedId = before.currentId().value_or(QString());
            // The pointer is null when no messages are held for the selected conversation; the
            // snapshot then has no page.
            if (const QList<Message> *page = before.messagesOf(snapshot.selectedId))
                snapshot.pages.append(CachedPage{snapshot.selectedId, 1, *page});
        }
        AppState &s = signIn();
        s.showCached(snapshot);
        stub.clearRequests();
        return s;
    }

    // Sends EVENT over the live socket and waits until the model has taken it.
    void push(const QJsonObject &event)
    {
        waitConnected();
        // The spy has to exist before the event is sent, or a quick change could be missed.
        QSignalSpy spy(state.get(), &AppState::changed);
        stub.sendToAll(event);
        QVERIFY(spy.wait(5000));
    }

    // Waits for both ends. The client may see its socket open before the stub has listed it, and
    // sendToAll() would then reach nobody.
    void waitConnected()
    {
        QTRY_VERIFY_WITH_TIMEOUT(AppStateTestAccess::socketOpen(*state), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(stub.connectedSockets() > 0, 5000);
    }

    QStringList ids(const QList<Message> &list) const
    {
        QStringList out;
        for (const Message &m : list)
            out.append(m.ts);
        return out;
    }

    // An unknown id gives a default Conversation, so a failed lookup shows as empty fields.
    const Conversation conv(const QString &id) const
    {
        for (const Conversation &c : state->conversations()) {
            if (c.id == id)
                return c;
        }
        return Conversation{};
    }
};

} // namespace murel
