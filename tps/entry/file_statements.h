// The runtime's file statements over the engine entry: each is exactly one call of DriverEntry
// with its arguments; texts travel on the value stack; the outcome is in the error state
// (rt::ErrorCode()), as after any file statement.
#pragma once

#include <cstdint>
#include <string>

#include "tps/table/file_declaration.h"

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

// Positioning and reading records. SET and RESET place the cursor; NEXT, PREVIOUS, GET and
// REGET read into the record and memo buffers; HOLD, WATCH and NOMEMO affect the next read.
void Set(FileDeclaration& file);
void Set(FileDeclaration& file, uint32_t pointer);
void Set(FileDeclaration& file, KeyDeclaration& key);
void Set(KeyDeclaration& key);
// SET (key, key): from the record buffer's value of the key.
void SetFromBuffer(KeyDeclaration& key);
void Set(KeyDeclaration& key, uint32_t pointer);
// SET (key, key, pointer): the buffer's value of the key and that record number.
void SetFromBuffer(KeyDeclaration& key, uint32_t pointer);
void Reset(FileDeclaration& file, const std::string& position);
void Reset(KeyDeclaration& key, const std::string& position);
void Next(FileDeclaration& file);
void Previous(FileDeclaration& file);
void Skip(FileDeclaration& file, int count);
bool Eof(FileDeclaration& file);
bool Bof(FileDeclaration& file);
void Get(KeyDeclaration& key);
void Get(FileDeclaration& file, uint32_t pointer);
void Get(KeyDeclaration& key, uint32_t pointer);
void Reget(FileDeclaration& file, const std::string& position);
void Reget(KeyDeclaration& key, const std::string& position);
std::string Position(FileDeclaration& file);
std::string Position(KeyDeclaration& key);
void Hold(FileDeclaration& file);
void Hold(FileDeclaration& file, int seconds);
void Release(FileDeclaration& file);
void Watch(FileDeclaration& file);
void NoMemo(FileDeclaration& file);

}  // namespace tps::files
