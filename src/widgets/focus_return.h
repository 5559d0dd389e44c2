#pragma once

class QObject;

namespace murel {

// Focus goes back where it was when a dialog closes. A dialog takes the focus while it is open; when it
// closes, its window is active again with the focus on the widget that had it before (unless the dialog
// moved the focus somewhere on purpose), so the person can type on at once.


// Watches every dialog of the application from now on; OWNER ends the watch when it goes.
void installFocusReturn(QObject *owner);

} // namespace murel
