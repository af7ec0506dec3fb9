// libFuzzer target for filter expressions. Input: a byte choosing case handling, then a filter
// text, parsed over a few bound names (texts, a number and a day number for YEAR and CONTAINS)
// and evaluated against several records. A refused filter
// must come with a message and a position inside the text; an accepted one, negated, must give
// the opposite answer for every record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/bindings.h"
#include "runtime/expression.h"

namespace {

// Evaluates a filter and its negation against one global record whose fields are bound by address
// to names. Binding happens once and must come before parsing; after that SetRecord overwrites the
// same storage, so both parsed filters see the new values without being parsed again. Refused and
// empty filters are checked on their own and end the run early.
struct Record {
    char artist[20];
    char notes[64];
    std::int32_t number;
    std::int32_t date;
};

Record gRecord;

// The text is a view with no terminator, so its length is passed as the precision. A NUL byte
// inside the text still cuts the printed form short.
[[noreturn]] void Finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "expression_fuzz: %s: [%.*s]\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

// The static initializer runs once per process. The entries hold addresses inside gRecord, which
// therefore has to outlive every evaluation.
void BindOnce() {
    static const bool bound = [] {
        rt::OpenBindScope();
        const rt::BindingEntry fields[] = {
            {"CBX:ARTIST", rt::BoundType::kText, gRecord.artist, sizeof gRecord.artist},
            {"CBX:NOTES", rt::BoundType::kText, gRecord.notes, sizeof gRecord.notes},
            {"CBX:NUMBER", rt::BoundType::kLong, &gRecord.number, 4},
            {"CBX:DATE", rt::BoundType::kLong, &gRecord.date, 4},
            {"E", rt::BoundType::kText, nullptr, 0},
        };
        if (!rt::BindList(fields)) std::abort();
        return true;
    }();
    (void)bound;
}

// Row 2, for example, gives an artist of 8 characters followed by 12 blanks, blank notes, number
// 42 and date 65000.
void SetRecord(int which) {
    static const char* const artists[] = {"ADDA", "", "  -12.5 ", "42", "\xe9t\xe9", "9999999999"};
    static const std::int32_t numbers[] = {0,
                                           -1,
                                           42,
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(),
                                           7};
    const char* artist = artists[which % 6];
    // Blanks go in first because the fields are fixed width without a terminator; this also wipes
    // what a longer earlier artist left behind.
    std::memset(gRecord.artist, ' ', sizeof gRecord.artist);
    std::memcpy(gRecord.artist, artist, std::strlen(artist));
    std::memset(gRecord.notes, which % 2 == 0 ? ' ' : 'x', sizeof gRecord.notes);
    gRecord.number = numbers[which % 6];
    static const std::int32_t dates[] = {0, 4, 65000, 109211, -5, 2147483647};
    gRecord.date = dates[which % 6];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    BindOnce();
    const rt::TextCase text_case =
        data[0] % 2 == 0 ? rt::TextCase::kExact : rt::TextCase::kIgnoreCase;
    // A one-byte input gives an empty text, which is still parsed.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const rt::FilterParseResult parsed = rt::ParseFilter(text, text_case);
    if (!parsed.ok) {
        if (parsed.message.empty()) Finding("refused without a message", text);
        // A position equal to the length is accepted: for a 5-character text, 0 to 5 pass and 6 is
        // a finding.
        if (parsed.position > text.size()) Finding("fault position outside the text", text);
        if (!parsed.filter.IsEmpty()) Finding("refused filter is not empty", text);
        return 0;
    }
    if (parsed.filter.IsEmpty()) {
        if (!parsed.filter.Matches()) Finding("empty filter does not hold", text);
        return 0;
    }

    // The parentheses make NOT cover the whole text; without them, A OR B would become NOT A OR B,
    // which is not its opposite.
    const std::string negated_text = "NOT (" + std::string(text) + ")";
    const rt::FilterParseResult negated = rt::ParseFilter(negated_text, text_case);
    // The wrapping adds a level of nesting, so a filter just within the depth limit may be refused
    // once negated. The loop then still evaluates the original but skips the comparison.
    if (!negated.ok && negated.message.find("nested too deeply") == std::string::npos) {
        Finding("negation of an accepted filter refused", text);
    }
    for (int which = 0; which < 6; ++which) {
        SetRecord(which);
        const rt::FilterValue value = parsed.filter.Evaluate();
        if (value == rt::FilterValue::kNamesGone) Finding("names lost", text);
        // Any value other than kTrue counts as not matching. Equal sides mean that both filters
        // matched or neither did.
        if (negated.ok && negated.filter.Matches() == (value == rt::FilterValue::kTrue)) {
            Finding("negation gives the same answer", text);
        }
    }
    return 0;
}
