#pragma once

// The conversation region: the conversation header (given by its owner), the tab bar and the selected
// tab's content — the message pane for Messages, or the Files, Pins, Bookmarks, About or Canvas page.

#include "state/conversation_tabs.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace murel {

class AppState;
struct Conversation;
class Composer;
class MessagePane;

// The row of tab buttons ("tab-messages", "tab-files", …) of the current conversation.
class ConversationTabBar : public QWidget {
    Q_OBJECT
public:
    explicit ConversationTabBar(QWidget *parent = nullptr);
    void setTabs(const QList<ConvTab> &tabs, ConvTab selected);
    QPushButton *button(ConvTab tab) const;

signals:
    void tabChosen(ConvTab tab);

private:
    QHBoxLayout *m_row;
    QList<QPushButton *> m_buttons;
    QList<ConvTab> m_tabs;
    ConvTab m_selected = ConvTab::messages;
};

class ConversationView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationView(AppState &state, QWidget *parent = nullptr);

    // The header above the tabs; the view takes it.
    void setHeader(QWidget *header);
    MessagePane *pane() const { return m_pane; }
    ConversationTabBar *tabBar() const { return m_tabBar; }
    // The page shown for a tab other than Messages, or null.
    QWidget *page() const { return m_page; }

private:
    void refresh();

    AppState &m_state;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_header;
    ConversationTabBar *m_tabBar;
    QStackedWidget *m_stack;
    MessagePane *m_pane;
    QPointer<Composer> m_composer;
    QPointer<QWidget> m_page;
    QString m_shownId;
    ConvTab m_shownTab = ConvTab::messages;
    // What the shown About or Bookmarks page was built from; the page is built again when it changes.
    QString m_shownContent;
    bool m_hasPage = false;
};

// The page of a tab other than Messages for CONVERSATION; each page loads what it shows once.
QWidget *makeTabPage(AppState &state, const QString &conversationId, ConvTab tab, QWidget *parent);
// What a tab page shows that the state can change while it is shown (the About tab's topic, the
// Bookmarks tab's list); empty for tabs that load their own content.
QString tabContent(const AppState &state, const Conversation &conversation, ConvTab tab);

} // namespace murel
