// COPY, RENAME and REMOVE of a closed table: whole files through the operating system's copy,
// rename and delete, single tables record by record with a record-number offset.
#pragma once

#include <cstdint>
#include <string>

namespace tps {

class OpenFile;

// The entry's open and close steps of a table, which copy and remove run the table through.
struct TableSteps {
    int (*open)(OpenFile& file, uint32_t accessMode, bool create);
    int (*close)(OpenFile& file);
};

// COPY (`rename` false) or RENAME of the declaration's table to `newName` ("file" or
// "file\!table"). Without "\!" in either name the operating-system file is copied or renamed,
// never over an existing file; otherwise, or when that fails, the table's records are copied
// into the target file (made when missing) under the new table name. Answers 0 or the error:
// 5 when RENAME finds the new table name taken, when COPY would copy a table onto itself, or
// when the target's number counter cannot take the copied record numbers.
[[nodiscard]] int CopyTable(OpenFile& file, const std::string& newName, bool rename, const TableSteps& steps);

// REMOVE: deletes the declaration's table, and the operating-system file when it was the
// file's last table (5 when the file is open elsewhere in the process). A stored definition
// that differs from the declaration does not stop it.
[[nodiscard]] int RemoveTable(OpenFile& file, const TableSteps& steps);

}  // namespace tps
