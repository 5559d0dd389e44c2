#pragma once

// The navigation rail at the window's left edge: the workspace tile, one button per navigation item
// that fits the rail's height (computeNavLayout), and the "More" button with the rest.

#include "shell/nav_layout.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
#include "widgets/popup_menu.h"
class WorkspaceScreen;

class MurelNavButton : public QAbstractButton {
    Q_OBJECT
public:
    MurelNavButton(const QString &item, QWidget *parent = nullptr);

    const QString &item() const { return m_item; }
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
    QString m_item;
    bool m_showLabels = true;
    bool m_hovered = false;
};

// The navigation buttons placed for the strip's height; the rest sit in the "More" menu.
class NavTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit NavTabStrip(std::function<void(const QString &item)> select, QWidget *parent = nullptr);

    void setHidden(const QSet<QString> &hidden);
    void setCurrent(const QString &item);
    void setShowLabels(bool show);
    // The height the strip places its items in; follows the widget's height unless set.
    void setAvailableHeight(qreal height);

    const NavLayout &navLayout() const { return m_layout; }
    MurelNavButton *button(const QString &item) const { return m_buttons.value(item); }
    MurelNavButton *moreButton() const { return m_more; }
    PopupMenu *openMoreMenu();
    PopupMenu *moreMenu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    std::function<void(const QString &)> m_select;
    QSet<QString> m_hidden;
    QString m_current = QStringLiteral("home");
    bool m_showLabels = true;
    qreal m_height = 0;
    NavLayout m_layout;
    QMap<QString, MurelNavButton *> m_buttons;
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
