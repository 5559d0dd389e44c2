// Every server request the client makes: path, verb, body and which members of the answer it reads.

#include "api/api.h"

#include "api/addressable.h"

#include "api/json_read.h"
#include "api/worker_task.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <algorithm>

namespace murel {

using namespace json;

namespace {
// Makes the paths and member names used below. The bytes are read as Latin-1, so this suits ASCII
// literals; text that came from a user or the server is added as a QString instead.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Keeps the order and any duplicates of the list. An empty list becomes an empty array, not a
// missing member.
QJsonArray toArray(const QStringList &list)
{
    QJsonArray out;
    for (const QString &item : list)
        out.append(item);
    return out;
}
} // namespace

// ---- sign-in and own user --------------------------------------------------------------------------------

QCoro::Task<QString> TalvoApi::updateDisplayName(QString name)
{
    // The name is a by-value parameter, so it lives in the coroutine's frame and can still be read
    // after the wait. If the request fails, the exception leaves from here and neither stored
    // field has changed.
    const QJsonObject answer = co_await patch(s("/auth/me"), JsonBody().add(s("display_name"), name));
    // The server may store a different form of the name, so its answer wins; the name that was
    // sent is the fallback.
    const QString stored = text(answer, "display_name", name);
    // Written only after the server has accepted the change. This touches the object after a
    // suspension, so the TalvoApi must outlive the task.
    m_displayName = stored;
    m_displayNameAuto = false;
    co_return stored;
}

// ---- workspace-wide reads --------------------------------------------------------------------------------

QCoro::Task<QList<User>> TalvoApi::roster()
{
    const QByteArray answer = co_await fetchRoster();
    // The lambda holds its own QByteArray, which shares the bytes instead of copying them. It uses
    // no member of this object, so the worker thread needs nothing from the TalvoApi while it
    // decodes.
    const auto decode = [answer] { return decodeRoster(answer); };
    co_return co_await onWorkerThread(m_network.get(), decode);
}

// Decodes on the thread that resumes the coroutine, unlike roster, which hands its decoding to a
// worker. A caller that cannot afford that can pair fetchPresence with decodePresence itself.
QCoro::Task<QHash<QString, QString>> TalvoApi::presence()
{
    co_return decodePresence(co_await fetchPresence());
}

QCoro::Task<QList<Conversation>> TalvoApi::conversations()
{
    co_return decodeConversations(co_await fetchConversations());
}

// Not a coroutine: it hands back the task of send directly, so errors reach whoever awaits that
// task. The body is spelled out as nullopt only to reach the last parameter, which raises the cap
// from answerByteCap to largeAnswerByteCap.
QCoro::Task<QByteArray> TalvoApi::fetchRoster()
{
    return send(Verb::Get, s("/talvo/users"), std::nullopt, largeAnswerByteCap);
}

QCoro::Task<QByteArray> TalvoApi::fetchPresence()
{
    return send(Verb::Get, s("/talvo/presence"), std::nullopt, largeAnswerByteCap);
}

QCoro::Task<QByteArray> TalvoApi::fetchConversations()
{
    return send(Verb::Get, s("/talvo/conversations"), std::nullopt, largeAnswerByteCap);
}

QCoro::Task<QList<Conversation>> TalvoApi::browse()
{
    const QJsonObject answer = co_await get(s("/talvo/conversations/browse"));
    // Channels whose id cannot stand as a path segment are dropped here, because joining or
    // opening one later puts that id into a path.
    co_return api_detail::addressable(records<Conversation>(requiredArray(answer, "channels"), "channels"), "channels",
                                      &Conversation::id);
}

QCoro::Task<DisplayPrefs> TalvoApi::displayPrefs()
{
    const QJsonObject answer = co_await get(s("/talvo/settings/prefs"));
    co_return DisplayPrefs::fromJson(object(answer, "prefs"));
}

QCoro::Task<SidebarSort> TalvoApi::sidebarSort()
{
    const QJsonObject answer = co_await get(s("/talvo/sidebar-sort"));
    co_return sidebarSortFromName(text(answer, "mode"));
}

QCoro::Task<UserStatus> TalvoApi::myStatus()
{
    const QJsonObject answer = co_await get(s("/talvo/status"));
    co_return UserStatus::fromJson(object(answer, "status"));
}

QCoro::Task<QStringList> TalvoApi::starred()
{
    const QJsonObject answer = co_await get(s("/talvo/stars"));
    co_return strings(answer, "conversation_ids");
}

QCoro::Task<QStringList> TalvoApi::frequentEmoji()
{
    // The limit of 24 is fixed in the path; the list is not cut again on this side.
    const QJsonObject answer = co_await get(s("/talvo/emoji/frequent?limit=24"));
    co_return plainTexts(array(answer, "emoji"));
}

QCoro::Task<QList<SavedSearch>> TalvoApi::savedSearches()
{
    const QJsonObject answer = co_await get(s("/talvo/searches"));
    co_return records<SavedSearch>(answer, "searches");
}

QCoro::Task<std::optional<Announcement>> TalvoApi::announcement()
{
    const QJsonObject answer = co_await get(s("/talvo/announcement"));
    // No current announcement is a normal result and comes back as nullopt, not as an error.
    co_return optionalRecord<Announcement>(answer, "announcement");
}

QCoro::Task<QList<App>> TalvoApi::apps()
{
    const QJsonObject answer = co_await get(s("/talvo/apps"));
    co_return records<App>(answer, "apps");
}

QCoro::Task<QList<ThreadRow>> TalvoApi::threads()
{
    const QJsonObject answer = co_await get(s("/talvo/threads"));
    // Both id and ts are checked, since a thread row is later addressed by the two together; a row
    // where either is unusable is left out.
    co_return api_detail::addressable(records<ThreadRow>(answer, "threads"), "threads", &ThreadRow::id, &ThreadRow::ts);
}

// Collects the ids into a set, so repeated ids count once and the server's order is lost. The 30
// day window is fixed in the path.
QCoro::Task<QSet<QString>> TalvoApi::activeConversationIds()
{
    const QJsonObject answer = co_await get(s("/talvo/active-conversations?days=30"));
    QSet<QString> ids;
    for (const QJsonValue &element : array(answer, "conversations")) {
        // An element of the wrong type fails the whole call, while an object that merely lacks an
        // id is skipped below.
        if (!element.isObject())
            throw DecodeError(QStringLiteral("active conversation is not an object"));
        const QJsonValue id = element.toObject().value(QLatin1String("id"));
        // Null and missing ids are sorted out before plainText sees them, and become an empty
        // string that the next test drops. The local name hides the json helper text for the rest
        // of the loop body.
        const QString text = id.isNull() || id.isUndefined() ? QString() : plainText(id);
        if (!text.isEmpty())
            ids.insert(text);
    }
    co_return ids;
}

QCoro::Task<SearchResults> TalvoApi::search(QString query)
{
    // The query is encoded because it is free text: "a b&c" goes out as "a+b%26c", so the
    // ampersand cannot start another parameter.
    const QJsonObject answer = co_await get(s("/talvo/search?limit=40&q=") + queryValue(query));
    co_return SearchResults::fromJson(answer);
}

QCoro::Task<UserStatus> TalvoApi::userStatus(QString uid)
{
    // segment keeps the uid inside its own part of the path: a "/" in it is sent as "%2F". For "."
    // and ".." it raises std::invalid_argument, which surfaces when the task is awaited, before
    // any request is made.
    const QJsonObject answer = co_await get(s("/talvo/users/") + segment(uid) + s("/status"));
    co_return UserStatus::fromJson(object(answer, "status"));
}

QCoro::Task<Profile> TalvoApi::userProfile(QString uid)
{
    const QJsonObject answer = co_await get(s("/talvo/users/") + segment(uid) + s("/profile"));
    co_return Profile::fromJson(object(answer, "profile"));
}

// ---- workspace-wide writes -------------------------------------------------------------------------------

QCoro::Task<DisplayPrefs> TalvoApi::saveDisplayPrefs(DisplayPrefs::Changes c)
{
    // Sends only the preferences that are set in the changes, so the others are not mentioned to
    // the server at all. Each test asks whether a value is present, not whether it is true:
    // changes holding only clock24h = false give a body with the single member clock_24h, false.
    // With nothing set, an empty body is still posted.
    JsonBody body;
    if (c.density)
        body.add(s("density"), *c.density);
    if (c.showTyping)
        body.add(s("show_typing"), *c.showTyping);
    if (c.clock24h)
        body.add(s("clock_24h"), *c.clock24h);
    if (c.colorSwatches)
        body.add(s("color_swatches"), *c.colorSwatches);
    if (c.navLabels)
        body.add(s("nav_labels"), *c.navLabels);
    if (c.sectionOrder)
        body.add(s("section_order"), toArray(*c.sectionOrder));
    if (c.markAsRead)
        body.add(s("mark_as_read"), *c.markAsRead);
    if (c.formattingToolbar)
        body.add(s("formatting_toolbar"), *c.formattingToolbar);
    const QJsonObject answer = co_await post(s("/talvo/settings/prefs"), body);
    // The result is decoded from the answer and not merged from the changes, so it shows what the
    // server reports after the write.
    co_return DisplayPrefs::fromJson(object(answer, "prefs"));
}

QCoro::Task<SidebarSort> TalvoApi::saveSidebarSort(SidebarSort mode)
{
    const QString name = sidebarSortName(mode);
    const QJsonObject answer = co_await put(s("/talvo/sidebar-sort"), JsonBody().add(s("mode"), name));
    // The mode that was sent serves as the fallback, so an answer that does not repeat it still
    // yields the mode just saved.
    co_return sidebarSortFromName(text(answer, "mode", name));
}

QCoro::Task<UserStatus> TalvoApi::setStatus(QString emoji, QString statusText, std::optional<QString> expiresAt)
{
    JsonBody body;
    body.add(s("emoji"), emoji).add(s("text"), statusText);
    // Without an expiry the member is left out altogether. An expiry that is given is sent as it
    // stands, even if it is an empty string.
    if (expiresAt)
        body.add(s("expires_at"), *expiresAt);
    const QJsonObject answer = co_await put(s("/talvo/status"), body);
    co_return UserStatus::fromJson(object(answer, "status"));
}

QCoro::Task<QJsonObject> TalvoApi::clearStatus()
{
    co_return co_await del(s("/talvo/status"));
}

QCoro::Task<int> TalvoApi::markAllRead()
{
    const QJsonObject answer = co_await post(s("/talvo/read-all"));
    // The count comes from the server's answer; nothing is counted or marked on this side.
    co_return int(integer(answer, "cleared"));
}

QCoro::Task<QJsonObject> TalvoApi::bumpEmoji(QString name)
{
    // Posts to the same path that frequentEmoji reads from, there with a limit in the query.
    co_return co_await post(s("/talvo/emoji/frequent"), JsonBody().add(s("name"), name));
}

QCoro::Task<SavedSearch> TalvoApi::saveSearch(QString name, QString query)
{
    const QJsonObject answer = co_await post(s("/talvo/searches"), JsonBody().add(s("name"), name).add(s("query"), query));
    // The caller reloads the list instead of reading this record, so an answer without one is still a
    // success: it yields an empty record rather than failing on the record's required id.
    co_return optionalRecord<SavedSearch>(answer, "search").value_or(SavedSearch{});
}

QCoro::Task<QJsonObject> TalvoApi::deleteSavedSearch(QString searchId)
{
    co_return co_await del(s("/talvo/searches/") + segment(searchId));
}

QCoro::Task<QJsonObject> TalvoApi::dismissAnnouncement()
{
    co_return co_await post(s("/talvo/announcement/dismiss"));
}

QCoro::Task<Conversation> TalvoApi::openDM(QStringList userIds)
{
    const QJsonObject answer = co_await post(s("/talvo/dm"), JsonBody().add(s("users"), toArray(userIds)));
    // The conversation is required: without it the caller would have nothing to open, so its
    // absence is a failure and not an empty record.
    co_return Conversation::fromJson(requiredObject(answer, "conversation"));
}

QCoro::Task<Conversation> TalvoApi::createChannel(QString name)
{
    // is_private is always sent as false, so this call never asks for a private channel.
    const QJsonObject answer = co_await post(s("/talvo/conversations"),
                                             JsonBody().add(s("name"), name).add(s("is_private"), false));
    co_return Conversation::fromJson(requiredObject(answer, "conversation"));
}

QCoro::Task<QStringList> TalvoApi::suggestReplies(QString channel)
{
    const QJsonObject answer = co_await post(s("/talvo/ai/replies"), JsonBody().add(s("channel"), channel));
    co_return plainTexts(array(answer, "replies"));
}

QCoro::Task<QString> TalvoApi::summarize(QString channel)
{
    const QJsonObject answer = co_await post(s("/talvo/ai/summarize"), JsonBody().add(s("channel"), channel));
    // Two answer shapes are accepted: summary is used when it is there, and text is read only
    // otherwise.
    if (auto summary = optionalText(answer, "summary"))
        co_return *summary;
    co_return text(answer, "text");
}

// ---- one conversation ------------------------------------------------------------------------------------

QCoro::Task<HistoryPage> TalvoApi::history(QString id)
{
    // Uses the cursor's defaults, the newest 50 messages, and returns the other overload's task
    // without being a coroutine itself. The id is moved into that overload's by-value parameter,
    // so nothing refers back to this call once it has returned.
    return history(std::move(id), HistoryCursor{});
}

// Asks for one page and builds the result only from the attempt that fits. The limit is clamped
// first, so 0 or a negative number asks for 1 message and 500 asks for 200.
QCoro::Task<HistoryPage> TalvoApi::history(QString id, HistoryCursor cursor)
{
    // A page whose answer is over the cap (a few huge messages) is asked again with half the limit, down to
    // one message; a single message over the cap fails with AnswerTooLargeError for the caller to show.
    int limit = std::clamp(cursor.limit, 1, 200);
    QJsonObject answer;
    for (;;) {
        // The path is built anew on each round because the limit in it changes; the cursor's kind
        // and ts stay the same, so a retry asks for a smaller page at the same place.
        QString path = conv(id) + s("/history?limit=") + QString::number(limit);
        switch (cursor.kind) {
        case HistoryCursor::Kind::newest:
            // The newest page needs no position, so the cursor's ts is ignored for this kind.
            break;
        case HistoryCursor::Kind::before:
            path += s("&before=") + queryValue(cursor.ts);
            break;
        case HistoryCursor::Kind::after:
            path += s("&after=") + queryValue(cursor.ts);
            break;
        case HistoryCursor::Kind::around:
            path += s("&around=") + queryValue(cursor.ts);
            break;
        }
        // The handler only records the failure; the retry happens after it, outside the catch
        // block. Exceptions other than AnswerTooLargeError are not caught and end the call at
        // once.
        bool tooLarge = false;
        try {
            answer = co_await get(path);
        } catch (const AnswerTooLargeError &) {
            // A page of one message cannot be made smaller. Without this test the halving would go
            // on to a limit of 0.
            if (limit == 1)
                throw;
            tooLarge = true;
        }
        if (!tooLarge)
            break;
        qCDebug(lcApi) << "a history page of" << limit << "messages is over the answer cap; asking for fewer";
        // Integer halving takes the default 50 through 25, 12, 6 and 3 to 1, so a call makes at
        // most six requests from there, and at most eight from 200.
        limit /= 2;
    }
    HistoryPage page;
    // Messages whose ts cannot stand in a path are dropped. Together with the halving above, this
    // means a page may hold fewer messages than the cursor's limit, or none, without being the end
    // of the history.
    page.messages = api_detail::addressable(records<Message>(requiredArray(answer, "messages"), "messages"), "history",
                                            &Message::ts);
    // Both flags come from the server and are not worked out from the number of messages, so they
    // are what a caller should go by when deciding whether to ask for another page.
    page.hasMore = boolean(answer, "has_more");
    page.hasMoreAfter = boolean(answer, "has_more_after");
    co_return page;
}

QCoro::Task<OpenPlan> TalvoApi::openConversation(QString id)
{
    const QJsonObject answer = co_await post(conv(id) + s("/open"));
    // Reads the "open" member, unlike the calls that change a conversation, which read
    // "conversation".
    co_return OpenPlan::fromJson(object(answer, "open"));
}

QCoro::Task<QJsonObject> TalvoApi::markRead(QString id, QString ts)
{
    co_return co_await post(conv(id) + s("/read"), JsonBody().add(s("ts"), ts));
}

QCoro::Task<QJsonObject> TalvoApi::markUnread(QString id, QString ts)
{
    co_return co_await post(conv(id) + s("/unread"), JsonBody().add(s("ts"), ts));
}

QCoro::Task<Conversation> TalvoApi::joinChannel(QString id)
{
    const QJsonObject answer = co_await post(conv(id) + s("/join"));
    co_return Conversation::fromJson(requiredObject(answer, "conversation"));
}

QCoro::Task<QJsonObject> TalvoApi::star(QString id)
{
    co_return co_await put(conv(id) + s("/star"));
}

QCoro::Task<QJsonObject> TalvoApi::unstar(QString id)
{
    co_return co_await del(conv(id) + s("/star"));
}

QCoro::Task<QString> TalvoApi::getDraft(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/draft"));
    const auto draft = optionalObject(answer, "draft");
    // A conversation without a draft and one whose draft is empty both give an empty string; the
    // caller cannot tell them apart.
    co_return draft ? text(*draft, "text") : QString();
}

QCoro::Task<QJsonObject> TalvoApi::saveDraft(QString id, QString draftText)
{
    co_return co_await put(conv(id) + s("/draft"), JsonBody().add(s("text"), draftText));
}

QCoro::Task<QList<Bookmark>> TalvoApi::listBookmarks(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/bookmarks"));
    co_return records<Bookmark>(answer, "bookmarks");
}

QCoro::Task<QList<Bookmark>> TalvoApi::addBookmark(QString id, QString link, QString title)
{
    const QJsonObject answer = co_await post(conv(id) + s("/bookmarks"),
                                             JsonBody().add(s("title"), title).add(s("link"), link));
    // Returns the list from the server's answer, as removeBookmark does, so the caller need not
    // patch its own copy.
    co_return records<Bookmark>(answer, "bookmarks");
}

QCoro::Task<QList<Bookmark>> TalvoApi::removeBookmark(QString id, QString bookmarkId)
{
    const QJsonObject answer = co_await del(conv(id) + s("/bookmarks/") + segment(bookmarkId));
    co_return records<Bookmark>(answer, "bookmarks");
}

QCoro::Task<std::optional<Canvas>> TalvoApi::conversationCanvas(QString id)
{
    // Declared outside the try block because it is decoded after it.
    QJsonObject answer;
    try {
        answer = co_await get(conv(id) + s("/canvas"));
    } catch (const ApiError &e) {
        // A 404 is taken to mean that the conversation has no canvas, the same result as an answer
        // without the record. Any other status is thrown on unchanged, so a refusal or a server
        // error is not mistaken for a missing canvas.
        if (e.status() == 404)
            co_return std::nullopt;
        throw;
    }
    co_return optionalRecord<Canvas>(answer, "canvas");
}

QCoro::Task<std::optional<Huddle>> TalvoApi::huddle(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/huddle"));
    // No running huddle gives nullopt, whereas startHuddle and toggleHuddleMute treat an answer
    // without a huddle as a failure.
    co_return optionalRecord<Huddle>(answer, "huddle");
}

QCoro::Task<Huddle> TalvoApi::startHuddle(QString id)
{
    const QJsonObject answer = co_await post(conv(id) + s("/huddle/start"));
    co_return Huddle::fromJson(requiredObject(answer, "huddle"));
}

QCoro::Task<std::optional<Huddle>> TalvoApi::leaveHuddle(QString id)
{
    const QJsonObject answer = co_await post(conv(id) + s("/huddle/leave"));
    // An answer without a huddle is valid after leaving, so it becomes nullopt instead of an
    // error.
    co_return optionalRecord<Huddle>(answer, "huddle");
}

QCoro::Task<Huddle> TalvoApi::toggleHuddleMute(QString id)
{
    // The request carries no wanted mute state, so the caller has to read the outcome from the
    // returned huddle.
    const QJsonObject answer = co_await post(conv(id) + s("/huddle/mute"));
    co_return Huddle::fromJson(requiredObject(answer, "huddle"));
}

QCoro::Task<QList<TalvoFile>> TalvoApi::conversationFiles(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/files"));
    co_return records<TalvoFile>(answer, "files");
}

QCoro::Task<QList<Message>> TalvoApi::pins(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/pins"));
    co_return api_detail::addressable(records<Message>(answer, "pins"), "pins", &Message::ts);
}

QCoro::Task<ChannelMembers> TalvoApi::channelMembers(QString id)
{
    const QJsonObject answer = co_await get(conv(id) + s("/members"));
    ChannelMembers members;
    for (const QJsonValue &element : array(answer, "members")) {
        // A member of the wrong type fails the call, but an object with no user is only skipped.
        if (!element.isObject())
            throw DecodeError(QStringLiteral("member is not an object"));
        const QString user = text(element.toObject(), "user");
        if (!user.isEmpty())
            members.userIds.append(user);
    }
    // The server's count wins because it may be larger than the list it sent. The fallback is the
    // number of ids kept, so this must follow the loop: three members of which one has no user,
    // and no member_count, give 2.
    members.memberCount = int(integer(answer, "member_count", members.userIds.size()));
    co_return members;
}

QCoro::Task<QJsonObject> TalvoApi::forward(QString id, QString srcChannel, QString srcTs)
{
    // The conversation in the path is the destination; the source message is named in the body, so
    // its channel and ts need no path encoding.
    co_return co_await post(conv(id) + s("/forward"), JsonBody().add(s("src_channel"), srcChannel).add(s("src_ts"), srcTs));
}

// ---- one message -----------------------------------------------------------------------------------------

QCoro::Task<Message> TalvoApi::postMessage(QString id, QString messageText, QString clientMsgId, QString threadTs)
{
    // The optional members are left out when empty instead of being sent as empty strings. The
    // parameters take clientMsgId before threadTs, both plain strings, so a swapped call would
    // compile; the body writes them in the opposite order.
    JsonBody body;
    body.add(s("text"), messageText);
    if (!threadTs.isEmpty())
        body.add(s("thread_ts"), threadTs);
    if (!clientMsgId.isEmpty())
        body.add(s("client_msg_id"), clientMsgId);
    const QJsonObject answer = co_await post(conv(id) + s("/messages"), body);
    co_return Message::fromJson(requiredObject(answer, "message"));
}

QCoro::Task<Message> TalvoApi::editMessage(QString id, QString ts, QString newText)
{
    const QJsonObject answer = co_await post(msg(id, ts) + s("/edit"), JsonBody().add(s("text"), newText));
    co_return Message::fromJson(requiredObject(answer, "message"));
}

QCoro::Task<QJsonObject> TalvoApi::deleteMessage(QString id, QString ts)
{
    // Deleting a message is a POST to its own path, not a DELETE request as in unstar or
    // removeBookmark.
    co_return co_await post(msg(id, ts) + s("/delete"));
}

QCoro::Task<QJsonObject> TalvoApi::save(QString id, QString ts)
{
    co_return co_await post(msg(id, ts) + s("/save"));
}

QCoro::Task<QJsonObject> TalvoApi::pin(QString id, QString ts)
{
    co_return co_await post(msg(id, ts) + s("/pin"));
}

QCoro::Task<QJsonObject> TalvoApi::addReaction(QString id, QString ts, QString name)
{
    co_return co_await post(msg(id, ts) + s("/reactions"), JsonBody().add(s("name"), name));
}

QCoro::Task<QJsonObject> TalvoApi::removeReaction(QString id, QString ts, QString name)
{
    // Removal has a path of its own and names the reaction in the body, so the name needs no path
    // encoding.
    co_return co_await post(msg(id, ts) + s("/reactions/remove"), JsonBody().add(s("name"), name));
}

QCoro::Task<QList<MessageEdit>> TalvoApi::editHistory(QString id, QString ts)
{
    const QJsonObject answer = co_await get(msg(id, ts) + s("/edits"));
    co_return records<MessageEdit>(answer, "edits");
}

QCoro::Task<QList<Message>> TalvoApi::replies(QString id, QString threadTs)
{
    // Here threadTs is a query value, while the three thread calls below put it in the path; each
    // place needs its own encoding.
    const QJsonObject answer = co_await get(conv(id) + s("/replies?thread_ts=") + queryValue(threadTs));
    co_return api_detail::addressable(records<Message>(requiredArray(answer, "messages"), "messages"), "replies", &Message::ts);
}

QCoro::Task<bool> TalvoApi::threadResolved(QString id, QString threadTs)
{
    const QJsonObject answer = co_await get(conv(id) + s("/threads/") + segment(threadTs) + s("/status"));
    co_return boolean(answer, "resolved");
}

QCoro::Task<QJsonObject> TalvoApi::resolveThread(QString id, QString threadTs)
{
    co_return co_await post(conv(id) + s("/threads/") + segment(threadTs) + s("/resolve"));
}

QCoro::Task<QJsonObject> TalvoApi::reopenThread(QString id, QString threadTs)
{
    co_return co_await post(conv(id) + s("/threads/") + segment(threadTs) + s("/reopen"));
}

// ---- files and canvases ----------------------------------------------------------------------------------

QCoro::Task<ClipTranscript> TalvoApi::clipTranscript(QString fileId)
{
    const QJsonObject answer = co_await get(s("/talvo/files/") + segment(fileId) + s("/transcript"));
    // Decodes the answer itself, not one member of it, as search does.
    co_return ClipTranscript::fromJson(answer);
}

QCoro::Task<QList<CanvasUnfurl>> TalvoApi::canvasUnfurls(QString canvasId)
{
    const QJsonObject answer = co_await get(s("/talvo/canvas/") + segment(canvasId) + s("/unfurls"));
    co_return records<CanvasUnfurl>(requiredArray(answer, "unfurls"), "unfurls");
}

} // namespace murel
