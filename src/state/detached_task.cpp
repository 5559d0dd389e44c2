/*
 * Runs a task without an awaiter by awaiting it inside a second coroutine.
 */
#include "state/detached_task.h"

#include "state/app_state.h"

#include <exception>

namespace murel {

void detachTask(QCoro::Task<> task)
{
    // The task is a parameter, not a capture: parameters live in the coroutine frame, while the
    // lambda object dies with this statement.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "a task nobody waits for failed:" << e.what();
        }
    }(std::move(task));
}

} // namespace murel
