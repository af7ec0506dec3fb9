// Opening a file that the program cannot do without: open it, create it when missing, and end
// the program with a warning when it cannot be used.
#pragma once

#include <cstdint>

#include "tps/table/file_declaration.h"

namespace cantabox {

// Access code of the catalog: read/write, others may read and write.
inline constexpr std::uint32_t kStandardAccessCode = 0x42;

// Opens `file` with `accessCode`, or with 0x42 when `useStandardAccess` is set. A missing file
// (error 2) is created and opened when `createAllowed` is set and `reportOnly` clear; with
// `reportOnly` it is reported with the File Access Error warning and the call returns with the
// file closed. Returns with the file open otherwise: a stored definition that differs, a
// failed creation or an open that fails for any other reason ends the program with its warning
// (the last with "Disk Error").
void OpenOrCreateFile(tps::FileDeclaration& file, bool createAllowed, bool reportOnly,
                      std::uint32_t accessCode, bool useStandardAccess);

}  // namespace cantabox
