#pragma once

// What the activity view lists: mentions of the user, reactions to the user's messages and new replies
// in threads the user follows, gathered from the messages the client already holds. Nothing here is
// fetched: the list is recomputed from AppState whenever the view redraws.

#include "api/models.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace murel {

class AppState;

namespace activity {

enum class ActKind { mention, reaction, thread };

// "mention", "reaction", "thread".
QString kindName(ActKind kind);

struct Activity {
    ActKind kind = ActKind::mention;
    Conversation conversation;
    // The mentioning message, the reacted-to message, or the thread's parent.
    Message message;
    // The mentioning sender, the first other reactor, or the last other reply user.
    QString actor;
    // The sort key: the message's ts for mentions and reactions, the newest reply's ts for threads.
    QString ts;
    // Reactions: how many reacted besides the actor.
    int others = 0;
    // Reactions: the reaction's name.
    std::optional<QString> reaction;
    // Threads: the parent's reply count.
    int replies = 0;

    // The row's element key: "activity-{kind}-{conversation id}-{message ts}-{reaction name}".
    QString key() const;

    friend bool operator==(const Activity &a, const Activity &b);
};

// The filter chips, in order.
enum class Filter { all, mentions, reactions, threads };
inline constexpr Filter filters[] = {Filter::all, Filter::mentions, Filter::reactions, Filter::threads};
// "all", "mentions", "reactions", "threads".
QString filterName(Filter filter);
// "All", "Mentions", "Reactions", "Threads".
QString filterLabel(Filter filter);
bool keeps(Filter filter, ActKind kind);
// The line under "Nothing here yet" for an empty list.
QString emptyText(Filter filter);
QList<Activity> filtered(const QList<Activity> &items, Filter filter);

// A message that starts a thread: not a reply, not deleted, with at least one reply.
bool isThreadParent(const Message &m);
// Whether ME follows the thread of PARENT in CONVERSATION: every thread of a DM or group DM, a thread
// ME started, replied to, or whose parent mentions ME. Without ME only the first rule holds.
bool isFollowed(const Conversation &conversation, const Message &parent, const QString &me);

// Everything addressed to the signed-in user, newest first; empty when the user's id is not known.
QList<Activity> collect(const AppState &state);
// The newest reply ts of PARENT's thread among the loaded messages of CONVERSATIONID (and the open
// thread's replies when it is this thread), or the parent's own ts.
QString latestReplyTs(const AppState &state, const QString &conversationId, const Message &parent);

// "#name", "🔒 name" for a private channel; for a DM or group DM the other members' display names,
// or "your DM" when there are none.
QString contextLabel(const Conversation &conversation, const AppState &state);
// Message text with wire mentions as "@name" (or the broadcast word) and emoji shortcodes outside code
// as glyphs, trimmed.
QString plain(const QString &text, const AppState &state);

// The action line after the actor's name: " mentioned you in #general", " and 2 others reacted to your
// message  ❤️", " replied to a thread in #general".
QString actionText(const Activity &item, const AppState &state);
// "1 reply" / "{n} replies".
QString repliesText(int count);

// Opens ITEM's message where it lives: runs ONCLOSE, selects the conversation, opens the thread it
// belongs to (a thread item's parent, or the thread of a reply) and asks the list to scroll to it.
QCoro::Task<> openActivity(AppState &state, Activity item, std::function<void()> onClose);

// The same for any message: selects CONVERSATIONID, opens THREADTS when given, reveals TS.
QCoro::Task<> openMessageAt(AppState &state, QString conversationId, QString ts, QString threadTs);

} // namespace activity

} // namespace murel
Q_DECLARE_METATYPE(murel::activity::Activity)
