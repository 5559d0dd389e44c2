/*
 * Derives the activity list of the signed-in user from messages the AppState already holds, and
 * provides its texts, filters and navigation. collect() makes mention and reaction items in one
 * scan over several message sources, adds followed threads in a second pass, and sorts the lot
 * newest first. The text functions turn an item into what a row says, with message markup reduced
 * to plain text. Opening an item runs as a coroutine that selects the conversation, then the
 * thread if there is one, then reveals the message, and gives up if the state has moved on
 * meanwhile.
 */
#include "threads/activity.h"

#include "rendering/emoji_set.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/markup.h"
#include "state/app_state.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace murel {

namespace activity {

QString kindName(ActKind kind)
{
    switch (kind) {
    case ActKind::mention:
        return QStringLiteral("mention");
    case ActKind::reaction:
        return QStringLiteral("reaction");
    case ActKind::thread:
        return QStringLiteral("thread");
    }
    return {};
}

// The last part is empty except for reactions, as in "activity-mention-C1-T1-". A thread item uses
// its parent's ts, so its key stays the same when a new reply moves the item up.
QString Activity::key() const
{
    return QStringLiteral("activity-%1-%2-%3-%4").arg(kindName(kind), conversation.id, message.ts, reaction.value_or(QString()));
}

bool operator==(const Activity &a, const Activity &b)
{
    // What a row draws; the rest of the records only matters through these.
    return a.kind == b.kind && a.conversation.id == b.conversation.id && a.conversation.name == b.conversation.name
           && a.conversation.isPrivate == b.conversation.isPrivate
           && a.conversation.memberIds == b.conversation.memberIds && a.message.ts == b.message.ts
           && a.message.text == b.message.text && a.message.threadTs == b.message.threadTs && a.actor == b.actor
           && a.ts == b.ts && a.others == b.others && a.reaction == b.reaction && a.replies == b.replies;
}

QString filterName(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("all");
    case Filter::mentions:
        return QStringLiteral("mentions");
    case Filter::reactions:
        return QStringLiteral("reactions");
    case Filter::threads:
        return QStringLiteral("threads");
    }
    return {};
}

QString filterLabel(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("All");
    case Filter::mentions:
        return QStringLiteral("Mentions");
    case Filter::reactions:
        return QStringLiteral("Reactions");
    case Filter::threads:
        return QStringLiteral("Threads");
    }
    return {};
}

bool keeps(Filter filter, ActKind kind)
{
    switch (filter) {
    case Filter::all:
        return true;
    case Filter::mentions:
        return kind == ActKind::mention;
    case Filter::reactions:
        return kind == ActKind::reaction;
    case Filter::threads:
        return kind == ActKind::thread;
    }
    return false;
}

QString emptyText(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("Mentions, reactions, and thread replies show up here.");
    case Filter::mentions:
        return QStringLiteral("When someone @-mentions you, it shows up here.");
    case Filter::reactions:
        return QStringLiteral("Reactions to your messages show up here.");
    case Filter::threads:
        return QStringLiteral("Replies to threads you follow show up here.");
    }
    return {};
}

QList<Activity> filtered(const QList<Activity> &items, Filter filter)
{
    QList<Activity> kept;
    for (const Activity &item : items) {
        if (keeps(filter, item.kind))
            kept.append(item);
    }
    return kept;
}

// A message with a threadTs is itself a reply, and a deleted parent no longer counts, even with
// replies left.
bool isThreadParent(const Message &m)
{
    return m.threadTs.isEmpty() && !m.deletedAt && m.replyCount >= 1;
}

// Direct and group conversations count as followed whoever takes part in the thread, even when the
// user is unknown. Elsewhere the user must have written the parent, replied to it, or be mentioned
// in the parent's text; a mention in a reply alone does not count.
bool isFollowed(const Conversation &conversation, const Message &parent, const QString &me)
{
    if (conversation.kind == ConversationKind::im || conversation.kind == ConversationKind::mpim)
        return true;
    if (me.isEmpty())
        return false;
    // The closing bracket is part of the search, so that the id "U1" does not match "<@U12>".
    return parent.user == me || parent.replyUsers.contains(me) || parent.text.contains(QStringLiteral("<@") + me + u'>');
}

// Starts from the parent's own ts, which is the answer when none of its replies are held.
// Timestamps are compared as text here, as in the sort in collect().
QString latestReplyTs(const AppState &state, const QString &conversationId, const Message &parent)
{
    QString latest = parent.ts;
    for (const Message &m : state.messagesIn(conversationId)) {
        if (m.threadTs == parent.ts && m.ts > latest)
            latest = m.ts;
    }
    // The open thread's replies are held apart from the conversation's messages, so a newer one
    // may be found only there.
    if (state.openThreadTs() == parent.ts) {
        for (const Message &m : state.threadReplies()) {
            if (m.ts > latest)
                latest = m.ts;
        }
    }
    return latest;
}

