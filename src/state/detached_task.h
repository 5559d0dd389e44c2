#pragma once

#include <qcoro/qcorotask.h>

namespace murel {

// Starts TASK and lets it run on by itself. Views call operations from clicks and key presses, where
// nothing waits for the answer; a failure the operation did not turn into a notice is logged at debug
// level and dropped here, so that nothing escapes into the event loop. Every fire-and-forget task of the
// client goes through here.
void detachTask(QCoro::Task<> task);

} // namespace murel
