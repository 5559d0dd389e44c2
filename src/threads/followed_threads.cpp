/*
 * Builds a list of followed threads from the loaded conversations and makes the display label of a
 * conversation. collectFollowedThreads walks the loaded messages, asks latestReply for the newest
 * activity of each followed parent, then sorts what it found. State is read afresh on each call
 * and nothing is kept in between.
 */
#include "threads/followed_threads.h"

#include "state/app_state.h"
#include "threads/activity.h"

#include <QHash>

#include <algorithm>

namespace murel {

namespace threads {

std::pair<QString, QString> latestReply(const AppState &state, const Message &parent, const QList<Message> &messages)
{
    QString ts = parent.ts;
    QString sender = parent.user;
    for (const Message &m : messages) {
        // Timestamps are compared as strings, so newest-first holds only while they share one
        // fixed-width format.
        if (m.threadTs == parent.ts && m.ts > ts) {
            ts = m.ts;
            sender = m.user;
        }
    }
    if (state.openThreadTs() == parent.ts) {
        for (const Message &m : state.threadReplies()) {
            if (m.ts > ts) {
                ts = m.ts;
                sender = m.user;
            }
        }
    }
    return {ts, sender};
}

QList<FollowedThread> collectFollowedThreads(const AppState &state)
{
    QHash<QString, Conversation> byId;
    for (const Conversation &c : state.conversations())
        byId.insert(c.id, c);
    const QString me = state.me();

    QList<FollowedThread> found;
    const QStringList &loaded = state.loadedIds();
    for (const QString &id : loaded) {
        const auto conversation = byId.constFind(id);
        // An id can be loaded without being in the conversation list; without the conversation
        // there is no lastRead or rule to apply.
        if (conversation == byId.cend())
            continue;
        const QList<Message> &messages = state.messagesIn(id);
        for (const Message &parent : messages) {
            if (!activity::isThreadParent(parent) || !activity::isFollowed(*conversation, parent, me))
                continue;
            const auto [latestTs, latestSender] = latestReply(state, parent, messages);
            FollowedThread t;
            t.conversation = *conversation;
            t.parent = parent;
            t.latestTs = latestTs;
            // A thread whose newest message is the user's own counts as read, even when that
            // message is later than lastRead.
            t.unread = latestSender != me && latestTs > conversation->lastRead;
            found.append(t);
        }
    }
    // The stable sort leaves threads with the same unread state and timestamp in the order they
    // were gathered.
    std::stable_sort(found.begin(), found.end(), [](const FollowedThread &a, const FollowedThread &b) {
        if (a.unread != b.unread)
            return a.unread;
        return a.latestTs > b.latestTs;
    });
    return found;
}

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
    if (names.isEmpty())
        return state.displayName(me) + QStringLiteral(" (you)");
    return names.join(QStringLiteral(", "));
}

} // namespace threads

} // namespace murel