QList<Activity> collect(const AppState &state)
{
    const QString me = state.me();
    if (me.isEmpty())
        return {};
    const QString mention = QStringLiteral("<@") + me + u'>';

    // Items carry a copy of their conversation, and messages from a conversation not listed here
    // are passed over.
    QHash<QString, Conversation> byId;
    for (const Conversation &c : state.conversations())
        byId.insert(c.id, c);

    QList<Activity> items;
    QSet<QString> mentionKeys;
    QSet<QString> reactionKeys;

    // Runs over sources that can overlap, such as a conversation's messages and its open thread.
    // The two key sets outlive each call, so the first copy of a message to be scanned makes the
    // item and later ones add nothing.
    const auto scanMessages = [&](const QString &conversationId, const QList<Message> &messages) {
        const auto conversation = byId.constFind(conversationId);
        if (conversation == byId.cend())
            return;
        for (const Message &m : messages) {
            if (m.deletedAt)
                continue;
            if (m.user != me && m.text.contains(mention)) {
                const QString key = conversationId + u'|' + m.ts;
                if (!mentionKeys.contains(key)) {
                    mentionKeys.insert(key);
                    Activity item;
                    item.kind = ActKind::mention;
                    item.conversation = *conversation;
                    item.message = m;
                    item.actor = m.user;
                    item.ts = m.ts;
                    items.append(item);
                }
            }
            // Reactions matter only on the user's own messages, and each emoji name makes an item
            // of its own.
            if (m.user == me) {
                for (const Reaction &r : m.reactions) {
                    QStringList others = r.users;
                    // The user's own reaction is no news; an emoji that only they used leaves the
                    // list empty and is skipped.
                    others.removeAll(me);
                    if (others.isEmpty())
                        continue;
                    const QString key = conversationId + u'|' + m.ts + u'|' + r.name;
                    if (reactionKeys.contains(key))
                        continue;
                    reactionKeys.insert(key);
                    Activity item;
                    item.kind = ActKind::reaction;
                    item.conversation = *conversation;
                    item.message = m;
                    item.actor = others.first();
                    // For the users me, A, B the list is A, B: A is the actor and others is 1.
                    item.others = int(others.size()) - 1;
                    item.reaction = r.name;
                    // This is the message's ts, so a new reaction to an old message sorts at the
                    // old message's place.
                    item.ts = m.ts;
                    items.append(item);
                }
            }
        }
    };

    const QStringList &loaded = state.loadedIds();
    for (const QString &id : loaded)
        scanMessages(id, state.messagesIn(id));
    // Each of these goes through the same scan as a list of one, under the conversation named by
    // its own channel.
    for (const Message &m : state.mentionsElsewhere())
        scanMessages(m.channel, {m});
    // Both values are optional, and the replies are filed under the current conversation, so both
    // must be set.
    if (state.currentId() && state.openThreadTs())
        scanMessages(*state.currentId(), state.threadReplies());

    for (const QString &id : loaded) {
        const auto conversation = byId.constFind(id);
        if (conversation == byId.cend())
            continue;
        for (const Message &parent : state.messagesIn(id)) {
            if (!isThreadParent(parent) || !isFollowed(*conversation, parent, me))
                continue;
            QStringList others = parent.replyUsers;
            // A thread in which only the user has replied makes no item.
            others.removeAll(me);
            if (others.isEmpty())
                continue;
            Activity item;
            item.kind = ActKind::thread;
            item.conversation = *conversation;
            item.message = parent;
            // The last of the repliers is named as the actor, while the count of replies is the
            // parent's whole count, not the number of other people.
            item.actor = others.last();
            item.replies = parent.replyCount;
            item.ts = latestReplyTs(state, id, parent);
            items.append(item);
        }
    }

    // Items with the same ts keep the order they were collected in, so several reactions to one
    // message do not change places between calls.
    std::stable_sort(items.begin(), items.end(), [](const Activity &a, const Activity &b) { return a.ts > b.ts; });
    return items;
}

// A channel gives its name behind a lock or "#". A direct conversation gives the other members'
// names in member order, and "your DM" when the user is its only member.
QString contextLabel(const Conversation &conversation, const AppState &state)
{
    if (!conversation.isDM())
        return conversation.isPrivate ? QStringLiteral("\U0001F512 ") + conversation.name : u'#' + conversation.name;
    const QString me = state.me();
    QStringList names;
    for (const QString &member : conversation.memberIds) {
        if (member != me)
            names.append(state.displayName(member));
    }
    return names.isEmpty() ? QStringLiteral("your DM") : names.join(QStringLiteral(", "));
}

