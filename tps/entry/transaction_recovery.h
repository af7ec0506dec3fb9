// Recovery of a commit over several files: when a file's header shows new pages not yet made
// current, its transaction marker and the control file it names say whether the transaction
// reached its commit point (complete it) or not (go back to the old state).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tps {

class PhysicalFile;

// The key part of a transaction number's record in the control file: the number, little-endian.
std::array<uint8_t, 4> ControlRecordKey(uint32_t number);

// With the new state of an unfinished commit loaded: true when the file's transaction marker
// names a transaction that its control file still lists, so the new state is not to be used.
// No marker, or a control file that is gone or no longer lists the number: false. The physical
// file calls it at every header load that finds an unfinished commit.
bool TransactionPending(PhysicalFile& file);

// True when the control file `name` lists transaction `number`. A missing file lists nothing;
// one that cannot be read counts as still listing it, so that nothing unproven is completed.
bool ControlFileHolds(const std::string& name, uint32_t number);

}  // namespace tps
