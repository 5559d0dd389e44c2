// The request catalogue against a live server: each request's status and answer shape, then the
// semantics behind the answers (open plans, unread counts, threads, reactions, files, search, DMs).
#include "server_harness.h"

// Checks the server's HTTP answers in two ways. A long table sends one request per row and
// compares the status and chosen parts of the JSON; the other tests run several requests in a row
// and check how one changes the answer to the next. Nearly all of them work on one server, and
// QtTest runs slots and rows in their order here, so many rows rely on what an earlier one saved,
// created or removed. Ids known only at run time are collected in vars and put into paths, bodies
// and expectations by fill().
class TestServerCatalogue : public QObject {
    Q_OBJECT

private:
    ServerProcess server;
    Client ada, ben;
    // Values for the placeholders in the tables, such as {ben} or {rfc}. initTestCase enters the
    // ids the catalogue needs, and historyCursors later adds its own room and h0 to h6.
    QHash<QString, QString> vars;

    // Replaces each known "{key}" in a text. The braces of a JSON body are left alone, because
    // only a key of vars directly between two braces matches: in {"users":["{ben}"]} just the
    // inner part changes. The hash has no fixed order, so a value must not contain a placeholder
    // itself. An unknown placeholder stays in the text as written.
    QString fill(QString text) const
    {
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            text.replace(QStringLiteral("{%1}").arg(it.key()), it.value());
        return text;
    }

    // Turns a JSON value into the text used after "=" in an expectation. Numbers get six
    // significant digits, enough for 65400 or 2048, while 1234567 would come out as 1.23457e+06.
    // Anything without a text form, a missing key included, gives an empty string, so
    // "status.emoji=" also holds when the key is absent.
    static QString show(const QJsonValue &v)
    {
        if (v.isBool())
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (v.isDouble())
            return QString::number(v.toDouble());
        if (v.isNull())
            return QStringLiteral("null");
        return v.toString();
    }

    // Fetches the list again on each call, so the counts are those of this client at this moment.
    // The tests take an empty object to mean that the conversation is not in the client's list.
    QJsonObject conv(Client &c, const QString &id)
    {
        return findById(c.get(QStringLiteral("/talvo/conversations")).json.value(QStringLiteral("conversations")).toArray(), id);
    }

    // Returns the new message's ts, which serves as its id in paths, cursors and thread_ts. The
    // status is not compared here; after a refusal the result is an empty string. Without a thread
    // the message goes into the main history.
    QString post(Client &c, const QString &conversation, const QString &text, const QString &thread = {})
    {
        QJsonObject body{{"text", text}};
        if (!thread.isEmpty())
            body.insert(QStringLiteral("thread_ts"), thread);
        return c.post(QStringLiteral("/talvo/conversations/%1/messages").arg(conversation), body)
            .json.value(QStringLiteral("message"))
            .toObject()
            .value(QStringLiteral("ts"))
            .toString();
    }

private slots:
    // Starts the server, signs both clients in and gathers what the tables refer to. The ids of
    // seeded messages, files and bookmarks are looked up in the answers instead of being written
    // into the tables.
    void initTestCase()
    {
        QVERIFY(server.start());
        ada.base = ben.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
        vars.insert(QStringLiteral("ada"), ada.userId);
        vars.insert(QStringLiteral("ben"), ben.userId);
        const QJsonArray eng =
            ada.get(QStringLiteral("/talvo/conversations/C0ENGINEERING/history")).json.value(QStringLiteral("messages")).toArray();
        // Looks for a message with replies and for one that was edited. insert() overwrites, so if
        // several match, the last one in the list is kept.
        for (const QJsonValue &v : eng) {
            const QJsonObject m = v.toObject();
            if (m.value(QStringLiteral("reply_count")).toInt() > 0)
                vars.insert(QStringLiteral("rfc"), m.value(QStringLiteral("ts")).toString());
            if (m.value(QStringLiteral("edited_at")).isString())
                vars.insert(QStringLiteral("edited"), m.value(QStringLiteral("ts")).toString());
        }
        const QJsonArray files =
            ada.get(QStringLiteral("/talvo/conversations/C0ENGINEERING/files")).json.value(QStringLiteral("files")).toArray();
        QVERIFY(!files.isEmpty());
        vars.insert(QStringLiteral("clip"), files.first().toObject().value(QStringLiteral("id")).toString());
        // The first bookmark of the channel, which the "bookmark remove" row deletes; that row
        // then expects the second one to have moved to the front.
        vars.insert(QStringLiteral("bookmark"), ada.get(QStringLiteral("/talvo/conversations/C0GENERAL/bookmarks"))
                                                    .json.value(QStringLiteral("bookmarks"))
                                                    .toArray()
                                                    .first()
                                                    .toObject()
                                                    .value(QStringLiteral("id"))
                                                    .toString());
        // One message by each client in the same channel, so that the edit and delete rows differ
        // only in who wrote the message: 200 for one's own, 403 for the other's.
        vars.insert(QStringLiteral("mine"), post(ada, QStringLiteral("C0RANDOM"), QStringLiteral("Tacos, final answer")));
        vars.insert(QStringLiteral("bens"), post(ben, QStringLiteral("C0RANDOM"), QStringLiteral("Ramen it is")));
        // A channel that stays without messages, for the row in which a summary has nothing to
        // work on.
        const Reply quiet = ada.post(QStringLiteral("/talvo/conversations"), {{"name", "quiet-room"}, {"is_private", false}});
        QCOMPARE(quiet.status, 200);
        vars.insert(QStringLiteral("quiet"),
                    quiet.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString());
        // The loop above may have found nothing, and value() then gives an empty string. Failing
        // here is clearer than a row failing later with a broken path.
        QVERIFY(!vars.value(QStringLiteral("rfc")).isEmpty());
        QVERIFY(!vars.value(QStringLiteral("edited")).isEmpty());
    }

    // The order of the rows matters. Defaults are read before they are changed, the announcement
    // is read before it is dismissed, and the huddle and thread rows walk through their states
    // step by step. A new row that changes something should go behind the rows that read the
    // earlier value.
    void catalogue_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expect"); // "path:type" or "path=value"

