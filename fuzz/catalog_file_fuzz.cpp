// libFuzzer target for reading a catalog file through the engine entry: the input is written as
// the file, opened read-only with the catalog declaration and read in record order and every key.
// Internal errors are caught outcomes; the engine's state of the declaration goes after each run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/catalog_declaration.h"
#include "fuzz/fuzz_support.h"
#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/table/open_file.h"

const char kFuzzTarget[] = "catalog_file_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

const std::string& FilePath() {
    return fuzz_support::InputPath("CANTABOX.TPS");
}

void Setup() {
    static const bool done = [] {
        fuzz_support::TrapInternalErrors();
        // The declared name is relative to the working directory, which the fuzzer needs for
        // its corpus: the declaration names the file in the temporary directory instead.
        cantabox::Catalog().file().name = FilePath();
        return true;
    }();
    (void)done;
}

void WriteInput(const uint8_t* data, size_t size) {
    fuzz_support::WriteInput(FilePath(), data, size);
}

// NEXT until an error; the keys strictly bound the walk, so one that does not end is a finding.
void ReadOn(tps::FileDeclaration& file) {
    for (size_t n = 0;; ++n) {
        tps::files::Next(file);
        if (rt::ErrorCode() != 0) return;
        if (n > 1000000) Finding("NEXT does not reach the end");
    }
}

void ReadEverything(cantabox::CatalogDeclaration& catalog) {
    tps::FileDeclaration& file = catalog.file();
    tps::files::Open(file, tps::files::kReadOnlyDenyNone);
    if (rt::ErrorCode() != 0) return;
    tps::files::Set(file);
    if (rt::ErrorCode() == 0) ReadOn(file);
    for (int k = 0; k < cantabox::kCatalogKeyCount; ++k) {
        tps::files::Set(catalog.key(static_cast<cantabox::CatalogKey>(k)));
        if (rt::ErrorCode() == 0) ReadOn(file);
    }
    tps::files::Close(file);
}

// The engine's state of the declaration goes in every case. After an internal error the
// physical file is abandoned first, so that closing does not commit a half-done operation.
void Discard(cantabox::CatalogDeclaration& catalog, bool afterInternalError) {
    tps::FileDeclaration& file = catalog.file();
    try {
        if (afterInternalError && file.engine != nullptr && file.engine->physical != nullptr)
            file.engine->physical->abandon();
        tps::DiscardOpenFile(file);
    } catch (const InternalErrorSeen& e) {
        Finding("the engine's state cannot be discarded: " + e.text);
    }
    if (file.engine != nullptr) Finding("the declaration still has engine state");
    rt::ClearErrorState();
}

}  // namespace

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The engine runs holding the run token, as on a procedure thread of the program.
    rt::RunTokenHolder token;
    Setup();
    WriteInput(data, size);
    cantabox::CatalogDeclaration& catalog = cantabox::Catalog();
    bool internalError = false;
    try {
        ReadEverything(catalog);
    } catch (const InternalErrorSeen&) {
        internalError = true;
    }
    Discard(catalog, internalError);
    fuzz_support::ExpectReleased(FilePath(), "CLOSE");
    return 0;
}