namespace {

// Decoded text with its emoji shortcodes as glyphs, except between a pair of backquotes (inline code
// and code blocks keep their names).
QString decodedWithGlyphs(QStringView text)
{
    // Decoding comes first because the backquotes are then searched, and the pieces cut, in the
    // decoded text.
    const QString decoded = markup::unescape(text.toString());
    QString out;
    qsizetype at = 0;
    while (at < decoded.size()) {
        const qsizetype open = decoded.indexOf(u'`', at);
        const qsizetype close = open < 0 ? -1 : decoded.indexOf(u'`', open + 1);
        // Without a closing backquote the rest is ordinary text, the lone backquote included.
        if (close < 0) {
            out += emoji::withGlyphs(QStringView(decoded).mid(at));
            break;
        }
        out += emoji::withGlyphs(QStringView(decoded).mid(at, open - at));
        // Copied with both backquotes. In "a `b` c" they stand at 2 and 4, so "`b`" is kept as it
        // is and the search goes on at 5. A block such as "```x```" passes as the pairs "``",
        // "`x`" and "``", which leaves its content untouched too.
        out += QStringView(decoded).mid(open, close + 1 - open);
        at = close + 1;
    }
    return out;
}

} // namespace

QString plain(const QString &text, const AppState &state)
{
    // Group 1 is a person's id, 2 a broadcast word, 3 an address and 4 its optional label. The
    // search runs on the text before decoding, so characters that only decode into such a form are
    // not taken for one.
    static const QRegularExpression wire(QStringLiteral(
        R"(<@([0-9a-fA-F-]{36})>|<!(here|channel|everyone)>|<((?:https?|mailto|murel):[^|>\s]+)(?:\|([^>]*))?>)"));
    QString out;
    qsizetype at = 0;
    auto matches = wire.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += decodedWithGlyphs(QStringView(text).mid(at, match.capturedStart() - at));
        // The captured lengths tell which alternative matched. A link shows its label, or its
        // address when the label is absent or empty.
        if (match.capturedLength(1) > 0)
            out += u'@' + state.displayName(match.captured(1));
        else if (match.capturedLength(2) > 0)
            out += u'@' + match.captured(2);
        else
            out += markup::unescape(match.capturedLength(4) > 0 ? match.captured(4) : match.captured(3));
        at = match.capturedEnd();
    }
    // The text after the last match, or all of it when nothing matched.
    out += decodedWithGlyphs(QStringView(text).mid(at));
    return out.trimmed();
}

// Every text starts with a space, so that it can follow the actor's name directly.
QString actionText(const Activity &item, const AppState &state)
{
    switch (item.kind) {
    case ActKind::mention:
        return QStringLiteral(" mentioned you in ") + contextLabel(item.conversation, state);
    case ActKind::reaction: {
        QString text;
        // With others at 0 nothing is added; 1 gives " and 1 other" and 2 gives " and 2 others".
        if (item.others >= 1)
            text += QStringLiteral(" and %1 other").arg(item.others) + (item.others > 1 ? QStringLiteral("s") : QString());
        text += QStringLiteral(" reacted to your message");
        return text + QStringLiteral("  ") + reactionGlyphOrName(item.reaction.value_or(QString()));
    }
    case ActKind::thread:
        return QStringLiteral(" replied to a thread in ") + contextLabel(item.conversation, state);
    }
    return {};
}

QString repliesText(int count)
{
    return count == 1 ? QStringLiteral("1 reply") : QStringLiteral("%1 replies").arg(count);
}

// The strings are taken by value because they are used after each wait. The state is a reference
// and may be destroyed during one, which the QPointer shows.
QCoro::Task<> openMessageAt(AppState &state, QString conversationId, QString ts, QString threadTs)
{
    QPointer<AppState> alive(&state);
    co_await state.select(conversationId);
    // The pointer is tested before the state is touched. A different current conversation means
    // the user has gone elsewhere, and revealing the message would pull them back.
    if (!alive || state.currentId() != conversationId)
        co_return;
    if (!threadTs.isEmpty()) {
        co_await state.openThread(threadTs);
        // The same test again after the second wait, now with the thread as well, which may have
        // been closed or exchanged.
        if (!alive || state.currentId() != conversationId || state.openThreadTs() != threadTs)
            co_return;
    }
    state.revealMessage(conversationId, ts);
}

// The item is a copy, so it stays valid even if onClose() destroys the list it came from.
QCoro::Task<> openActivity(AppState &state, Activity item, std::function<void()> onClose)
{
    // Calling an empty std::function would throw, so the callback may be left out.
    if (onClose)
        onClose();
    QString thread;
    // A thread item's message is the parent, whose ts names the thread; a reply names it by its
    // threadTs. Any other message leaves the thread empty, and openMessageAt() skips that step.
    if (item.kind == ActKind::thread)
        thread = item.message.ts;
    else if (item.message.isReply())
        thread = item.message.threadTs;
    // A thread item opens at its newest reply; the others at their message.
    const QString target = item.kind == ActKind::thread ? item.ts : item.message.ts;
    co_await openMessageAt(state, item.conversation.id, target, thread);
}

} // namespace activity

} // namespace murel
