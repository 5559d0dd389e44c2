#pragma once

// What the tests may see of AppState beyond its public surface.

#include "state/app_state.h"

#include <QWebSocket>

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
            state.m_users.insert(u.id, u);
        state.m_conversations = conversations;
        for (auto it = lists.constBegin(); it != lists.constEnd(); ++it)
            state.m_messages.insert(it.key(), it.value());
        state.m_currentId = selected;
        if (!openThread.isEmpty())
            state.m_openThreadTs = openThread;
    }
    static bool socketOpen(const AppState &state)
    {
        return state.m_socket && state.m_socket->state() == QAbstractSocket::ConnectedState;
    }
};
