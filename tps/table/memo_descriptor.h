// MemoDescriptor: one memo or blob of a table as the engine works with it: its names, its
// buffer, its flags and, for a blob, its contents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tps/table/file_declaration.h"
#include "tps/tree/tree_cursor.h"

namespace tps {

// One memo, its position in the table's memo list (from 0) being its memo number.
struct MemoDescriptor {
    std::optional<std::string> externalName;  // none: not declared
    std::optional<std::string> label;
    std::vector<std::uint8_t> buffer;  // `size` bytes, spaces when made; the declaration's buffer
    std::uint32_t size = 0;
    std::uint32_t flags = 0;  // memo_flag bits and the kept ones
    const MemoDeclaration* declaration = nullptr;
    std::unique_ptr<TreeCursor> handle;  // made by the open step, freed by the close step
    // Blobs only: the contents and their size.
    std::uint32_t blobSize = 0;
    std::vector<std::uint8_t> blobData;

    bool IsBlob() const noexcept { return (flags & memo_flag::kBlob) != 0; }
    bool IsBinary() const noexcept { return (flags & memo_flag::kBinary) != 0; }
};

}  // namespace tps
