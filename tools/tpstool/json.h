// JSON in UTF-8: a parser into a small value tree that remembers the line of every value, and
// the quoting of strings for the writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpstool {

struct JsonMember;

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // a string's UTF-8, or a number as written
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order written
    std::size_t line = 0;             // where the value begins, from 1
};

// A member of an object: its name and value.
struct JsonMember {
    JsonMember(std::string name, JsonValue value)
        : first(std::move(name)), second(std::move(value)) {}
    std::string first;
    JsonValue second;
};

const char* JsonKindName(JsonValue::Kind kind);

// Parses a whole text (a byte order mark is skipped). False with `error` and `line` for text
// that is not JSON, nests deeper than 200 levels or holds a string that is not valid UTF-8.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error, std::size_t& line);

// The JSON string of UTF-8 text, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace tpstool
