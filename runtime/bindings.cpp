// Bound names: a thread-local stack of scopes, each a list of names (kept upper-cased) and the
// variables they stand for. Scope ids come from one process-wide counter, so a reference to a
// closed scope, or one made on another thread, is never mistaken for a live one.
#include "runtime/bindings.h"

#include <atomic>
#include <vector>

#include "runtime/char_tables.h"

namespace rt {
namespace {

struct Binding {
    std::string name;  // upper-cased
    BoundVariable variable;
};

// A scope's position in the stack is reused after it closes, but its id is not; BoundVariableAt
// needs both to recognise a stale reference.
struct Scope {
    std::uint64_t id = 0;
    std::vector<Binding> bindings;
};

std::vector<Scope>& Scopes() {
    thread_local std::vector<Scope> scopes;
    return scopes;
}

// Ids start at 1, so a default BindingRef, with scope id 0, matches no scope. Relaxed order is
// enough because only uniqueness matters, not the order seen between threads.
std::uint64_t NewScopeId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(ToUpper(static_cast<uint8_t>(c)));
    return upper;
}

// `upper` is an upper-cased name; `name` is compared byte by byte after upper-casing.
bool SameName(const std::string& upper, std::string_view name) {
    // The rule maps byte to byte, so names of different length cannot match, and the loop can
    // index both by `i`.
    if (upper.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (static_cast<uint8_t>(upper[i]) != ToUpper(static_cast<uint8_t>(name[i]))) return false;
    }
    return true;
}

bool IsKeyword(std::string_view name) {
    return SameName("AND", name) || SameName("OR", name) || SameName("NOT", name);
}

// Checks one entry; answers an empty text when it can be bound, else what is wrong with it.
std::string CheckEntry(const BindingEntry& entry) {
    const std::string_view name = TrimBlanks(entry.name);
    if (!IsBindableName(name)) return "\"" + std::string(entry.name) + "\" is not a usable name";
    if (entry.type == BoundType::kLong) {
        if (entry.size != 4) return "LONG " + std::string(name) + " must have size 4";
        if (entry.data == nullptr) return std::string(name) + " has no address";
    } else if (entry.type == BoundType::kText) {
        // An empty text may have a null address, since there are no bytes to read; a LONG needs an
        // address in every case.
        if (entry.size > 0 && entry.data == nullptr) return std::string(name) + " has no address";
    } else {
        return std::string(name) + " has an unknown type";
    }
    return std::string();
}

// Binds a checked entry in the innermost scope, replacing a binding of the same name.
void BindChecked(Scope& scope, const BindingEntry& entry) {
    const std::string_view name = TrimBlanks(entry.name);
    const BoundVariable variable{entry.type, entry.data, entry.size};
    for (Binding& binding : scope.bindings) {
        if (SameName(binding.name, name)) {
            // Replaced in place, so the index stays the same and references already resolved to
            // this name read the new variable.
            binding.variable = variable;
            return;
        }
    }
    // Growing the list can move its elements, so a pointer from BoundVariableAt must not be kept
    // across a bind. A BindingRef holds an index and survives.
    scope.bindings.push_back(Binding{Upper(name), variable});
}

bool BindOne(const BindingEntry& entry) {
    std::vector<Scope>& scopes = Scopes();
    if (scopes.empty() || !CheckEntry(entry).empty()) return false;
    BindChecked(scopes.back(), entry);
    return true;
}

}  // namespace

// Upper-casing first lets one table of upper-case letters serve both cases: "q" counts because "Q"
// is a letter. Both tables can be replaced, so the answer follows the current settings.
bool IsNameStartByte(std::uint8_t c) {
    return c == '_' || IsUpperLetter(ToUpper(c));
}

bool IsNameByte(std::uint8_t c) {
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == ':';
}

bool IsBindableName(std::string_view name) {
    name = TrimBlanks(name);
    // The empty test must come first, because front() needs at least one byte. It also rejects a
    // name made only of blanks.
    if (name.empty() || !IsNameStartByte(static_cast<uint8_t>(name.front()))) return false;
    for (char c : name) {
        if (!IsNameByte(static_cast<uint8_t>(c))) return false;
    }
    return !IsKeyword(name);
}

