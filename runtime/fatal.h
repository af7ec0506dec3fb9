// The fatal error report: the one way the program ends on a broken invariant. It shows the
// text with the caption "Runtime error", runs the exit procedures and ends with exit code 2.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace rt {

// Shows a fatal report of its own (a message box once a window system is up). Returns when the
// user has dismissed it.
using FatalPresenter = std::function<void(const std::string& caption, const std::string& text)>;

// Tests install an observer: it is called instead of the presenter, the exit procedures and the
// exit. An observer must not return normally (it throws, or ends the thread or process); if it
// does, the report goes on as if none were installed.
using FatalObserver = std::function<void(const std::string& caption, const std::string& text)>;

// Reports the text and ends the program with exit code 2 (unless an observer takes over).
[[noreturn]] void FatalError(const std::string& text);

// Installs the presenter used when a window system is up; an empty one means stderr.
void SetFatalPresenter(FatalPresenter presenter);

// Installs (or, with an empty function, removes) the observer; answers the previous one.
FatalObserver SetFatalObserver(FatalObserver observer);

// What a fatal report throws while a FatalAsException lives: the report's text.
struct FatalReportThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// While alive, a fatal report throws FatalReportThrown instead of ending the process; the
// observer installed before comes back afterwards. For code that reads damaged input and turns
// a broken invariant into a reported problem (the verifier, the file check).
class FatalAsException {
  public:
    FatalAsException();
    ~FatalAsException();
    FatalAsException(const FatalAsException&) = delete;
    FatalAsException& operator=(const FatalAsException&) = delete;

  private:
    FatalObserver previous_;
};

// Registers a procedure that runs before the program ends through FatalError or ExitProgram.
// Procedures run last registered first, each once.
void AddExitProcedure(std::function<void()> procedure);

// Runs the exit procedures and ends the process with the given code.
[[noreturn]] void ExitProgram(int code);

}  // namespace rt
