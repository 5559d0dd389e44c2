#pragma once

// The smaller collections of a signed-in workspace that the sidebar, header, tabs, preferences, search and
// profile views show, beside the conversations and their messages. AppState loads and changes them (each
// with its own update style) and is the one the views ask; this holds them and answers lookups.

#include "api/models.h"
#include "state/conversation_tabs.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace murel {

class WorkspaceExtras {
public:
    DisplayPrefs displayPrefs;
    // Per conversation: its bookmarks, its huddle, its canvas and its files by message ts.
    QHash<QString, QList<Bookmark>> bookmarks;
    QHash<QString, Huddle> huddles;
    QHash<QString, Canvas> canvases;
    QHash<QString, QHash<QString, QList<TalvoFile>>> files;
    UserStatus myStatus;
    QHash<QString, UserStatus> statuses; // by person, an empty status for one asked for without one
    QSet<QString> statusesInFlight;
    QList<App> apps;
    std::optional<Announcement> announcement;
    QList<SavedSearch> savedSearches;
    QStringList frequentEmoji;
    QSet<QString> starred;
    std::optional<QString> profileUserId;
    std::optional<Profile> profile;
    std::optional<QList<ThreadRow>> threads;
    int threadsFocus = -1;
    ConversationTabs tabs;

    std::optional<Huddle> huddleFor(const QString &conversationId) const;
    std::optional<Canvas> canvasFor(const QString &conversationId) const;
    QList<TalvoFile> filesFor(const QString &conversationId, const QString &ts) const;

    // Each answers whether what is held changed.
    bool putHuddle(const QString &conversationId, const std::optional<Huddle> &huddle);
    bool putCanvas(const QString &conversationId, const std::optional<Canvas> &canvas);
    // The conversation's files, grouped by the message that shares them; none listed reads as none.
    bool putFiles(const QString &conversationId, const QList<TalvoFile> &list);
};

} // namespace murel
