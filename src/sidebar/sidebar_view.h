#pragma once

// The sidebar: the workspace header with the management controls and the user's own avatar, above a
// painted list of sections and conversation rows (SidebarModel). Rows are painted, not widgets, so
// thousands of conversations scroll smoothly; only the two section "+" actions are real buttons,
// placed over their headers.

#include "sidebar/sidebar_model.h"

#include <QListView>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QToolButton;

namespace murel {

class AppState;
class ActiveOnlyToggle;
class ManageSidebarButton;
class MyStatusButton;

// Paints the sidebar's rows.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The painted parts of ITEM drawn in ROW, by element key (the row's own key included).
    static QMap<QString, QRect> parts(const SidebarItem &item, const QRect &row);
};

// The scrolling list of sections and rows. A click or Enter on a row selects its conversation; on a
// section header it collapses or expands the section. Up and Down move between rows and headers, Left
// and Right collapse and expand. The list's selection mirrors the selected conversation, so assistive
// technology reads each row's name, unread count and whether it is selected.
class SidebarList : public QListView {
    Q_OBJECT
public:
    SidebarList(AppState &state, SidebarModel *model, QWidget *parent = nullptr);

    SidebarModel *sidebarModel() const { return m_model; }
    // The painted parts of the row with key ROWKEY, in viewport coordinates; empty when it is not listed.
    QMap<QString, QRect> elementRects(const QString &rowKey) const;
    // The header action button with element key KEY ("new-channel-button", "new-dm-button"), or null.
    QToolButton *actionButton(const QString &key) const { return m_actions.value(key); }
    // Does what a click on the row at ROW does.
    void activateRow(int row);
    // The row's place among the rows assistive technology is shown, or -1 for a spacing row.
    int accessibleIndexOf(int row) const;

signals:
    void actionTriggered(const QString &key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Focus and selection as assistive technology counts the rows (without the spacing rows).
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event = nullptr) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void syncSelection();
    void placeActions();
    void moveCurrent(int direction);
    void setCurrentRow(int row);

    AppState &m_state;
    SidebarModel *m_model;
    QMap<QString, QToolButton *> m_actions;
};

// Exposes SidebarList to assistive technology as its headers, conversations and apps.
void installSidebarAccessibility();

// The header above the list: workspace name, active-only toggle, "Manage my sidebar" and the user's
// avatar with their status.
class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHeader(AppState &state, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    // ADDCHANNELS opens the add-channels menu, NEWMESSAGE the quick switcher.
    Sidebar(AppState &state, std::function<void()> addChannels, std::function<void()> newMessage, QWidget *parent = nullptr);

    SidebarList *list() const { return m_list; }
    SidebarModel *model() const { return m_model; }
    WorkspaceHeader *header() const { return m_header; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SidebarModel *m_model;
    SidebarList *m_list;
    WorkspaceHeader *m_header;
};

} // namespace murel