        // Adds one row with its columns in the right order. An empty list of expectations leaves
        // just the status and the content type to be checked.
        auto row = [](const char *name, const char *method, const char *path, const char *body, int status, QStringList expect) {
            QTest::newRow(name) << QByteArray(method) << QString::fromUtf8(path) << QString::fromUtf8(body) << status << expect;
        };
        row("users", "GET", "/talvo/users", "", 200,
            {"users:array", "users[0].id:string", "users[0].email:string", "users[0].display_name:string",
             "users[0].status_text:string"});
        // The presence object is keyed by user id, so the placeholder stands inside the path and
        // is filled before the path is looked up.
        row("presence", "GET", "/talvo/presence", "", 200, {"presence:object", "presence.{ada}:string"});
        row("conversations", "GET", "/talvo/conversations", "", 200,
            {"conversations[0].id:string", "conversations[0].kind=channel", "conversations[0].member_ids:array",
             "conversations[0].member_count:int", "conversations[0].is_member=true", "conversations[0].last_read:string",
             "conversations[0].latest_ts:string", "conversations[0].unread_count_display:int",
             "conversations[0].badge_count:int", "conversations[0].is_muted=false"});
        row("browse", "GET", "/talvo/conversations/browse", "", 200, {"channels:array", "channels[0].is_member:bool"});
        row("prefs", "GET", "/talvo/settings/prefs", "", 200,
            {"prefs.density=clean", "prefs.show_typing=true", "prefs.section_order[0]=starred",
             "prefs.mark_as_read=left_off_and_read"});
        // Saving is partial: two settings are sent, and nav_labels, which is not among them, must
        // still come back with its value.
        row("prefs save", "POST", "/talvo/settings/prefs", R"({"density":"compact","clock_24h":true})", 200,
            {"prefs.density=compact", "prefs.clock_24h=true", "prefs.nav_labels=true"});
        // Shows how an order is tidied: "DMS " is trimmed and lowercased to dms, apps is kept, the
        // second dms is dropped as a duplicate and the unknown "elsewhere" is left out. The
        // sections nobody named, starred and channels, are put at the end, so none can vanish from
        // the sidebar.
        row("prefs sections", "POST", "/talvo/settings/prefs", R"({"section_order":["DMS ","apps","dms","elsewhere"]})", 200,
            {"prefs.section_order[0]=dms", "prefs.section_order[1]=apps", "prefs.section_order[2]=starred",
             "prefs.section_order[3]=channels"});
        row("prefs bad density", "POST", "/talvo/settings/prefs", R"({"density":"dense"})", 400, {"error=invalid_prefs"});
        // A string where a boolean belongs is refused and not converted.
        row("prefs bad bool", "POST", "/talvo/settings/prefs", R"({"show_typing":"yes"})", 400, {"error=invalid_prefs"});
        row("prefs bad mode", "POST", "/talvo/settings/prefs", R"({"mark_as_read":"whenever"})", 400, {"error=invalid_prefs"});
        row("sort", "GET", "/talvo/sidebar-sort", "", 200, {"mode=recent"});
        row("sort save", "PUT", "/talvo/sidebar-sort", R"({"mode":"alphabetical"})", 200, {"mode=alphabetical"});
        row("sort bad", "PUT", "/talvo/sidebar-sort", R"({"mode":"sideways"})", 400, {"error=invalid_mode"});
        row("status", "GET", "/talvo/status", "", 200, {"status.emoji:string", "status.text:string"});
        // The expiry lies far in the future so that it cannot pass while the test runs; the next
        // row sends one that has passed already and must be refused.
        row("status set", "PUT", "/talvo/status", R"({"emoji":"coffee","text":"Brewing","expires_at":"2999-01-01T00:00:00Z"})",
            200, {"status.emoji=coffee", "status.text=Brewing", "status.expires_at:string"});
        row("status past", "PUT", "/talvo/status",
            R"({"emoji":"coffee","text":"x","expires_at":"2000-01-01T00:00:00Z"})", 400, {"error=invalid_expires_at"});
        row("status clear", "DELETE", "/talvo/status", "", 200, {"status.emoji="});
        row("stars", "GET", "/talvo/stars", "", 200, {"conversation_ids[0]=C0ENGINEERING"});
        row("frequent emoji", "GET", "/talvo/emoji/frequent?limit=24", "", 200, {"emoji[0]:string"});
        row("bump emoji", "POST", "/talvo/emoji/frequent", R"({"name":"tada"})", 200, {"ok=true"});
        row("saved searches", "GET", "/talvo/searches", "", 200, {"searches[0].id=S1", "searches[0].query:string"});
        row("save search", "POST", "/talvo/searches", R"({"name":"Mine","query":"from:@me"})", 200,
            {"search.id:string", "search.name=Mine"});
        row("delete own search", "DELETE", "/talvo/searches/S2", "", 200, {});
        // The answer is 404 and not 403, so it does not tell that a search with this id exists for
        // somebody else.
        row("delete other's search", "DELETE", "/talvo/searches/S3", "", 404, {"error=search_not_found"});
        row("announcement", "GET", "/talvo/announcement", "", 200,
            {"announcement.id=A1", "announcement.level=info", "announcement.text:string"});
        row("apps", "GET", "/talvo/apps", "", 200, {"apps[0].id:string", "apps[0].name=Calendar", "apps[0].icon_emoji:string"});
        row("threads", "GET", "/talvo/threads", "", 200,
            {"threads[0].conversation.id:string", "threads[0].conversation.name:string", "threads[0].ts:string",
             "threads[0].reply_count:int", "threads[0].reply_users:array", "threads[0].latest_reply:string",
             "threads[0].has_unread:bool"});
        row("active", "GET", "/talvo/active-conversations?days=30", "", 200, {"conversations[0].id:string"});
        // The query decodes to "snapshot in:#engineering". The server has to split it, giving the
        // word under filters.terms and the channel under filters.in, and the hit must come from
        // that channel.
        row("search", "GET", "/talvo/search?limit=40&q=snapshot+in%3A%23engineering", "", 200,
            {"messages[0].channel=C0ENGINEERING", "messages[0].channel_name=engineering", "messages[0].ts:string",
             "messages[0].user:string", "messages[0].headline:string", "messages[0].is_private=false",
             "filters.terms[0]=snapshot", "filters.in[0]=#engineering"});
        row("user status", "GET", "/talvo/users/{ben}/status", "", 200,
            {"status.emoji=house", "status.text=Working from home"});
        row("user profile", "GET", "/talvo/users/{ben}/profile", "", 200,
            {"profile.user_id={ben}", "profile.display_name=Ben Okafor", "profile.title=Engineering Manager",
             "profile.pronouns=he/him"});
        row("unknown user", "GET", "/talvo/users/nobody/status", "", 404, {"error=user_not_found"});
        // How many conversations are cleared depends on what has been posted before, so only the
        // type of the count is checked.
        row("read all", "POST", "/talvo/read-all", "", 200, {"cleared:int"});
        row("dismiss announcement", "POST", "/talvo/announcement/dismiss", "", 200, {});
        // The same request as before the dismissal, now with null instead of an object. A client
        // can tell "nothing to show" from an error, since the status stays 200.
        row("announcement gone", "GET", "/talvo/announcement", "", 200, {"announcement:null"});
        // These two already have a conversation, so its id must come back instead of a new one.
        row("open dm", "POST", "/talvo/dm", R"({"users":["{ben}"]})", 200,
            {"conversation.id=D0ADABEN", "conversation.kind=im"});
        row("dm unknown user", "POST", "/talvo/dm", R"({"users":["nobody"]})", 404, {"error=user_not_found"});
        row("create taken", "POST", "/talvo/conversations", R"({"name":"general","is_private":false})", 409,
            {"error=name_taken"});
        row("create uppercase", "POST", "/talvo/conversations", R"({"name":"Big News","is_private":false})", 400,
            {"error=invalid_name"});
        // A name of 81 letters, built at run time. The temporary array lives until the call ends,
        // and by then the row has made its own copy.
        row("create too long", "POST", "/talvo/conversations", "{\"name\":\"" + QByteArray(81, 'a') + "\"}", 400,
            {"error=invalid_name"});
        // Underscore, hyphen and digit are all fine in a name, unlike the capitals and the space
        // of "Big News" above. The one who creates a channel is its first and, at this point, its
        // only member.
        row("create", "POST", "/talvo/conversations", R"({"name":"new_team-2","is_private":false})", 200,
            {"conversation.name=new_team-2", "conversation.is_member=true", "conversation.member_count=1"});
        row("suggest replies", "POST", "/talvo/ai/replies", R"({"channel":"C0ENGINEERING"})", 200,
            {"replies[0]:string", "replies[2]:string"});
        row("summarize", "POST", "/talvo/ai/summarize", R"({"channel":"C0ENGINEERING"})", 200, {"summary:string"});
        row("summarize empty", "POST", "/talvo/ai/summarize", R"({"channel":"{quiet}"})", 422, {"error=ai_no_messages"});
        row("history", "GET", "/talvo/conversations/C0ENGINEERING/history?limit=50", "", 200,
            {"messages[0].ts:string", "messages[0].channel=C0ENGINEERING", "messages[0].reactions:array",
             "messages[0].blocks:array", "has_more=false"});
        row("history page", "GET", "/talvo/conversations/C0ENGINEERING/history?limit=2", "", 200,
            {"has_more=true", "messages[1].ts:string"});
        // The rows above saved other settings, but their one attempt to change mark_as_read was
        // refused, so the default mode still applies here. The remaining values are checked by
        // type; openPlanFollowsPreference checks what they hold.
        row("open", "POST", "/talvo/conversations/C0SUPPORT/open", "", 200,
            {"open.mark_as_read=left_off_and_read", "open.start_at:string", "open.start_at_newest:bool",
             "open.divider_ts:string", "open.unread_at_open:int", "open.marked_read:bool", "open.last_read:string"});
        row("read", "POST", "/talvo/conversations/C0RANDOM/read", R"({"ts":"{bens}"})", 200, {});
        row("read bad ts", "POST", "/talvo/conversations/C0RANDOM/read", R"({"ts":"soon"})", 400, {"error=invalid_ts"});
        row("unread", "POST", "/talvo/conversations/C0RANDOM/unread", R"({"ts":"{bens}"})", 200, {});
        row("join", "POST", "/talvo/conversations/C0DEPLOYS/join", "", 200,
            {"conversation.id=C0DEPLOYS", "conversation.is_member=true"});
        row("join archived", "POST", "/talvo/conversations/C0OLDMARKETING/join", "", 409, {"error=is_archived"});
        // A private channel answers exactly like one that does not exist in the next row, so
        // nobody can find out its id by trying to join. The archived one, by contrast, is named as
        // such with 409.
        row("join private", "POST", "/talvo/conversations/C0LEADERSHIP/join", "", 404, {"error=channel_not_found"});
        row("join missing", "POST", "/talvo/conversations/C0NOWHERE/join", "", 404, {"error=channel_not_found"});
        row("star", "PUT", "/talvo/conversations/C0RANDOM/star", "", 200, {});
        row("unstar", "DELETE", "/talvo/conversations/C0RANDOM/star", "", 200, {});
        row("draft", "GET", "/talvo/conversations/C0RANDOM/draft", "", 200, {"draft.text=Ramen, obviously"});
        row("draft save", "PUT", "/talvo/conversations/C0GENERAL/draft", R"({"text":"See you there"})", 200, {});
        // A channel without a draft is not an error: the status is 200 and the draft is null.
        row("draft none", "GET", "/talvo/conversations/C0SUPPORT/draft", "", 200, {"draft:null"});
        row("bookmarks", "GET", "/talvo/conversations/C0GENERAL/bookmarks", "", 200,
            {"bookmarks[0].id:string", "bookmarks[0].title=Handbook", "bookmarks[0].link:string", "bookmarks[0].emoji=book"});
        // The index 2 means that two bookmarks were there before and that the new one goes to the
        // end. The refused link in the next row must not add a fourth.
        row("bookmark add", "POST", "/talvo/conversations/C0GENERAL/bookmarks",
            "{\"title\":\"Wiki\",\"link\":\"https://wiki.acme.test\"}", 200, {"bookmarks[2].title=Wiki"});
        row("bookmark bad link", "POST", "/talvo/conversations/C0GENERAL/bookmarks",
            R"({"title":"Wiki","link":"not a link"})", 400, {"error=invalid_link"});
        row("bookmark remove", "DELETE", "/talvo/conversations/C0GENERAL/bookmarks/{bookmark}", "", 200,
            {"bookmarks[0].title=Holiday calendar"});
        // No canvas is a 404 in the row after next, unlike a missing draft or huddle, which are
        // null with 200.
        row("canvas", "GET", "/talvo/conversations/C0LAUNCH/canvas", "", 200,
            {"canvas.id=CV0LAUNCH", "canvas.title=Spring launch plan", "canvas.body:string", "canvas.version=3"});
        row("no canvas", "GET", "/talvo/conversations/C0GENERAL/canvas", "", 404, {"error=canvas_not_found"});
        row("unfurls", "GET", "/talvo/canvas/CV0LAUNCH/unfurls", "", 200,
            {"unfurls[0].id=UF1", "unfurls[0].title=Launch brief", "unfurls[0].url:string",
             "unfurls[0].image_url:string", "unfurls[1].description:string"});
        row("huddle", "GET", "/talvo/conversations/C0DESIGN/huddle", "", 200,
            {"huddle.id:string", "huddle.topic=Onboarding crit", "huddle.participants[1].is_muted=true"});
        row("no huddle", "GET", "/talvo/conversations/C0GENERAL/huddle", "", 200, {"huddle:null"});
        // From here four rows form one story: ada starts a huddle and is in it unmuted, mutes
        // herself, leaves, and can then no longer mute. As she was alone, her leaving ends the
        // huddle and the answer is null.
        row("huddle start", "POST", "/talvo/conversations/C0GENERAL/huddle/start", "", 200,
            {"huddle.participants[0].user={ada}", "huddle.participants[0].is_muted=false"});
        row("huddle mute", "POST", "/talvo/conversations/C0GENERAL/huddle/mute", "", 200,
            {"huddle.participants[0].is_muted=true"});
        row("huddle leave", "POST", "/talvo/conversations/C0GENERAL/huddle/leave", "", 200, {"huddle:null"});
        row("huddle mute outside", "POST", "/talvo/conversations/C0GENERAL/huddle/mute", "", 409, {"error=not_in_huddle"});
        row("files", "GET", "/talvo/conversations/C0ENGINEERING/files", "", 200,
            {"files[0].id={clip}", "files[0].name=incident-review.webm", "files[0].mimetype=audio/webm",
             "files[0].size=2048", "files[0].message_ts:string", "files[0].duration_ms=65400",
             "files[0].clip_kind=audio", "files[0].has_transcript=true"});
        row("transcript", "GET", "/talvo/files/{clip}/transcript", "", 200,
            {"transcription.status=complete", "transcription.text:string", "captions[1].start_ms=4200",
             "captions[0].text:string"});
        row("pins", "GET", "/talvo/conversations/C0GENERAL/pins", "", 200, {"pins[0].ts:string", "pins[0].text:string"});
        row("members", "GET", "/talvo/conversations/C0ENGINEERING/members", "", 200,
            {"members[0].user:string", "member_count=8"});
        row("forward", "POST", "/talvo/conversations/C0RANDOM/forward",
            R"({"src_channel":"C0ENGINEERING","src_ts":"{rfc}"})", 200, {"message.subtype=forwarded"});
        // The client's own message id must come back with the message. An ordinary post has an
        // empty thread_ts, while the reply in the next row carries the ts of its root.
        row("post", "POST", "/talvo/conversations/C0RANDOM/messages",
            R"({"text":"hello","client_msg_id":"6f9619ff-8b86-4d01-b42d-00cf4fc964ff"})", 200,
            {"message.ts:string", "message.user={ada}", "message.text=hello",
             "message.thread_ts=", "message.client_msg_id:string"});
        row("post reply", "POST", "/talvo/conversations/C0ENGINEERING/messages", R"({"text":"+1","thread_ts":"{rfc}"})",
            200, {"message.thread_ts={rfc}"});
        // Text made of spaces alone counts as no text.
        row("post empty", "POST", "/talvo/conversations/C0RANDOM/messages", R"({"text":"   "})", 400, {"error=no_text"});
        row("edit own", "POST", "/talvo/conversations/C0RANDOM/messages/{mine}/edit",
            R"({"text":"Tacos, truly final"})", 200, {"message.text=Tacos, truly final", "message.edited_at:string"});
        row("edit other's", "POST", "/talvo/conversations/C0RANDOM/messages/{bens}/edit", R"({"text":"nope"})", 403,
            {"error=cant_edit_message"});
        row("delete other's", "POST", "/talvo/conversations/C0RANDOM/messages/{bens}/delete", "", 403,
            {"error=cant_delete_message"});
        row("save", "POST", "/talvo/conversations/C0ENGINEERING/messages/{rfc}/save", "", 200, {});
        row("pin", "POST", "/talvo/conversations/C0ENGINEERING/messages/{edited}/pin", "", 200, {});
        row("react", "POST", "/talvo/conversations/C0ENGINEERING/messages/{rfc}/reactions", R"({"name":"tada"})", 200, {});
        // Emoji names are given without colons; the form with colons is refused and not trimmed.
        row("react bad", "POST", "/talvo/conversations/C0ENGINEERING/messages/{rfc}/reactions", R"({"name":":tada:"})",
            400, {"error=invalid_name"});
        row("unreact", "POST", "/talvo/conversations/C0ENGINEERING/messages/{rfc}/reactions/remove",
            R"({"name":"tada"})", 200, {});
        // An edit entry keeps the text as it was before the edit, not the text that replaced it.
        row("edits", "GET", "/talvo/conversations/C0ENGINEERING/messages/{edited}/edits", "", 200,
            {"edits[0].edited_at:string", "edits[0].prev_text=Heads up: CI is flaky today."});
        // The list of replies begins with the root message itself, so the first real reply is at
        // index 1.
        row("replies", "GET", "/talvo/conversations/C0ENGINEERING/replies?thread_ts={rfc}", "", 200,
            {"messages[0].ts={rfc}", "messages[1].thread_ts={rfc}", "messages[0].reply_users:array"});
        // The four rows go from open to resolved and back. The last one reopens the thread, so it
        // is left in the state in which it was found.
        row("thread status", "GET", "/talvo/conversations/C0ENGINEERING/threads/{rfc}/status", "", 200, {"resolved=false"});
        row("resolve", "POST", "/talvo/conversations/C0ENGINEERING/threads/{rfc}/resolve", "", 200, {});
        row("resolved", "GET", "/talvo/conversations/C0ENGINEERING/threads/{rfc}/status", "", 200, {"resolved=true"});
        row("reopen", "POST", "/talvo/conversations/C0ENGINEERING/threads/{rfc}/reopen", "", 200, {});
        // Spaces at the ends are removed and those inside reduced to one, so "  Ada   L  " is
        // stored as "Ada L". The new name stays for the rest of the run.
        row("rename", "PATCH", "/auth/me", R"({"display_name":"  Ada   L  "})", 200, {"display_name=Ada L"});
        row("rename blank", "PATCH", "/auth/me", R"({"display_name":"   "})", 400, {"error=invalid_name"});
        // An address the server does not know must still answer in JSON, because the test checks
        // the content type of each row.
        row("unknown route", "GET", "/talvo/nothing-here", "", 404, {"error=not_found"});
    }

    // Sends one row's request and checks its answer. Path, body and expectations all go through
    // fill(), so a placeholder may stand in any of them.
    void catalogue()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QStringList, expect);
        const Reply r = ada.request(method, fill(path), fill(body).toUtf8());
        // A wrong status is reported with the first 400 bytes of the answer, as the error code in
        // it usually explains more than the number.
        QVERIFY2(r.status == status,
                 qPrintable(QStringLiteral("status %1, body %2").arg(r.status).arg(QString::fromUtf8(r.body.left(400)))));
        QVERIFY(r.contentType.startsWith("application/json"));
        for (const QString &e : expect) {
            const QString wanted = fill(e);
            // Decides between the two forms by whichever sign comes first. "prefs.density=clean"
            // has its "=" at 13 and no colon, so prefs.density must show as clean; "users:array"
            // has no "=", so the value at users must be an array. A colon behind the "=" belongs
            // to the expected value and does not turn it into a type check.
            const int eq = wanted.indexOf(QLatin1Char('='));
            const int colon = wanted.lastIndexOf(QLatin1Char(':'));
            if (eq > 0 && (colon < 0 || eq < colon)) {
                const QJsonValue v = valueAt(r.json, wanted.left(eq));
                QVERIFY2(show(v) == wanted.mid(eq + 1), qPrintable(wanted + QStringLiteral(" but got ") + show(v)));
            } else {
                const QJsonValue v = valueAt(r.json, wanted.left(colon));
                QVERIFY2(jsonType(v) == wanted.mid(colon + 1), qPrintable(wanted + QStringLiteral(" but got ") + jsonType(v)));
            }
        }
    }

    // Paging through a conversation's history: a fresh channel of seven messages h0..h6, a thread reply
    // under h3 that stays out of the main history, and each cursor against them.
    void historyCursors_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("messages"); // which of h0..h6, oldest first
        QTest::addColumn<QString>("hasMore");     // "true", "false" or "-" when absent
        QTest::addColumn<QString>("hasMoreAfter");
        // For accepted queries: status 200, the messages expected by number and the two flags as
        // text.
        auto ok = [](const char *name, const char *query, QList<int> messages, const char *more, const char *moreAfter) {
            QTest::newRow(name) << QString::fromUtf8(query) << 200 << messages << QString::fromUtf8(more)
                                << QString::fromUtf8(moreAfter);
        };
        // For refused queries: status 400. The empty list and the dashes only fill the columns, as
        // the test returns before it looks at them.
        auto bad = [](const char *name, const char *query) {
            QTest::newRow(name) << QString::fromUtf8(query) << 400 << QList<int>{} << QStringLiteral("-")
                                << QStringLiteral("-");
        };
        // The newest three of seven, with h0 to h3 left over, so has_more is true. has_more_after
        // is absent because a page without a cursor already ends at the newest message.
        ok("newest", "limit=3", {4, 5, 6}, "true", "-");
        ok("newest, all", "", {0, 1, 2, 3, 4, 5, 6}, "false", "-");
        // The cursor itself is not part of the page: before h4 come h2 and h3, and h0 and h1
        // remain.
        ok("before", "before={h4}&limit=2", {2, 3}, "true", "-");
        ok("before, to the start", "before={h2}&limit=5", {0, 1}, "false", "-");
        // Running past the end is no error: the answer is 200 with an empty page and nothing more
        // to fetch. "after the last" is the same at the other end.
        ok("before the first", "before={h0}", {}, "false", "-");
        ok("after", "after={h1}&limit=2", {2, 3}, "-", "true");
        ok("after, to the end", "after={h4}&limit=5", {5, 6}, "-", "false");
        ok("after the last", "after={h6}", {}, "-", "false");
        // Half of the limit goes to older messages and the rest starts at the cursor: 4 / 2 = 2
        // gives h1 and h2, then h3 and h4. Both flags are present, since this page can be
        // continued either way.
        ok("around", "around={h3}&limit=4", {1, 2, 3, 4}, "true", "true");
        // Nothing is older than h0, so the whole limit of four goes to the newer side.
        ok("around the first", "around={h0}&limit=4", {0, 1, 2, 3}, "false", "true");
        // At this end the unused part is not passed on: two older messages and h6 itself make
        // three, although the limit is four.
        ok("around the last", "around={h6}&limit=4", {4, 5, 6}, "true", "false");
        // The timestamp need not belong to a message. This one is older than all seven, so the
        // page starts with h0.
        ok("around no message", "around=1.000000&limit=2", {0, 1}, "false", "true");
        // Half of one, rounded down, is no older message, and the one place goes to h3 itself.
        ok("around, one", "around={h3}&limit=1", {3}, "true", "true");
        bad("malformed ts", "before=soon");
        // A timestamp needs its full fraction, as in the 1.000000 above; a single digit is refused
        // and not padded.
        bad("short fraction", "after=1700000000.5");
        // An empty cursor is treated as malformed, not as if it were missing, so a client with a
        // blank variable does not silently get the newest page.
        bad("empty cursor", "around=");
        bad("two cursors", "before={h4}&after={h1}");
        bad("limit zero", "limit=0");
        // One more than the largest page size allowed. Such a value is refused and not lowered to
        // the limit.
        bad("limit too big", "before={h4}&limit=201");
        bad("limit not a number", "limit=lots");
        bad("limit signed", "limit=+5");
    }

    void historyCursors()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QList<int>, messages);
        QFETCH(QString, hasMore);
        QFETCH(QString, hasMoreAfter);
        // The first row that runs makes the room and the others reuse it, so a single row can also
        // be run alone. Nothing else may post into it, because the rows count on exactly seven
        // messages.
        if (!vars.contains(QStringLiteral("h0"))) {
            const Reply room = ada.post(QStringLiteral("/talvo/conversations"),
                                        {{"name", "history-room"}, {"is_private", false}});
            QCOMPARE(room.status, 200);
            vars.insert(QStringLiteral("room"),
                        room.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString());
            for (int i = 0; i < 7; ++i)
                vars.insert(QStringLiteral("h%1").arg(i),
                            post(ada, vars.value(QStringLiteral("room")), QStringLiteral("page %1").arg(i)));
            // Replies stay out of the main history. If this one slipped in, the row that asks for
            // everything would show eight messages instead of seven.
            post(ada, vars.value(QStringLiteral("room")), QStringLiteral("a reply"), vars.value(QStringLiteral("h3")));
        }
        // The query is joined on before fill() runs, so {room} and cursors such as {h4} are
        // replaced in one go.
        const Reply r = ada.get(fill(QStringLiteral("/talvo/conversations/{room}/history?") + query));
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status != 200) {
            // All the bad queries share one error code, so there must also be a text that says
            // what was wrong.
            QCOMPARE(r.error(), QStringLiteral("invalid_arguments"));
            QVERIFY(!r.json.value(QStringLiteral("message")).toString().isEmpty());
            return;
        }
        QStringList got;
        for (const QJsonValue &v : r.json.value(QStringLiteral("messages")).toArray())
            got.append(v.toObject().value(QStringLiteral("ts")).toString());
        QStringList wanted;
        for (int i : messages)
            wanted.append(vars.value(QStringLiteral("h%1").arg(i)));
        QCOMPARE(got, wanted);
        // Tells an absent flag from a false one. toBool() would turn both into false and hide a
        // flag sent for a direction that the page does not describe.
        auto flag = [&](const char *key) {
            const QJsonValue v = r.json.value(QLatin1String(key));
            return v.isUndefined() ? QStringLiteral("-") : show(v);
        };
        QCOMPARE(flag("has_more"), hasMore);
        QCOMPARE(flag("has_more_after"), hasMoreAfter);
    }

    void historyCursorsKeepPrivacy()
    {
        // A cursor changes which page, never who may read it.
        QCOMPARE(ada.get(QStringLiteral("/talvo/conversations/C0LEADERSHIP/history?before=9999999999.000000")).status, 404);
        // In a channel ada can read, this cursor would be answered with 400. The 404 shows that
        // access is checked before the arguments, so an error about them does not reveal that the
        // channel exists.
        QCOMPARE(ada.get(QStringLiteral("/talvo/conversations/C0LEADERSHIP/history?around=bad")).status, 404);
    }

    // Follows a sign-in code from request to exchange: written carelessly it still works, used
    // again it fails, and an address outside the workspace gets none.
    void signInCodes()
    {
        Client c(server.base);
        // The address is written in capitals and must still find the member.
        const QString code = c.requestCode(QStringLiteral("CHLOE@acme.test"));
        QCOMPARE(code.size(), 8);
        // The code is sent in lower case with spaces around it, as it may arrive when typed or
        // pasted, and must be accepted.
        const QByteArray body =
            QJsonDocument(QJsonObject{{"code", QStringLiteral("  ") + code.toLower() + QStringLiteral(" ")}}).toJson();
        const Reply first = c.request("POST", QStringLiteral("/auth/sso-exchange"), body, false);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json.value(QStringLiteral("display_name")).toString(), QStringLiteral("Chloé Martin"));
        // Compared as a JSON value because toBool() would also give false if the key were missing.
        QCOMPARE(first.json.value(QStringLiteral("display_name_auto")), QJsonValue(false));
        QCOMPARE(first.json.value(QStringLiteral("tenant_id")).toString(), QStringLiteral("acme"));
        QVERIFY(first.json.value(QStringLiteral("role")).isString());
        QCOMPARE(c.request("POST", QStringLiteral("/auth/sso-exchange"), body, false).status, 401); // single use
        QCOMPARE(c.request("POST", QStringLiteral("/auth/sso-exchange"), R"({"code":"ABCDEFGH"})", false).status, 401);

        int status = 0;
        // No code comes back and the status is handed out through the pointer: 403, so this
        // address is refused before any code exists.
        QVERIFY(c.requestCode(QStringLiteral("mallory@evil.test"), &status).isEmpty());
        QCOMPARE(status, 403);
        // The flag tells a name made up by the server from one the member chose. It is true at
        // this sign-in, and once he has set a name himself it must be false. The second client
        // signs in anew to show that the change is kept on the server and not just in the first
        // session.
        Client leo(server.base);
        QCOMPARE(leo.signIn(QStringLiteral("leo.brooks@acme.test")).value(QStringLiteral("display_name_auto")),
                 QJsonValue(true));
        QCOMPARE(leo.patch(QStringLiteral("/auth/me"), {{"display_name", "Leo Brooks"}}).status, 200);
        Client again(server.base);
        QCOMPARE(again.signIn(QStringLiteral("leo.brooks@acme.test")).value(QStringLiteral("display_name_auto")),
                 QJsonValue(false));
    }

    // Opens the same channel under three settings and checks where the reader starts, where the
    // divider stands and whether the channel becomes read. The steps build on each other: the
    // first setting keeps the two messages unread, so the second still finds them.
    void openPlanFollowsPreference()
    {
        Client hana(server.base);
        hana.signIn(QStringLiteral("hana@acme.test"));
        const QString first = post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("New escalation from the weekend."));
        post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("And one more."));
        // Exactly two, so hana must have had nothing unread here before. That is why this test
        // comes before those that post more into this channel.
        QCOMPARE(conv(hana, QStringLiteral("C0SUPPORT")).value(QStringLiteral("unread_count_display")).toInt(), 2);

        // With this setting the view starts at the newest message and nothing is marked. The
        // divider still points at the oldest unread message, and the count is still two
        // afterwards.
        QCOMPARE(hana.post(QStringLiteral("/talvo/settings/prefs"), {{"mark_as_read", "newest_keep_unread"}}).status, 200);
        QJsonObject plan =
            hana.post(QStringLiteral("/talvo/conversations/C0SUPPORT/open")).json.value(QStringLiteral("open")).toObject();
        QCOMPARE(plan.value(QStringLiteral("marked_read")), QJsonValue(false));
        QCOMPARE(plan.value(QStringLiteral("start_at_newest")), QJsonValue(true));
        QCOMPARE(plan.value(QStringLiteral("divider_ts")).toString(), first);
        QCOMPARE(plan.value(QStringLiteral("unread_at_open")).toInt(), 2);
        QCOMPARE(conv(hana, QStringLiteral("C0SUPPORT")).value(QStringLiteral("unread_count_display")).toInt(), 2);

        // Now the view starts at the first unread message and the channel is marked read. The plan
        // must be worked out before the marking, or it would have no unread message left to start
        // at.
        QCOMPARE(hana.post(QStringLiteral("/talvo/settings/prefs"), {{"mark_as_read", "left_off_and_read"}}).status, 200);
        plan = hana.post(QStringLiteral("/talvo/conversations/C0SUPPORT/open")).json.value(QStringLiteral("open")).toObject();
        QCOMPARE(plan.value(QStringLiteral("start_at")).toString(), first);
        QCOMPARE(plan.value(QStringLiteral("start_at_newest")), QJsonValue(false));
        QCOMPARE(plan.value(QStringLiteral("marked_read")), QJsonValue(true));
        const QJsonObject after = conv(hana, QStringLiteral("C0SUPPORT"));
        QCOMPARE(after.value(QStringLiteral("unread_count_display")).toInt(), 0);
        // The read position in the plan and the one in the conversation list have to agree, as a
        // client may take either.
        QCOMPARE(after.value(QStringLiteral("last_read")).toString(), plan.value(QStringLiteral("last_read")).toString());

        const QString third = post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("Third one today."));
        // The third setting starts at the newest message like the first, but marks the channel
        // read like the second. start_at is then empty, while divider and read position are both
        // the single new message.
        QCOMPARE(hana.post(QStringLiteral("/talvo/settings/prefs"), {{"mark_as_read", "newest_and_read"}}).status, 200);
        plan = hana.post(QStringLiteral("/talvo/conversations/C0SUPPORT/open")).json.value(QStringLiteral("open")).toObject();
        QCOMPARE(plan.value(QStringLiteral("start_at")).toString(), QString());
        QCOMPARE(plan.value(QStringLiteral("start_at_newest")), QJsonValue(true));
        QCOMPARE(plan.value(QStringLiteral("divider_ts")).toString(), third);
        QCOMPARE(plan.value(QStringLiteral("marked_read")), QJsonValue(true));
        QCOMPARE(plan.value(QStringLiteral("last_read")).toString(), third);
    }

    // Keeps two numbers apart: unread_count_display counts the new messages, badge_count those
    // that mention the reader.
    void unreadCountsBadgesAndReadAll()
    {
        Client isaac(server.base);
        isaac.signIn(QStringLiteral("isaac@acme.test"));
        // Clears whatever the seed and earlier tests have left, so that the counts below start at
        // zero.
        isaac.post(QStringLiteral("/talvo/read-all"));
        post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("plain note"));
        QJsonObject c = conv(isaac, QStringLiteral("C0SUPPORT"));
        QCOMPARE(c.value(QStringLiteral("unread_count_display")).toInt(), 1);
        QCOMPARE(c.value(QStringLiteral("badge_count")).toInt(), 0);
        // The mention is written with the user's id in angle brackets. It raises both counts,
        // unread from one to two and badge from zero to one.
        const QString mention = post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("<@%1> can you look?").arg(isaac.userId));
        // A reply inside a thread changes neither the counts nor latest_ts, which stays at the
        // mention.
        post(ben, QStringLiteral("C0SUPPORT"), QStringLiteral("thread reply, not counted"), mention);
        c = conv(isaac, QStringLiteral("C0SUPPORT"));
        QCOMPARE(c.value(QStringLiteral("unread_count_display")).toInt(), 2);
        QCOMPARE(c.value(QStringLiteral("badge_count")).toInt(), 1);
        QCOMPARE(c.value(QStringLiteral("latest_ts")).toString(), mention);
        // Own messages never count.
        post(isaac, QStringLiteral("C0SUPPORT"), QStringLiteral("on it"));
        // The two unread messages are gone as well: posting into a channel also moves one's own
        // read position to its end.
        QCOMPARE(conv(isaac, QStringLiteral("C0SUPPORT")).value(QStringLiteral("unread_count_display")).toInt(), 0);
        // Marks the channel unread from the mention on, with the mention included. His own later
        // message and the thread reply still do not count, so both numbers are one.
        QCOMPARE(isaac.post(QStringLiteral("/talvo/conversations/C0SUPPORT/unread"), {{"ts", mention}}).status, 200);
        c = conv(isaac, QStringLiteral("C0SUPPORT"));
        QCOMPARE(c.value(QStringLiteral("unread_count_display")).toInt(), 1);
        QCOMPARE(c.value(QStringLiteral("badge_count")).toInt(), 1);
        post(ben, QStringLiteral("D0ADABEN"), QStringLiteral("dm")); // not Isaac's: no effect on his counts
        const Reply cleared = isaac.post(QStringLiteral("/talvo/read-all"));
        // Only this channel had something unread, hence one. The second call below finds nothing
        // and answers zero, so repeating it does no harm.
        QCOMPARE(cleared.json.value(QStringLiteral("cleared")).toInt(), 1);
        QCOMPARE(conv(isaac, QStringLiteral("C0SUPPORT")).value(QStringLiteral("unread_count_display")).toInt(), 0);
        QCOMPARE(isaac.post(QStringLiteral("/talvo/read-all")).json.value(QStringLiteral("cleared")).toInt(), 0);
    }

    // Builds a thread with three replies, the middle one also sent to the channel, and checks it
    // in the history and in the thread lists of two members.
    void threadsRepliesAndFollowing()
    {
        const QString root = post(ada, QStringLiteral("C0ENGINEERING"), QStringLiteral("Who owns the flaky test?"));
        post(ben, QStringLiteral("C0ENGINEERING"), QStringLiteral("Me, fixing it."), root);
        Client farah(server.base);
        farah.signIn(QStringLiteral("farah@acme.test"));
        const Reply broadcast = farah.post(QStringLiteral("/talvo/conversations/C0ENGINEERING/messages"),
                                           {{"text", "Fixed on main."}, {"thread_ts", root}, {"reply_broadcast", true}});
        QCOMPARE(broadcast.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("is_thread_broadcast")),
                 QJsonValue(true));
        post(ben, QStringLiteral("C0ENGINEERING"), QStringLiteral("Thanks!"), root);

        const QJsonArray history =
            ada.get(QStringLiteral("/talvo/conversations/C0ENGINEERING/history")).json.value(QStringLiteral("messages")).toArray();
        const QJsonObject rootMsg = findById(history, root, QStringLiteral("ts"));
        // The broadcast counts as a reply like the others. Ben replied twice but is listed once,
        // and the repliers stand in the order of their first reply.
        QCOMPARE(rootMsg.value(QStringLiteral("reply_count")).toInt(), 3);
        QCOMPARE(rootMsg.value(QStringLiteral("reply_users")).toArray(), (QJsonArray{ben.userId, farah.userId}));
        // A broadcast is the exception to replies staying out of the history: it must be found
        // there under its own ts.
        QVERIFY(!findById(history,
                          broadcast.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("ts")).toString(),
                          QStringLiteral("ts"))
                     .isEmpty());

        // Finds this thread in a client's own list, fetched anew on each call, because unread
        // state differs per member. If the thread is missing the result is an empty object, and
        // comparing its has_unread with true or false fails.
        auto row = [&](Client &c) {
            for (const QJsonValue &v :
                 c.get(QStringLiteral("/talvo/threads")).json.value(QStringLiteral("threads")).toArray()) {
                if (v.toObject().value(QStringLiteral("ts")).toString() == root)
                    return v.toObject();
            }
            return QJsonObject();
        };
        QCOMPARE(row(ada).value(QStringLiteral("has_unread")), QJsonValue(true));
        QCOMPARE(row(ben).value(QStringLiteral("has_unread")), QJsonValue(false)); // his own reply was the last
        // Fetching the replies is what marks the thread read for ada, even though it is a GET; the
        // next line depends on it.
        ada.get(QStringLiteral("/talvo/conversations/C0ENGINEERING/replies?thread_ts=") + root);
        QCOMPARE(row(ada).value(QStringLiteral("has_unread")), QJsonValue(false));
        QCOMPARE(row(ada).value(QStringLiteral("reply_count")).toInt(), 3);
    }

    // The same message is read by two clients, because the count is common to all while "reacted"
    // depends on who asks.
    void reactionsAreReportedPerUser()
    {
        const QString ts = post(ben, QStringLiteral("C0GENERAL"), QStringLiteral("Cake in the kitchen"));
        const QString path = QStringLiteral("/talvo/conversations/C0GENERAL/messages/%1/reactions").arg(ts);
        ada.post(path, {{"name", "cake"}});
        ada.post(path, {{"name", "cake"}}); // idempotent
        ben.post(path, {{"name", "cake"}});
        ben.post(path, {{"name", "tada"}});
        // Reads the reactions of this message as the given client sees them. It asks the server
        // again each time, so it shows a change made in between.
        auto reactions = [&](Client &c) {
            return findById(c.get(QStringLiteral("/talvo/conversations/C0GENERAL/history"))
                                .json.value(QStringLiteral("messages"))
                                .toArray(),
                            ts, QStringLiteral("ts"))
                .value(QStringLiteral("reactions"))
                .toArray();
        };
        QJsonArray forAda = reactions(ada);
        QCOMPARE(forAda.size(), 2);
        QCOMPARE(forAda[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("cake"));
        // Three requests with this name were sent but two people reacted, so the count is two:
        // repeating a reaction adds nothing.
        QCOMPARE(forAda[0].toObject().value(QStringLiteral("count")).toInt(), 2);
        QCOMPARE(forAda[0].toObject().value(QStringLiteral("reacted")), QJsonValue(true));
        QCOMPARE(forAda[1].toObject().value(QStringLiteral("reacted")), QJsonValue(false));
        QCOMPARE(reactions(ben)[1].toObject().value(QStringLiteral("reacted")), QJsonValue(true));
        ada.post(path + QStringLiteral("/remove"), {{"name", "cake"}});
        forAda = reactions(ada);
        // Taking one person's reaction away leaves the other's, so the entry stays in its place
        // with a count of one.
        QCOMPARE(forAda[0].toObject().value(QStringLiteral("count")).toInt(), 1);
        QCOMPARE(forAda[0].toObject().value(QStringLiteral("reacted")), QJsonValue(false));
    }

    // Follows one message through two edits and its deletion.
    void editHistoryAndDelete()
    {
        const QString ts = post(ada, QStringLiteral("C0RANDOM"), QStringLiteral("first"));
        const QString base = QStringLiteral("/talvo/conversations/C0RANDOM/messages/") + ts;
        ada.post(base + QStringLiteral("/edit"), {{"text", "second"}});
        ada.post(base + QStringLiteral("/edit"), {{"text", "third"}});
        const QJsonArray edits = ada.get(base + QStringLiteral("/edits")).json.value(QStringLiteral("edits")).toArray();
        // Two edits give two entries, oldest first, each with the text it replaced: "first" and
        // "second". The current text, "third", is not among them.
        QCOMPARE(edits.size(), 2);
        QCOMPARE(edits[0].toObject().value(QStringLiteral("prev_text")).toString(), QStringLiteral("first"));
        QCOMPARE(edits[1].toObject().value(QStringLiteral("prev_text")).toString(), QStringLiteral("second"));
        QVERIFY(
            QDateTime::fromString(edits[0].toObject().value(QStringLiteral("edited_at")).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(ada.post(base + QStringLiteral("/delete")).status, 200);
        const QJsonArray history =
            ada.get(QStringLiteral("/talvo/conversations/C0RANDOM/history")).json.value(QStringLiteral("messages")).toArray();
        QVERIFY(findById(history, ts, QStringLiteral("ts")).isEmpty());
        // Once deleted, a message is gone even for its author: 404, as if it had never been there.
        QCOMPARE(ada.post(base + QStringLiteral("/edit"), {{"text", "ghost"}}).status, 404);
    }

    // Adds bookmarks until the server refuses one. The bound of 40 only ends the loop if it never
    // does; thirty are accepted and the next one gets 409.
    void bookmarkLimit()
    {
        int status = 200;
        int added = 0;
        for (int i = 0; i < 40 && status == 200; ++i) {
            status = ada.post(QStringLiteral("/talvo/conversations/C0DESIGN/bookmarks"),
                              {{"title", QStringLiteral("Doc %1").arg(i)},
                               {"link", QStringLiteral("https://docs.acme.test/%1").arg(i)}})
                         .status;
            added += status == 200;
        }
        QCOMPARE(status, 409);
        QCOMPARE(added, 30);
        // The limit holds for further attempts too, and the error says which limit was met.
        const Reply again = ada.post(QStringLiteral("/talvo/conversations/C0DESIGN/bookmarks"),
                                     {{"title", "one more"}, {"link", "https://x.test"}});
        QCOMPARE(again.error(), QStringLiteral("too_many_bookmarks"));
    }

    // Takes one file through upload, the message that shares it and the download, then tries the
    // uploads that must be refused.
    void uploadAndDownload()
    {
        const QByteArray bytes = QByteArray("name,score\nada,10\n").repeated(50);
        // The name is sent with parts of a path in front. Only the last part may be kept, so that
        // a name cannot point outside the place where files are stored or shown.
        const Reply up = ada.upload(QStringLiteral("C0RANDOM"), QStringLiteral("../../scores.csv"), bytes);
        QCOMPARE(up.status, 200);
        const QJsonObject file = up.json.value(QStringLiteral("file")).toObject();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("scores.csv"));
        QCOMPARE(file.value(QStringLiteral("size")).toInt(), bytes.size());
        QCOMPARE(file.value(QStringLiteral("mimetype")).toString(), QStringLiteral("text/csv"));
        const QString id = file.value(QStringLiteral("id")).toString();
        // An upload also posts a message in the channel, and message_ts in the answer is the link
        // to it.
        const QJsonObject shared = findById(
            ada.get(QStringLiteral("/talvo/conversations/C0RANDOM/history")).json.value(QStringLiteral("messages")).toArray(),
            file.value(QStringLiteral("message_ts")).toString(), QStringLiteral("ts"));
        QCOMPARE(shared.value(QStringLiteral("subtype")).toString(), QStringLiteral("file_share"));

        Client byQuery(server.base); // the file card's address carries the token in the query
        // This client has never signed in, so the token in the address is all that can let it in.
        // The same request with a wrong token gets 401.
        const Reply down = byQuery.request("GET", QStringLiteral("/talvo/files/%1?token=%2").arg(id, ada.token), {},
                                           false, {});
        QCOMPARE(down.status, 200);
        QCOMPARE(down.body, bytes);
        // Makes a browser save the file instead of showing it as a page of this server.
        QVERIFY(down.header("content-disposition").startsWith("attachment"));
        QCOMPARE(byQuery.request("GET", QStringLiteral("/talvo/files/%1?token=wrong").arg(id), {}, false, {}).status, 401);
        // A file without a recording is a normal case for this request: it answers with the status
        // "none" and not with an error.
        QCOMPARE(ada.get(QStringLiteral("/talvo/files/%1/transcript").arg(id))
                     .json.value(QStringLiteral("transcription"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("none"));

        // One byte over 10 MiB, 10,485,761 bytes. The refusal must still arrive as a proper answer
        // with an error code, not as a broken connection.
        const Reply tooBig = ada.upload(QStringLiteral("C0RANDOM"), QStringLiteral("big.bin"),
                                        QByteArray(10 * 1024 * 1024 + 1, 'x'));
        QCOMPARE(tooBig.status, 413);
        QCOMPARE(tooBig.error(), QStringLiteral("file_too_large"));
        // A body that is not a form upload holds no file, and the error says so.
        const Reply notMultipart = ada.request("POST", QStringLiteral("/talvo/conversations/C0RANDOM/files"), "plain",
                                               true, "text/plain");
        QCOMPARE(notMultipart.status, 400);
        QCOMPARE(notMultipart.error(), QStringLiteral("no_file"));
    }

    // Checks what a client may put on the page unchanged, and how filters narrow the hits.
    void searchHeadlinesAndFilters()
    {
        post(ben, QStringLiteral("C0RANDOM"), QStringLiteral("Zebra <b>bold</b> & friends, zebra again"));
        const Reply hits = ada.get(QStringLiteral("/talvo/search?limit=40&q=zebra+from%3A%40ben"));
        const QJsonArray messages = hits.json.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 1);
        // The text of the message is escaped and the marks are added around the matches, so the
        // marks are the only real tags in a headline. Both spellings of the word are found, and
        // each keeps its own capitals.
        QCOMPARE(messages[0].toObject().value(QStringLiteral("headline")).toString(),
                 QStringLiteral("<mark>Zebra</mark> &lt;b&gt;bold&lt;/b&gt; &amp; friends, <mark>zebra</mark> again"));
        // The filter was typed as @ben and comes back with the member's display name, which shows
        // whom the server took it to mean.
        QCOMPARE(hits.json.value(QStringLiteral("filters")).toObject().value(QStringLiteral("from")).toArray(),
                 QJsonArray{QStringLiteral("@Ben Okafor")});
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?limit=40&q=zebra+from%3A%40ada"))
                     .json.value(QStringLiteral("messages"))
                     .toArray()
                     .size(),
                 0);
        // Query syntax characters are searched for as text, never interpreted.
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?limit=40&q=%22zebra%22+OR+NEAR%28%29+*")).status, 200);
        // A limit of one is kept for a common word as well.
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?limit=1&q=the")).json.value(QStringLiteral("messages")).toArray().size(),
                 1);
    }

    // Covers the ways to a direct conversation: an existing one is found, a missing one is made,
    // and asking again does not make a second.
    void directMessagesOpenOrCreate()
    {
        Client chloe(server.base);
        chloe.signIn(QStringLiteral("chloe@acme.test"));
        // Only the other people are listed; the one who asks is a member without being named.
        const Reply existing = chloe.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{ada.userId, ben.userId}}});
        QCOMPARE(existing.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString(),
                 QStringLiteral("D0GROUP"));
        QCOMPARE(existing.json.value(QStringLiteral("created")), QJsonValue(false));
        const Reply fresh = chloe.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{ben.userId}}});
        const QJsonObject dm = fresh.json.value(QStringLiteral("conversation")).toObject();
        QCOMPARE(fresh.json.value(QStringLiteral("created")), QJsonValue(true));
        QCOMPARE(dm.value(QStringLiteral("kind")).toString(), QStringLiteral("im"));
        QCOMPARE(dm.value(QStringLiteral("member_count")).toInt(), 2);
        QCOMPARE(chloe.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{ben.userId}}})
                     .json.value(QStringLiteral("conversation"))
                     .toObject()
                     .value(QStringLiteral("id")),
                 dm.value(QStringLiteral("id")));
        // The other person has the new conversation in the list at once, without joining it.
        QVERIFY(!conv(ben, dm.value(QStringLiteral("id")).toString()).isEmpty());
        // Naming only oneself opens one's own conversation.
        QCOMPARE(ada.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{ada.userId}}})
                     .json.value(QStringLiteral("conversation"))
                     .toObject()
                     .value(QStringLiteral("id"))
                     .toString(),
                 QStringLiteral("D0ADASELF"));
    }

    // A group conversation is opened by the list of the other people, in any order: created once for all of
    // its members, found again afterwards; more than eight others are refused.
    void groupConversationsOpenOrCreate()
    {
        Client hana(server.base);
        hana.signIn(QStringLiteral("hana@acme.test"));
        Client gus(server.base);
        gus.signIn(QStringLiteral("gus@acme.test"));
        // Two other people make this a group, so the kind is mpim where one other person gives im,
        // and the count of three includes ada.
        const Reply fresh = ada.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{hana.userId, gus.userId}}});
        QCOMPARE(fresh.status, 200);
        QCOMPARE(fresh.json.value(QStringLiteral("created")), QJsonValue(true));
        const QJsonObject group = fresh.json.value(QStringLiteral("conversation")).toObject();
        QCOMPARE(group.value(QStringLiteral("kind")).toString(), QStringLiteral("mpim"));
        QCOMPARE(group.value(QStringLiteral("member_count")).toInt(), 3);
        const QString id = group.value(QStringLiteral("id")).toString();
        // The same people from another of them, named the other way round: the same conversation.
        const Reply again = gus.post(QStringLiteral("/talvo/dm"), {{"users", QJsonArray{hana.userId, ada.userId}}});
        QCOMPARE(again.json.value(QStringLiteral("created")), QJsonValue(false));
        QCOMPARE(again.json.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString(), id);
        QVERIFY(!conv(hana, id).isEmpty());
        // Nine entries, one more than allowed. They repeat one id, so the test needs no nine
        // members.
        QJsonArray nine;
        for (int i = 0; i < 9; ++i)
            nine.append(hana.userId);
        QCOMPARE(ada.post(QStringLiteral("/talvo/dm"), {{"users", nine}}).status, 400);
    }

    // Sets a status that runs out in just over a second and looks at it as another member before
    // and after.
    void statusExpires()
    {
        Client gus(server.base);
        gus.signIn(QStringLiteral("gus@acme.test"));
        // The time is written in UTC with milliseconds; rounded to whole seconds it might already
        // have passed when it arrives. The first two requests must finish within these 1.2
        // seconds.
        const QString soon = QDateTime::currentDateTimeUtc().addMSecs(1200).toString(Qt::ISODateWithMs);
        QCOMPARE(
            gus.put(QStringLiteral("/talvo/status"), {{"emoji", "coffee"}, {"text", "Back soon"}, {"expires_at", soon}}).status,
            200);
        QCOMPARE(ada.get(QStringLiteral("/talvo/users/%1/status").arg(gus.userId))
                     .json.value(QStringLiteral("status"))
                     .toObject()
                     .value(QStringLiteral("text"))
                     .toString(),
                 QStringLiteral("Back soon"));
        // Counted from here, 1.5 seconds are longer than the whole life of the status, so it has
        // ended whatever time the requests took.
        QTest::qWait(1500);
        QCOMPARE(ada.get(QStringLiteral("/talvo/users/%1/status").arg(gus.userId))
                     .json.value(QStringLiteral("status"))
                     .toObject()
                     .value(QStringLiteral("text"))
                     .toString(),
                 QString());
        // The list of users carries the status too and must drop it at the same time as the single
        // request does.
        QCOMPARE(findById(ada.get(QStringLiteral("/talvo/users")).json.value(QStringLiteral("users")).toArray(), gus.userId)
                     .value(QStringLiteral("status_emoji"))
                     .toString(),
                 QString());
    }

    void aiCanBeTurnedOff()
    {
        // The switch is given when a server starts, so this test runs its own, with the demo data
        // in memory.
        ServerProcess off;
        QVERIFY(off.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                           QStringLiteral("demo"), QStringLiteral("--ai"), QStringLiteral("off")}));
        Client c(off.base);
        c.signIn(QStringLiteral("ada@acme.test"));
        // Both requests name a channel and differ only in what they ask for. Each must answer 503
        // with its own code, which lets a client tell "turned off" from a request that failed.
        for (const char *path : {"/talvo/ai/summarize", "/talvo/ai/replies"}) {
            const Reply r = c.post(QString::fromLatin1(path), {{"channel", "C0GENERAL"}});
            QCOMPARE(r.status, 503);
            QCOMPARE(r.error(), QStringLiteral("ai_not_configured"));
        }
    }
};

// Each of these test files has its own main function and so becomes a program of its own, with its
// own server and data.
QTEST_GUILESS_MAIN(TestServerCatalogue)
#include "tst_server_catalogue.moc"
