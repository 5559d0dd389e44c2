#pragma once

// The open thread beside the conversation: a header with the resolve state, the thread's messages in the
// shared message list (the root first, then the replies) and a composer that replies into the thread.
// Everything it shows comes from AppState.

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace murel {

class AppState;
class Composer;
class MessageList;
class MessageListModel;

class ThreadPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 400;

    explicit ThreadPanel(AppState &state, QWidget *parent = nullptr);
    ~ThreadPanel() override;

    MessageList *list() const;
    Composer *composer() const { return m_composer; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshHeader();
    // A fresh list for each thread, so each opens at its newest reply with its own scroll position.
    void followThread();
    void refreshTyping();
    void applyTheme();

    AppState &m_state;
    QVBoxLayout *m_column;
    QLabel *m_title;
    QLabel *m_channel;
    QLabel *m_resolvedBadge;
    QPushButton *m_resolveToggle;
    QToolButton *m_close;
    QWidget *m_listHost;
    QVBoxLayout *m_listColumn;
    QPointer<MessageList> m_list;
    QPointer<MessageListModel> m_model;
    QLabel *m_typing;
    Composer *m_composer;
    QString m_shownTs;
    bool m_headerStale = false; // the header waits for the panel to be shown
};

} // namespace murel
