// Every server request the client makes: the exact request line and body, and how its answer decodes.

#include "api/api.h"
#include "api/json_read.h"
#include "run_task.h"
#include "stub_server.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace murel;

using testing::failure;
using testing::run;

namespace {

using Call = std::function<QCoro::Task<>(TalvoApi &)>;

// Gives every request the same type, whatever its result: the decoded value is awaited and
// dropped, while an exception from the request or its decoding still reaches the caller.
template <typename F>
Call call(F f)
{
    // The coroutine reads f from the closure, not from a copy in its own frame, so the Call must
    // outlive the task it returns. The static table in rows() keeps it alive.
    return [f](TalvoApi &api) -> QCoro::Task<> { co_await f(api); };
}

// One catalogue entry: a call to make and what the stub server must then have received. The name
// becomes the name of the test's data row.
struct Row {
    const char *name;
    Call call;
    // Compared whole, so the query string counts too, with its parameter order and its
    // percent-encoding.
    const char *request; // "METHOD target"
    // An empty body and an empty JSON object are different expectations: "" for requests that send
    // nothing, "{}" for a POST or PUT that has no members to send.
    const char *body;    // exact bytes; "" for none
};

// This and TS have static storage, so the lambdas in rows() can use them without capturing
// anything.
const QString C = QStringLiteral("C1");
const QString TS = QStringLiteral("1700000000.000100");

// An answer every read decodes: each member the catalogue reads, with a valid value.
QJsonObject universalAnswer()
{
    // The same record is placed under both list keys and the single key, since different reads
    // look for it in different members. When a read comes to require a further member, add it to
    // this answer, or that read's row fails with the decoding error.
    const QJsonObject conversation{{"id", "C1"}};
    const QJsonObject message{{"ts", "1.0"}, {"channel", "C1"}};
    return {{"users", QJsonArray{QJsonObject{{"id", "U1"}}}},
            {"presence", QJsonObject{{"U1", "active"}}},
            {"conversations", QJsonArray{conversation}},
            {"channels", QJsonArray{conversation}},
            {"conversation", conversation},
            {"messages", QJsonArray{message}},
            {"message", message},
            {"huddle", QJsonObject{{"id", "H1"}}},
            {"file", QJsonObject{{"id", "F1"}}},
            {"unfurls", QJsonArray()},
            {"search", QJsonObject{{"id", "S1"}}}};
}

// Adding a request to the table is enough to have it tested: requests_data() makes a row of each
// entry. The table is built once and kept, so references into it and the closures it holds stay
// valid while a task runs.
const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"updateDisplayName", call([](TalvoApi &a) { return a.updateDisplayName("Ada L"); }), "PATCH /auth/me",
         R"({"display_name":"Ada L"})"},
        {"roster", call([](TalvoApi &a) { return a.roster(); }), "GET /talvo/users", ""},
        {"presence", call([](TalvoApi &a) { return a.presence(); }), "GET /talvo/presence", ""},
        {"conversations", call([](TalvoApi &a) { return a.conversations(); }), "GET /talvo/conversations", ""},
        {"browse", call([](TalvoApi &a) { return a.browse(); }), "GET /talvo/conversations/browse", ""},
        {"displayPrefs", call([](TalvoApi &a) { return a.displayPrefs(); }), "GET /talvo/settings/prefs", ""},
        {"sidebarSort", call([](TalvoApi &a) { return a.sidebarSort(); }), "GET /talvo/sidebar-sort", ""},
        {"myStatus", call([](TalvoApi &a) { return a.myStatus(); }), "GET /talvo/status", ""},
        {"starred", call([](TalvoApi &a) { return a.starred(); }), "GET /talvo/stars", ""},
        {"frequentEmoji", call([](TalvoApi &a) { return a.frequentEmoji(); }), "GET /talvo/emoji/frequent?limit=24", ""},
        {"savedSearches", call([](TalvoApi &a) { return a.savedSearches(); }), "GET /talvo/searches", ""},
        {"announcement", call([](TalvoApi &a) { return a.announcement(); }), "GET /talvo/announcement", ""},
        {"apps", call([](TalvoApi &a) { return a.apps(); }), "GET /talvo/apps", ""},
        {"threads", call([](TalvoApi &a) { return a.threads(); }), "GET /talvo/threads", ""},
        {"activeConversationIds", call([](TalvoApi &a) { return a.activeConversationIds(); }),
         "GET /talvo/active-conversations?days=30", ""},
        {"search", call([](TalvoApi &a) { return a.search("a&b c"); }), "GET /talvo/search?limit=40&q=a%26b+c", ""},
        {"search plus and unicode", call([](TalvoApi &a) { return a.search(QString::fromUtf8("1+1=2 caf\xC3\xA9")); }),
         "GET /talvo/search?limit=40&q=1%2B1%3D2+caf%C3%A9", ""},
        {"userStatus", call([](TalvoApi &a) { return a.userStatus("U2"); }), "GET /talvo/users/U2/status", ""},
        {"userProfile", call([](TalvoApi &a) { return a.userProfile("U2"); }), "GET /talvo/users/U2/profile", ""},
        {"saveDisplayPrefs density only",
         call([](TalvoApi &a) { return a.saveDisplayPrefs({.density = QStringLiteral("compact")}); }),
         "POST /talvo/settings/prefs", R"({"density":"compact"})"},
        {"saveDisplayPrefs all, in order", call([](TalvoApi &a) {
             // Designated initialisers must follow the order in which the struct declares its
             // fields. The expected body shows that a preference set to false is sent, whereas in
             // the density-only row the unset ones are left out altogether.
             return a.saveDisplayPrefs({.density = QStringLiteral("clean"),
                                        .showTyping = false,
                                        .clock24h = true,
                                        .colorSwatches = false,
                                        .navLabels = true,
                                        .sectionOrder = QStringList{"dms", "apps", "starred", "channels"},
                                        .markAsRead = QStringLiteral("newest_and_read"),
                                        .formattingToolbar = false});
         }),
         "POST /talvo/settings/prefs",
         R"({"density":"clean","show_typing":false,"clock_24h":true,"color_swatches":false,"nav_labels":true,)"
         R"("section_order":["dms","apps","starred","channels"],"mark_as_read":"newest_and_read","formatting_toolbar":false})"},
        {"saveSidebarSort", call([](TalvoApi &a) { return a.saveSidebarSort(SidebarSort::alphabetical); }),
         "PUT /talvo/sidebar-sort", R"({"mode":"alphabetical"})"},
        {"setStatus without expiry", call([](TalvoApi &a) { return a.setStatus("palm_tree", "Away"); }),
         "PUT /talvo/status", R"({"emoji":"palm_tree","text":"Away"})"},
        {"setStatus with expiry",
         call([](TalvoApi &a) { return a.setStatus("x", "Out", QStringLiteral("2026-12-14T17:00:00Z")); }),
         "PUT /talvo/status", R"({"emoji":"x","text":"Out","expires_at":"2026-12-14T17:00:00Z"})"},
        {"clearStatus", call([](TalvoApi &a) { return a.clearStatus(); }), "DELETE /talvo/status", ""},
        {"markAllRead", call([](TalvoApi &a) { return a.markAllRead(); }), "POST /talvo/read-all", "{}"},
        {"bumpEmoji", call([](TalvoApi &a) { return a.bumpEmoji("tada"); }), "POST /talvo/emoji/frequent", R"({"name":"tada"})"},
        {"saveSearch", call([](TalvoApi &a) { return a.saveSearch("Mine", "from:@ada \"q\""); }),
         "POST /talvo/searches", R"({"name":"Mine","query":"from:@ada \"q\""})"},
        {"deleteSavedSearch", call([](TalvoApi &a) { return a.deleteSavedSearch("S1"); }), "DELETE /talvo/searches/S1", ""},
        {"dismissAnnouncement", call([](TalvoApi &a) { return a.dismissAnnouncement(); }),
         "POST /talvo/announcement/dismiss", "{}"},
        {"openDM", call([](TalvoApi &a) {
             // The ids go out as one array in the order given, U2 before U3.
             return a.openDM({"U2", "U3"});
         }),
         "POST /talvo/dm", R"({"users":["U2","U3"]})"},
        {"createChannel", call([](TalvoApi &a) { return a.createChannel("design-team"); }), "POST /talvo/conversations",
         R"({"name":"design-team","is_private":false})"},
        {"suggestReplies", call([](TalvoApi &a) { return a.suggestReplies(C); }), "POST /talvo/ai/replies", R"({"channel":"C1"})"},
        {"summarize", call([](TalvoApi &a) { return a.summarize(C); }), "POST /talvo/ai/summarize", R"({"channel":"C1"})"},
        {"history", call([](TalvoApi &a) { return a.history(C); }), "GET /talvo/conversations/C1/history?limit=50", ""},
        {"history before", call([](TalvoApi &a) {
             // The cursor's third value replaces the limit of 50 seen in the plain history row,
             // and the limit comes before the cursor in the query.
             return a.history(C, {HistoryCursor::Kind::before, TS, 100});
         }),
         "GET /talvo/conversations/C1/history?limit=100&before=1700000000.000100", ""},
        {"history after", call([](TalvoApi &a) {
             // The kind alone picks the parameter's name: the ts and limit are those of the row
             // before.
             return a.history(C, {HistoryCursor::Kind::after, TS, 100});
         }),
         "GET /talvo/conversations/C1/history?limit=100&after=1700000000.000100", ""},
        {"history around, a hostile ts and limit", call([](TalvoApi &a) {
             // The ts contains an ampersand and an equals sign. They must arrive as %26 and %3D,
             // so that the text stays one value of "around" and does not become a second
             // parameter. The limit asked for is 900 and the one expected on the wire is 200.
             return a.history(C, {HistoryCursor::Kind::around, "1&before=2", 900});
         }),
         "GET /talvo/conversations/C1/history?limit=200&around=1%26before%3D2", ""},
        {"openConversation", call([](TalvoApi &a) { return a.openConversation(C); }), "POST /talvo/conversations/C1/open", "{}"},
        {"markRead", call([](TalvoApi &a) { return a.markRead(C, TS); }), "POST /talvo/conversations/C1/read",
         R"({"ts":"1700000000.000100"})"},
        {"markUnread", call([](TalvoApi &a) { return a.markUnread(C, TS); }), "POST /talvo/conversations/C1/unread",
         R"({"ts":"1700000000.000100"})"},
        {"joinChannel", call([](TalvoApi &a) { return a.joinChannel(C); }), "POST /talvo/conversations/C1/join", "{}"},
        {"star", call([](TalvoApi &a) { return a.star(C); }), "PUT /talvo/conversations/C1/star", "{}"},
        {"unstar", call([](TalvoApi &a) { return a.unstar(C); }), "DELETE /talvo/conversations/C1/star", ""},
        {"getDraft", call([](TalvoApi &a) { return a.getDraft(C); }), "GET /talvo/conversations/C1/draft", ""},
        {"saveDraft", call([](TalvoApi &a) { return a.saveDraft(C, "wip *bold*"); }),
         "PUT /talvo/conversations/C1/draft", R"({"text":"wip *bold*"})"},
        {"listBookmarks", call([](TalvoApi &a) { return a.listBookmarks(C); }), "GET /talvo/conversations/C1/bookmarks", ""},
        {"addBookmark", call([](TalvoApi &a) { return a.addBookmark(C, "https://x.test", "Design doc"); }),
         "POST /talvo/conversations/C1/bookmarks", R"({"title":"Design doc","link":"https://x.test"})"},
        {"removeBookmark", call([](TalvoApi &a) { return a.removeBookmark(C, "B1"); }),
         "DELETE /talvo/conversations/C1/bookmarks/B1", ""},
        {"conversationCanvas", call([](TalvoApi &a) { return a.conversationCanvas(C); }),
         "GET /talvo/conversations/C1/canvas", ""},
        {"huddle", call([](TalvoApi &a) { return a.huddle(C); }), "GET /talvo/conversations/C1/huddle", ""},
        {"startHuddle", call([](TalvoApi &a) { return a.startHuddle(C); }), "POST /talvo/conversations/C1/huddle/start", "{}"},
        {"leaveHuddle", call([](TalvoApi &a) { return a.leaveHuddle(C); }), "POST /talvo/conversations/C1/huddle/leave", "{}"},
        {"toggleHuddleMute", call([](TalvoApi &a) { return a.toggleHuddleMute(C); }),
         "POST /talvo/conversations/C1/huddle/mute", "{}"},
        {"conversationFiles", call([](TalvoApi &a) { return a.conversationFiles(C); }), "GET /talvo/conversations/C1/files", ""},
        {"pins", call([](TalvoApi &a) { return a.pins(C); }), "GET /talvo/conversations/C1/pins", ""},
        {"channelMembers", call([](TalvoApi &a) { return a.channelMembers(C); }), "GET /talvo/conversations/C1/members", ""},
        {"forward", call([](TalvoApi &a) { return a.forward("C2", C, TS); }), "POST /talvo/conversations/C2/forward",
         R"({"src_channel":"C1","src_ts":"1700000000.000100"})"},
        {"postMessage plain", call([](TalvoApi &a) { return a.postMessage(C, "hi"); }),
         "POST /talvo/conversations/C1/messages", R"({"text":"hi"})"},
        {"postMessage full", call([](TalvoApi &a) { return a.postMessage(C, "hi", "cid-1", TS); }),
         "POST /talvo/conversations/C1/messages", R"({"text":"hi","thread_ts":"1700000000.000100","client_msg_id":"cid-1"})"},
        {"postMessage client id only", call([](TalvoApi &a) { return a.postMessage(C, "hi", "cid-1"); }),
         "POST /talvo/conversations/C1/messages", R"({"text":"hi","client_msg_id":"cid-1"})"},
        {"editMessage", call([](TalvoApi &a) { return a.editMessage(C, TS, "fixed"); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/edit", R"({"text":"fixed"})"},
        {"deleteMessage", call([](TalvoApi &a) { return a.deleteMessage(C, TS); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/delete", "{}"},
        {"save", call([](TalvoApi &a) { return a.save(C, TS); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/save", "{}"},
        {"pin", call([](TalvoApi &a) { return a.pin(C, TS); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/pin", "{}"},
        {"addReaction", call([](TalvoApi &a) { return a.addReaction(C, TS, "+1"); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/reactions", R"({"name":"+1"})"},
        {"removeReaction", call([](TalvoApi &a) { return a.removeReaction(C, TS, "+1"); }),
         "POST /talvo/conversations/C1/messages/1700000000.000100/reactions/remove", R"({"name":"+1"})"},
        {"editHistory", call([](TalvoApi &a) { return a.editHistory(C, TS); }),
         "GET /talvo/conversations/C1/messages/1700000000.000100/edits", ""},
        {"replies", call([](TalvoApi &a) { return a.replies(C, TS); }),
         "GET /talvo/conversations/C1/replies?thread_ts=1700000000.000100", ""},
        {"threadResolved", call([](TalvoApi &a) { return a.threadResolved(C, TS); }),
         "GET /talvo/conversations/C1/threads/1700000000.000100/status", ""},
        {"resolveThread", call([](TalvoApi &a) { return a.resolveThread(C, TS); }),
         "POST /talvo/conversations/C1/threads/1700000000.000100/resolve", "{}"},
        {"reopenThread", call([](TalvoApi &a) { return a.reopenThread(C, TS); }),
         "POST /talvo/conversations/C1/threads/1700000000.000100/reopen", "{}"},
        {"clipTranscript", call([](TalvoApi &a) { return a.clipTranscript("F1"); }), "GET /talvo/files/F1/transcript", ""},
        {"canvasUnfurls", call([](TalvoApi &a) { return a.canvasUnfurls("CV1"); }), "GET /talvo/canvas/CV1/unfurls", ""},
    };
    return table;
}

} // namespace

// Runs the real client against a stub server in the same process. Each test registers the answer
// for a method and target, starts a client call, and lets run() deliver its result or failure<E>()
// check that it ends in that kind of error. The requests test checks what is sent, for every row
// of the catalogue; the others check how particular answers decode, above all those with absent,
// null or wrongly typed members.
class TestApiCatalogue : public QObject {
    Q_OBJECT

    StubServer *stub = nullptr;
    // Owned separately from the stub, so that cleanup() can drop the client first.
    std::unique_ptr<TalvoApi> api;

    // Answers ANSWER to GET TARGET and returns what READ decodes from it.
    template <typename T>
    T decode(const QString &target, const QJsonObject &answer, QCoro::Task<T> (TalvoApi::*read)(QString), const QString &arg = C)
    {
        // The read parameter fits only members that take a single QString. Reads with no argument
        // or with two, such as sidebarSort and threadResolved, register their answer and run the
        // call themselves.
        stub->onJson("GET", target, answer);
        // A unique_ptr has no ->* operator, so the client is dereferenced before the member
        // pointer is applied.
        return run(((*api).*read)(arg));
    }

private slots:
    // Qt Test calls this before each test function, and before each data row of requests, so no
    // registered answer, recorded request or changed display name carries over from one to the
    // next.
    void init()
    {
        stub = new StubServer(this);
        // The server has to listen before the client is built from its base URL. If this check
        // fails, it returns from init() and the test itself is not run.
        QVERIFY(stub->listen());
        api = std::make_unique<TalvoApi>(stub->baseUrl());
        // Signing in gives the client the token "tok", which requests() later expects to find in
        // the authorization header.
        stub->onJson("POST", "/auth/sso-exchange", {{"access_token", "tok"}});
        run(api->ssoExchange(QStringLiteral("ABCD2345")));
        // Forgets the sign-in request, so that the count of one in requests() covers only the call
        // under test.
        stub->clearRequests();
    }
    void cleanup()
    {
        // Undoes init() in reverse: the client goes while the server it talks to still exists.
        api.reset();
        // Deleting a child also removes it from its parent, so the test object does not delete the
        // stub again at its own end.
        delete stub;
    }

    // Qt Test pairs this with requests() by its name. Each entry becomes a row of its own, so a
    // failure names the request concerned and the remaining rows still run. Only the index is
    // passed; the entry is looked up again in the test.
    void requests_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << i;
    }
    void requests()
    {
        QFETCH(int, index);
        const Row &row = rows()[index];
        const QJsonObject answer = universalAnswer();
        // Answers whatever target the client asks for, so a wrong path shows up as a readable
        // mismatch below and not as a failed call. The lambda holds its own copy of the answer
        // because the stub keeps it after this function has returned.
        stub->fallback = [answer](const StubRequest &) { return StubResponse::json(answer); };
        // An exception must not leave a test function. Here it becomes an ordinary failure of this
        // row, with the error's text, and QFAIL returns at once.
        try {
            run(row.call(*api));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // Catches a call that sends nothing as well as one that sends extra requests. A mismatch
        // returns from the test, so first() below is never reached with an empty list.
        QCOMPARE(stub->requests().size(), 1);
        const StubRequest sent = stub->requests().first();
        QCOMPARE(QString::fromLatin1(sent.method) + u' ' + sent.target, QString::fromUtf8(row.request));
        // A comparison of bytes, not of parsed JSON: the order of members, the spacing and the
        // escapes must all match. Bodies that would parse to the same object can still fail here.
        QCOMPARE(sent.body, QByteArray(row.body));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok"));
    }

    void updateDisplayNameUpdatesTheClient()
    {
        // The server's spelling wins over the one sent: "ada" goes out, "Ada Lovelace" comes back,
        // and both the result and the client's own displayName() take it.
        stub->onJson("PATCH", "/auth/me", {{"display_name", "Ada Lovelace"}});
        QCOMPARE(run(api->updateDisplayName(QStringLiteral("ada"))), QStringLiteral("Ada Lovelace"));
        QCOMPARE(api->displayName(), QStringLiteral("Ada Lovelace"));
        QVERIFY(!api->displayNameAuto());
        // Takes the place of the answer above for the same method and target. A 204 has no body
        // and so no name to read.
        stub->on("PATCH", "/auth/me", StubResponse::raw(204, QByteArray()));
        QCOMPARE(run(api->updateDisplayName(QStringLiteral("Grace"))), QStringLiteral("Grace")); // falls back to the sent name
        QCOMPARE(api->displayName(), QStringLiteral("Grace"));
    }

    void channelMembersRules()
    {
        // Entries whose user is null or empty are skipped without an error. With no member_count
        // in the answer, the count is that of the ids kept: 2 here, not the 4 entries listed.
        stub->onJson("GET", "/talvo/conversations/C1/members",
                     QJsonDocument::fromJson(R"({"members":[{"user":"U1"},{"user":null},{"user":"U2"},{"user":""}]})").object());
        ChannelMembers m = run(api->channelMembers(C));
        QCOMPARE(m.userIds, QStringList({"U1", "U2"}));
        QCOMPARE(m.memberCount, 2);

        // A member_count from the server wins over the length of the list, so one listed member
        // can go with a count of 40.
        stub->onJson("GET", "/talvo/conversations/C1/members",
                     QJsonDocument::fromJson(R"({"members":[{"user":"U1"}],"member_count":40})").object());
        QCOMPARE(run(api->channelMembers(C)).memberCount, 40);
        // A missing list is not an error either: it reads as no members and a count of 0.
        stub->onJson("GET", "/talvo/conversations/C1/members", QJsonObject{});
        m = run(api->channelMembers(C));
        QVERIFY(m.userIds.isEmpty());
        QCOMPARE(m.memberCount, 0);

        // A wrong type is refused where a null is skipped: an entry that is not an object, a user
        // that is a number, and a list that is an object each fail the whole read.
        for (const char *bad : {R"({"members":["U1"]})", R"({"members":[{"user":5}]})", R"({"members":{}})"}) {
            stub->onJson("GET", "/talvo/conversations/C1/members", QJsonDocument::fromJson(bad).object());
            QVERIFY2(failure<DecodeError>(api->channelMembers(C)), bad);
        }
    }

    void activeConversationRules()
    {
        // Here a numeric id is accepted and turned into text, 7 into "7", unlike the user ids of
        // channelMembers. Null, empty and missing ids are dropped, which leaves two of the five
        // entries. The result is a set, so order does not matter.
        stub->onJson(
            "GET", "/talvo/active-conversations?days=30",
            QJsonDocument::fromJson(R"({"conversations":[{"id":"C1"},{"id":null},{"id":""},{"id":7},{"name":"x"}]})").object());
        QCOMPARE(run(api->activeConversationIds()), QSet<QString>({"C1", "7"}));
        stub->onJson("GET", "/talvo/active-conversations?days=30",
                     QJsonDocument::fromJson(R"({"conversations":["C1"]})").object());
        QVERIFY(failure<DecodeError>(api->activeConversationIds()));
    }

    void canvasAbsence()
    {
        // Two answers mean that there is no canvas: a 404 and a null member. Both give an empty
        // result, not an error.
        stub->onJson("GET", "/talvo/conversations/C1/canvas", {{"error", "not_found"}}, 404);
        QVERIFY(!run(api->conversationCanvas(C)));
        stub->onJson("GET", "/talvo/conversations/C1/canvas", {{"canvas", QJsonValue::Null}});
        QVERIFY(!run(api->conversationCanvas(C)));
        stub->onJson("GET", "/talvo/conversations/C1/canvas", {{"canvas", QJsonObject{{"id", "CV1"}, {"title", "Plan"}}}});
        QCOMPARE(run(api->conversationCanvas(C))->title, QStringLiteral("Plan"));
        // Only "not found" counts as absence. Another failing status must still surface as
        // ApiError, or a server fault would look like a conversation without a canvas.
        stub->onJson("GET", "/talvo/conversations/C1/canvas", {{"error", "boom"}}, 500);
        QVERIFY(failure<ApiError>(api->conversationCanvas(C)));
    }

    void answerDefaults()
    {
        // An empty object reads as an empty draft. QString comparison treats null and empty as
        // equal, so this does not tell the two apart.
        QCOMPARE(decode("/talvo/conversations/C1/draft", {}, &TalvoApi::getDraft), QString());
        QCOMPARE(decode("/talvo/conversations/C1/draft", {{"draft", QJsonObject{{"text", "wip"}}}}, &TalvoApi::getDraft),
                 QStringLiteral("wip"));
        QVERIFY(!decode("/talvo/conversations/C1/huddle", {{"huddle", QJsonValue::Null}}, &TalvoApi::huddle));
        stub->onJson("GET", "/talvo/conversations/C1/threads/T1/status", {});
        QCOMPARE(run(api->threadResolved(C, QStringLiteral("T1"))), false);
        QCOMPARE(decode("/talvo/users/U1/profile", {}, &TalvoApi::userProfile, QStringLiteral("U1")).displayName, QString());

        // An answer without a mode reads as recent.
        stub->onJson("GET", "/talvo/sidebar-sort", {});
        QCOMPARE(run(api->sidebarSort()), SidebarSort::recent);
        // After a save, the fallback is the mode just sent, not the default of the read:
        // alphabetical comes back although the answer names none.
        stub->onJson("PUT", "/talvo/sidebar-sort", {});
        QCOMPARE(run(api->saveSidebarSort(SidebarSort::alphabetical)), SidebarSort::alphabetical);
        stub->onJson("GET", "/talvo/announcement", {});
        QVERIFY(!run(api->announcement()));
        stub->onJson("POST", "/talvo/read-all", {{"cleared", 7}});
        QCOMPARE(run(api->markAllRead()), 7);
        // Emoji names may arrive as numbers and are turned into text, so 100 becomes "100". The
        // conversation ids just below get no such leniency.
        stub->onJson("GET", "/talvo/emoji/frequent?limit=24", QJsonDocument::fromJson(R"({"emoji":["tada",100]})").object());
        QCOMPARE(run(api->frequentEmoji()), QStringList({"tada", "100"}));
        stub->onJson("GET", "/talvo/stars", QJsonDocument::fromJson(R"({"conversation_ids":["C1",2]})").object());
        QVERIFY(failure<DecodeError>(api->starred())); // ids must be strings

        // A missing record is tolerated, a damaged one is not: with no "search" member the call
        // succeeds with an empty id, but a "search" object that lacks its id fails.
        stub->onJson("POST", "/talvo/searches", {{"ok", true}});
        QCOMPARE(run(api->saveSearch(QStringLiteral("n"), QStringLiteral("q"))).id, QString()); // saved, record not sent
        stub->onJson("POST", "/talvo/searches", {{"search", QJsonObject{{"name", "n"}}}});
        QVERIFY(failure<DecodeError>(api->saveSearch(QStringLiteral("n"), QStringLiteral("q")))); // a record needs its id

        // The three summarize answers set the order of choice: "summary" first, then "text", and
        // an empty string when neither is there.
        stub->onJson("POST", "/talvo/ai/summarize", {{"text", "from text"}});
        QCOMPARE(run(api->summarize(C)), QStringLiteral("from text"));
        stub->onJson("POST", "/talvo/ai/summarize", {{"summary", "S"}, {"text", "T"}});
        QCOMPARE(run(api->summarize(C)), QStringLiteral("S"));
        stub->onJson("POST", "/talvo/ai/summarize", {});
        QCOMPARE(run(api->summarize(C)), QString());

        // One null value fails the whole map; U1 is not returned on its own.
        stub->onJson("GET", "/talvo/presence", QJsonDocument::fromJson(R"({"presence":{"U1":"active","U2":null}})").object());
        QVERIFY(failure<DecodeError>(api->presence())); // every value must be a string
        stub->onJson("GET", "/talvo/presence", {});
        QVERIFY(failure<DecodeError>(api->presence())); // required

        // A has_more_after that is left out reads as false.
        stub->onJson("GET", "/talvo/conversations/C1/history?limit=50",
                     QJsonDocument::fromJson(R"({"messages":[{"ts":"2.0"}],"has_more":true})").object());
        const HistoryPage page = run(api->history(C));
        QCOMPARE(page.messages.size(), 1);
        QVERIFY(page.hasMore);
        QVERIFY(!page.hasMoreAfter);
        // The cursor here names no limit, so the request goes out with 50, and the stub's target
        // has to say so. Both flags are read separately: nothing older, but more after.
        stub->onJson("GET", "/talvo/conversations/C1/history?limit=50&around=1.0",
                     QJsonDocument::fromJson(R"({"messages":[],"has_more":false,"has_more_after":true})").object());
        const HistoryPage around = run(api->history(C, {HistoryCursor::Kind::around, QStringLiteral("1.0")}));
        QVERIFY(!around.hasMore);
        QVERIFY(around.hasMoreAfter);

        // A null message list reads as empty, while the filters are kept as the JSON object
        // received, for the caller to look into.
        stub->onJson("GET", "/talvo/search?limit=40&q=x",
                     QJsonDocument::fromJson(R"({"messages":null,"filters":{"terms":["x"]}})").object());
        const SearchResults results = run(api->search(QStringLiteral("x")));
        QVERIFY(results.messages.isEmpty());
        QCOMPARE(results.filters.value("terms").toArray().size(), 1);

        // Starting a huddle must give one back, so an empty answer is an error here, whereas
        // reading a huddle accepts null as none.
        stub->onJson("POST", "/talvo/conversations/C1/huddle/start", {});
        QVERIFY(failure<DecodeError>(api->startHuddle(C))); // "huddle" required
        stub->onJson("POST", "/talvo/conversations/C1/messages", {});
        QVERIFY(failure<DecodeError>(api->postMessage(C, QStringLiteral("hi")))); // "message" required
    }
};

// Sets up a core application without a GUI, which gives the networking its event loop and needs no
// display. The moc include that follows is required because a Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestApiCatalogue)
#include "tst_api_catalogue.moc"
