#pragma once

// Desktop notifications for the signed-in workspace: what counts as on screen comes from the workspace
// screen and its window, and activating a notification raises the window and opens the message.

#include <QDBusConnection>

namespace murel {

class MessageNotifications;
class WorkspaceScreen;

// Owned by SCREEN. BUS is the session bus in the product.
MessageNotifications *installDesktopNotifications(WorkspaceScreen &screen,
                                                  QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace murel
