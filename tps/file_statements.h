// The runtime's file statements over the engine entry: each is exactly one call of DriverEntry
// with its arguments; texts travel on the value stack; the outcome is in the error state
// (rt::ErrorCode()), as after any file statement.
#pragma once

#include <cstdint>
#include <string>

#include "tps/file_declaration.h"

namespace tps::files {

// Access modes the program uses.
constexpr uint32_t kReadWriteDenyNone = 0x42;
constexpr uint32_t kReadOnlyDenyNone = 0x40;

void Open(FileDeclaration& file, uint32_t accessMode = kReadWriteDenyNone);
void Share(FileDeclaration& file, uint32_t accessMode = kReadWriteDenyNone);
void Create(FileDeclaration& file);
void Close(FileDeclaration& file);
// The full path once open; the declared name otherwise.
std::string Name(FileDeclaration& file);
uint32_t Records(FileDeclaration& file);
uint32_t Records(KeyDeclaration& key);
uint32_t Pointer(FileDeclaration& file);
uint32_t Bytes(FileDeclaration& file);
std::string Send(FileDeclaration& file, const std::string& command);
void Lock(FileDeclaration& file);
void Lock(FileDeclaration& file, int seconds);
void Unlock(FileDeclaration& file);
void Stream(FileDeclaration& file);
void Flush(FileDeclaration& file);
// The number (from 1) of the key of the last SET, 0 for record order.
uint32_t ViewOrder(FileDeclaration& file);

// Adding, changing and deleting records: the record is in the record and memo buffers.
void Add(FileDeclaration& file);
void Append(FileDeclaration& file);
void Put(FileDeclaration& file);
void Put(FileDeclaration& file, uint32_t pointer);
void Delete(FileDeclaration& file);
// 1 when the record buffer would give a second entry in the key (or, for the file, in any key
// without duplicates), else 0.
uint32_t Duplicate(KeyDeclaration& key);
uint32_t Duplicate(FileDeclaration& file);

}  // namespace tps::files
