#pragma once

// The navigation rail at the window's left edge: the workspace tile, one button per navigation item
// that fits the rail's height (computeNavLayout), and the "More" button with the rest.

#include "shell/nav_layout.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include "widgets/popup_menu.h"

namespace murel {

class AppState;
class WorkspaceScreen;

class MurelNavButton : public QAbstractButton {
    Q_OBJECT
public:
    // No item: the "More" button.
    MurelNavButton(std::optional<NavItem> item, QWidget *parent = nullptr);

    std::optional<NavItem> item() const { return m_item; }
    bool selected() const { return isChecked(); }
    void setSelected(bool selected);
    void setShowLabels(bool show);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<NavItem> m_item;
    bool m_showLabels = true;
    bool m_hovered = false;
};

// The navigation buttons placed for the strip's height; the rest sit in the "More" menu.
class NavTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit NavTabStrip(std::function<void(NavItem item)> select, QWidget *parent = nullptr);

    void setHidden(const QSet<NavItem> &hidden);
    void setCurrent(NavItem item);
    void setShowLabels(bool show);
    // The height the strip places its items in; follows the widget's height unless set.
    void setAvailableHeight(qreal height);

    const NavLayout &navLayout() const { return m_layout; }
    MurelNavButton *button(NavItem item) const { return m_buttons.value(item); }
    MurelNavButton *moreButton() const { return m_more; }
    PopupMenu *openMoreMenu();
    PopupMenu *moreMenu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    std::function<void(NavItem)> m_select;
    QSet<NavItem> m_hidden;
    NavItem m_current = NavItem::home;
    bool m_showLabels = true;
    qreal m_height = 0;
    NavLayout m_layout;
    QMap<NavItem, MurelNavButton *> m_buttons;
    MurelNavButton *m_more;
    QPointer<PopupMenu> m_menu;
};

class WorkspaceRail : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceRail(WorkspaceScreen &screen, QWidget *parent = nullptr);

    NavTabStrip *strip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    WorkspaceScreen &m_screen;
    NavTabStrip *m_strip;
};

} // namespace murel
