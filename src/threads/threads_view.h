#pragma once

// The threads view: the threads the user follows, with the server's list when it has arrived (which
// takes keyboard focus) and the client's own collection until then. Rows are painted by one delegate
// over a list model; the list is rebuilt once per event-loop turn after a change, not while hidden.

#include "api/models.h"
#include "threads/followed_threads.h"

#include <QAbstractListModel>
#include <QHash>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace murel {

class AppState;

// The newest replies of each listed thread, by "{conversation id}/{thread ts}", as the view shows them
// under the root (at most the last few).
using LatestReplies = QHash<QString, QList<Message>>;

class ThreadsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ServerRowRole = Qt::UserRole + 1, LocalRowRole };

    explicit ThreadsModel(const AppState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Shows the server's list (SERVER set) or the local collection.
    void setRows(const std::optional<QList<ThreadRow>> &server, const QList<threads::FollowedThread> &local);
    bool showsServerList() const { return m_server.has_value(); }
    // The element key of ROW: "thread-row-{ts}" or "thread-row-{conversation id}-{parent ts}".
    QString keyAt(int row) const;
    // The conversation and root of ROW's thread.
    QString conversationAt(int row) const;
    QString threadTsAt(int row) const;
    int replyCountAt(int row) const;
    int unreadCount() const;

private:
    const AppState &m_state;
    std::optional<QList<ThreadRow>> m_server;
    QList<threads::FollowedThread> m_local;
};

class ThreadsView : public QWidget {
    Q_OBJECT
public:
    // ONCLOSE returns the workspace screen to its home view.
    ThreadsView(AppState &state, std::function<void()> onClose, QWidget *parent = nullptr);

    const ThreadsModel &model() const { return *m_model; }
    // Keys of the painted rows in this view's coordinates, "thread-row-focused" for the focused one,
    // "thread-reply-{ts}" for each row's reply box and "thread-latest-reply-{ts}" for the replies shown.
    QHash<QString, QRect> elementRects() const;

    // Opens the focused server thread beside its conversation.
    void openFocused();
    // Puts the keyboard in the focused server thread's reply box.
    void replyToFocused();
    void openRow(int row);
    // Puts the keyboard in ROW's reply box; Enter there sends a reply to that thread.
    void startReply(int row);
    const LatestReplies &latestReplies() const { return m_replies; }

    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void markDirty();
    void applyTheme();
    void fetchReplies(const QString &conversation, const QString &threadTs, int replyCount);
    void addReply(const Message &message);
    void placeReplyField();
    void sendReply();
    QRect replyBoxRect(int row) const; // viewport coordinates
    int rowOfReplyTarget() const;

    AppState &m_state;
    std::function<void()> m_onClose;
    bool m_dirty = true;
    bool m_refreshQueued = false;
    bool m_relayoutQueued = false;

    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_close = nullptr;
    ThreadsModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QLineEdit *m_replyField = nullptr;
    QString m_replyConversation; // the thread the reply field writes to
    QString m_replyThreadTs;
    LatestReplies m_replies;
    QHash<QString, int> m_repliesFetchedAt; // the reply count each thread's replies were fetched at
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};

} // namespace murel
