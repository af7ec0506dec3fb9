// SEND: the engine's commands "REGISTER", "TCF=" and "PNM=".
#include <cstdio>
#include <string>

#include "runtime/char_tables.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/operations.h"
#include "tps/entry/state_flags.h"
#include "tps/os/control_file_name.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/tree/record_tree.h"

namespace tps {
namespace {

// What the runtime's views find the engine by.
struct DriverIdentification {
    const char* name = "TPS";
    const char* library = "libtps";
    const char* description = "TPS Driver 1.00";
    const char* format = "TPS record file";
    uint32_t (*entry)(uint32_t, FileDeclaration&, const DriverArgument*) = DriverEntry;
    uint32_t fieldDescriptorSize = 37;
    uint32_t keyDescriptorSize = 37;
    uint32_t memoDescriptorSize = 40;
    uint32_t openFileSize = 126;
};
const DriverIdentification kIdentification;

// Compares without regard to case. The cast to uint8_t keeps bytes above 0x7F from reaching
// ToUpper as negative values.
bool SameText(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (rt::ToUpper(static_cast<uint8_t>(a[i])) != rt::ToUpper(static_cast<uint8_t>(b[i]))) {
            return false;
        }
    }
    // Equal only when both texts end together: "REG" against "REGISTER" stops at i = 3 with 'I'
    // left in b, so the answer is false.
    return i == a.size() && b[i] == '\0';
}

// The name of the first table whose name record comes after the one for `after`.
std::string NextTableName(PhysicalFile& file, const std::string& after) {
    // The search key is the byte 0xFE followed by the name; an empty `after` leaves 0xFE alone.
    std::vector<uint8_t> key;
    key.push_back(0xFE);
    key.insert(key.end(), after.begin(), after.end());
    TreePosition at = tree::next(file, key);
    if (!at) return {};
    std::span<const uint8_t> found = at.record().Key();
    // Past the last name record the tree can answer a record of another kind; the empty name then
    // ends the listing.
    if (found.empty() || found[0] != 0xFE) return {};
    return std::string(found.begin() + 1, found.end());
}

}  // namespace

namespace run {

int Send(OpenFile& file, OperationCall& call) {
    const std::string& command = call.text(0);
    if (SameText(command, "REGISTER")) {
        // The answer is the structure's address as decimal text. It stays valid because the
        // structure has static storage.
        call.answerText = std::to_string(reinterpret_cast<uintptr_t>(&kIdentification));
        if (!file.isOpen()) file.postFlags |= post::kDiscard;
        return 0;
    }
    // The match is case-sensitive and may lie anywhere in the command; "TCF=a.tcf" gives at = 0
    // and the name "a.tcf".
    if (size_t at = command.find("TCF="); at != std::string::npos) {
        SetControlFileName(command.substr(at + 4));
        return 0;
    }
    if (size_t at = command.find("PNM="); at != std::string::npos) {
        // On a closed file the answer text is left as it was, and the result is still 0.
        if (file.isOpen()) call.answerText = NextTableName(*file.physical, command.substr(at + 4));
        return 0;
    }
    call.answerText = "SEND arg not recognised";
    return 0;
}

}  // namespace run
}  // namespace tps
