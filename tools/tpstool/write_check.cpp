// The check before writing: a snapshot, checked as tpstool check does.
#include "tools/tpstool/write_check.h"

#include "tools/tpstool/file_check.h"
#include "tools/tpstool/snapshot.h"
#include "tools/tpstool/tool.h"

namespace tpstool {

bool SoundBeforeWriting(const std::string& fullPath, bool oem, std::string& problem) {
    Snapshot snapshot;
    if (!snapshot.Take(fullPath, problem)) return false;
    // The check reads the copy for as long as it takes; other programs go on meanwhile.
    const FileCheckReport report = CheckFile(snapshot.path(), oem);
    SetFatalSubject(fullPath);
    if (report.sound() || !report.unwritten.empty()) return true;
    if (report.openError != 0) {
        problem = OpenErrorText(report.openError, fullPath);
    } else {
        problem = "the file is damaged (" + Counted(report.lines.size(), "problem") +
                  "); tpstool check " + fullPath + " tells where";
    }
    return false;
}

}  // namespace tpstool
