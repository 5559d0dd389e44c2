#pragma once

// Who a workspace is, as the rail, the sidebar header, the window title, the search field and the sign-in
// screen name it.

#include <QString>

namespace murel {

struct WorkspaceIdentity {
    QString id;   // the workspace's id: part of the key of its theme
    QString name; // "Acme Inc"
    // The workspace of the built-in server.
    static WorkspaceIdentity builtIn() { return {QStringLiteral("acme"), QStringLiteral("Acme Inc")}; }
    friend bool operator==(const WorkspaceIdentity &, const WorkspaceIdentity &) = default;
};

} // namespace murel
