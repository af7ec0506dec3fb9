// The single run token: only the thread that holds it runs program or engine code. A thread
// gives it up while it waits (for its next event, in a modal wait, in a retry pause).
#pragma once

namespace rt {

// Takes the token, waiting until it is free. A thread must not take it twice.
void AcquireRunToken();

// Gives the token up; the calling thread must hold it.
void ReleaseRunToken();

// True when the calling thread holds the token.
bool HoldsRunToken();

// Number of threads waiting to take the token now.
int RunTokenWaiters();

// Pauses the calling thread for about `milliseconds`, giving the token up for the pause when
// the thread holds it, so that other procedures can run meanwhile.
void PauseOutsideRunToken(int milliseconds = 1);

// Gives the token up for the lifetime of the object when the thread holds it, and takes it back
// at the end: for blocking waits.
class RunTokenReleaser {
  public:
    RunTokenReleaser();
    ~RunTokenReleaser();
    RunTokenReleaser(const RunTokenReleaser&) = delete;
    RunTokenReleaser& operator=(const RunTokenReleaser&) = delete;

  private:
    bool held_;
};

// Takes the token for the lifetime of the object when the thread does not hold it, and gives
// it back at the end: for code that runs program or engine code on a thread of its own (a tool,
// a benchmark, a test) as a procedure thread would. A thread that holds it already keeps it.
class RunTokenHolder {
  public:
    RunTokenHolder();
    ~RunTokenHolder();
    RunTokenHolder(const RunTokenHolder&) = delete;
    RunTokenHolder& operator=(const RunTokenHolder&) = delete;

  private:
    bool taken_;
};

// What a watch installed on the token is told, on the thread concerned: before it waits for
// the token, once it holds it, and just before it gives it up.
enum class RunTokenMoment { kWanted, kTaken, kGiven };
using RunTokenWatch = void (*)(RunTokenMoment moment);

// Installs (null: removes) the watch of the test builds' watchdog; the program installs none.
void SetRunTokenWatch(RunTokenWatch watch);

}  // namespace rt
