#pragma once

// One loaded list of messages and the sends on their way to it. A conversation that was opened has a
// ConversationRun (its history window and the live messages held back past its end);
// the open thread's replies are a MessageRun of their own. Each run announces its own row changes, so a
// view follows exactly one object and never sorts other conversations' signals out.
//
// A run changes only through AppState, which applies every change to the run before the run announces
// it: a listener that reads the run along sees its rows as the announcement counts them.

#include "api/models.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace murel {

// A message the user sent that the run does not list yet: from the moment it is sent until the server's
// copy is listed, the send fails, or the answer came and the copy did not follow in time.
struct PendingSend {
    QString clientId; // the client message id the send carries
    QString conversationId;
    QString text;     // wire form
    QString threadTs; // the thread root for a reply; empty for a top-level message
    QDateTime sentAt;
    QString ts; // the stored message's ts, once the server has answered
};

// What is loaded of a conversation's history: one contiguous run of it.
struct HistoryWindow {
    bool hasMore = false;       // older messages exist before the first loaded one
    bool hasMoreAfter = false;  // the run stops short of the newest message
    bool pagingStopped = false; // the server answered a cursor with some other page: paging is over
    int missedLive = 0;         // live messages that arrived past the run's end, held back from the list
    bool reachesPresent() const { return !hasMoreAfter; }
    friend bool operator==(const HistoryWindow &, const HistoryWindow &) = default;
};

class MessageRun : public QObject {
    Q_OBJECT
public:
    explicit MessageRun(QObject *parent = nullptr) : QObject(parent) {}

    const QList<Message> &messages() const { return m_messages; }
    // The sends shown after the messages, in the order they were sent.
    const QList<PendingSend> &pending() const { return m_pending; }
    int pendingIndex(const QString &clientId) const;

    // ---- changes (AppState's) ----
    // Each settles first the sends whose stored copies the change lists, so that a send and its copy never
    // show at once; a single message that is the copy of a send takes that send's place instead.
    void resetTo(QList<Message> list);
    void insertAt(int row, QList<Message> messages, bool page = false);
    void changeAt(int row, Message message);
    void removeAt(int first, int count);
    void clear()
    {
        if (!m_messages.isEmpty() || !m_pending.isEmpty()) {
            m_pending.clear();
            resetTo({});
        }
    }
    void addPending(PendingSend send);
    // Puts SENDS back after a clear (the same thread opened again), announced as a reset.
    void restorePending(QList<PendingSend> sends);
    bool dropPending(const QString &clientId);
    // The server stored the send CLIENTID as TS: it waits for its copy. False when the send is not here.
    bool answerPending(const QString &clientId, const QString &ts);
    // M, a copy of the user's own message arriving at ROW, is the stored form of one of the sends (by the
    // answer's ts, else the oldest unanswered send of the same text): it is listed in that send's place.
    // BYTSONLY matches by ts alone (a duplicate delivery). Answers whether a send matched.
    int matchPending(const Message &m, bool byTsOnly) const;
    void listInPlace(int row, Message message, int pendingIndex);
    // Drops the answered sends the list now holds.
    void settleListed();

    // True while a page's rows are announced: the lists take them as history, not as new arrivals.
    bool insertingPage() const { return m_insertingPage; }

signals:
    void reset();
    void inserted(int first, int count);
    void changed(int row);
    void removed(int first, int count);
    // Sends: one added at the end, one gone (failed, or its copy never came), one listed in place as the
    // message now at ROW of messages().
    void pendingAdded(int index);
    void pendingDropped(int index);
    void pendingListed(int index, int row);

protected:
    QList<Message> m_messages;

private:
    // Drops (announcing each) the answered sends whose ts is in LIST.
    void settleAgainst(const QList<Message> &list);

    QList<PendingSend> m_pending;
    bool m_insertingPage = false;
};

class ConversationRun : public MessageRun {
    Q_OBJECT
public:
    explicit ConversationRun(QString id, QObject *parent = nullptr) : MessageRun(parent), m_id(std::move(id)) {}

    const QString &id() const { return m_id; }
    const HistoryWindow &window() const { return m_window; }
    // Sets the window; the count of held-back messages follows what is held, which goes once the run
    // reaches the present.
    void setWindow(const HistoryWindow &window);
    HistoryWindow &windowForUpdate() { return m_window; }
    const QList<Message> &heldBack() const { return m_heldBack; }
    // A live top-level message past the end of a run that stops short of the present: held back and
    // counted instead of listed. Answers whether it was.
    bool holdBack(const Message &m);
    void dropHeldBack() { m_heldBack.clear(); }

    // The user's replies to this conversation's threads not listed yet, in the order sent. The open
    // thread's list shows those of its thread.
    QList<PendingSend> repliesOnTheirWay;
    // Why the newest messages did not load the last time they were asked for; empty once they did.
    QString loadFailure;
    bool olderInFlight = false;
    bool newerInFlight = false;

private:
    QString m_id;
    HistoryWindow m_window;
    QList<Message> m_heldBack;
};

} // namespace murel
