#pragma once

// What the tray icon and the window title say about unread messages, as pure functions of the model:
// the number of mentions and unread direct messages, whether anything else is unread, the window title,
// and the tray picture with its badge.

#include "api/models.h"

#include <QImage>
#include <QList>
#include <QString>

namespace murel {

class AppState;

struct UnreadSummary {
    int count = 0;      // mentions everywhere, plus every unread message of a DM or group DM
    bool other = false; // something else is unread (a channel without a mention)

    bool any() const { return count > 0 || other; }
    friend bool operator==(const UnreadSummary &, const UnreadSummary &) = default;
};

// A conversation adds its mentions; an unmuted DM adds its unread messages (the larger of the server's
// mention count and the unread count the live events keep). A muted conversation counts only through
// mentions, as in the sidebar.
UnreadSummary unreadSummary(const QList<Conversation> &conversations);
UnreadSummary unreadSummary(const AppState &state);

// The badge's words: "1" to "99", "99+" from 100.
QString badgeText(int count);

// The window title: "(3) #general — Acme Inc" with unread mentions or DMs, "#general — Acme Inc"
// without; a DM is named by its other members. Without a model (before sign-in) "MUREL".
QString windowTitleFor(const AppState *state);
// The same from its parts; PLACE may be empty (nothing selected): "(3) Acme Inc".
QString windowTitleFor(int count, const QString &place, const QString &workspaceName);

// The tray picture at SIZE×SIZE pixels: BASE (the application icon; a painted stand-in when null)
// with a red badge and the count in its top-right corner, or a smaller red dot when only other
// conversations are unread.
QImage trayPicture(const UnreadSummary &summary, int size, const QImage &base = QImage());

// The badge's red.
inline constexpr QRgb badgeRed = 0xFFE01E5A;

} // namespace murel
