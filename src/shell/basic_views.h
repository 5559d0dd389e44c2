#pragma once

// Plain views for the workspace screen's slots: enough to read and move around the workspace (pick a
// conversation, read its messages, see search hits, an open thread or profile) while the full views
// are written. Each one is replaced as a whole by its full view through WorkspaceScreen::setSlotView.

#include <QStringList>
#include <QWidget>

class AppState;
class QLabel;
class QListWidget;
class QVBoxLayout;
class WorkspaceScreen;

// Common frame: a column with a heading, redrawn on every change of the model, the screen or the theme.
class BasicView : public QWidget {
public:
    BasicView(AppState &state, WorkspaceScreen *screen, const QString &key, QWidget *parent = nullptr);

protected:
    virtual void refresh() = 0;
    // Rebuilds LIST only when its rows differ, so that its scroll position and focus survive a redraw.
    static void setRows(QListWidget *list, const QStringList &rows);
    void applyColors(bool sidebarColors);
    QLabel *addHeading(const QString &key);
    QListWidget *addList(const QString &key, bool selectable);

    AppState &m_state;
    WorkspaceScreen *m_screen;
    QVBoxLayout *m_layout;
};

// The brand-coloured strip with the product word and the screen's search field.
class BasicTopBar : public QWidget {
public:
    explicit BasicTopBar(WorkspaceScreen &screen, QWidget *parent = nullptr);
};

// The rail: the workspace tile and one button per visible navigation item.
class BasicRail : public QWidget {
public:
    explicit BasicRail(WorkspaceScreen &screen, QWidget *parent = nullptr);

private:
    void refresh();

    WorkspaceScreen &m_screen;
    QWidget *m_tabs;
    QStringList m_items;
};

class BasicAnnouncementBanner : public QWidget {
public:
    explicit BasicAnnouncementBanner(AppState &state, QWidget *parent = nullptr);

private:
    void refresh();

    AppState &m_state;
    QLabel *m_text;
};

// The conversations in sidebar order; a click selects one. "Add channels" opens the screen's menu.
class BasicSidebar : public BasicView {
public:
    explicit BasicSidebar(WorkspaceScreen &screen, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QListWidget *m_list;
    QStringList m_ids;
};

// The selected conversation's name and its messages as "name: text".
class BasicConversationView : public BasicView {
public:
    explicit BasicConversationView(AppState &state, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QLabel *m_title;
    QListWidget *m_list;
};

// The search state of the screen: a status line and the hits' headlines.
class BasicSearchPanel : public BasicView {
public:
    explicit BasicSearchPanel(WorkspaceScreen &screen, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QLabel *m_status;
    QListWidget *m_list;
};

// The open thread's root and replies.
class BasicThreadPanel : public BasicView {
public:
    explicit BasicThreadPanel(AppState &state, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QListWidget *m_list;
};

// The open profile's name and title.
class BasicProfilePanel : public BasicView {
public:
    explicit BasicProfilePanel(AppState &state, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QLabel *m_name;
    QLabel *m_details;
};

// The followed threads, one line each.
class BasicThreadsView : public BasicView {
public:
    explicit BasicThreadsView(WorkspaceScreen &screen, QWidget *parent = nullptr);

protected:
    void refresh() override;

private:
    QLabel *m_status;
    QListWidget *m_list;
};

class BasicActivityView : public BasicView {
public:
    explicit BasicActivityView(WorkspaceScreen &screen, QWidget *parent = nullptr);

protected:
    void refresh() override {}
};
