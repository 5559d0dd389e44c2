#pragma once

// The sidebar-management controls in the sidebar header: the active-only toggle, the "Manage my
// sidebar" menu (sort, filters, section order) and the section order dialog.

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QRect>
#include <QMap>
#include <QPointer>
#include <QToolButton>
#include "widgets/popup_menu.h"

class QListWidget;

namespace murel {

class AppState;

// The lightning bolt that shows only conversations active in the past 30 days.
class ActiveOnlyToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActiveOnlyToggle(AppState &state, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }
    // The painted icon by its key: "active-only-on" or "active-only-off".
    QMap<QString, QRect> elementRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    AppState &m_state;
};

class ManageSidebarButton : public QToolButton {
    Q_OBJECT
public:
    explicit ManageSidebarButton(AppState &state, QWidget *parent = nullptr);
    // Opens the menu below the button, built from the current settings.
    PopupMenu *openMenu();
    PopupMenu *menu() const { return m_menu; }

private:
    void choose(const QString &value);
    AppState &m_state;
    QPointer<PopupMenu> m_menu;
};

// "Reorder sections": drag a section, or move it with Alt+Up and Alt+Down.
class SectionOrderDialog : public QDialog {
    Q_OBJECT
public:
    SectionOrderDialog(AppState &state, QWidget *parent = nullptr);
    QListWidget *list() const { return m_list; }
    // Moves the entry at FROM to the drop position TO, counted before the entry is taken out.
    void reorder(int from, int to);
    // "section-tile-{name}" for every row, in order.
    QStringList tileKeys() const;

private:
    void refresh();
    AppState &m_state;
    QListWidget *m_list;
};

SectionOrderDialog *showSectionOrderDialog(QWidget *view, AppState &state);

// Where a section dropped at height Y lands among ROWS (their rectangles, top to bottom): before the
// first row whose middle lies below Y, else at the end. A drop in the spacing between two rows, where
// no row is hit, lands between them.
int sectionDropRow(const QList<QRect> &rows, qreal y);

} // namespace murel
