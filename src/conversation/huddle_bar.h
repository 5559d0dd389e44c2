#pragma once

// The bar of a running huddle above a conversation's messages: who is in it (muted people marked), and
// Join, or Mute and Leave for a participant. It follows the selected conversation and huddle events.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace murel {

class AppState;

class HuddleBar : public QWidget {
    Q_OBJECT
public:
    explicit HuddleBar(AppState &state, QWidget *parent = nullptr);

    // The user ids whose avatars are shown, in order.
    QStringList shownParticipants() const { return m_shown; }
    // Follows the selected conversation: shown only while it has a huddle, acting on that conversation.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
    QString m_conversationId;
    QStringList m_shown;
    QLabel *m_title;
    QLabel *m_topic;
    QHBoxLayout *m_avatars;
    QLabel *m_more;
    QPushButton *m_mute;
    QPushButton *m_leave;
    QPushButton *m_join;
};

} // namespace murel
