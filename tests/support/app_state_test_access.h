#pragma once

// What the tests may see of AppState beyond its public surface.

#include "state/app_state.h"

#include <QWebSocket>

namespace murel {

class AppStateTestAccess {
public:
    static QWebSocket *socket(const AppState &state) { return state.m_socket.get(); }
    // Hands TEXT to the model as if it had arrived on the live socket.
    static void frame(AppState &state, const QString &text) { state.onFrame(text); }
    // A workspace without a server: people, conversations, loaded lists and a selection.
    static void seed(AppState &state, const QList<User> &users, const QList<Conversation> &conversations,
                     const QHash<QString, QList<Message>> &lists, const QString &selected, const QString &openThread)
    {
        for (const User &u : users)
            state.m_people.roster().insert(u);
        state.m_conversations = conversations;
        for (auto it = lists.constBegin(); it != lists.constEnd(); ++it)
            state.runFor(it.key()).resetTo(it.value());
        state.m_currentId = selected;
        if (!openThread.isEmpty())
            state.m_openThreadTs = openThread;
    }
    // Single fields, for tests of what views derive from the model.
    static void setUsers(AppState &state, const QList<User> &users)
    {
        state.m_people.roster().clear();
        for (const User &u : users)
            state.m_people.roster().insert(u);
    }
    static void setConversations(AppState &state, const QList<Conversation> &conversations)
    {
        state.m_conversations = conversations;
    }
    static void setMessages(AppState &state, const QString &conversationId, const QList<Message> &messages)
    {
        state.runFor(conversationId).resetTo(messages);
    }
    // Selects CONVERSATIONID with the thread TS open and REPLIES as its messages (TS empty: no thread).
    static void openThread(AppState &state, const QString &conversationId, const QString &ts, const QList<Message> &replies)
    {
        state.m_currentId = conversationId;
        state.m_openThreadTs = ts.isEmpty() ? std::nullopt : std::optional<QString>(ts);
        state.m_thread.resetTo(replies);
    }
    static void setStatus(AppState &state, const QString &userId, const UserStatus &status)
    {
        state.m_extras.statuses.insert(userId, status);
    }
    static void setDisplayPrefs(AppState &state, const DisplayPrefs &prefs) { state.m_extras.displayPrefs = prefs; }
    static void setFiles(AppState &state, const QString &conversationId, const QList<TalvoFile> &files)
    {
        state.m_extras.putFiles(conversationId, files);
    }
    static void setShowFullNames(AppState &state, bool value) { state.m_showFullNames = value; }
    static bool socketOpen(const AppState &state)
    {
        return state.m_socket && state.m_socket->state() == QAbstractSocket::ConnectedState;
    }
};

} // namespace murel
