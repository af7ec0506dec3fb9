// The transaction control file's name.
#include "tps/os/control_file_name.h"

#include <cstdlib>
#include <mutex>

namespace tps {
namespace {

std::mutex& NameMutex() {
    static std::mutex m;
    return m;
}
std::string& Name() {
    // The environment is read once, at the first call; later changes to it have no effect. Callers
    // hold NameMutex.
    static std::string name = DefaultControlFileName();
    return name;
}

}  // namespace

std::string DefaultControlFileName() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over in favour of HOME.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/cantabox/tps.tcf";
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the current directory.
    std::string base = home != nullptr && home[0] != '\0' ? home : ".";
    return base + "/.local/share/cantabox/tps.tcf";
}

std::string ControlFileName() {
    std::lock_guard<std::mutex> g(NameMutex());
    return Name();
}

void SetControlFileName(const std::string& name) {
    std::lock_guard<std::mutex> g(NameMutex());
    Name() = name;
}

}  // namespace tps
