// The file statements: one engine call each.
#include "tps/entry/file_statements.h"

#include "runtime/value_stack.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/operation_table.h"

namespace tps::files {
namespace {

// Turns each file statement into one DriverEntry call: an operation code, the declaration and a
// short list of numbers or key addresses. Statements on a key reach the engine through key.file,
// so the key must already point at its declaration. Texts stay out of the list: they are pushed
// before the call, and a text answer is popped after it, which keeps the value stack level. The
// list lives until DriverEntry returns, and an empty one is passed as null.
uint32_t Call(uint32_t code, FileDeclaration& file, std::initializer_list<DriverArgument> args = {}) {
    return DriverEntry(code, file, args.size() ? args.begin() : nullptr);
}

DriverArgument KeyArgument(KeyDeclaration& key) { return reinterpret_cast<DriverArgument>(&key); }

}  // namespace

// Braces refuse narrowing, so a uint32_t argument compiles only where DriverArgument, an intptr_t,
// is wider than 32 bits.
void Open(FileDeclaration& file, uint32_t accessMode) { Call(op::kOpen, file, {accessMode}); }
void Share(FileDeclaration& file, uint32_t accessMode) { Call(op::kShare, file, {accessMode}); }
void Create(FileDeclaration& file) { Call(op::kCreate, file); }
void Close(FileDeclaration& file) { Call(op::kClose, file); }

std::string Name(FileDeclaration& file) {
    Call(op::kName, file);
    // For an operation that answers with a text, DriverEntry pushes one on failure too, an empty
    // one, so there is an entry to pop either way.
    return rt::PopText();
}

uint32_t Records(FileDeclaration& file) { return Call(op::kRecordsFile, file); }
uint32_t Records(KeyDeclaration& key) {
    return Call(op::kRecordsKey, *key.file, {KeyArgument(key)});
}
uint32_t Pointer(FileDeclaration& file) { return Call(op::kPointerFile, file); }
uint32_t Bytes(FileDeclaration& file) { return Call(op::kBytes, file); }

std::string Send(FileDeclaration& file, const std::string& command) {
    // Must come before the call: DriverEntry pops the command first and pushes its answer
    // afterwards.
    rt::PushText(command);
    Call(op::kSend, file);
    return rt::PopText();
}

void Lock(FileDeclaration& file) { Call(op::kLock, file); }
// A wait of 0 still goes out as kLockSeconds with the argument 0, not as the plain Lock.
void Lock(FileDeclaration& file, int seconds) { Call(op::kLockSeconds, file, {seconds}); }
void Unlock(FileDeclaration& file) { Call(op::kUnlock, file); }
void Stream(FileDeclaration& file) { Call(op::kStream, file); }
void Flush(FileDeclaration& file) { Call(op::kFlush, file); }
uint32_t ViewOrder(FileDeclaration& file) { return Call(op::kViewOrder, file); }

void Add(FileDeclaration& file) { Call(op::kAdd, file); }
void Append(FileDeclaration& file) { Call(op::kAppend, file); }
void Put(FileDeclaration& file) { Call(op::kPut, file); }
void Put(FileDeclaration& file, uint32_t pointer) { Call(op::kPutPointer, file, {pointer}); }
void Delete(FileDeclaration& file) { Call(op::kDelete, file); }
uint32_t Duplicate(KeyDeclaration& key) {
    return Call(op::kDuplicateKey, *key.file, {KeyArgument(key)});
}
uint32_t Duplicate(FileDeclaration& file) { return Call(op::kDuplicateFile, file); }

void Set(FileDeclaration& file) { Call(op::kSetFile, file); }
void Set(FileDeclaration& file, uint32_t pointer) { Call(op::kSetFilePointer, file, {pointer}); }
void Set(FileDeclaration& file, KeyDeclaration& key) {
    Call(op::kSetFileKey, file, {KeyArgument(key)});
}
void Set(KeyDeclaration& key) { Call(op::kSetKey, *key.file, {KeyArgument(key)}); }
// Needs a name of its own because it takes the same parameter as Set(key); only the operation code
// differs.
void SetFromBuffer(KeyDeclaration& key) { Call(op::kSetKeyKey, *key.file, {KeyArgument(key)}); }
void Set(KeyDeclaration& key, uint32_t pointer) {
    // Arguments are told apart by position: the key's address first, the number second.
    Call(op::kSetKeyPointer, *key.file, {KeyArgument(key), pointer});
}
void SetFromBuffer(KeyDeclaration& key, uint32_t pointer) {
    Call(op::kSetKeyKeyPointer, *key.file, {KeyArgument(key), pointer});
}
void Reset(FileDeclaration& file, const std::string& position) {
    rt::PushText(position);
    Call(op::kResetFile, file);
}
void Reset(KeyDeclaration& key, const std::string& position) {
    rt::PushText(position);
    Call(op::kResetKey, *key.file, {KeyArgument(key)});
}
void Next(FileDeclaration& file) { Call(op::kNext, file); }
void Previous(FileDeclaration& file) { Call(op::kPrevious, file); }
// A negative count keeps its sign when widened: -3 reaches the engine as -3.
void Skip(FileDeclaration& file, int count) { Call(op::kSkip, file, {count}); }
// A failed call answers 0 or 1, as the operation's row says, so only the error state tells a
// failure from a real answer.
bool Eof(FileDeclaration& file) { return Call(op::kEof, file) != 0; }
bool Bof(FileDeclaration& file) { return Call(op::kBof, file) != 0; }
void Get(KeyDeclaration& key) { Call(op::kGetKey, *key.file, {KeyArgument(key)}); }
void Get(FileDeclaration& file, uint32_t pointer) { Call(op::kGetPointer, file, {pointer}); }
void Get(KeyDeclaration& key, uint32_t pointer) {
    Call(op::kGetKeyPointer, *key.file, {KeyArgument(key), pointer});
}
void Reget(FileDeclaration& file, const std::string& position) {
    rt::PushText(position);
    Call(op::kRegetFile, file);
}
void Reget(KeyDeclaration& key, const std::string& position) {
    rt::PushText(position);
    Call(op::kRegetKey, *key.file, {KeyArgument(key)});
}
std::string Position(FileDeclaration& file) {
    Call(op::kPositionFile, file);
    return rt::PopText();
}
std::string Position(KeyDeclaration& key) {
    Call(op::kPositionKey, *key.file, {KeyArgument(key)});
    return rt::PopText();
}
void Hold(FileDeclaration& file) { Call(op::kHold, file); }
void Hold(FileDeclaration& file, int seconds) { Call(op::kHoldSeconds, file, {seconds}); }
void Release(FileDeclaration& file) { Call(op::kRelease, file); }
void Watch(FileDeclaration& file) { Call(op::kWatch, file); }
void NoMemo(FileDeclaration& file) { Call(op::kNoMemo, file); }

}  // namespace tps::files
