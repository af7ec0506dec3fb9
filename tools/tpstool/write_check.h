// What the writing commands (import, build, pack) do before they write: the whole check of
// `tpstool check`, on a snapshot of the file, so that a damaged file is never written to.
#pragma once

#include <string>

namespace tpstool {

// True when the file is sound. Else false with the reason in `problem`: the file is damaged
// (and tpstool check tells where), or the snapshot could not be taken.
bool SoundBeforeWriting(const std::string& fullPath, bool oem, std::string& problem);

}  // namespace tpstool
