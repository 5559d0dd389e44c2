#pragma once

// What the tests may see of AppState beyond its public surface.

#include "state/app_state.h"

#include <QWebSocket>

class AppStateTestAccess {
public:
    static QWebSocket *socket(const AppState &state) { return state.m_socket.get(); }
    static bool socketOpen(const AppState &state)
    {
        return state.m_socket && state.m_socket->state() == QAbstractSocket::ConnectedState;
    }
};
