#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace murel {

namespace worker_detail {

template <typename T>
struct Outcome {
    QPointer<QObject> context;
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs the work on a pool thread, then resumes the awaiting coroutine on the main thread, unless the context
// object is gone by then: a coroutine whose owner was destroyed is never resumed, as with a request whose
// client went away.
template <typename T, typename Work>
struct OnWorker {
    QObject *context;
    Work work;
    std::shared_ptr<Outcome<T>> outcome = std::make_shared<Outcome<T>>();

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        outcome->context = context;
        QThreadPool::globalInstance()->start([outcome = outcome, work = std::move(work), awaiting]() mutable {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [outcome, awaiting] {
                    if (outcome->context)
                        awaiting.resume();
                },
                Qt::QueuedConnection);
        });
    }

    T await_resume()
    {
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
    }
};

} // namespace worker_detail

// Starts WORK (a callable returning a value, which may throw) on a worker thread at once and gives a task
// for its result, to be awaited on the main thread whenever the caller is ready for it. The work must not
// touch anything the main thread uses; what it throws is rethrown where the task is awaited. Pass a named
// callable (g++ 12 coroutine pitfalls: docs/engineering.md).
template <typename Work>
auto onWorkerThread(QObject *context, Work work) -> QCoro::Task<std::invoke_result_t<Work &>>
{
    using T = std::invoke_result_t<Work &>;
    // A named awaiter, not a braced temporary (g++ 12 coroutine pitfalls: docs/engineering.md).
    worker_detail::OnWorker<T, Work> awaiter{context, std::move(work)};
    co_return co_await awaiter;
}

} // namespace murel
