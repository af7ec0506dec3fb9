// A second process for the file layer's tests: opens a file through its own OsFile and takes or
// gives up locks on command. Reads one command per line on stdin, answers one line on stdout.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "tps/os/file_locks.h"
#include "tps/os/os_file.h"

// Commands, one a line:
//
//   open PATH ACCESS [OWNER]  -> result of OsFile::open (ACCESS in C notation, e.g. 0x42)
//   close                     -> 0
//   lock N SLOT WAIT          -> result of tps::Lock
//   waitlock N SLOT           -> "0" when granted at once; otherwise "refused R", then the
//                                result of the waiting Lock once it is granted
//   unlock N SLOT             -> 0 (a refused unlock answers "fatal TEXT" and the process ends)
//   range OFFSET LENGTH       -> result of OsFile::lockRange
//   unrange OFFSET LENGTH     -> result of OsFile::unlockRange
//   slot                      -> the slot number
//   write OFFSET LENGTH BYTE  -> writes LENGTH bytes of value BYTE; answers the sticky error
//   remove PATH               -> result of OsFile::remove
//   quit                      -> "bye", then the process ends

namespace {

void Answer(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test waits for each line
}

uint64_t Number(std::istringstream& in) {
    std::string word;
    in >> word;
    return std::strtoull(word.c_str(), nullptr, 0);
}

}  // namespace

int main() {
    rt::SetFatalObserver([](const std::string&, const std::string& text) {
        Answer("fatal " + text);
        std::_Exit(2);
    });
    tps::OsFile file;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "open") {
            std::string path, owner;
            in >> path;
            uint32_t access = static_cast<uint32_t>(Number(in));
            in >> owner;
            Answer(std::to_string(file.open(path, access, owner)));
        } else if (command == "close") {
            file.close();
            Answer("0");
        } else if (command == "lock") {
            uint32_t n = static_cast<uint32_t>(Number(in));
            bool slot = Number(in) != 0;
            bool wait = Number(in) != 0;
            Answer(std::to_string(tps::Lock(file, n, slot, wait)));
        } else if (command == "waitlock") {
            uint32_t n = static_cast<uint32_t>(Number(in));
            bool slot = Number(in) != 0;
            int first = tps::Lock(file, n, slot, false);
            if (first == 0) {
                Answer("0");
                continue;
            }
            Answer("refused " + std::to_string(first));
            Answer(std::to_string(tps::Lock(file, n, slot, true)));
        } else if (command == "unlock") {
            uint32_t n = static_cast<uint32_t>(Number(in));
            bool slot = Number(in) != 0;
            tps::Unlock(file, n, slot);
            Answer("0");
        } else if (command == "range" || command == "unrange") {
            int64_t offset = static_cast<int64_t>(Number(in));
            int64_t length = static_cast<int64_t>(Number(in));
            int r = command == "range" ? file.lockRange(offset, length)
                                       : file.unlockRange(offset, length);
            Answer(std::to_string(r));
        } else if (command == "slot") {
            Answer(std::to_string(file.slotNumber()));
        } else if (command == "write") {
            int64_t offset = static_cast<int64_t>(Number(in));
            uint32_t length = static_cast<uint32_t>(Number(in));
            uint8_t value = static_cast<uint8_t>(Number(in));
            std::vector<uint8_t> bytes(length, value);
            file.write(offset, bytes.data(), length);
            Answer(std::to_string(file.stickyError()));
        } else if (command == "remove") {
            std::string path;
            in >> path;
            Answer(std::to_string(file.remove(path)));
        } else if (command == "quit") {
            Answer("bye");
            return 0;
        } else {
            Answer("? " + line);
        }
    }
    return 0;
}
