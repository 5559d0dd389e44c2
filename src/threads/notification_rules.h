#pragma once

// When a live message earns a desktop notification, and what the notification says.

#include "api/models.h"

#include <QString>

#include <optional>

namespace murel {

class AppState;

// Why a message is worth a notification; none when it is not.
enum class NotifyReason { none, mention, direct, threadReply };

// What the rule looks at, gathered from the model and the window.
struct ArrivalFacts {
    bool enabled = true; // the user's preference
    bool paused = false; // notifications are paused for a while from the tray
    bool own = false;    // the signed-in user sent it
    bool deleted = false;
    bool conversationKnown = true;
    bool muted = false;
    bool direct = false;         // a DM or group DM
    bool mentionsMe = false;     // "<@{my id}>" in its text
    bool reply = false;          // a reply inside a thread
    bool followedThread = false; // a reply in a thread the user follows
    bool onScreen = false;       // the window is active and shows the conversation (or the thread) now
};

// Never while notifications are turned off or paused, for the user's own messages, muted or unknown
// conversations, or what is on screen right now;
// otherwise for a mention, anything in a DM or group DM, and replies in followed threads.
NotifyReason notifyReason(const ArrivalFacts &facts);

// The facts for M from the model; ENABLED and ONSCREEN come from the caller.
ArrivalFacts arrivalFacts(const AppState &state, const Message &m, bool enabled, bool onScreen);

// Where activating a notification leads.
struct NotificationTarget {
    QString conversationId;
    QString ts;
    QString threadTs; // the thread to open; empty for a top-level message

    friend bool operator==(const NotificationTarget &, const NotificationTarget &) = default;
};

struct DesktopNotification {
    QString summary; // who and where: "bob in #general", "bob", "bob replied in #general"
    QString body;    // the message as plain text, cut to bodyLimit characters
    NotificationTarget target;
};

inline constexpr int bodyLimit = 200;

// Cuts TEXT to LIMIT characters at most, at a word boundary when one is near, with an ellipsis.
QString cutForNotification(const QString &text, int limit = bodyLimit);

// The notification for M (which the rule let through for REASON).
DesktopNotification notificationFor(const AppState &state, const Message &m, NotifyReason reason);

} // namespace murel
