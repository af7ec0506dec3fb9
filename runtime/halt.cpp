// Ending the program with a message.
#include "runtime/halt.h"

#include "runtime/fatal.h"
#include "runtime/message_box.h"

namespace rt {

void HaltProgram(std::string_view message) {
    if (!message.empty()) Message(message, {}, MessageIcon::kNone, kButtonOk, kButtonOk);
    ExitProgram(kHaltExitCode);
}

}  // namespace rt
