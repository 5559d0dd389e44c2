/*
 * Paces read marks per conversation: mark leaves the newest ts in a lane, and pump decides whether
 * it goes out now, waits for the shared timer or waits for the answer in flight. sendWaiting
 * empties the lane, awaits the send and pumps again, so a mark that came in meanwhile follows.
 */
#include "state/read_marks.h"

#include "api/models.h"
#include "state/detached_task.h"

#include <QPointer>

#include <utility>

namespace murel {

ReadMarks::ReadMarks(Send send, QObject *parent) : QObject(parent), m_send(std::move(send))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // One timer serves all lanes; those not yet due start it again from pump. The keys are
        // copied because a slot on marked may add lanes.
        const QStringList ids = m_lanes.keys();
        for (const QString &id : ids)
            pump(id, false);
    });
}

void ReadMarks::mark(const QString &conversationId, const QString &ts, bool now)
{
    Lane &lane = m_lanes[conversationId];
    if (lane.waiting.isEmpty() || tsBefore(lane.waiting, ts))
        lane.waiting = ts;
    pump(conversationId, now);
}

void ReadMarks::flush()
{
    const QStringList ids = m_lanes.keys();
    for (const QString &id : ids)
        pump(id, true);
}

bool ReadMarks::pending() const
{
    for (const Lane &lane : m_lanes) {
        if (lane.inFlight || !lane.waiting.isEmpty())
            return true;
    }
    return false;
}

void ReadMarks::pump(const QString &conversationId, bool now)
{
    auto lane = m_lanes.find(conversationId);
    if (lane == m_lanes.end() || lane->waiting.isEmpty())
        return;
    if (lane->inFlight) {
        // A flush during a send is remembered here and skips the spacing once the answer is in.
        lane->urgent = lane->urgent || now;
        return;
    }
    const qint64 current = m_clock.elapsed();
    // Sent at 5000 with a spacing of 1000, a mark at 5300 is due at 6000 and waits 700 ms.
    const qint64 due = lane->sentAtMs < 0 ? current : lane->sentAtMs + m_spacingMs;
    if (!now && !lane->urgent && current < due) {
        const int wait = int(due - current);
        if (!m_timer.isActive() || m_timer.remainingTime() > wait)
            m_timer.start(wait);
        return;
    }
    detachTask(sendWaiting(conversationId));
}

QCoro::Task<> ReadMarks::sendWaiting(QString conversationId)
{
    Lane &lane = m_lanes[conversationId];
    const QString ts = std::exchange(lane.waiting, QString());
    lane.inFlight = true;
    lane.urgent = false;
    lane.sentAtMs = m_clock.elapsed();
    // The object may be gone when the answer comes; its members are not touched then.
    QPointer<ReadMarks> self(this);
    const bool taken = co_await m_send(conversationId, ts);
    if (!self)
        co_return;
    m_lanes[conversationId].inFlight = false; // lanes are never removed: the reference would do, too
    if (taken)
        emit marked(conversationId, ts);
    pump(conversationId, false);
}

} // namespace murel
