// Counting a thread's procedures in and out of the catalog.
#include "app/catalog_use.h"

#include <array>
#include <string>

#include "app/catalog_declaration.h"
#include "app/open_or_create_file.h"
#include "runtime/bindings.h"
#include "runtime/fatal.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

// The name the procedures' filters know the memo by.
constexpr std::string_view kNotesBindName = "CBX:Notes";

void BindCatalog() {
    CatalogDeclaration& catalog = Catalog();
    // One slot more than the fields: indexes 0 to 5 take the record's fields, index 6 the memo.
    std::array<rt::BindingEntry, kCatalogFieldCount + 1> entries{};
    for (int i = 0; i < kCatalogFieldCount; ++i) {
        const CatalogFieldInfo& field = kCatalogFields[i];
        entries[i] = {
            field.storedName,
            field.type == tps::field_type::kLong ? rt::BoundType::kLong : rt::BoundType::kText,
            catalog.record().data() + field.offset, field.size};
    }
    // Empty until the engine has expanded the declaration, so the catalog must have been opened
    // before this runs.
    const std::span<std::uint8_t> notes = catalog.notesBuffer();
    entries[kCatalogFieldCount] = {kNotesBindName, rt::BoundType::kText, notes.data(), kNotesSize};
    std::string error;
    // The size is tested first, so a missing memo buffer never reaches BindList and leaves `error`
    // empty, which selects the message below.
    if (notes.size() < kNotesSize || !rt::BindList(entries, &error)) {
        rt::FatalError("the catalog's names cannot be bound: " +
                       (error.empty() ? std::string("no memo buffer") : error));
    }
}

}  // namespace

void OpenCatalogForProcedure() {
    if (CatalogUseCount == 0) OpenOrCreateFile(Catalog().file(), true, false, 0, true);
    // Runs at every call, not just the first, because each procedure binds into its own scope.
    BindCatalog();
    ++CatalogUseCount;
}

// Needs one earlier OpenCatalogForProcedure on the same thread: an unmatched call takes the count
// from 0 to -1, and the next opening would then skip the open.
void CloseCatalogForProcedure() {
    --CatalogUseCount;
    if (CatalogUseCount == 0) tps::files::Close(Catalog().file());
}

}  // namespace cantabox
