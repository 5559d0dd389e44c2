#pragma once

#include <qcoro/qcorotask.h>

#include <QLoggingCategory>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcState)

// Starts TASK and lets it run on by itself. Views call operations from clicks and key presses, where
// nothing waits for the answer; a failure the operation did not turn into a notice is dropped here so
// that nothing escapes into the event loop. Every fire-and-forget task of the client goes through here.
inline void detachTask(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "a task nobody waits for failed:" << e.what();
        }
    }(std::move(task));
}
