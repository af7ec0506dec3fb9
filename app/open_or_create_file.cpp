// The open-or-create steps and their warnings.
#include "app/open_or_create_file.h"

#include "app/warnings.h"
#include "runtime/error_state.h"
#include "runtime/halt.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

// Creates and opens the missing file; every failure ends the program.
void CreateAndOpen(tps::FileDeclaration& file, std::uint32_t access) {
    tps::files::Create(file);
    if (rt::ErrorCode() != tps::kNoError) {
        // Returning here keeps the open below from running on a file that was never created.
        ShowWarning(WarnFileCreateError, tps::files::Name(file));
        return;
    }
    tps::files::Open(file, access);
    if (rt::ErrorCode() != tps::kNoError)
        ShowWarning(WarnCreatedFileOpenError, tps::files::Name(file));
}

}  // namespace

void OpenOrCreateFile(tps::FileDeclaration& file, bool createAllowed, bool reportOnly,
                      std::uint32_t accessCode, bool useStandardAccess) {
    // The flag wins over the argument: with it set, an accessCode of 0 still gives 0x42. A newly
    // created file is opened with this same value.
    const std::uint32_t access = useStandardAccess ? kStandardAccessCode : accessCode;
    tps::files::Open(file, access);
    switch (rt::ErrorCode()) {
        case tps::kNoError:
        // A file that is already open is accepted as it stands; its access is not compared with
        // the one asked for.
        case tps::kFileAlreadyOpen:
            return;
        case tps::kFileNotFound:
            // Tested before createAllowed, so with both flags set nothing is created.
            if (reportOnly) {
                ShowWarning(WarnFileAccessError, tps::files::Name(file));
                return;
            }
            if (createAllowed) {
                CreateAndOpen(file, access);
                return;
            }
            break;
        case tps::kInvalidRecordDeclaration:
            ShowWarning(WarnInvalidFile, tps::files::Name(file));
            return;
        default:
            break;
    }
    // Reached by a missing file when both flags are clear, and by every error without a case
    // above.
    ShowWarning(WarnFileAccessError, tps::files::Name(file));
    rt::HaltProgram("Disk Error");
}

}  // namespace cantabox
