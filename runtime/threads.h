// Procedure threads: START of a procedure on an OS thread of its own. A started procedure runs
// holding the run token, so only one procedure runs program code at a time.
#pragma once

#include <cstddef>
#include <functional>

namespace rt {

// Most procedure threads that exist at once; thread numbers are 1 to this.
inline constexpr int kMaxThreads = 64;

// Smallest stack size a procedure is given; smaller requests (and 0) get this.
inline constexpr std::size_t kMinimumStackSize = 20000;

// The OS stack of a procedure thread is never smaller than this: the requested size is a minimum
// and window toolkit calls go deep.
inline constexpr std::size_t kMinimumOsStackSize = std::size_t{8} << 20;

// The stack size a request stands for: at least 20000 bytes.
std::size_t EffectiveStackSize(std::size_t requested);

// The size of the OS stack given for a request.
std::size_t OsStackSize(std::size_t requested);

// Starts `procedure` on a new thread with at least `stack_size` bytes of stack and answers its
// thread number (1 to 64), or 0 when 64 procedure threads exist already or the system cannot
// make a thread; then nothing is started. The new thread takes the run token before the
// procedure runs and gives it up when it returns. The caller does not wait for it.
int Start(std::function<void()> procedure, std::size_t stack_size = 0);

// Registers `action` to run when the calling procedure thread's procedure has returned: on that
// thread, while it still holds the run token, before its per-thread variables go. Actions run
// last registered first (one registered meanwhile runs too). On a thread that Start did not make
// nothing is registered and the answer is false.
bool AtThreadEnd(std::function<void()> action);

// The calling thread's number; 0 for a thread not started by Start.
int ThreadNumber();

// Number of procedure threads that exist now.
int ThreadCount();

// Waits until every procedure thread has ended (besides the calling one, when it is one),
// giving the run token up meanwhile when the caller holds it.
void WaitForAllThreads();

}  // namespace rt
