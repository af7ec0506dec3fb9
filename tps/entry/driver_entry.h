// DriverEntry: the engine's single entry. Every file statement of the program reaches a TPS file
// through it: an operation code, the file's declaration and the operation's further arguments.
// Text arguments and answers travel on the runtime's value stack; errors go to its error state.
#pragma once

#include <cstdint>

#include "tps/entry/driver_argument.h"

namespace tps {

struct FileDeclaration;

// Carries out operation `code` on `declaration` with `arguments` (as many as the operation
// takes; null when it takes none). Answers the operation's number (RECORDS, POINTER, EOF, BOF,
// BYTES, DUPLICATE, the blob size, the view codes), else 0.
// REQUIRES: the calling thread holds the run token (checked: a call without it is a fatal
// error); the operation's text arguments are on the value stack, the last one on top.
uint32_t DriverEntry(uint32_t code, FileDeclaration& declaration, const DriverArgument* arguments);

// Frees the engine's state of a declaration (at program end or when a thread's instance goes).
// REQUIRES: the run token, as for DriverEntry (closing the file is an operation on it).
void DiscardOpenFile(FileDeclaration& declaration);

}  // namespace tps
