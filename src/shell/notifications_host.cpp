/*
 * Connects the notification classes to the workspace screen in both directions. Going out,
 * shownOnScreen tells MessageNotifications whether a message is already in view; coming back,
 * openRequested brings the window forward and opens the target message.
 */
#include "shell/notifications_host.h"

#include "shell/workspace_screen.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "threads/activity.h"
#include "threads/desktop_notifier.h"
#include "threads/message_notifications.h"

#include <QPointer>

namespace murel {

namespace {

bool shownOnScreen(WorkspaceScreen &screen, const Message &m)
{
    const AppState &state = screen.state();
    if (state.currentId() != m.channel)
        return false;
    if (m.isReply()) {
        const QWidget *window = screen.window();
        const bool active = window->isVisible() && !window->isMinimized() && window->isActiveWindow();
        // A thread counts as shown only in a visible, unminimized, active window whose secondary
        // view has that very thread open.
        const bool threadShown = active && screen.secondaryViewOpen() && state.secondaryView() == SecondaryView::thread
                                 && state.openThreadTs() == m.threadTs;
        if (threadShown)
            return true;
        // A reply also sent to the conversation shows in its list.
        if (!m.isThreadBroadcast)
            return false;
    }
    return screen.conversationOnScreen();
}

} // namespace

MessageNotifications *installDesktopNotifications(WorkspaceScreen &screen, QDBusConnection bus)
{
    // The lambdas below hold the screen by reference, which works because the screen owns these
    // objects and is the context of the connection.
    auto *notifier = new DesktopNotifier(std::move(bus), &screen);
    MessageNotifications::Options options;
    options.onScreen = [&screen](const Message &m) { return shownOnScreen(screen, m); };
    auto *notifications = new MessageNotifications(screen.state(), *notifier, options, &screen);
    QObject::connect(notifications, &MessageNotifications::openRequested, &screen, [&screen](const NotificationTarget &target) {
        // The window is restored and raised first, then switched to the home view, before the
        // message is opened in it.
        QWidget *window = screen.window();
        if (window->isMinimized())
            window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
        screen.go(WorkspaceScreen::View::home);
        detachTask(activity::openMessageAt(screen.state(), target.conversationId, target.ts, target.threadTs));
    });
    return notifications;
}

} // namespace murel
