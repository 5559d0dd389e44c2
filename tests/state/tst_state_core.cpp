// AppState: lookups, bootstrap and selection against the stub server.

#include "workspace_fixture.h"

#include "state/cache_keeper.h"

#include <QTemporaryDir>

using namespace murel;

using testing::failure;
using testing::run;

// Drives AppState through sign-in, selection, start-up from a cache and live events, then compares
// the resulting model with the requests the stub server recorded. Each test body builds its own
// fixture, so neither model state nor recorded requests pass from one to the next. Answers that
// differ from the fixture's defaults are registered before the bootstrap or select that fetches
// them. The coroutines are run to their end with run() or failure(), and only then are getters,
// signals or the request log checked. Slots ending in _data supply the rows for the body of the
// same name.
class TestStateCore : public QObject {
    Q_OBJECT
private slots:
    // The request log is checked in three parts: fifteen requests in a fixed order, two that may
    // swap places, and the open request last. Reordering the bootstrap fails here even if the
    // model ends up the same.
    void bootstrapOrder()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        const QStringList expected{
            "GET /talvo/users",
            "GET /talvo/presence",
            "GET /talvo/conversations",
            "GET /talvo/settings/prefs",
            "GET /talvo/sidebar-sort",
            "GET /talvo/status",
            "GET /talvo/stars",
            "GET /talvo/emoji/frequent?limit=24",
            "GET /talvo/searches",
            "GET /talvo/announcement",
            "GET /talvo/apps",
            "GET /talvo/conversations/C1/history?limit=50",
            "GET /talvo/conversations/C1/huddle",
            "GET /talvo/conversations/C1/canvas",
            "GET /talvo/conversations/C1/bookmarks",
        };
        const QStringList lines = f.stub.requestLines();
        QCOMPARE(lines.mid(0, expected.size()), expected);
        // Statuses of the other authors go out together (mine came with my own status), then the open request.
        QStringList statuses = lines.mid(expected.size(), 2);
        // Sorting makes the comparison independent of which of the two requests reached the stub
        // first.
        statuses.sort();
        QCOMPARE(statuses, QStringList({"GET /talvo/users/U2/status", "GET /talvo/users/U3/status"}));
        // value() gives an empty string past the end of the list, so a log that is too short shows
        // up as a failed comparison instead of an out-of-range access.
        QCOMPARE(lines.value(expected.size() + 2), QStringLiteral("POST /talvo/conversations/C1/open"));
        // 15 ordered requests, 2 statuses and 1 open make 18; one request more, such as a status
        // asked twice, fails here.
        QCOMPARE(lines.size(), expected.size() + 3);

