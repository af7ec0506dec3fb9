// The value stack: the per-thread stack of texts through which text arguments and answers pass
// between the application, the runtime and the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Most entries the stack holds; a push onto a full stack is ignored.
inline constexpr std::size_t kValueStackCapacity = 32;

// Pushes a text (any bytes, zero bytes included).
void PushText(std::string_view text);

// Pushes a number as its decimal text.
void PushNumber(int64_t number);

// Pops the last pushed text; an empty stack answers an empty text.
std::string PopText();

// Pops the last pushed entry as a number: a whole decimal number, blanks around it allowed.
// Any other text, an out-of-range number and an empty stack answer 0.
int64_t PopNumber();

// Number of entries on the calling thread's stack.
std::size_t ValueStackDepth();

// Drops every entry of the calling thread's stack.
void ClearValueStack();

}  // namespace rt
