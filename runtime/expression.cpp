// Filter expressions: a recursive-descent parser that builds a flat tree (AND and OR nodes take
// all their operands at once, so long chains stay shallow), and its evaluator.
#include "runtime/expression.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/char_tables.h"
#include "runtime/date.h"

namespace rt {

using Node = FilterExpression::Node;
using Operand = FilterExpression::Operand;
using NodeKind = FilterExpression::NodeKind;
using CompareOp = FilterExpression::CompareOp;
using OperandKind = FilterExpression::OperandKind;

namespace {

// Stands for "no node": the parse functions return it once a fault is recorded. ParseFilter
// refuses texts long enough for a real index to reach this value.
constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number as views of its digits: no leading zeros in `whole`, no trailing zeros in
// `fraction`, and zero is never negative.
struct Decimal {
    bool negative = false;
    // Both views borrow their digits from the text or buffer they were read from, so a Decimal
    // must not outlive it.
    std::string_view whole;
    std::string_view fraction;
};

// Reads `digits` ("12", "12.50", ".5", "7.") into a normalised decimal; false unless it is
// digits with at most one decimal point and at least one digit.
bool ReadUnsigned(std::string_view digits, Decimal* out) {
    // Only the first point splits the text. For "1.2.3" the fraction becomes "2.3", and its second
    // point then fails the digit check.
    const std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    // Refuses the empty text and a lone ".", while "7." and ".5" pass because one side has digits.
    if (whole.empty() && fraction.empty()) return false;
    for (char c : whole) {
        if (!IsDigit(c)) return false;
    }
    for (char c : fraction) {
        if (!IsDigit(c)) return false;
    }
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Written only on success, and `negative` is left to the caller. "007.50" gives "7" and "5";
    // "0.0" gives two empty views, the single form of zero that CompareDecimal relies on.
    out->whole = whole;
    out->fraction = fraction;
    return true;
}

// Whether a text reads as a number: blanks around it, an optional sign, then digits.
bool ReadDecimal(std::string_view text, Decimal* out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    // One sign at most, directly before the digits: in "- 5" the blank left after the sign is no
    // digit, so the text does not read as a number.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!ReadUnsigned(text, out)) return false;
    // "-0.00" loses its sign here; otherwise CompareDecimal would order it below 0 instead of
    // equal to it.
    out->negative = negative && !(out->whole.empty() && out->fraction.empty());
    return true;
}

// string_view::compare promises only the sign of its result, so it is reduced to -1, 0 or 1 before
// callers negate it.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Works on digits alone, so length and precision are unlimited, but both sides must be normalised
// as ReadUnsigned leaves them.
int CompareDecimal(const Decimal& a, const Decimal& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude = 0;
    // Without leading zeros the longer whole part is the larger number: "100" beats "99" by 3
    // digits to 2, although it sorts lower as text.
    if (a.whole.size() != b.whole.size()) {
        magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
    } else {
        magnitude = Sign(a.whole.compare(b.whole));
        // Fractions compare from the left like text: "25" is below "3" (.25 < .3), and a prefix is
        // smaller, "5" below "55" (.5 < .55).
        if (magnitude == 0) magnitude = Sign(a.fraction.compare(b.fraction));
    }
    // Between two negatives the larger magnitude is the smaller number: -3 against -2 gives
    // magnitude 1 and the answer -1.
    return a.negative ? -magnitude : magnitude;
}

// Texts compare as if the shorter were padded with blanks.
int CompareText(std::string_view a, std::string_view b, bool ignore_case) {
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The cast to unsigned keeps bytes above 0x7F from turning negative where char is signed.
        // Past the end of the shorter text a blank stands in, so "ab" equals "ab  ".
        uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : ' ';
        uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : ' ';
        // Upper-casing comes before collating because ToUpper works on character codes, not on the
        // weights that AnsiCollate returns.
        if (ignore_case) {
            x = ToUpper(x);
            y = ToUpper(y);
        }
        x = AnsiCollate(x);
        y = AnsiCollate(y);
        // Weights are compared, not the bytes themselves, so two different bytes of equal weight
        // count as the same character.
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string_view DropTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The same two steps CompareText takes when case is ignored, so both agree on which characters are
// equal.
uint8_t Folded(char c) {
    return AnsiCollate(ToUpper(static_cast<uint8_t>(c)));
}

// Whether `needle` occurs in `haystack`, case ignored, trailing blanks of both dropped.
bool ContainsText(std::string_view haystack, std::string_view needle) {
    haystack = DropTrailingBlanks(haystack);
    needle = DropTrailingBlanks(needle);
    // A needle of blanks only is empty by now and counts as found everywhere. The return also
    // keeps front() below from being called on an empty view.
    if (needle.empty()) return true;
    // Must precede the subtraction for `last_start`, which is unsigned and would wrap round to a
    // huge value.
    if (needle.size() > haystack.size()) return false;
    const uint8_t first = Folded(needle.front());
    // The last start at which the needle still fits: 5 bytes against 2 gives 3, so the highest
    // byte read is at 3 + 1 = 4.
    const std::size_t last_start = haystack.size() - needle.size();
    for (std::size_t start = 0; start <= last_start; ++start) {
        if (Folded(haystack[start]) != first) continue;
        std::size_t i = 1;
        while (i < needle.size() && Folded(haystack[start + i]) == Folded(needle[i])) ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

// One side of a comparison while it is evaluated. `buffer` holds a LONG's digits.
struct Value {
    bool is_number = false;
    std::string_view text;  // a text's bytes, or a number's plain decimal form
    Decimal number;
    // Twelve bytes hold the longest LONG, "-2147483648", at 11 characters. After LongValue `text`
    // and `number` point in here, so a Value must stay where it was filled and not be copied.
    char buffer[12];
};

// Writes the digits backwards from the end of the buffer, then sets up both the text form and the
// decimal form as views of them.
void LongValue(std::int32_t value, Value* out) {
    char* end = out->buffer + sizeof out->buffer;
    char* p = end;
    // Widened before negating, because the magnitude of -2147483648 does not fit in 32 bits.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    // The body runs at least once, so 0 still gives the text "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Remembered before the minus sign goes in front: -45 has the text "-45" but the whole part
    // "45", with its sign kept in `negative`.
    const char* digits = p;
    if (value < 0) *--p = '-';
    out->is_number = true;
    out->text = std::string_view(p, static_cast<std::size_t>(end - p));
    out->number.negative = value < 0;
    // Zero needs an empty whole part, the form ReadUnsigned gives it. With "0" here a LONG of 0
    // would differ in length from a literal 0 and compare as larger.
    out->number.whole = value == 0
                            ? std::string_view()
                            : std::string_view(digits, static_cast<std::size_t>(end - digits));
    out->number.fraction = std::string_view();
}

// Turns a three-way order (negative, zero, positive for left below, equal to, above right) into
// the operator's answer.
bool Holds(CompareOp op, int order) {
    switch (op) {
        case CompareOp::kEqual:
            return order == 0;
        case CompareOp::kNotEqual:
            return order != 0;
        case CompareOp::kLess:
            return order < 0;
        case CompareOp::kLessEqual:
            return order <= 0;
        case CompareOp::kGreater:
            return order > 0;
        case CompareOp::kGreaterEqual:
            return order >= 0;
        case CompareOp::kContains:
            break;  // not an order: ContainsText decides
    }
    return false;
}

enum class TokenKind : std::uint8_t {
    kEnd,
    kOpen,
    kClose,
    kCompare,
    kAnd,
    kOr,
    kNot,
    kName,
    kText,
    kNumber
};

// `spelling` is a view into the filter text. `text` owns its bytes, because doubled quotes are
// collapsed and the value may differ from what was written.
struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::size_t position = 0;
    std::string_view spelling;  // as written
    CompareOp op = CompareOp::kEqual;
    std::string text;  // a text literal's value
};

// Only `word` is upper-cased, so `keyword` must be given in capitals to match.
bool SameWord(std::string_view word, const char* keyword) {
    const std::size_t length = std::strlen(keyword);
    if (word.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (ToUpper(static_cast<uint8_t>(word[i])) != static_cast<uint8_t>(keyword[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Builds a FilterExpression from a text, reading one token ahead. The first fault found stops
// the parse and is the answer.
class FilterParser {
  public:
    FilterParser(std::string_view text, TextCase text_case, FilterExpression* out)
        : text_(text), out_(out) {
        // Kept in the expression because comparisons run long after the parser is gone.
        out_->ignore_case_ = text_case == TextCase::kIgnoreCase;
    }

    bool Parse() {
        // Loads the first token; from here on each parse function finds its first token already in
        // `token_`.
        if (!Advance()) return false;
        // An empty or all-blank text succeeds with no nodes, which Evaluate takes as true.
        if (token_.kind == TokenKind::kEnd) return true;
        const std::uint32_t root = ParseOr();
        if (root == kNoNode) return false;
        // ParseNot consumes the ")" of each group it opens, so one left over here, as in "a = 1)",
        // has no partner.
        if (token_.kind == TokenKind::kClose) return Fail("unmatched closing parenthesis");
        if (token_.kind != TokenKind::kEnd) return Fail(Unexpected("AND, OR or the end"));
        // Children are added before their parent, so the root is usually not node 0: "NOT a = 1"
        // stores the comparison at 0 and the NOT at 1.
        out_->root_ = root;
        return true;
    }

    const std::string& message() const { return message_; }
    std::size_t position() const { return position_; }

  private:
    // Places the fault at the current token, so it has to be called before Advance moves on.
    bool Fail(std::string message) { return FailAt(token_.position, std::move(message)); }

    // Keeps the first fault and ignores later ones, so an outer function cannot overwrite the more
    // exact message of an inner one. The constant false lets callers return the call directly.
    bool FailAt(std::size_t position, std::string message) {
        if (message_.empty()) {
            message_ = std::move(message);
            position_ = position;
        }
        return false;
    }

    std::string Describe(const Token& token) const {
        if (token.kind == TokenKind::kEnd) return "the end of the filter";
        return "\"" + std::string(token.spelling) + "\"";
    }

    std::string Unexpected(const char* expected) const {
        return std::string(expected) + " expected, found " + Describe(token_);
    }

    // Reads the next token into token_.
    bool Advance() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
        // A full reset, so no operator or text value of the previous token survives. Whatever is
        // still needed from the old token must be copied before Advance.
        token_ = Token{};
        token_.position = pos_;
        // The end of the text is a token of its own, not a failure; its position is the text's
        // length.
        if (pos_ >= text_.size()) return true;
        const std::size_t start = pos_;
        const char c = text_[pos_];
        auto next_is = [&](char d) { return pos_ + 1 < text_.size() && text_[pos_ + 1] == d; };
        auto finish = [&](TokenKind kind, std::size_t length) {
            token_.kind = kind;
            pos_ += length;
            token_.spelling = text_.substr(start, length);
            return true;
        };
        auto compare = [&](CompareOp op, std::size_t length) {
            token_.op = op;
            return finish(TokenKind::kCompare, length);
        };
        switch (c) {
            case '(':
                return finish(TokenKind::kOpen, 1);
            case ')':
                return finish(TokenKind::kClose, 1);
            case '=':
                return compare(CompareOp::kEqual, 1);
            case '<':
                // Two-character operators are tried first; otherwise "<>" would be read as "<"
                // followed by a stray ">".
                if (next_is('>')) return compare(CompareOp::kNotEqual, 2);
                if (next_is('=')) return compare(CompareOp::kLessEqual, 2);
                return compare(CompareOp::kLess, 1);
            case '>':
                if (next_is('=')) return compare(CompareOp::kGreaterEqual, 2);
                return compare(CompareOp::kGreater, 1);
            case '~':
            case '!':
                if (next_is('=')) return compare(CompareOp::kNotEqual, 2);
                // "~" or "!" without "=" is no operator and falls through to the
                // unexpected-character fault.
                break;
            case '\'':
            case '"':
                return ReadText(c);
            default:
                break;
        }
        // There is no arithmetic, so "-" can only begin a number. "+" is not accepted here, though
        // ReadDecimal allows it in text values.
        if (IsDigit(c) || c == '.' || c == '-') return ReadNumber();
        if (IsNameStartByte(static_cast<uint8_t>(c))) {
            std::size_t end = pos_ + 1;
            while (end < text_.size() && IsNameByte(static_cast<uint8_t>(text_[end]))) ++end;
            // The whole word is read before it is compared, so "ORDER" is one name and not OR
            // followed by "DER". CONTAINS and YEAR stay plain names here; the parser decides by
            // their place.
            const std::string_view word = text_.substr(start, end - start);
            TokenKind kind = TokenKind::kName;
            if (SameWord(word, "AND")) kind = TokenKind::kAnd;
            if (SameWord(word, "OR")) kind = TokenKind::kOr;
            if (SameWord(word, "NOT")) kind = TokenKind::kNot;
            return finish(kind, end - start);
        }
        // Bytes outside printable ASCII are shown by their decimal value, which keeps the message
        // readable.
        std::string shown = static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x7F
                                ? "\"" + std::string(1, c) + "\""
                                : "byte " + std::to_string(static_cast<uint8_t>(c));
        return FailAt(start, "unexpected character " + shown);
    }

    bool ReadText(char quote) {
        const std::size_t start = pos_;
        std::string value;
        std::size_t i = pos_ + 1;
        for (;;) {
            // The fault points at the opening quote, as the end of the text would not show which
            // literal was left open.
            if (i >= text_.size()) return FailAt(start, "unterminated text");
            if (text_[i] == quote) {
                // A doubled quote adds one quote and reading goes on: 'it''s' gives it's. The
                // other kind of quote is an ordinary character.
                if (i + 1 < text_.size() && text_[i + 1] == quote) {
                    value.push_back(quote);
                    i += 2;
                    continue;
                }
                break;
            }
            value.push_back(text_[i]);
            ++i;
        }
        pos_ = i + 1;
        token_.kind = TokenKind::kText;
        token_.spelling = text_.substr(start, pos_ - start);
        token_.text = std::move(value);
        return true;
    }

    bool ReadNumber() {
        const std::size_t start = pos_;
        std::size_t end = pos_;
        if (text_[end] == '-') ++end;
        while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
        // A number runs on into letters or digits ("12abc", "1.2.3") only when it is malformed.
        std::size_t stop = end;
        while (stop < text_.size() && IsNameByte(static_cast<uint8_t>(text_[stop]))) ++stop;
        // Only the check matters here; TakeOperand reads the digits again from the spelling.
        Decimal unused;
        const std::string_view digits = text_.substr(start, end - start);
        // `digits` has at least one character, since Advance calls this only on a digit, "." or
        // "-". ReadUnsigned takes no sign, so the minus is cut off first.
        const std::string_view body = digits.substr(digits.front() == '-' ? 1 : 0);
        if (stop != end || !ReadUnsigned(body, &unused)) {
            // Covers a lone "-" and also one before a letter, as in "-abc", where no number was
            // begun.
            if (digits == "-") return FailAt(start, "unexpected character \"-\"");
            return FailAt(start, "malformed number \"" +
                                     std::string(text_.substr(start, stop - start)) + "\"");
        }
        pos_ = end;
        token_.kind = TokenKind::kNumber;
        token_.spelling = digits;
        return true;
    }

    // Hands out an index rather than a pointer, because the vector may move its nodes as it grows.
    std::uint32_t AddNode(const Node& node) {
        out_->nodes_.push_back(node);
        return static_cast<std::uint32_t>(out_->nodes_.size() - 1);
    }

    // or := and { OR and }; and := not { AND not }
    std::uint32_t ParseChain(TokenKind joiner) {
        // The OR level takes AND chains as its operands and the AND level takes ParseNot's
        // results, so AND binds tighter than OR.
        const bool is_or = joiner == TokenKind::kOr;
        std::vector<std::uint32_t> children;
        for (;;) {
            const std::uint32_t child = is_or ? ParseChain(TokenKind::kAnd) : ParseNot();
            if (child == kNoNode) return kNoNode;
            children.push_back(child);
            if (token_.kind != joiner) break;
            if (!Advance()) return kNoNode;
        }
        // A chain of one operand passes through without a node, so plain comparisons and single
        // groups add no depth.
        if (children.size() == 1) return children.front();
        Node node;
        node.kind = is_or ? NodeKind::kOr : NodeKind::kAnd;
        // The children go into links_ in one run only now, because nested chains append their own
        // links while being parsed. For "a = 1 OR b = 2 AND c = 3" the AND stores nodes 1, 2 at
        // links 0-1, then the OR stores nodes 0, 3 at links 2-3, with a = 2 and b = 2.
        node.a = static_cast<std::uint32_t>(out_->links_.size());
        node.b = static_cast<std::uint32_t>(children.size());
        out_->links_.insert(out_->links_.end(), children.begin(), children.end());
        return AddNode(node);
    }

    std::uint32_t ParseOr() { return ParseChain(TokenKind::kOr); }

    // not := NOT not | "(" or ")" | comparison
    std::uint32_t ParseNot() {
        if (token_.kind != TokenKind::kNot && token_.kind != TokenKind::kOpen) {
            return ParseComparison();
        }
        // Bounds the recursion of the parser and, since the tree follows the same nesting, of
        // EvaluateNode. With a limit of 64 the 65th level is refused.
        if (depth_ >= kMaxFilterNesting) {
            Fail("filter nested too deeply");
            return kNoNode;
        }
        ++depth_;
        // Stays kNoNode unless a branch succeeds. Both branches run on to the single exit, so that
        // `depth_` is lowered again.
        std::uint32_t result = kNoNode;
        if (token_.kind == TokenKind::kNot) {
            if (Advance()) {
                // NOT takes just the next condition: "NOT a = 1 AND b = 2" means (NOT a = 1) AND b
                // = 2.
                const std::uint32_t child = ParseNot();
                if (child != kNoNode) {
                    Node node;
                    node.kind = NodeKind::kNot;
                    node.a = child;
                    result = AddNode(node);
                }
            }
        } else {
            // Remembered because a missing ")" is noticed only at the end of the text, while the
            // message should point at the "(".
            const std::size_t open = token_.position;
            if (Advance()) {
                const std::uint32_t inner = ParseOr();
                if (inner != kNoNode) {
                    if (token_.kind == TokenKind::kClose) {
                        // Parentheses leave no node of their own; their effect is already in the
                        // shape of `inner`.
                        if (Advance()) result = inner;
                    } else if (token_.kind == TokenKind::kEnd) {
                        FailAt(open, "missing closing parenthesis");
                    } else {
                        Fail(Unexpected("AND, OR or \")\""));
                    }
                }
            }
        }
        --depth_;
        return result;
    }

    // comparison := operand op operand
    std::uint32_t ParseComparison() {
        if (!IsOperand(token_.kind)) {
            if (token_.kind == TokenKind::kCompare) {
                Fail("missing operand before " + Describe(token_));
            } else {
                Fail(Unexpected("a condition"));
            }
            return kNoNode;
        }
        const std::uint32_t left = TakeOperand();
        if (left == kNoNode) return kNoNode;
        // After an operand a name cannot stand: the word CONTAINS there is the operator.
        const bool contains =
            token_.kind == TokenKind::kName && SameWord(token_.spelling, "CONTAINS");
        if (token_.kind != TokenKind::kCompare && !contains) {
            Fail(Unexpected("a comparison operator"));
            return kNoNode;
        }
        Node node;
        node.kind = NodeKind::kCompare;
        // The operator and its spelling are taken before Advance, which replaces `token_`.
        node.op = contains ? CompareOp::kContains : token_.op;
        const std::string op_shown = Describe(token_);
        if (!Advance()) return kNoNode;
        if (!IsOperand(token_.kind)) {
            Fail("missing operand after " + op_shown + ", found " + Describe(token_));
            return kNoNode;
        }
        const std::uint32_t right = TakeOperand();
        if (right == kNoNode) return kNoNode;
        // For a comparison these index operands_, not nodes_.
        node.a = left;
        node.b = right;
        return AddNode(node);
    }

    static bool IsOperand(TokenKind kind) {
        return kind == TokenKind::kName || kind == TokenKind::kText || kind == TokenKind::kNumber;
    }

    // True when the next character after the current token, blanks passed over, is "(".
    bool OpenFollows() const {
        // `pos_` already stands just past the current token, so this looks ahead without consuming
        // anything.
        std::size_t i = pos_;
        while (i < text_.size() && IsSpace(text_[i])) ++i;
        return i < text_.size() && text_[i] == '(';
    }

    // The current name token resolved into `operand`; false (with the fault) when unbound.
    bool ResolveName(Operand* operand) {
        const std::optional<BindingRef> ref = ResolveBoundName(token_.spelling);
        if (!ref) return Fail("unknown name " + Describe(token_));
        operand->ref = *ref;
        // A larger depth means a scope further in. With names at depths 1 and 3 the one at 3 is
        // kept. `uses_names_` is tested first because `innermost_` holds nothing meaningful before
        // the first name.
        if (!out_->uses_names_ || ref->depth > out_->innermost_.depth) out_->innermost_ = *ref;
        out_->uses_names_ = true;
        return true;
    }

    // YEAR "(" name ")", the current token being YEAR; stops on the token after ")".
    bool TakeYear(Operand* operand) {
        operand->kind = OperandKind::kYear;
        // TakeOperand calls this only after OpenFollows, so the second Advance passes the "("
        // without a check.
        if (!Advance() || !Advance()) return false;  // YEAR, then "("
        if (token_.kind != TokenKind::kName) return Fail(Unexpected("a name"));
        if (!ResolveName(operand)) return false;
        if (!Advance()) return false;
        if (token_.kind != TokenKind::kClose) return Fail(Unexpected("\")\""));
        // The current token is still the ")"; the Advance at the end of TakeOperand moves past it,
        // as it does for other operands.
        return true;
    }

    // Turns the current operand token into an operand and moves on.
    std::uint32_t TakeOperand() {
        Operand operand;
        // YEAR without "(" behind it falls to the next branch and is looked up as an ordinary
        // name.
        if (token_.kind == TokenKind::kName && SameWord(token_.spelling, "YEAR") && OpenFollows()) {
            if (!TakeYear(&operand)) return kNoNode;
        } else if (token_.kind == TokenKind::kName) {
            operand.kind = OperandKind::kName;
            if (!ResolveName(&operand)) return kNoNode;
        } else if (token_.kind == TokenKind::kText) {
            operand.kind = OperandKind::kText;
            operand.text = std::move(token_.text);
        } else {
            Decimal number;
            ReadDecimal(token_.spelling, &number);  // checked when the token was read
            operand.kind = OperandKind::kNumber;
            operand.negative = number.negative;
            // Copied into strings of the operand, because the views point into the filter text,
            // which need not outlive the parse.
            operand.whole = std::string(number.whole);
            operand.fraction = std::string(number.fraction);
            // The form used when a number is treated as text: ".50" becomes "0.5", "-007" becomes
            // "-7" and "-0" becomes "0".
            operand.text = (number.negative ? "-" : "") +
                           (operand.whole.empty() ? std::string("0") : operand.whole);
            if (!operand.fraction.empty()) operand.text += "." + operand.fraction;
        }
        out_->operands_.push_back(std::move(operand));
        if (!Advance()) return kNoNode;
        // Still this operand's index after Advance, which only reads a token and adds no operands.
        return static_cast<std::uint32_t>(out_->operands_.size() - 1);
    }

    std::string_view text_;
    FilterExpression* out_;
    // Offset of the first byte after `token_`, where the next Advance starts.
    std::size_t pos_ = 0;
    Token token_;
    std::size_t depth_ = 0;
    // Empty means no fault so far; FailAt relies on this to keep the first one.
    std::string message_;
    std::size_t position_ = 0;
};

FilterParseResult ParseFilter(std::string_view text, TextCase text_case) {
    FilterParseResult result;
    // Nodes, links and operands are numbered in 32 bits, and the text's length bounds how many a
    // filter can need.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        result.message = "filter too long";
        return result;
    }
    FilterParser parser(text, text_case, &result.filter);
    if (!parser.Parse()) {
        // The parser fills the result's filter directly, so a failed parse may leave half a tree.
        // The empty filter put in its place matches every record, so callers must look at `ok`
        // first.
        result.filter = FilterExpression();
        result.message = parser.message();
        result.position = parser.position();
        return result;
    }
    result.ok = true;
    return result;
}

FilterValue FilterExpression::Evaluate() const noexcept {
    // Has to come first: without nodes there is no root to evaluate.
    if (nodes_.empty()) return FilterValue::kTrue;
    // One lookup per evaluation answers for all names, since scopes further out are open as long
    // as the innermost one is.
    if (uses_names_ && BoundVariableAt(innermost_) == nullptr) return FilterValue::kNamesGone;
    return EvaluateNode(root_) ? FilterValue::kTrue : FilterValue::kFalse;
}

bool FilterExpression::EvaluateNode(std::uint32_t index) const noexcept {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case NodeKind::kAnd:
            // Operands run in the order written, and the first false one settles the AND, just as
            // the first true one settles the OR below.
            for (std::uint32_t i = 0; i < node.b; ++i) {
                if (!EvaluateNode(links_[node.a + i])) return false;
            }
            return true;
        case NodeKind::kOr:
            for (std::uint32_t i = 0; i < node.b; ++i) {
                if (EvaluateNode(links_[node.a + i])) return true;
            }
            return false;
        case NodeKind::kNot:
            return !EvaluateNode(node.a);
        case NodeKind::kCompare:
            return EvaluateComparison(node);
    }
    return false;
}

namespace {

// Fills `out` with views of the operand or of the bound variable's own memory, without copying
// text, so the result holds only while both stay unchanged. `out` must be fresh: fields that do
// not apply are left at their defaults.
void OperandValue(const Operand& operand, Value* out) {
    switch (operand.kind) {
        case OperandKind::kText:
            out->text = operand.text;
            return;
        case OperandKind::kNumber:
            out->is_number = true;
            out->text = operand.text;
            out->number = Decimal{operand.negative, operand.whole, operand.fraction};
            return;
        case OperandKind::kName:
        case OperandKind::kYear:
            break;
    }
    const BoundVariable* variable = BoundVariableAt(operand.ref);
    if (variable == nullptr) return;  // not reached: Evaluate checked the scopes; reads as blank
    if (operand.kind == OperandKind::kYear) {
        // A name bound as text keeps day 0, so YEAR gives 0 for it without reading its bytes.
        std::int32_t day = 0;
        if (variable->type == BoundType::kLong) std::memcpy(&day, variable->data, sizeof day);
        LongValue(day == kNoDate ? 0 : DateOfDay(day).year, out);
        return;
    }
    if (variable->type == BoundType::kLong) {
        std::int32_t value = 0;
        // The data pointer carries no type, and memcpy reads the value whatever its alignment.
        std::memcpy(&value, variable->data, sizeof value);
        LongValue(value, out);
    } else if (variable->size > 0) {
        // Takes the full bound size, trailing blanks included, which the comparisons disregard. A
        // size of 0 leaves the text empty, equal to blanks.
        out->text = std::string_view(static_cast<const char*>(variable->data), variable->size);
    }
}

}  // namespace

bool FilterExpression::EvaluateComparison(const Node& node) const noexcept {
    // Both values stay in this frame until the answer is known, because a LONG's text and digits
    // point into its Value's own buffer.
    Value left;
    Value right;
    OperandValue(operands_[node.a], &left);
    OperandValue(operands_[node.b], &right);
    // Works on the text form of both sides, so a LONG of 1234 contains 23. `ignore_case_` plays no
    // part here.
    if (node.op == CompareOp::kContains) return ContainsText(left.text, right.text);
    int order = 0;
    if (left.is_number == right.is_number) {
        order = left.is_number ? CompareDecimal(left.number, right.number)
                               : CompareText(left.text, right.text, ignore_case_);
    } else {
        // Mixed kinds are compared as text against number whichever side each stood on, so the
        // rule for reading the text is written once.
        const Value& text = left.is_number ? right : left;
        const Value& number = left.is_number ? left : right;
        Decimal read;
        // ' 5.0 ' reads as a number and equals 5; 'abc' does not, and compares as text with "5".
        if (ReadDecimal(text.text, &read)) {
            order = CompareDecimal(read, number.number);
        } else {
            order = CompareText(text.text, number.text, ignore_case_);
        }
        // Turns the order back when the number stood on the left: 10 < '9' compares 9 with 10,
        // gives -1, becomes 1, and the condition is false.
        if (left.is_number) order = -order;
    }
    return Holds(node.op, order);
}

}  // namespace rt
