// Key building and whole-file operations: BUILD of the file, of a key and of a dynamic index,
// PACK, EMPTY, COPY, RENAME and REMOVE.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tps/base/errors.h"
#include "tps/entry/operations.h"
#include "tps/page/physical_file.h"
#include "tps/table/dynamic_index.h"
#include "tps/table/key_building.h"
#include "tps/table/open_file.h"
#include "tps/table/table_copy.h"
#include "tps/table/table_definition.h"

namespace tps {
namespace {

// A closed file is opened for a build with read/write, deny write.
constexpr uint32_t kBuildAccess = access::kReadWrite | access::kDenyWrite;

// A key argument that names no key of this file.
constexpr int kUnknownKey = kInvalidKeyFile;

// Copy and remove run the table through the entry's own open and close steps.
constexpr TableSteps kTableSteps{OpenStep, CloseStep};

// Runs `work` on the open table; a closed file is opened for the duration and closed again,
// the close's error being the result when the work succeeded.
template <typename Work>
[[nodiscard]] int WithTableOpen(OpenFile& file, Work work) {
    if (file.isOpen()) return work();
    int result = OpenStep(file, kBuildAccess, false);
    if (result == 0) result = work();
    const int closed = CloseStep(file);
    file.fileName = file.descriptors.name;  // closed again: NAME answers the declared name
    return result != 0 ? result : closed;
}

[[nodiscard]] int PackTable(OpenFile& file) {
    const int result = BuildOrdinaryKeys(file);
    const int written = file.physical->commit();
    file.physical->truncate();
    return result != 0 ? result : written;
}

// Takes the run-time components of dynamic indexes out of the descriptors while it lives, so
// that the definition is written as declared.
class DeclaredComponents {
  public:
    explicit DeclaredComponents(std::vector<KeyDescriptor>& keys) : keys_(keys) {
        for (KeyDescriptor& key : keys_) {
            std::vector<KeyComponent> aside;
            if (key.IsDynamic()) aside.swap(key.components);
            aside_.push_back(std::move(aside));
        }
    }
    ~DeclaredComponents() {
        for (std::size_t i = 0; i < keys_.size() && i < aside_.size(); ++i) {
            if (keys_[i].IsDynamic()) keys_[i].components.swap(aside_[i]);
        }
    }
    DeclaredComponents(const DeclaredComponents&) = delete;
    DeclaredComponents& operator=(const DeclaredComponents&) = delete;

  private:
    std::vector<KeyDescriptor>& keys_;
    std::vector<std::vector<KeyComponent>> aside_;
};

[[nodiscard]] int EmptyTable(OpenFile& file) {
    PhysicalFile& physical = *file.physical;
    physical.toWriterMode();
    DeleteTableRecords(physical, file.table);
    AbandonDynamicIndexChanges(file);
    DeclaredComponents declared(file.descriptors.keys);
    return WriteDefinition(physical, file.table, file.descriptors);
}

// BUILD (index, components [, filter]).
[[nodiscard]] int BuildDynamicIndex(OpenFile& file, OperationCall& call, bool withFilter) {
    const KeyDescriptor* argument = call.key(file, 0);
    if (argument == nullptr) return kUnknownKey;
    KeyDescriptor& key = file.descriptors.keys[argument->number];
    if (!key.IsDynamic()) return kInvalidIndexString;

    std::vector<KeyComponent> components;
    const std::string& text = call.text(0);
    if (int error = ParseIndexComponents(file.descriptors.fields, text, components)) return error;
    std::size_t valueLength = 0;
    for (const KeyComponent& c : components) valueLength += c.field->totalSize;
    if (kIndexValueOffset + valueLength + kNumberLength >= kRecordLengthLimit) {
        return kInvalidKeyLength;
    }

    // The filter is parsed before anything changes: a filter in error leaves the index as it was.
    std::optional<RecordFilter> filter;
    if (withFilter) {
        std::span<uint8_t> buffer = file.declaration->recordBuffer;
        buffer = buffer.first(std::min<std::size_t>(buffer.size(), file.recordLength()));
        filter.emplace(
            file.descriptors.fields, buffer, std::string_view(call.text(1)));
        if (!filter->ok()) return kInvalidIndexString;
    }

    key.components = std::move(components);
    // The entry buffers are sized for the longest key, which this one may now be.
    file.keys =
        std::make_unique<TableKeys>(*file.physical, file.table, file.descriptors.keys, file.oem());
    return BuildKey(file, key, filter ? &*filter : nullptr);
}

}  // namespace

namespace run {

int BuildFile(OpenFile& file, OperationCall&) {
    return WithTableOpen(file, [&] { return BuildOrdinaryKeys(file); });
}

int BuildKey(OpenFile& file, OperationCall& call) {
    const KeyDescriptor* key = call.key(file, 0);
    if (key == nullptr) return kUnknownKey;
    return WithTableOpen(file, [&] { return tps::BuildKey(file, *key); });
}

int BuildIndex(OpenFile& file, OperationCall& call) {
    return BuildDynamicIndex(file, call, false);
}

int BuildIndexFilter(OpenFile& file, OperationCall& call) {
    return BuildDynamicIndex(file, call, true);
}

int Pack(OpenFile& file, OperationCall&) {
    return WithTableOpen(file, [&] { return PackTable(file); });
}

int Empty(OpenFile& file, OperationCall&) {
    return EmptyTable(file);
}

int Copy(OpenFile& file, OperationCall& call) {
    return CopyTable(file, call.text(0), false, kTableSteps);
}

int Rename(OpenFile& file, OperationCall& call) {
    return CopyTable(file, call.text(0), true, kTableSteps);
}

int Remove(OpenFile& file, OperationCall&) {
    return RemoveTable(file, kTableSteps);
}

}  // namespace run
}  // namespace tps
