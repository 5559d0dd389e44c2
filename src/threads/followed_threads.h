#pragma once

// The threads view's own list of followed threads, gathered from the messages the client holds; shown
// until the server's list arrives.

#include "api/models.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <utility>

namespace murel {

class AppState;

namespace threads {

struct FollowedThread {
    Conversation conversation;
    Message parent;
    // The ts of the newest known reply, or the parent's when none is loaded.
    QString latestTs;
    bool unread = false;
};

// Followed threads (the rules of activity::isFollowed), unread first, then newest activity first.
QList<FollowedThread> collectFollowedThreads(const AppState &state);
// The newest reply of PARENT's thread among MESSAGES of its conversation (and the open thread's
// replies when it is this thread): its ts and sender; the parent's own when there is none.
std::pair<QString, QString> latestReply(const AppState &state, const Message &parent, const QList<Message> &messages);
// "#name", "🔒 name" for a private channel; for a DM or group DM the other members' display names,
// or "{my display name} (you)" for a DM with oneself.
QString contextLabel(const Conversation &conversation, const AppState &state);

} // namespace threads

} // namespace murel
Q_DECLARE_METATYPE(murel::threads::FollowedThread)
Q_DECLARE_METATYPE(murel::ThreadRow)
