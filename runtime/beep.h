// The beep: a sound of the window system where it has one, and always counted, so that tests
// see it on a silent display.
#pragma once

#include <functional>

namespace rt {

// Counts the beep and sounds it through the installed sound (none: silent). Any thread.
void Beep();

// Number of beeps since the program started.
int BeepCount();

// Installs what sounds a beep (an empty function: nothing); called on the beeping thread.
void SetBeepSound(std::function<void()> sound);

}  // namespace rt
