#pragma once

// The Messages tab of a conversation: the bookmarks bar and huddle bar (given by their owner), the
// message list, the typing line and the composer (given by its owner). Each conversation gets a fresh
// list, so every conversation opens with its own open position and an empty count of new messages.

#include <QPointer>
#include <optional>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace murel {

class AppState;
class MessageList;
class MessageListModel;

class MessagePane : public QWidget {
    Q_OBJECT
public:
    explicit MessagePane(AppState &state, QWidget *parent = nullptr);
    ~MessagePane() override;

    // The composer under the list; the pane takes it.
    void setComposer(QWidget *composer);
    QWidget *composer() const { return m_composer; }
    // The bars above the list; the pane takes them. The bookmarks bar shows only in channels.
    void setBars(QWidget *bookmarksBar, QWidget *huddleBar);

    MessageList *list() const { return m_list; }
    MessageListModel *model() const { return m_model; }
    QLabel *typingLine() const { return m_typing; }

signals:
    // A fresh list was made for a newly selected conversation (hosts connect its reactRequested).
    void listCreated(MessageList *list);

private:
    void onScopes(quint32 scopes);
    void rebuildList();
    void refreshMarks();
    void refreshTyping();
    void refreshEmpty();
    void refreshBars();

    AppState &m_state;
    QVBoxLayout *m_column;
    QStackedWidget *m_stack;
    QLabel *m_noConversation;
    QWidget *m_content;
    QVBoxLayout *m_contentColumn;
    QWidget *m_listHost;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
    QPushButton *m_retry;
    QLabel *m_typing;
    QPointer<QWidget> m_bookmarksBar;
    QPointer<QWidget> m_huddleBar;
    QPointer<QWidget> m_composer;
    MessageList *m_list = nullptr;
    MessageListModel *m_model = nullptr;
    QString m_conversationId;
    std::optional<QString> m_startAt;
    bool m_startAtNewest = true;
};

} // namespace murel
