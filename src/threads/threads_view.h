#pragma once

// The threads view: the threads the user follows, with the server's list when it has arrived (which
// takes keyboard focus) and the client's own collection until then. Rows are painted by one delegate
// over a list model; the list is rebuilt once per event-loop turn after a change, not while hidden.

#include "threads/followed_threads.h"

#include <QAbstractListModel>
#include <QHash>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QLabel;
class QListView;
class QToolButton;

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
    // Keys of the painted rows in this view's coordinates, and "thread-row-focused" for the focused one.
    QHash<QString, QRect> elementRects() const;

    // Both open the focused server thread beside its conversation.
    void openFocused();
    void openFocusedToComposer() { openFocused(); }
    void openRow(int row);

    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void markDirty();
    void applyTheme();

    AppState &m_state;
    std::function<void()> m_onClose;
    bool m_dirty = true;
    bool m_refreshQueued = false;

    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_close = nullptr;
    ThreadsModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};
