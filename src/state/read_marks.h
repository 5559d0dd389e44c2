#pragma once

// The read marks the client sends, paced: about one a second per conversation. The newest mark asked
// for waits in its conversation's lane and is sent at once when the conversation is left, the window goes
// inactive or the app quits; marks asked for while one is out wait for its answer, and only the newest
// of them goes. The server ends in the same state as if every mark had been sent.
//
// The lanes outlive the loaded lists: a mark may still be out when its conversation gives its messages
// back.

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace murel {

class ReadMarks : public QObject {
    Q_OBJECT
public:
    // SEND sends one mark and answers whether the server took it.
    using Send = std::function<QCoro::Task<bool>(QString conversationId, QString ts)>;
    explicit ReadMarks(Send send, QObject *parent = nullptr);

    // Asks for CONVERSATIONID to be read up to TS; NOW sends without waiting for the lane's second.
    void mark(const QString &conversationId, const QString &ts, bool now = false);
    // Sends every waiting mark now.
    void flush();
    // A mark is waiting or still out.
    bool pending() const;
    // The least time between two marks of one conversation; a second unless a test shortens it.
    void setSpacing(int ms) { m_spacingMs = ms; }

signals:
    // The server took the mark TS of CONVERSATIONID.
    void marked(const QString &conversationId, const QString &ts);

private:
    struct Lane {
        QString waiting;      // the newest mark not sent yet
        qint64 sentAtMs = -1; // when the last mark went out, on m_clock
        bool inFlight = false;
        bool urgent = false; // send the waiting mark as soon as the one in flight is answered
    };
    void pump(const QString &conversationId, bool now);
    QCoro::Task<> sendWaiting(QString conversationId);

    Send m_send;
    QHash<QString, Lane> m_lanes;
    QElapsedTimer m_clock;
    QTimer m_timer;
    int m_spacingMs = 1000;
};

} // namespace murel
