// The value stack, one per thread, held as a fixed-capacity vector of texts.
#include "runtime/value_stack.h"

#include <charconv>
#include <vector>

namespace rt {
namespace {

// Passes values between calls on one thread as texts, last in, first out. Numbers go through the
// same stack in decimal form, so either kind of pop works on either kind of push. Neither end
// reports an error: a push onto a full stack is dropped, and an empty one pops as empty text or 0.
std::vector<std::string>& Stack() {
    thread_local std::vector<std::string> stack;
    return stack;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

void PushText(std::string_view text) {
    std::vector<std::string>& stack = Stack();
    if (stack.size() >= kValueStackCapacity) return;
    stack.emplace_back(text);
}

void PushNumber(int64_t number) {
    PushText(std::to_string(number));
}

std::string PopText() {
    std::vector<std::string>& stack = Stack();
    if (stack.empty()) return std::string();
    std::string text = std::move(stack.back());
    stack.pop_back();
    return text;
}

int64_t PopNumber() {
    const std::string text = PopText();
    std::string_view digits = TrimBlanks(text);
    // from_chars accepts a minus but no plus, so a plus is removed, except in "+-5", which must
    // stay invalid.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be a number that fits: " +12 " gives 12, while "12a" and an overflow
    // give 0. The entry is gone either way.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
    return number;
}

std::size_t ValueStackDepth() {
    return Stack().size();
}

void ClearValueStack() {
    Stack().clear();
}

}  // namespace rt
