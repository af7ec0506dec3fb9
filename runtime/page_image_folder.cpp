// Folders are made with mkdtemp, so no two reports (or programs) share one; every folder that
// exists is known to one exit procedure, which removes those still there at the program's end.
#include "runtime/page_image_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "runtime/fatal.h"

namespace rt {
namespace {

std::mutex gFoldersMutex;
// The set is allocated once and never deleted, so it can still be used while static objects are
// being destroyed.
std::set<std::string>& Folders() {
    static auto* folders = new std::set<std::string>;
    return *folders;
}

// With an error code, remove_all reports file system failures there instead of throwing. That
// matters because the destructor comes through here; what cannot be deleted is left behind.
void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The paths are taken out under the lock and deleted after its release, so slow file work holds up
// no other thread.
void RemoveLeftFolders() {
    std::set<std::string> left;
    {
        std::lock_guard<std::mutex> lock(gFoldersMutex);
        left.swap(Folders());
    }
    for (const std::string& path : left) RemoveTree(path);
}

void Register(const std::string& path) {
    // The exit procedure is added with the first folder and only once, since one run handles the
    // whole set.
    static std::once_flag exit_procedure;
    std::call_once(exit_procedure, [] { AddExitProcedure(RemoveLeftFolders); });
    std::lock_guard<std::mutex> lock(gFoldersMutex);
    Folders().insert(path);
}

void Unregister(const std::string& path) {
    std::lock_guard<std::mutex> lock(gFoldersMutex);
    Folders().erase(path);
}

constexpr const char* kFolderPattern = "/cbx-report-XXXXXX";
// "/page-" + up to 10 digits + ".pic"
constexpr std::size_t kLongestPageName = 20;

std::string TempBase() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Trailing slashes are dropped so that "/tmp/" equals "/tmp"
    // and Create does not try the same place twice.
    std::string base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

PageImageFolder::~PageImageFolder() {
    Remove();
}

bool PageImageFolder::Create(std::size_t name_size, std::string& error) {
    Remove();
    std::vector<std::string> bases = {TempBase()};
    if (bases.front() != "/tmp") bases.push_back("/tmp");
    const std::size_t pattern = std::strlen(kFolderPattern);
    for (const std::string& base : bases) {
        // Checks the longest page name before making anything. The pattern has 18 characters, so
        // under "/tmp" a page file needs 4 + 18 + 20 = 42, and a `name_size` of 41 rules that base
        // out.
        if (base.size() + pattern + kLongestPageName > name_size) continue;
        std::string name = base + kFolderPattern;
        // mkdtemp writes the final name over the X characters, so it needs a writable,
        // zero-terminated copy; `path_` is then taken from the buffer, not from `name`.
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            error = "cannot make a folder in " + base + ": " + std::strerror(errno);
            continue;
        }
        path_ = buffer.data();
        Register(path_);
        return true;
    }
    if (error.empty()) error = "the temporary folder's name is too long for the page list";
    return false;
}

std::string PageImageFolder::PageFile(std::size_t page) const {
    return path_ + "/page-" + std::to_string(page) + ".pic";
}

void PageImageFolder::Remove() {
    if (path_.empty()) return;
    // The folder is unregistered only after its deletion, so if the program ends in between, the
    // exit procedure still knows it.
    RemoveTree(path_);
    Unregister(path_);
    path_.clear();
}

}  // namespace rt
