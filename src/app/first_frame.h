#pragma once

// Timing helpers for the opt-in start-up measurements (MUREL_BENCH). Header-only and Widgets-only, so the
// empty-window baseline in bench/ uses exactly the same notion of "first painted frame" as the client.

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <functional>

namespace murel {

namespace benchclock {

// CLOCK_MONOTONIC in nanoseconds: the runner that starts the process reads the same clock.
inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of the whole process (every thread) in nanoseconds.
inline qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The resident set of this process in kB (VmRSS), or -1 where /proc is missing.
inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace benchclock

// Calls `done` once, right after the first paint pass that reaches a widget accepted by `accept`. The paint
// pass and its flush to the display run inside one event; a zero timer runs after that event, so the time
// it reads is when the frame has been handed to the display. paintStartNs() is when that pass began.
class FirstFrameWatcher : public QObject {
public:
    FirstFrameWatcher(std::function<bool(QWidget *)> accept, std::function<void(qint64 ns)> done)
        : m_accept(std::move(accept)), m_done(std::move(done))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() && m_accept(static_cast<QWidget *>(watched))) {
            m_seen = true;
            m_paintStartNs = benchclock::monotonicNs();
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_done(benchclock::monotonicNs());
                deleteLater();
            });
        }
        return false;
    }

public:
    void setDone(std::function<void(qint64 ns)> done) { m_done = std::move(done); }
    qint64 paintStartNs() const { return m_paintStartNs; }

private:
    qint64 m_paintStartNs = 0;
    std::function<bool(QWidget *)> m_accept;
    std::function<void(qint64)> m_done;
    bool m_seen = false;
};

} // namespace murel
