// libFuzzer target for the definition stream reader. Input: a stored definition stream (its
// blocks joined). A stream that parses is declared; a declaration made is expanded by the engine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tps/entry/definition_reader.h"
#include "tps/table/declaration.h"
#include "tps/table/file_declaration.h"

// Takes each input through three stages in order: parse, declare, expand. A refusal with an
// accepted error code ends the run quietly, while an internal error or another code at any stage
// aborts through Finding. The counts of the expanded descriptors are then compared with those of
// the declaration they came from.
const char kFuzzTarget[] = "definition_fuzz";

namespace {

using fuzz_support::Finding;
using fuzz_support::InternalErrorSeen;

}  // namespace

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Must come before the parse: the catch blocks below work only once fatal reports throw.
    fuzz_support::TrapInternalErrors();
    // Exactly sized, so that AddressSanitizer sees any read past the stream.
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[size ? size : 1]);
    // An empty input copies nothing; the spare byte keeps the pointer valid while the span still
    // has length 0.
    if (size) std::copy(data, data + size, stream.get());

    tps::StoredDefinition definition;
    std::string problem;
    int error = 0;
    try {
        error = tps::ParseDefinition(std::span<const std::uint8_t>(stream.get(), size), definition,
                                     problem);
    } catch (const InternalErrorSeen& e) {
        // Finding does not return, so `error` below always holds the parser's answer.
        Finding("internal error parsing a definition: " + e.text);
    }
    if (error != 0) {
        // 47 is the one refusal accepted here: it returns quietly, whereas 5 would abort with
        // "parse answered 5".
        if (error != 47) Finding("parse answered " + std::to_string(error));
        return 0;
    }

    std::unique_ptr<tps::DefinitionDeclaration> declaration;
    try {
        // `definition` is moved from here, so the field count below is read through the
        // declaration.
        error = tps::DefinitionDeclaration::Make(std::move(definition), "FUZZ", 0x04, declaration,
                                                 problem);
    } catch (const InternalErrorSeen& e) {
        Finding("internal error declaring a definition: " + e.text);
    }
    if (error != 0) {
        if (error != 47) Finding("declaring answered " + std::to_string(error));
        // Even an accepted refusal must leave the output pointer empty.
        if (declaration) Finding("a declaration made although declaring failed");
        return 0;
    }
    if (!declaration) Finding("no declaration although declaring succeeded");

    tps::TableDescriptors descriptors;
    try {
        error = tps::ExpandDeclaration(declaration->file(), descriptors);
    } catch (const InternalErrorSeen& e) {
        Finding("internal error expanding a declaration: " + e.text);
    }
    if (error == 0) {
        if (descriptors.fields.size() != declaration->definition().fields.size())
            Finding("the expansion gives another field count");
        if (descriptors.keys.size() != declaration->keyCount())
            Finding("the expansion gives another key count");
        if (descriptors.memos.size() != declaration->memoCount())
            Finding("the expansion gives another memo count");
        descriptors.Unbind();
    } else if (error != 47 && error != 75 && error != 79 && error != 8) {
        // Reached for codes other than 0, 8, 47, 75 and 79; those four refusals skip the count
        // checks.
        Finding("the expansion answered " + std::to_string(error));
    }
    return 0;
}
