// Fatal error report, exit procedures and program exit.
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace rt {
namespace {

// One lock guards the presenter, the observer and the exit procedures. It is not recursive, so
// callbacks are copied or swapped out under it and called after its release; an exit procedure may
// therefore call AddExitProcedure without blocking itself.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
FatalPresenter& Presenter() {
    static FatalPresenter p;
    return p;
}
FatalObserver& Observer() {
    static FatalObserver o;
    return o;
}
std::vector<std::function<void()>>& ExitProcedures() {
    static std::vector<std::function<void()>> v;
    return v;
}

}  // namespace

void SetFatalPresenter(FatalPresenter presenter) {
    std::lock_guard<std::mutex> g(Lock());
    Presenter() = std::move(presenter);
}

FatalObserver SetFatalObserver(FatalObserver observer) {
    std::lock_guard<std::mutex> g(Lock());
    FatalObserver old = std::move(Observer());
    Observer() = std::move(observer);
    return old;
}

// The observer is shared by the whole process, so while this object lives a fatal error on any
// thread throws on that thread. Nested objects must end in reverse order, since each puts back the
// observer it found.
FatalAsException::FatalAsException()
    : previous_(SetFatalObserver(
          [](const std::string&, const std::string& text) { throw FatalReportThrown(text); })) {}

FatalAsException::~FatalAsException() {
    SetFatalObserver(std::move(previous_));
}

void AddExitProcedure(std::function<void()> procedure) {
    std::lock_guard<std::mutex> g(Lock());
    ExitProcedures().push_back(std::move(procedure));
}

void ExitProgram(int code) {
    std::vector<std::function<void()>> procedures;
    {
        // The swap empties the shared list, so a procedure that itself ends the program does not
        // start the same procedures again.
        std::lock_guard<std::mutex> g(Lock());
        procedures.swap(ExitProcedures());
    }
    for (auto it = procedures.rbegin(); it != procedures.rend(); ++it) (*it)();
    // _Exit runs no static destructors or atexit handlers and need not flush streams, so buffered
    // output is written here first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void FatalError(const std::string& text) {
    static const std::string kCaption = "Runtime error";
    FatalObserver observer;
    FatalPresenter presenter;
    {
        std::lock_guard<std::mutex> g(Lock());
        observer = Observer();
        presenter = Presenter();
    }
    if (observer) observer(kCaption, text);
    if (presenter) {
        presenter(kCaption, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", kCaption.c_str(), text.c_str());
    }
    ExitProgram(2);
}

}  // namespace rt
