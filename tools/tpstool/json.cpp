// The JSON parser and string quoting.
#include "tools/tpstool/json.h"

#include <cstdint>
#include <cstdio>

#include "tools/tpstool/text.h"

namespace tpstool {
namespace {

// Turns JSON text into a tree of JsonValue in one pass by recursive descent, and separately writes
// text as a quoted JSON string. ParseJson gives the text to a Parser, whose Run calls Value; Value
// picks a method by the first character, and Array and Object call Value again for what they hold.
// The methods share one read position, a line counter and an error text, and on success each
// leaves the position just past what it took. A failure travels back up as false, with the message
// already set. JsonString does not use the parser.
constexpr int kMaxDepth = 200;

// Holds only a view, so the text must outlive the parser. One object serves one parse, as
// position, line and error are not reset.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {
        // These three bytes are the UTF-8 byte order mark. A shorter text gives a shorter substr,
        // which does not match.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    bool Run(JsonValue& out, std::string& error, std::size_t& line) {
        // The comma operator runs Space first, so blanks after the value are allowed; anything
        // else left over, as the 2 in "1 2", is refused.
        const bool ok = Value(out, 0) && (Space(), pos_ == s_.size() || Fail("text after the end"));
        if (!ok) {
            error = error_;
            // This is the line where reading stopped, which can be below the line where the
            // failing value began.
            line = line_;
        }
        return ok;
    }

  private:
    // Keeps the first message and returns false, so a caller can report and leave in one return
    // statement.
    bool Fail(const std::string& what) {
        if (error_.empty()) error_ = what;
        return false;
    }
    // Lines are counted here alone. That is enough because String refuses a raw newline, so one
    // can be passed only between tokens.
    void Space() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }
    bool Literal(std::string_view word) {
        // The compare stops at the end of the text, so "tru" fails without reading beyond it.
        if (s_.compare(pos_, word.size(), word) != 0) return Fail("not a JSON value");
        pos_ += word.size();
        return true;
    }

    bool Value(JsonValue& v, int depth) {
        Space();
        // The outermost value has depth 0, so a value at depth 200 is read and one at 201 is
        // refused. The bound limits the recursion and so the stack. The message spells out the
        // number and must change with kMaxDepth.
        if (depth > kMaxDepth) return Fail("nested more than 200 levels deep");
        if (pos_ >= s_.size()) return Fail("the text ends where a value belongs");
        v.line = line_;
        const char c = s_[pos_];
        switch (c) {
            case '{':
                return Object(v, depth);
            case '[':
                return Array(v, depth);
            case '"':
                v.kind = JsonValue::Kind::kString;
                return String(v.text);
            case 't':
                v.kind = JsonValue::Kind::kBool;
                v.boolean = true;
                return Literal("true");
            case 'f':
                v.kind = JsonValue::Kind::kBool;
                // The boolean keeps its default of false, which relies on v being a fresh value,
                // as it is from ParseJson, Array and Object.
                return Literal("false");
            case 'n':
                v.kind = JsonValue::Kind::kNull;
                return Literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return Number(v);
                return Fail("not a JSON value");
        }
    }

    bool Digits() {
        const std::size_t from = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > from;
    }

    bool Number(JsonValue& v) {
        v.kind = JsonValue::Kind::kNumber;
        const std::size_t from = pos_;
        if (s_[pos_] == '-') ++pos_;
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then refuses the
        // 12.
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (!Digits()) {
            return Fail("a number without digits");
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!Digits()) return Fail("a number without digits after its point");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!Digits()) return Fail("a number without digits in its exponent");
        }
        // The number is kept as written, not converted, so 1.50 stays 1.50 and no range is checked
        // here.
        v.text.assign(s_.substr(from, pos_ - from));
        return true;
    }

    bool Hex4(char32_t& c) {
        // The position never passes the size, so this unsigned subtraction cannot wrap.
        if (s_.size() - pos_ < 4) return Fail("a \\u escape without four hex digits");
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            // Each digit shifts in four bits, the highest first: 00E9 gives 0xE9.
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<char32_t>(h - 'A' + 10);
            else
                return Fail("a \\u escape without four hex digits");
        }
        return true;
    }

    bool String(std::string& out) {
        ++pos_;  // the opening quote
        out.clear();
        for (;;) {
            if (pos_ >= s_.size()) return Fail("a string that is never closed");
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<std::uint8_t>(c) < 0x20)
                return Fail("a control character inside a string (write it as an escape)");
            if (c != '\\') {
                // Decoding only validates the character and finds its end; the bytes themselves
                // are copied unchanged.
                std::size_t next = pos_;
                char32_t ignored = 0;
                if (!DecodeUtf8(s_, next, ignored)) return Fail("a string that is not valid UTF-8");
                out.append(s_.substr(pos_, next - pos_));
                pos_ = next;
                continue;
            }
            ++pos_;
            if (pos_ >= s_.size()) return Fail("a string that is never closed");
            const char e = s_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    char32_t cp = 0;
                    if (!Hex4(cp)) return false;
                    // A high surrogate must be followed at once by an escaped low one, and the two
                    // carry ten bits each. For D83D and DE00 the sum is 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        if (s_.compare(pos_, 2, "\\u") != 0) return Fail("a lone surrogate escape");
                        pos_ += 2;
                        if (!Hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return Fail("a lone surrogate escape");
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return Fail(std::string("an unknown escape \\") + e);
            }
        }
    }

    bool Array(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::kArray;
        ++pos_;
        Space();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue item;
            // After a comma a value must follow, so [1,] fails here on the bracket.
            if (!Value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            Space();
            if (pos_ >= s_.size()) return Fail("an array that is never closed");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("expected , or ] in an array");
        }
    }

    // Members are appended in the order written and a repeated name is not refused, so a reader of
    // the tree can meet the same name twice.
    bool Object(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::kObject;
        ++pos_;
        Space();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            // Needed for the rounds after a comma; the first round has already skipped its blanks.
            Space();
            if (pos_ >= s_.size() || s_[pos_] != '"')
                return Fail("expected a quoted name in an object");
            std::string name;
            if (!String(name)) return false;
            Space();
            if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected : after a name");
            ++pos_;
            JsonValue member;
            if (!Value(member, depth + 1)) return false;
            v.members.emplace_back(std::move(name), std::move(member));
            Space();
            if (pos_ >= s_.size()) return Fail("an object that is never closed");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("expected , or } in an object");
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::string error_;
};

}  // namespace

const char* JsonKindName(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::kNull:
            return "null";
        case JsonValue::Kind::kBool:
            return "a boolean";
        case JsonValue::Kind::kNumber:
            return "a number";
        case JsonValue::Kind::kString:
            return "a string";
        case JsonValue::Kind::kArray:
            return "an array";
        case JsonValue::Kind::kObject:
            return "an object";
    }
    // Reached only by a number outside the enumeration, since the switch covers each kind.
    return "a value";
}

bool ParseJson(std::string_view text, JsonValue& out, std::string& error, std::size_t& line) {
    // Parsing goes into a local value, so out is untouched on failure; error and line are
    // untouched on success.
    JsonValue v;
    if (!Parser(text).Run(v, error, line)) return false;
    out = std::move(v);
    return true;
}

std::string JsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<std::uint8_t>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace tpstool
