// Profile files on disk: the whole file is read, edited as text and written back through a
// temporary file and a rename.
#include "runtime/profile_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "runtime/profile_text.h"

namespace rt {
namespace {

// Reading loads the whole file and lets FindProfileEntry search it; writing loads it, gets the
// edited text from SetProfileEntry and hands that to ReplaceFile. Both find the file through
// ProfilePath, and nothing is cached, so a call works on what is on disk at that time. The order
// of a write matters: follow the link, refuse what is not a regular file, read, edit, fill and
// flush the temporary file, then rename. The test hook is the one piece of shared state, and this
// mutex guards it.
std::mutex interruption_mutex;
std::function<bool()> interruption;

bool Interrupted() {
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(interruption_mutex);
        // The hook is copied under the lock and called after its release, so a hook that calls
        // SetProfileWriteInterruption does not deadlock.
        hook = interruption;
    }
    return hook && hook();
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/tmp";
}

// mkdir -p; existing folders are fine.
void MakeDirectories(const std::string& path) {
    // Starting at 1 skips the slash of an absolute path. For "/a/b" the calls are "/a" and "/a/b",
    // parents first, as mkdir needs.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            ::mkdir(path.substr(0, at).c_str(), 0777);
        }
    }
}

// The whole file, or nothing when it is missing or cannot be read (a folder included).
std::optional<std::string> ReadWhole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A folder opens for reading without error and fails only here, at the first read.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take only part of the data, so the rest is offered again until none is left.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a write replaces: a symbolic link's target, so that the link stays.
std::string ReplacedPath(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st {};
    // rename replaces the link itself and not the file it points to, so the target's path has to
    // be used from here on.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

bool ReplaceFile(const std::string& path, std::string_view content) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits in the same folder because rename cannot cross file systems. For
    // "/a/b.ini" the pattern is "/a/.b.ini.XXXXXX", and mkstemp fills in the last six characters
    // in place.
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // The new file keeps the old one's permissions; a new one gets the usual ones.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can be read only by setting it, so the old mask is put back at once. A mask of 022
        // turns 0666 into 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, hence fchmod. The data is flushed before the
    // rename, so that a crash cannot leave the final name on an incomplete file.
    bool ok = WriteAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed step, and its own error counts as a
    // failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok && Interrupted()) return false;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself last. The new file is already in place, so a
    // failure here does not change the answer.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

std::string WindowsDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder =
        config != nullptr && config[0] == '/' ? std::string(config) : HomeDirectory() + "/.config";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/cantabox";
    MakeDirectories(folder);
    return folder;
}

std::string ProfilePath(std::string_view file) {
    std::string path(file);
    if (path.find_first_of("/\\") == std::string::npos) return WindowsDirectory() + "/" + path;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string ReadProfileEntry(std::string_view section, std::string_view entry,
                             std::string_view default_value, std::string_view file) {
    if (file.empty()) return std::string(default_value);
    std::optional<std::string> text = ReadWhole(ProfilePath(file));
    if (!text) return std::string(default_value);
    std::optional<std::string> value = FindProfileEntry(*text, section, entry);
    return value ? *value : std::string(default_value);
}

bool WriteProfileEntry(std::string_view section, std::string_view entry, std::string_view value,
                       std::string_view file) {
    if (file.empty() || !IsValidProfileSection(section) || !IsValidProfileEntry(entry) ||
        !IsValidProfileValue(value)) {
        return false;
    }
    const std::string path = ReplacedPath(ProfilePath(file));
    struct stat st {};
    // A folder or device is refused here, since the rename would otherwise try to put a plain file
    // in its place.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    std::string old_text;
    // A missing file leaves old_text empty, and SetProfileEntry then builds the section and the
    // entry from nothing.
    if (::access(path.c_str(), F_OK) == 0) {
        std::optional<std::string> text = ReadWhole(path);
        // An existing file that cannot be read is not replaced: its entries would be lost.
        if (!text) return false;
        old_text = std::move(*text);
    }
    return ReplaceFile(path, SetProfileEntry(old_text, section, entry, value));
}

void SetProfileWriteInterruption(std::function<bool()> hook) {
    std::lock_guard<std::mutex> lock(interruption_mutex);
    interruption = std::move(hook);
}

}  // namespace rt
