#pragma once

// Runs a coroutine to its end from a test: a local event loop turns until the task finishes, then its
// result is returned or its exception rethrown. A task that never finishes fails after a time limit.

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace murel {

namespace testing {

struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("task did not finish in time") {}
};

namespace detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 10000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveVoid(std::move(task), error, done, loop);
        if (!done)
            loop.exec();
        if (!done && timedOut)
            throw TaskTimedOut();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = detail::drive(std::move(task), result, error, done, loop);
        if (!done)
            loop.exec();
        if (!done && timedOut)
            throw TaskTimedOut();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The exception a task ends with, as type E; fails the calling test when it ends otherwise.
template <typename E, typename T>
std::optional<E> failure(QCoro::Task<T> task, int timeoutMs = 10000)
{
    try {
        run(std::move(task), timeoutMs);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace testing

} // namespace murel
