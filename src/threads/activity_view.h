#pragma once

// The activity view: mentions of the user, reactions to the user's messages and new replies in followed
// threads, newest first, with filter chips and keyboard stepping. Rows are painted by one delegate over
// a list model; the list is recomputed from the model once per event-loop turn after a change, and not
// while the view is hidden.

#include "threads/activity.h"

#include <QAbstractListModel>
#include <QHash>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;

namespace murel {

class AppState;

class ActivityModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ActivityRole = Qt::UserRole + 1 };

    explicit ActivityModel(const AppState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<activity::Activity> &items() const { return m_items; }
    // Replaces the rows; an unchanged list only repaints (names and times may have changed).
    void setItems(const QList<activity::Activity> &items);

private:
    const AppState &m_state;
    QList<activity::Activity> m_items;
};

class ActivityView : public QWidget {
    Q_OBJECT
public:
    // ONCLOSE returns the workspace screen to its home view.
    ActivityView(AppState &state, std::function<void()> onClose, QWidget *parent = nullptr);

    activity::Filter filter() const { return m_filter; }
    void setFilter(activity::Filter filter);
    // The focused row in the filtered list; -1 when it is empty.
    int focusedRow() const;
    const QList<activity::Activity> &items() const { return m_model->items(); }

    void moveFocus(int delta);
    void openFocused();
    // Opens ITEM's message (and thread) in its conversation.
    void open(const activity::Activity &item);
    // Opens the actor's profile beside the conversation.
    void openActorProfile(const activity::Activity &item);

    // Element keys of the painted parts, in this view's coordinates: each row's key, "activity-focused"
    // for the focused row's content, "activity-avatar-{row key}" for its avatar.
    QHash<QString, QRect> elementRects() const;

    // Recomputes the list now (it otherwise waits for the next turn of the event loop).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void markDirty();
    void applyTheme();
    void updateChips();

    AppState &m_state;
    std::function<void()> m_onClose;
    activity::Filter m_filter = activity::Filter::all;
    int m_focus = 0;
    bool m_dirty = true;
    bool m_refreshQueued = false;

    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_markAllRead = nullptr;
    QToolButton *m_close = nullptr;
    std::array<QPushButton *, 4> m_chips{};
    ActivityModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
};

} // namespace murel
