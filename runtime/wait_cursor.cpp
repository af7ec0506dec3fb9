// The wait cursor of a procedure's current window, set through the window backend.
#include "runtime/wait_cursor.h"

#include "runtime/gui_thread.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"

namespace rt {

void SetWaitCursor(bool on) {
    const WindowId window = CurrentWindow();
    if (window == 0) return;
    CallOnGui([window, on] {
        if (WindowBackend* backend = TheWindowBackend()) backend->SetWaitCursor(window, on);
    });
}

}  // namespace rt