void OpenBindScope() {
    Scopes().push_back(Scope{NewScopeId(), {}});
}

bool CloseBindScope() {
    std::vector<Scope>& scopes = Scopes();
    if (scopes.empty()) return false;
    scopes.pop_back();
    return true;
}

std::size_t BindScopeDepth() {
    return Scopes().size();
}

// BindScope objects still alive after this find their scope gone, and their destructors then do
// nothing.
void CloseAllBindScopes() {
    Scopes().clear();
}

bool BindText(std::string_view name, const char* data, std::size_t size) {
    return BindOne(BindingEntry{name, BoundType::kText, data, size});
}

bool BindLong(std::string_view name, const std::int32_t* value) {
    return BindOne(BindingEntry{name, BoundType::kLong, value, sizeof(std::int32_t)});
}

bool BindList(std::span<const BindingEntry> entries, std::string* error) {
    std::vector<Scope>& scopes = Scopes();
    if (scopes.empty()) {
        if (error != nullptr) *error = "no scope is open for binding names";
        return false;
    }
    // All entries are checked before the first is bound, which makes the call all or nothing. If a
    // name occurs twice in the list, the later entry wins, because BindChecked replaces the
    // earlier one.
    for (const BindingEntry& entry : entries) {
        std::string fault = CheckEntry(entry);
        if (!fault.empty()) {
            if (error != nullptr) *error = std::move(fault);
            return false;
        }
    }
    for (const BindingEntry& entry : entries) BindChecked(scopes.back(), entry);
    if (error != nullptr) error->clear();
    return true;
}

std::optional<BindingRef> ResolveBoundName(std::string_view name) {
    name = TrimBlanks(name);
    const std::vector<Scope>& scopes = Scopes();
    // Counts down from the innermost scope without letting the unsigned index wrap: with two
    // scopes it visits 1, then 0; with none the loop ends at once.
    for (std::size_t depth = scopes.size(); depth-- > 0;) {
        const Scope& scope = scopes[depth];
        for (std::size_t index = 0; index < scope.bindings.size(); ++index) {
            if (SameName(scope.bindings[index].name, name)) {
                return BindingRef{scope.id, static_cast<std::uint32_t>(depth),
                                  static_cast<std::uint32_t>(index)};
            }
        }
    }
    return std::nullopt;
}

std::optional<BoundVariable> FindBoundName(std::string_view name) {
    const std::optional<BindingRef> ref = ResolveBoundName(name);
    if (!ref) return std::nullopt;
    // The pointer cannot be null here: the reference was resolved just above on the same thread,
    // with no change to the scopes in between.
    return *BoundVariableAt(*ref);
}

const BoundVariable* BoundVariableAt(const BindingRef& ref) noexcept {
    const std::vector<Scope>& scopes = Scopes();
    if (ref.depth >= scopes.size()) return nullptr;
    const Scope& scope = scopes[ref.depth];
    // The id test tells a new scope from a closed one at the same depth. If scope 5 at depth 1
    // closes and scope 6 opens there, a reference {5, 1, 0} gives null instead of scope 6's first
    // binding.
    if (scope.id != ref.scope_id || ref.index >= scope.bindings.size()) return nullptr;
    return &scope.bindings[ref.index].variable;
}

// The depth is taken before the push, so it is the index of the scope pushed here.
BindScope::BindScope() : id_(NewScopeId()), depth_(Scopes().size()) {
    Scopes().push_back(Scope{id_, {}});
}

BindScope::~BindScope() {
    std::vector<Scope>& scopes = Scopes();
    // Cutting the stack back to `depth_` also removes scopes opened later. The id test leaves the
    // stack alone when this scope was already closed and another took its place, or when the
    // destructor runs on another thread.
    if (depth_ < scopes.size() && scopes[depth_].id == id_) scopes.resize(depth_);
}

}  // namespace rt
