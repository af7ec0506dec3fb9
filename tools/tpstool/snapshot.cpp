// Copying a TPS file under a reader slot into a temporary directory.
#include "tools/tpstool/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "tools/tpstool/tool.h"

namespace tpstool {
namespace {

// Copies a TPS file into a fresh temporary directory while a reader slot is held, and takes both
// away again later. Take enters a finished copy in one set shared by the whole process; the
// destructor removes its own copy and entry, and RemoveSnapshots removes whatever is still
// entered, for an end of the program that runs no destructors. A Take that fails cleans up after
// itself and enters nothing.
std::set<std::string>& Taken() {
    static std::set<std::string> paths;  // each snapshot's file; its directory is the parent
    return paths;
}

// The file goes first because rmdir takes only an empty directory. Results are ignored, so this
// also serves when the copy was never created.
void RemoveCopy(const std::string& file, const std::string& directory) {
    ::unlink(file.c_str());
    ::rmdir(directory.c_str());
}

std::string DirectoryOf(const std::string& file) {
    return file.substr(0, file.rfind('/'));
}

// Copies `from` to a new file `to`; false with the system's reason.
bool CopyFile(const std::string& from, const std::string& to, std::string& problem) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // O_EXCL refuses a file that already exists, and mode 0600 keeps the copy readable by its
    // owner alone.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        problem = "the copy cannot be made: " + std::string(std::strerror(errno));
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            problem = std::strerror(errno);
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                problem = "the copy cannot be written: " + std::string(std::strerror(errno));
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // close can report a write error that write itself did not; an earlier reason is kept.
    if (::close(out) != 0 && ok) {
        problem = "the copy cannot be written: " + std::string(std::strerror(errno));
        ok = false;
    }
    return ok;
}

}  // namespace

Snapshot::~Snapshot() {
    if (path_.empty()) return;
    RemoveCopy(path_, directory_);
    Taken().erase(path_);
}

bool Snapshot::Take(const std::string& fullPath, std::string& problem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tpstool-snapshot-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        problem = "no temporary directory for the snapshot: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string directory(name.data());
    // The slash is kept in the part cut off: /data/a.tps gives a.tps inside the new directory.
    // fullPath must contain a slash.
    const std::string copy = directory + fullPath.substr(fullPath.rfind('/'));
    bool ok = false;
    {
        // The reader slot excludes every writer of the file while it is held.
        ReadOnlyFile held;
        if (const int e = held.Open(fullPath); e != 0) {
            problem = OpenErrorText(e, fullPath);
        } else {
            ok = CopyFile(fullPath, copy, problem);
        }
    }
    if (!ok) {
        RemoveCopy(copy, directory);
        return false;
    }
    // Set only after success, so the destructor acts on a finished copy.
    directory_ = directory;
    path_ = copy;
    Taken().insert(copy);
    return true;
}

void RemoveSnapshots() {
    for (const std::string& file : Taken()) RemoveCopy(file, DirectoryOf(file));
    Taken().clear();
}

}  // namespace tpstool
