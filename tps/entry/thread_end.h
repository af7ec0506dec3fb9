// What the engine does when a procedure thread ends: the transaction that the thread left open
// is rolled back, and the thread's instances of per-thread files are closed and discarded, all
// while the thread still holds the run token.
#pragma once

namespace tps {

class OpenFile;

// An instance of a per-thread declaration made on the calling thread: it ends with the thread.
void NoteThreadInstance(OpenFile& file);
// The instance is going (from any thread).
void ForgetThreadInstance(const OpenFile& file);

// The calling thread begins a transaction: one left open when the thread ends is rolled back.
void NoteThreadTransaction();

}  // namespace tps
