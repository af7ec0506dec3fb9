// Names for filter expressions: per-thread scopes of names bound to the program's variables
// (BIND), looked up without regard to case, the innermost scope first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rt {

// What a bound name stands for.
enum class BoundType : std::uint8_t {
    kText,  // a fixed-size text (a STRING field or a memo): `size` bytes at `data`
    kLong,  // a 32-bit signed number at `data` (any alignment); `size` is 4
};

struct BoundVariable {
    BoundType type = BoundType::kText;
    const void* data = nullptr;
    std::size_t size = 0;
};

// One entry of a list of names to bind, such as a table's fields over a record buffer.
struct BindingEntry {
    std::string_view name;
    BoundType type = BoundType::kText;
    const void* data = nullptr;
    std::size_t size = 0;
};

// Bytes a name is made of: it starts with a letter (a byte that the upper-case rule turns into
// an upper-case letter) or "_", and goes on with letters, digits, "_" and ":" ("CBX:ARTIST").
bool IsNameStartByte(std::uint8_t c);
bool IsNameByte(std::uint8_t c);

// True when `name`, blanks around it dropped, can be bound: it is made of name bytes and is not
// one of the words AND, OR, NOT in any case.
bool IsBindableName(std::string_view name);

// Opens a new innermost scope on the calling thread.
void OpenBindScope();

// Closes the innermost scope; its names go. False when no scope is open.
bool CloseBindScope();

// Number of scopes open on the calling thread.
std::size_t BindScopeDepth();

// Closes every scope of the calling thread.
void CloseAllBindScopes();

// Bind a name in the innermost scope. Blanks around the name are dropped. Binding a name that
// the scope holds already replaces that binding. False, and nothing bound, when no scope is
// open, the name is not bindable, or a variable with a size is given no address. The variable
// must stay valid while the scope is open; it is read only when an expression is evaluated.
bool BindText(std::string_view name, const char* data, std::size_t size);
bool BindLong(std::string_view name, const std::int32_t* value);

// Binds every entry of the list in the innermost scope, or none of them: on failure answers
// false and, when `error` is given, a message naming the entry at fault. A kLong entry must
// have size 4.
bool BindList(std::span<const BindingEntry> entries, std::string* error = nullptr);

// The variable a name stands for on the calling thread: the innermost scope's binding wins.
std::optional<BoundVariable> FindBoundName(std::string_view name);

// Where a binding lives, for expressions that resolve names once and read the variables often.
// A reference stays usable while its scope is open, on the thread that resolved it.
struct BindingRef {
    std::uint64_t scope_id = 0;
    std::uint32_t depth = 0;
    std::uint32_t index = 0;
};

// Resolves a name as FindBoundName does; nothing when it is not bound.
std::optional<BindingRef> ResolveBoundName(std::string_view name);

// The binding a reference designates now, or null when its scope has been closed (or the
// reference comes from another thread).
const BoundVariable* BoundVariableAt(const BindingRef& ref) noexcept;

// Opens a scope for its lifetime: the destructor closes it, and any scope opened inside it that
// is still open.
class BindScope {
  public:
    BindScope();
    ~BindScope();
    BindScope(const BindScope&) = delete;
    BindScope& operator=(const BindScope&) = delete;

  private:
    std::uint64_t id_;
    std::size_t depth_;
};

}  // namespace rt
