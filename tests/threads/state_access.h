#pragma once

// Puts records straight into a signed-in AppState, for tests of what views derive from it.

#include "state/app_state.h"

#include <QJsonArray>
#include <QJsonDocument>

class AppStateTestAccess {
public:
    static void setConversations(AppState &s, const QList<Conversation> &conversations) { s.m_conversations = conversations; }
    static void setMessages(AppState &s, const QString &conversationId, const QList<Message> &messages)
    {
        s.m_messages.insert(conversationId, messages);
    }
    static void setUsers(AppState &s, const QList<User> &users)
    {
        s.m_users.clear();
        for (const User &u : users)
            s.m_users.insert(u.id, u);
    }
    static void openThread(AppState &s, const QString &conversationId, const QString &ts, const QList<Message> &replies)
    {
        s.m_currentId = conversationId;
        s.m_openThreadTs = ts;
        s.m_threadReplies = replies;
    }
    static void setStatus(AppState &s, const QString &userId, const UserStatus &status) { s.m_statuses.insert(userId, status); }
    static void notify(AppState &s) { s.notify(); }
};

// Records from a JSON array text, for compact test tables.
template <typename T>
QList<T> recordsOf(const QByteArray &json)
{
    QList<T> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(T::fromJson(v.toObject()));
    return out;
}
