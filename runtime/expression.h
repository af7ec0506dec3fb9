// Filter expressions: a filter text parsed once into a small tree over bound names, then
// evaluated cheaply against the names' current values (one evaluation per record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bindings.h"

namespace rt {

// The grammar, keywords in any case, blanks, tabs and line ends between tokens:
//
//   filter     := [ or ]                          an empty filter holds for every record
//   or         := and { OR and }
//   and        := not { AND not }
//   not        := NOT not | "(" or ")" | comparison
//   comparison := operand op operand | operand CONTAINS operand
//   op         := "=" | "<>" | "<" | "<=" | ">" | ">="   ("~=" and "!=" also mean "<>")
//   operand    := name | text | number | YEAR "(" name ")"
//
// A name is a bound name (any case). A text is quoted with ' or "; the quote doubled inside
// stands for itself. A number is digits with an optional decimal part, optionally preceded by
// "-" ("12", "-3.5", ".5"). Names are resolved when the filter is parsed. CONTAINS and YEAR are
// words only where a name could not stand (after an operand; before "("), so they stay bindable.
//
// Comparing values:
// - text with text: byte by byte through the ANSI collating table, the shorter text taken as
//   padded with blanks, so trailing blanks never matter. Case counts unless the filter was
//   parsed with TextCase::kIgnoreCase, which upper-cases both sides first.
// - number with number: exactly, as decimal numbers of any length.
// - text with number: when the text reads as a number (blanks around it, an optional sign,
//   digits with an optional decimal part, at least one digit) the two compare as numbers;
//   otherwise, a blank text included, the text compares as text with the number's plain
//   decimal form ("-5", "0.25"; no leading zeros, no trailing fraction zeros).
// A bound LONG is a number, a bound text or memo is a text.
//
// "a CONTAINS b" holds when the text of b occurs anywhere in the text of a, without regard to
// case whatever the filter's TextCase, trailing blanks of both dropped; every text contains the
// empty text. A number stands for its plain decimal form. YEAR(name) is the calendar year of a
// bound LONG day number (the catalog's dates), 0 for no date (day 0) or a name bound as text.

enum class TextCase : std::uint8_t { kExact, kIgnoreCase };

enum class FilterValue : std::uint8_t {
    kFalse,
    kTrue,
    kNamesGone,  // a scope of a name the filter uses has closed (or another thread evaluates)
};

// Most levels of parentheses and NOT one inside the other.
inline constexpr std::size_t kMaxFilterNesting = 64;

class FilterExpression {
  public:
    // The empty filter: holds for every record.
    FilterExpression() = default;

    bool IsEmpty() const noexcept { return nodes_.empty(); }

    // Evaluates the filter against the bound variables' current values. Never allocates.
    FilterValue Evaluate() const noexcept;

    // True when the filter holds now.
    bool Matches() const noexcept { return Evaluate() == FilterValue::kTrue; }

    // The internal form, built by ParseFilter.
    enum class NodeKind : std::uint8_t { kAnd, kOr, kNot, kCompare };
    enum class CompareOp : std::uint8_t {
        kEqual,
        kNotEqual,
        kLess,
        kLessEqual,
        kGreater,
        kGreaterEqual,
        kContains,
    };
    enum class OperandKind : std::uint8_t { kName, kText, kNumber, kYear };

    struct Node {
        NodeKind kind = NodeKind::kCompare;
        CompareOp op = CompareOp::kEqual;
        std::uint32_t a = 0;  // AND, OR: first entry in links_; NOT: the child; compare: left
        std::uint32_t b = 0;  // AND, OR: number of children; compare: right operand
    };

    // A number keeps its sign and its digits: the whole part without leading zeros, the
    // fraction without trailing zeros.
    struct Operand {
        OperandKind kind = OperandKind::kText;
        BindingRef ref;    // name, and the name of YEAR
        std::string text;  // text: the value; number: its plain decimal form
        bool negative = false;
        std::string whole;
        std::string fraction;
    };

  private:
    friend class FilterParser;

    bool EvaluateNode(std::uint32_t index) const noexcept;
    bool EvaluateComparison(const Node& node) const noexcept;

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> links_;  // children of AND and OR nodes
    std::vector<Operand> operands_;
    std::uint32_t root_ = 0;
    bool ignore_case_ = false;
    bool uses_names_ = false;
    BindingRef innermost_;  // the innermost scope of a name used; when it is open, all are
};

struct FilterParseResult {
    bool ok = false;
    FilterExpression filter;   // when ok
    std::string message;       // when not: what is wrong
    std::size_t position = 0;  // when not: offset of the fault in the text, from 0
};

// Parses a filter text over the names bound now on the calling thread.
FilterParseResult ParseFilter(std::string_view text, TextCase text_case = TextCase::kExact);

}  // namespace rt
