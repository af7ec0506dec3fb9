// The wait cursor: shown over the calling procedure's current window only, so that the user
// sees which window is busy while the others go on taking input.
#pragma once

namespace rt {

// Turns the wait cursor on or off for the calling thread's current window (nothing when it has
// none or no window system runs).
void SetWaitCursor(bool on);

}  // namespace rt