        QCOMPARE(s.currentId(), std::optional<QString>("C1"));
        QCOMPARE(f.ids(s.currentMessages()), QStringList({"1000.000001", "1000.000002", "1000.000003"}));
        QCOMPARE(s.users().keys(), QStringList({"U1", "U2", "U3"}));
        QCOMPARE(s.presenceOf("U2"), QStringLiteral("away"));
        // The open plan marked the conversation read.
        QVERIFY(s.openPlan());
        // Opening moves lastRead to the newest message, 1000.000003, while lastReadAtOpen still
        // holds the mark from before, 1000.000001. Both are needed, because once the conversation
        // is read its own mark no longer tells where the unread part began.
        QCOMPARE(f.conv("C1").unreadDisplay, 0);
        QCOMPARE(f.conv("C1").lastRead, QStringLiteral("1000.000003"));
        QCOMPARE(s.lastReadAtOpen(), QStringLiteral("1000.000001"));
        // The socket connects asynchronously, so its target is compared only after the wait.
        f.waitConnected();
        QCOMPARE(f.stub.socketTargets(), QStringList({"/talvo/ws?token=tok"}));
    }

    // Only the roster, presence and conversation list are needed to sign in: a first conversation that
    // cannot load opens the workspace all the same, and says why.
    void bootstrapFailures_data()
    {
        // The method and the target share one string, separated by a space; the body splits them
        // again. The query is part of the target, so the history row has to name the same limit
        // that the bootstrap asks for.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("roster") << "GET /talvo/users" << true;
        QTest::newRow("presence") << "GET /talvo/presence" << true;
        QTest::newRow("conversations") << "GET /talvo/conversations" << true;
        QTest::newRow("first history") << "GET /talvo/conversations/C1/history?limit=50" << false;
        QTest::newRow("preferences") << "GET /talvo/settings/prefs" << false;
        QTest::newRow("announcement") << "GET /talvo/announcement" << false;
        QTest::newRow("apps") << "GET /talvo/apps" << false;
        QTest::newRow("huddle") << "GET /talvo/conversations/C1/huddle" << false;
        QTest::newRow("canvas") << "GET /talvo/conversations/C1/canvas" << false;
        QTest::newRow("open plan") << "POST /talvo/conversations/C1/open" << false;
    }
    // Makes one request of the bootstrap answer 500 and checks whether the whole bootstrap fails
    // with it. For the rows that are not fatal it also checks that the workspace is usable
    // afterwards.
    void bootstrapFailures()
    {
        QFETCH(QString, target);
        QFETCH(bool, fatal);
        WorkspaceFixture f;
        // Section 0 is the method and everything from section 1 on is the target: "GET
        // /talvo/apps" becomes "GET" and "/talvo/apps". The answer has to be in place before
        // bootstrap() runs.
        f.stub.on(target.section(' ', 0, 0).toLatin1(), target.section(' ', 1), StubResponse::json({{"error", "boom"}}, 500));
        // signIn() is used here instead of bootstrapped(), because the outcome of the bootstrap is
        // itself what the test looks at.
        AppState &s = f.signIn();
        const bool failed = failure<ApiError>(s.bootstrap()).has_value();
        QCOMPARE(failed, fatal);
        if (!fatal) {
            QCOMPARE(s.currentId(), std::optional<QString>("C1"));
            // The density has to be "clean" in the preferences row too, where no answer supplied
            // one, so a failed request must leave a usable default.
            QCOMPARE(s.displayPrefs().density, QStringLiteral("clean"));
            // Both sides are booleans: the failure text is empty exactly when the broken request
            // was not the history. Only the "first history" row may leave a text behind; a failed
            // huddle or canvas must not be reported as a conversation that could not load.
            QCOMPARE(s.loadFailure(QStringLiteral("C1")).isEmpty(), !target.contains(u"history"));
            QVERIFY(!s.loading());
        }
    }

    // With nothing to select, the bootstrap still succeeds and leaves no current conversation. The
    // message getter then has to return an empty list, so callers can use it without checking
    // currentId() first.
    void emptyWorkspace()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations", {{"conversations", QJsonArray()}});
        AppState &s = f.bootstrapped();
        QVERIFY(!s.currentId());
        QVERIFY(s.currentMessages().isEmpty());
        QVERIFY(!s.currentConv());
    }

    // Selects C2 and then D1 while the open answer of C2 is still on its way. When that answer
    // arrives it belongs to a conversation no longer on screen, so it must neither replace the
    // plan of D1 nor apply its own read mark.
    void lateOpenPlanIsDropped()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        StubResponse slowOpen = StubResponse::json(
            jsonOf(R"({"open":{"divider_ts":"900.000001","marked_read":true,"last_read":"900.000001"}})"));
        // The delay holds back only the open answer of C2. Its history is not slowed, and the
        // answers for D1 come without delay, so the plan for D1 is in place when the one for C2
        // arrives.
        slowOpen.delayMs = 300;
        f.stub.on("POST", "/talvo/conversations/C2/open", slowOpen);
        f.stub.onJson("GET", "/talvo/conversations/D1/history?limit=50",
                      jsonOf(R"({"messages":[{"channel":"D1","ts":"950.000001","user":"U2"}]})"));
        f.stub.onJson("POST", "/talvo/conversations/D1/open", jsonOf(R"({"open":{"divider_ts":"950.000001"}})"));

        // A QCoro task starts running when it is called, so both selections are under way before
        // the first co_await. Awaiting the first one last makes sure its late answer has been
        // handled before the checks. The lambda is kept in a variable because the coroutine uses
        // its captures until it finishes.
        auto both = [&]() -> QCoro::Task<> {
            auto first = s.select(QStringLiteral("C2"));
            auto second = s.select(QStringLiteral("D1"));
            co_await second;
            co_await first;
        };
        run(both());
        QCOMPARE(s.currentId(), std::optional<QString>("D1"));
        QCOMPARE(s.openPlan()->dividerTs, QStringLiteral("950.000001"));
        QCOMPARE(f.ids(s.messagesIn("C2")), QStringList({"900.000001"})); // late history still stored
        QCOMPARE(f.conv("C2").lastRead, QString());                       // the dropped plan marked nothing
    }

    // In contrast to the test above, D1 gets no stubbed messages here. Without a message there is
    // nothing to place a divider at or to mark read, so select() sets no plan and skips the
    // request.
    void selectWithoutHistoryMakesNoOpenRequest()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.clearRequests();
        run(s.select(QStringLiteral("D1")));
        QVERIFY(!s.openPlan());
        QVERIFY(f.stub.requestsTo("/talvo/conversations/D1/open").isEmpty());
    }

    // The selection that is kept is the new one: C2 stays current although its history failed, and
    // its list is empty. Messages of C1 must not remain on show under the name of C2.
    void selectFailureKeepsSelection()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.stub.onJson("GET", "/talvo/conversations/C2/history?limit=50", {{"error", "boom"}}, 500);
        QVERIFY(failure<ApiError>(s.select(QStringLiteral("C2"))));
        QCOMPARE(s.currentId(), std::optional<QString>("C2"));
        QVERIFY(s.currentMessages().isEmpty());
    }

    // A workspace painted from the cache and brought up to date by its bootstrap hears only of what the
    // answers changed: the rows that differ (changed, gone, new; older ones as history), and the scopes
    // whose data differs. Nothing else is announced, and the list ends as the server has it.
    void cachedWorkspaceHearsOnlyWhatChanged_data()
    {
        // The change column names the answer that differs from the cache, and the row's tag picks
        // the variant. The rows column lists the expected message signals for C1 as text, with row
        // numbers counted from 0: "removed 0 1" means one row removed at the top.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("announced"); // scopes that must be notified
        QTest::newRow("nothing") << QString() << QStringList() << 0;
        QTest::newRow("edited") << QString("history") << QStringList({"changed 2"}) << 0;
        QTest::newRow("deleted") << QString("history") << QStringList({"removed 0 1"}) << 0;
        QTest::newRow("posted") << QString("history") << QStringList({"inserted 3 1"}) << 0;
        QTest::newRow("older") << QString("history") << QStringList({"inserted 0 1 as history"}) << 0;
        QTest::newRow("renamed") << QString("users") << QStringList() << int(StateScope::roster);
        QTest::newRow("compact") << QString("prefs") << QStringList() << int(StateScope::displayPrefs);
        QTest::newRow("listed") << QString("conversations") << QStringList() << int(StateScope::conversations);
        // The cache keeps no channel's members, which no view shows: the list that brings them looks the same.
        QTest::newRow("channel members") << QString("conversations") << QStringList() << 0;
        QTest::newRow("starred") << QString("stars") << QStringList() << int(StateScope::starred);
    }
    // Paints the model from the cache, prepares one differing answer, records every signal of
    // interest during the bootstrap, and compares the record with the row. The signals are
    // connected after painting, so the painting itself is not recorded.
    void cachedWorkspaceHearsOnlyWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rows);
        QFETCH(int, announced);
        WorkspaceFixture f;
        // The open request leaves the list as it was, so that an unchanged answer is the same list.
        f.stub.onJson("POST", "/talvo/conversations/C1/open", jsonOf(R"({"open":{"start_at_newest":true}})"));
        AppState &s = f.paintedFromCache();
        QCOMPARE(f.ids(s.currentMessages()), QStringList({"1000.000001", "1000.000002", "1000.000003"}));

        QJsonArray history;
        // The history answer is built from the painted messages themselves, so an untouched entry
        // compares equal to what the model holds. Reply and block fields are copied only where
        // they are set. A field lost here would make its message look edited and add a "changed"
        // entry.
        for (const Message &m : s.currentMessages()) {
            QJsonObject o{{"channel", m.channel}, {"ts", m.ts}, {"user", m.user}, {"text", m.text}};
            if (m.replyCount > 0) {
                o.insert("reply_count", m.replyCount);
                o.insert("reply_users", QJsonArray::fromStringList(m.replyUsers));
            }
            if (!m.blocks.isEmpty())
                o.insert("blocks", m.blocks);
            history.append(o);
        }
        const QString tag = QTest::currentDataTag();
        // Each variant touches a single message. The inserted ones have timestamps outside the
        // painted range: 1000.000005 sorts after the last message, 1000.000003, and 1000.000000
        // before the first, 1000.000001.
        if (tag == u"edited")
            history[2] = QJsonObject{
                {"channel", "C1"}, {"ts", "1000.000003"}, {"user", "U3"}, {"text", "hello again"}, {"edited_at", "1000.000009"}};
        else if (tag == u"deleted")
            history.removeFirst();
        else if (tag == u"posted")
            history.append(message("C1", "1000.000005", "U2", "while you were away"));
        else if (tag == u"older")
            history.prepend(message("C1", "1000.000000", "U2", "long ago"));
        // At most one answer is replaced. In the "nothing" row none is, and the bootstrap gets the
        // fixture's own answers throughout.
        if (change == u"history")
            f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", {{"messages", history}});
        else if (change == u"users")
            f.stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[
                {"id":"U1","display_name":"ada","email":"ada@acme.test","real_name":"Ada Lovelace"},
                {"id":"U2","display_name":"bobby","email":"bob@acme.test"},
                {"id":"U3","display_name":"cy","email":"cy@acme.test"}]})"));
        else if (change == u"prefs")
            f.stub.onJson("GET", "/talvo/settings/prefs", jsonOf(R"({"prefs":{"density":"compact"}})"));
        else if (tag == u"listed")
            f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
                {"id":"C1","name":"general","is_member":true,"last_read":"1000.000001","latest_ts":"1000.000003","unread_count_display":2},
                {"id":"C2","name":"random-talk","is_member":true,"latest_ts":"900.000001"},
                {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"}]})"));
        else if (tag == u"channel members")
            f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
                {"id":"C1","name":"general","is_member":true,"last_read":"1000.000001","latest_ts":"1000.000003","unread_count_display":2,
                 "member_ids":["U1","U2","U3"]},
                {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
                {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"}]})"));
        else if (change == u"stars")
            f.stub.onJson("GET", "/talvo/stars", jsonOf(R"({"conversation_ids":["C2"]})"));

        // Signals about other conversations are ignored. A reset of C1 is recorded as well and no
        // row expects one, so reloading the whole list instead of updating single rows fails the
        // test.
        QStringList seen;
        const auto note = [&](const QString &id, const QString &what) {
            if (id == u"C1")
                seen.append(what);
        };
        connect(&s, &AppState::messagesReset, this, [&](const QString &id) { note(id, "reset"); });
        connect(&s, &AppState::messageChanged, this,
                [&](const QString &id, int row) { note(id, QStringLiteral("changed %1").arg(row)); });
        connect(&s, &AppState::messagesRemoved, this, [&](const QString &id, int first, int count) {
            note(id, QStringLiteral("removed %1 %2").arg(first).arg(count));
        });
        connect(&s, &AppState::messagesInserted, this, [&](const QString &id, int first, int count) {
            // insertingPage() is read inside the handler because it describes the insert being
            // announced at that moment. It tells older history ("inserted 0 1 as history") apart
            // from a message posted meanwhile ("inserted 3 1").
            note(id, QStringLiteral("inserted %1 %2").arg(first).arg(count) + (s.run(id)->insertingPage() ? " as history" : ""));
        });
        // Scopes are collected over all emissions, so it does not matter whether the bootstrap
        // announces them together or one by one.
        StateScopes notified;
        connect(&s, &AppState::scopesChanged, this, [&](StateScopes scopes) { notified |= scopes; });
        run(s.bootstrap());

        QCOMPARE(seen, rows);
        QStringList expected;
        for (const QJsonValue &m : history)
            expected.append(m.toObject().value("ts").toString());
        QCOMPARE(f.ids(s.currentMessages()), expected);
        QCOMPARE(s.currentMessages().last().text, history.last().toObject().value("text").toString());
        // What the cache held and the server still has is not announced again.
        const StateScopes quiet = StateScopes(StateScope::conversations | StateScope::roster | StateScope::displayPrefs
                                              | StateScope::sidebarSettings | StateScope::starred | StateScope::statuses
                                              | StateScope::files | StateScope::huddles | StateScope::canvases
                                              | StateScope::apps | StateScope::bookmarks | StateScope::savedSearches
                                              | StateScope::announcement)
                                  & ~StateScopes::fromInt(quint32(announced));
        QCOMPARE(int(notified & quiet), 0);
        // The check above catches scopes that were announced needlessly; this one catches expected
        // scopes that were not. With announced at 0 both sides are 0, and only the check above has
        // any effect.
        QCOMPARE(int(notified & StateScopes::fromInt(quint32(announced))), announced);
        // The connection scope is left out of the quiet set because it is expected in every row:
        // the bootstrap ends the wait for the session, even when the data turns out to be the
        // same.
        QVERIFY(!s.awaitingSession());
        QVERIFY(notified.testFlag(StateScope::connection));
        // The model holds the server's list all the same.
        if (change == u"conversations")
            QCOMPARE(f.conv("C1").memberIds.size(), tag == u"channel members" ? 3 : 0);
    }

    // The cache keeps what the first frame shows: the people it names and no one else (the user, the members
    // of DMs, and the kept page's authors with whom their messages mention and who reacted or replied), and
    // the conversation list without the channels' members, which no view shows.
    void cacheKeepsWhatTheFirstFrameShows()
    {
        // Each person is in the data for one reason. U1 is the user, U2 is in the DM, U3 wrote the
        // messages, eve is mentioned, U4 replied and U6 reacted. U7 is only a member of the
        // channel C1, so gus must not be kept.
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true,"member_ids":["U1","U2","U3","U7"],"member_count":4},
            {"id":"D1","kind":"im","member_ids":["U1","U2"]}]})"));
        // This id has hyphens and a different shape from the short ones, so finding mentions must
        // not depend on ids that look like U1.
        const QString eve = QStringLiteral("00000000-0000-0000-0000-0000000000e5");
        f.stub.onJson("GET", "/talvo/users",
                      {{"users", QJsonArray{QJsonObject{{"id", "U1"}, {"display_name", "ada"}},
                                            QJsonObject{{"id", "U2"}, {"display_name", "bob"}},
                                            QJsonObject{{"id", "U3"}, {"display_name", "cy"}},
                                            QJsonObject{{"id", "U4"}, {"display_name", "dee"}},
                                            QJsonObject{{"id", eve}, {"display_name", "eve"}},
                                            QJsonObject{{"id", "U6"}, {"display_name", "fay"}},
                                            QJsonObject{{"id", "U7"}, {"display_name", "gus"}}}}});
        // The text holds one mention of a person and one of <!here>, which names nobody and must
        // not add an entry to the people.
        QJsonObject asked = message("C1", "1000.000001", "U3", "ask <@" + eve + "> or <!here>");
        asked.insert("reactions", QJsonArray{QJsonObject{{"name", "tada"}, {"count", 1}, {"users", QJsonArray{"U6"}}}});
        const QJsonObject root{{"channel", "C1"}, {"ts", "1000.000002"}, {"user", "U3"},
                               {"text", "root"},  {"reply_count", 1},    {"reply_users", QJsonArray{"U4"}}};
        f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", {{"messages", QJsonArray{asked, root}}});
        AppState &s = f.bootstrapped();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
        // The snapshot is written to a temporary directory and read back with the same path,
        // server address and user.
        CacheKeeper keeper(s, path, f.stub.baseUrl(), s.me(), std::chrono::milliseconds(0));
        keeper.markAll();
        keeper.flush();
        // Reading has to wait until the writes are done; without this line the file might not hold
        // the snapshot yet.
        keeper.waitForWrites();
        const std::optional<CacheSnapshot> kept = local_cache::read(path, f.stub.baseUrl(), s.me());
        QVERIFY(kept);
        QStringList ids;
        for (const User &u : kept->people)
            ids.append(u.id);
        ids.sort();
        // The long id starts with "0", which sorts before "U", so eve comes first after sorting.
        QCOMPARE(ids, QStringList({eve, "U1", "U2", "U3", "U4", "U6"}));
        QCOMPARE(kept->conversations.size(), 2);
        // The channel loses its member list but keeps the count of 4, while the DM keeps both
        // members, from whom its label is made.
        QCOMPARE(kept->conversations[0].memberIds, QStringList());
        QCOMPARE(kept->conversations[0].memberCount, 4);
        QCOMPARE(kept->conversations[1].memberIds, QStringList({"U1", "U2"}));
        QCOMPARE(s.conversations()[0].memberIds.size(), 4); // the model keeps them
    }

    // Checks what is loaded along with a conversation, and that selecting it again replaces what
    // was held before instead of adding to it.
    void hydration()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50",
                      jsonOf(R"({"messages":[{"channel":"C1","ts":"1.000001","user":"U2","subtype":"file_share"}]})"));
        f.stub.onJson("GET", "/talvo/conversations/C1/files", jsonOf(R"({"files":[
            {"id":"F1","message_ts":"1.000001","name":"a.png"},{"id":"F2","message_ts":"1.000001","name":"b.pdf"},
            {"id":"F3","message_ts":"2.000001"}]})"));
        f.stub.onJson("GET", "/talvo/conversations/C1/huddle",
                      jsonOf(R"({"huddle":{"id":"H1","participants":[{"user":"U2"}]}})"));
        f.stub.onJson("GET", "/talvo/conversations/C1/canvas", jsonOf(R"({"canvas":{"id":"CV1","title":"Plan"}})"));
        f.stub.onJson("GET", "/talvo/conversations/C1/bookmarks", jsonOf(R"({"bookmarks":[{"id":"B1","title":"Docs"}]})"));
        AppState &s = f.bootstrapped();
        // Files are looked up by the timestamp of their message. F1 and F2 belong to 1.000001 and
        // come back in the server's order; F3 belongs to 2.000001 and is left out.
        const QList<TalvoFile> files = s.filesFor("C1", "1.000001");
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].id, QStringLiteral("F1"));
        QCOMPARE(files[1].id, QStringLiteral("F2"));
        QVERIFY(s.huddleFor("C1"));
        QVERIFY(s.hasCanvas("C1"));
        QCOMPARE(s.canvasFor("C1")->title, QStringLiteral("Plan"));
        QCOMPARE(s.bookmarksFor("C1").size(), 1);

        // Selected again: the huddle ended and the canvas is gone (404).
        f.stub.onJson("GET", "/talvo/conversations/C1/huddle", {{"huddle", QJsonValue::Null}});
        // The two endings differ in form: a huddle that is over is a normal answer holding null, a
        // missing canvas is a 404. Both must clear the earlier value.
        f.stub.onJson("GET", "/talvo/conversations/C1/canvas", {{"error", "not_found"}}, 404);
        run(s.select(QStringLiteral("C1")));
        QVERIFY(!s.huddleFor("C1"));
        QVERIFY(!s.hasCanvas("C1"));
    }

    // A status is asked for once per user, whether or not the request succeeds. U2 fails with 500
    // and U3 gets a real status; later calls for either must send nothing.
    void statusesAskedOnce()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/users/U2/status", {{"error", "boom"}}, 500);
        f.stub.onJson("GET", "/talvo/users/U3/status", jsonOf(R"({"status":{"emoji":"palm_tree","text":"Away"}})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.statuses().value("U3").text, QStringLiteral("Away"));
        // The entry has to exist and be empty. The key says that the user was already asked about;
        // without it the next load would send the request again.
        QVERIFY(s.statuses().contains("U2"));
        QVERIFY(s.statuses().value("U2").isEmpty()); // a failure is cached as no status
        f.stub.clearRequests();
        QSignalSpy changed(&s, &AppState::changed);
        // U2 appears twice on purpose. With both users known there is no request and no change
        // signal, so views are not refreshed for nothing.
        run(s.loadStatusesFor({"U2", "U3", "U2"}));
        QVERIFY(f.stub.requests().isEmpty());
        QCOMPARE(changed.count(), 0);
        run(s.select(QStringLiteral("C2"))); // bob wrote there too
        QVERIFY(f.stub.requestsTo("/talvo/users/U2/status").isEmpty());
    }

    // Follows the fallbacks for a person's name. nameFor() goes from the display name to the email
    // address and then to "unknown"; displayName() returns an empty display name as it is and says
    // "unknown" only for an id that is not in the roster.
    void names()
    {
        WorkspaceFixture f;
        f.stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[
            {"id":"U1","display_name":"ada","email":"ada@acme.test","real_name":"Ada Lovelace"},
            {"id":"U2","display_name":"","email":"bob@acme.test"},
            {"id":"U3","display_name":"cy","email":"cy@acme.test"}]})"));
        AppState &s = f.bootstrapped();
        QCOMPARE(s.nameFor("U2"), QStringLiteral("bob@acme.test"));
        QCOMPARE(s.displayName("U2"), QString());
        QCOMPARE(s.nameFor("U9"), QStringLiteral("unknown"));
        QCOMPARE(s.displayName("U9"), QStringLiteral("unknown"));
        QCOMPARE(s.nameFor("U1"), QStringLiteral("ada"));
        QSignalSpy changed(&s, &AppState::changed);
        s.setShowFullNames(true);
        // The second call sets the same value, and the count of 1 shows that it sends no signal.
        s.setShowFullNames(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.nameFor("U1"), QStringLiteral("Ada Lovelace"));
        QCOMPARE(s.nameFor("U3"), QStringLiteral("cy")); // no real name

        // The bot is not in the roster answered above, yet its id has to resolve to a name and a
        // user entry.
        const QString bot = QString::fromLatin1(AppState::botUserId);
        QCOMPARE(s.nameFor(bot), QStringLiteral("MUREL"));
        QCOMPARE(s.user(bot)->email, QStringLiteral("murel-bot"));

        // A label lists the members other than the user, in the order of memberIds: U1, U3, U2
        // gives cy and then bob's address.
        Conversation dm;
        dm.kind = ConversationKind::mpim;
        dm.memberIds = {"U1", "U3", "U2"};
        // bob has no display name: his address stands in, as it does everywhere else.
        QCOMPARE(s.sidebarLabel(dm), QStringLiteral("cy, bob@acme.test"));
        // With nobody else in the conversation the label is the user's own name with "(you)". Full
        // names are still switched on here, yet it reads "ada" and not "Ada Lovelace".
        dm.memberIds = {"U1"};
        dm.kind = ConversationKind::im;
        QCOMPARE(s.sidebarLabel(dm), QStringLiteral("ada (you)"));
        dm.memberIds = {"U3", "U9"};
        QCOMPARE(s.sidebarLabel(dm), QStringLiteral("cy, unknown"));
    }

    // Time comes from the fixture's clock. bob types at 0 seconds and cy at 2; at 6 seconds bob's
    // entry is six seconds old and gone, while cy's is four seconds old and still shown.
    void typingSweepExpires()
    {
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U2"})"));
        f.clock = f.clock.addSecs(2);
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U3"})"));
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U1"})"));
        QCOMPARE(s.typingIn("C1"), QStringList({"bob", "cy"})); // started-typing order, never me
        f.clock = f.clock.addSecs(4);                           // bob's entry is past its five seconds
        QCOMPARE(s.typingIn("C1"), QStringList({"cy"}));
        // typingIn() already leaves out the expired entry, but the entry itself stays in the map
        // until the sweep. The sweep runs on real time, hence the wait of up to 2.5 seconds, more
        // than two of its rounds.
        QSignalSpy changed(&s, &AppState::changed);
        QVERIFY(changed.wait(2500)); // the one-second sweep drops the expired entry and notifies
        QVERIFY(!s.typing().value("C1").contains("U2"));
        QVERIFY(s.typing().value("C1").contains("U3"));
    }

    // Typing in a thread's reply box is the thread's: the conversation's box does not show it, and a reply
    // posted there ends it.
    void typingInAThreadStaysInIt()
    {
        // U2 types in the thread and U3 in the conversation. Each list must show only its own
        // typist, and a different thread of the same conversation shows nobody.
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U2","thread_ts":"1000.000002"})"));
        s.onEvent(jsonOf(R"({"type":"user_typing","channel":"C1","user":"U3"})"));
        QCOMPARE(s.typingIn("C1"), QStringList({"cy"}));
        QCOMPARE(s.typingIn("C1", "1000.000002"), QStringList({"bob"}));
        QVERIFY(s.typingIn("C1", "1000.000003").isEmpty());
        QJsonObject reply = message("C1", "1000.000009", "U2", "done");
        reply.insert("thread_ts", "1000.000002");
        s.onEvent({{"type", "message"}, {"message", reply}});
        QVERIFY(s.typingIn("C1", "1000.000002").isEmpty());
        // The posted reply clears the typing of its author in that thread only; cy is still typing
        // in the conversation.
        QCOMPARE(s.typingIn("C1"), QStringList({"cy"}));
    }

    // The reply box says it is the thread's when the user types; the conversation's box says it is not, even
    // with a thread open beside it.
    void typingSaysWhichBox()
    {
        // An empty argument means the conversation's box. The thread is opened first, so the first
        // frame shows that thread_ts comes from the argument and not from the thread that happens
        // to be open.
        WorkspaceFixture f;
        AppState &s = f.bootstrapped();
        f.waitConnected();
        run(s.openThread(QStringLiteral("1000.000002")));
        s.notifyTyping(QString());
        f.clock = f.clock.addSecs(4);
        s.notifyTyping(QStringLiteral("1000.000002"));
        // The frames travel over the socket, so their number is polled until both have arrived;
        // only then are they read by index.
        QTRY_COMPARE(f.stub.socketFrames().size(), 2);
        QCOMPARE(f.stub.socketFrames()[0], QStringLiteral(R"({"type":"typing","channel":"C1"})"));
        QCOMPARE(f.stub.socketFrames()[1], QStringLiteral(R"({"type":"typing","channel":"C1","thread_ts":"1000.000002"})"));
    }
};

// A QCoreApplication is enough here, as no test creates a window. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestStateCore)
#include "tst_state_core.moc"
