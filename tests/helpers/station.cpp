// A station for the sharing and soak tests: one process with catalog-like tables open through the
// file statements, driven by one command a line on stdin with one answer line on stdout, and a
// soak mode that runs seeded random changes (in transactions, and on held records) and logs
// every committed one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "tests/helpers/station_catalog.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/os/os_file.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/table/open_file.h"

// Commands, one a line. Every answer begins with the error code after the statement (or 0),
// followed by a value where there is one. Commands act on the instance chosen with "use".
//
//   use I                    -> selects instance I (0 to 3; each its own declaration); 0
//   open PATH [ACCESS]       -> OPEN (access in C notation, default 0x42)
//   create PATH              -> CREATE, then OPEN
//   close                    -> CLOSE
//   slot                     -> 0 and the reader slot number of the file's OsFile
//   setslot N                -> moves the reader slot number to N; 0 and the slot number
//   set [K]                  -> SET (file) or SET (key K); K 0 artist, 1 title, 2 album, 3 media
//   setkey K                 -> SET (key, key) from the record buffer
//   setptr N                 -> SET (file, pointer)
//   next / previous          -> NEXT / PREVIOUS, answer code and the record number read
//   get N                    -> GET (file, pointer), answer code and the record number
//   getkey K                 -> GET (key) from the buffer
//   position / reget TEXT    -> POSITION (file) as hex / REGET (file, position in hex)
//   hold [SECONDS]           -> HOLD / HOLD (seconds)
//   watch / release / nomemo -> WATCH / RELEASE / NOMEMO
//   fill A|T|AL|M|F|D|NOTES  -> puts the values into the record and memo buffers; 0
//   fields                   -> 0 and the buffers as A|T|AL|M|F|D|NOTES (blanks trimmed)
//   pointer                  -> POINTER
//   add / put / delete       -> ADD (answer code and the new record number) / PUT / DELETE
//   lock [SECONDS] / unlock  -> LOCK / LOCK (seconds) / UNLOCK
//   logout SECONDS [I...]    -> LOGOUT of the instances (default the selected one)
//   commit / rollback        -> COMMIT / ROLLBACK
//   records                  -> RECORDS (file)
//   stream / flush           -> STREAM / FLUSH (a streaming reader keeps its reader slot)
//   soak ID SEED COUNT LOG [NOTIFY]
//                            -> COUNT random operations on the selected instance; each committed
//                               change is logged to LOG; after NOTIFY commits the line
//                               "progress" is written first. Answers 0 and the counts.
//   quit                     -> "bye", then the process ends
//
// A fatal error answers "fatal TEXT" and ends the process with exit code 2.

namespace {

namespace f = tps::files;

constexpr int kInstances = 4;
constexpr int kKeys = testing_support::kCatalogKeys;

using Catalog = testing_support::StationCatalog;
using testing_support::FillBuffers;
using testing_support::Format;
using testing_support::FromBuffers;
using testing_support::Song;

void Answer(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test waits for each line
}

std::string Code() {
    return std::to_string(rt::ErrorCode());
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string Unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

// ---- Soak ------------------------------------------------------------------------------------

// One line per event, fields separated by tabs:
//   add     NUMBER  -       A T AL M F D NOTES
//   change  NUMBER  BEFORE  A T AL M F D NOTES   (BEFORE: the file number the change replaced)
//   delete  NUMBER  BEFORE
//   intent  followed by one of the above, written just before its commit (number 0 for an add)
// Every song a station writes carries a file number of its own, so each record's history is a
// chain of file numbers.
class SoakLog {
  public:
    explicit SoakLog(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {}
    ~SoakLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    SoakLog(const SoakLog&) = delete;
    SoakLog& operator=(const SoakLog&) = delete;

    bool ok() const { return fd_ >= 0; }

    // One write per line, so that a station killed at any moment leaves whole lines (and at
    // most a last one without its end).
    void write(const std::string& kind, uint32_t number, const std::string& before,
               const Song* song) {
        std::string line = kind + "\t" + std::to_string(number) + "\t" + before;
        if (song != nullptr) {
            for (int i = 0; i < 5; ++i) line += "\t" + song->texts[i];
            line += "\t" + std::to_string(song->date) + "\t" + song->notes;
        }
        line += "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            Answer("fatal log write failed");
            std::_Exit(2);
        }
    }

  private:
    int fd_;
};

struct SoakCounts {
    int adds = 0, changes = 0, deletes = 0, reads = 0, holds = 0;
    int conflicts = 0, busy = 0, gone = 0, unexpected = 0;
    std::string firstUnexpected;
};

class Soak {
  public:
    Soak(Catalog& c, int id, uint32_t seed, SoakLog& log, int notifyAfter)
        : c_(c), id_(id), random_(seed), log_(log), notifyAfter_(notifyAfter) {}

    void run(int count) {
        for (int i = 0; i < count; ++i) {
            const int roll = pick(100);
            if (roll < 25) {
                add(pick(2) == 0);
            } else if (roll < 55) {
                change();
            } else if (roll < 70) {
                heldChange();
            } else if (roll < 85) {
                remove();
            } else {
                browse();
            }
        }
    }

    const SoakCounts& counts() const { return counts_; }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string word() {
        static const char* const kSyllables[] = {"ka", "Lo", "mi", "RA", "tu", "Ve", "so",
                                                 "ni", "Ba", "de", "GO", "fe", "ru", "wi"};
        std::string w;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) w += kSyllables[pick(14)];
        return w;
    }

    std::string phrase(size_t width) {
        std::string p = word();
        if (pick(2) == 0) p += " " + word();
        return p.substr(0, width);
    }

    // A new song with a file number never used before. Artists come from a short list with
    // varying case, so that the keys hold many duplicates that differ only in case.
    Song song() {
        static const char* const kArtists[] = {"Alba",  "ALBA", "alba", "Brio",  "brio",
                                               "Corvo", "Dune", "DUNE", "Esker", "Fjell"};
        Song s;
        s.texts[0] = kArtists[pick(10)];
        s.texts[1] = phrase(20);
        s.texts[2] = pick(3) == 0 ? std::string() : phrase(20);
        s.texts[3] = pick(2) == 0 ? "CD" : "Vinyl";
        // "s", the station, "n", the serial: at most 10 characters for 100 stations of up to
        // 10^6 songs each.
        s.texts[4] = "s" + std::to_string(id_) + "n" + std::to_string(++serial_);
        s.date = pick(80000);
        const int repeats = pick(4) == 0 ? 0 : pick(40);
        for (int i = 0; i < repeats; ++i) s.notes += s.texts[4] + (i % 5 == 4 ? "." : " ");
        if (!s.notes.empty() && s.notes.back() == ' ') s.notes.pop_back();
        return s;
    }

    void unexpected(const std::string& what) {
        ++counts_.unexpected;
        if (counts_.firstUnexpected.empty()) {
            counts_.firstUnexpected = what + "=" + Code() + "(" + rt::ErrorText() + ")";
            for (char& ch : counts_.firstUnexpected) {
                if (ch == ' ') ch = '_';
            }
        }
    }

    void committed() {
        if (++commits_ == notifyAfter_) Answer("progress");
    }

    void add(bool inTransaction) {
        Song s = song();
        FillBuffers(c_, s);
        if (inTransaction) {
            f::Logout(2, {&c_.declaration});
            if (rt::ErrorCode() != 0) {
                if (rt::ErrorCode() != 48) unexpected("logout");
                f::Rollback();
                ++counts_.busy;
                return;
            }
            f::Add(c_.declaration);
            if (rt::ErrorCode() != 0) {
                unexpected("add");
                f::Rollback();
                return;
            }
            const uint32_t number = f::Pointer(c_.declaration);
            log_.write("intent\tadd", number, "-", &s);
            f::Commit();
            if (rt::ErrorCode() != 0) {
                unexpected("commit");
                return;
            }
            log_.write("add", number, "-", &s);
        } else {
            // Outside a transaction the ADD is committed by the operation itself.
            log_.write("intent\tadd", 0, "-", &s);
            f::Add(c_.declaration);
            if (rt::ErrorCode() != 0) {
                unexpected("add");
                return;
            }
            log_.write("add", f::Pointer(c_.declaration), "-", &s);
        }
        ++counts_.adds;
        committed();
    }

    // Reads some record: the first at or after a random value of a random key, or (half of the
    // time, so that stations meet on the same records) the key's first. `before` runs before
    // each NEXT (WATCH or HOLD). Answers NEXT's code (33 when the table is empty).
    template <typename BeforeNext>
    int readSome(BeforeNext before) {
        tps::KeyDeclaration& key = c_.keys[pick(kKeys)];
        int result = 33;
        if (pick(2) == 0) {
            FillBuffers(c_, song());
            f::SetFromBuffer(key);
            before();
            f::Next(c_.declaration);
            result = rt::ErrorCode();
        }
        if (result == 33) {
            f::Set(key);
            before();
            f::Next(c_.declaration);
            result = rt::ErrorCode();
        }
        return result;
    }

    // Reads some record with WATCH; false when the table is empty.
    bool readWatched() {
        const int result = readSome([&] { f::Watch(c_.declaration); });
        if (result == 0) return true;
        if (result != 33) unexpected("next");
        return false;
    }

    void change() {
        if (!readWatched()) return add(false);
        const uint32_t number = f::Pointer(c_.declaration);
        const std::string before = FromBuffers(c_).texts[4];
        Song s = song();
        FillBuffers(c_, s);
        f::Logout(2, {&c_.declaration});
        if (rt::ErrorCode() != 0) {
            if (rt::ErrorCode() != 48) unexpected("logout");
            f::Rollback();
            ++counts_.busy;
            return;
        }
        f::Put(c_.declaration);
        const int put = rt::ErrorCode();
        if (put != 0) {
            if (put == 89) {
                ++counts_.conflicts;
            } else if (put == 5) {
                ++counts_.busy;  // another station holds the record
            } else if (put == 33) {
                ++counts_.gone;
            } else {
                unexpected("put");
            }
            f::Rollback();
            return;
        }
        log_.write("intent\tchange", number, before, &s);
        f::Commit();
        if (rt::ErrorCode() != 0) {
            unexpected("commit");
            return;
        }
        log_.write("change", number, before, &s);
        ++counts_.changes;
        committed();
    }

    // As the catalog deletes: note the position, LOGOUT, REGET the present contents, DELETE.
    void remove() {
        if (!readWatched()) return add(true);
        const uint32_t number = f::Pointer(c_.declaration);
        const std::string position = f::Position(c_.declaration);
        f::Logout(2, {&c_.declaration});
        if (rt::ErrorCode() != 0) {
            if (rt::ErrorCode() != 48) unexpected("logout");
            f::Rollback();
            ++counts_.busy;
            return;
        }
        f::Reget(c_.declaration, position);
        if (rt::ErrorCode() != 0) {
            if (rt::ErrorCode() == 35) {
                ++counts_.gone;
            } else {
                unexpected("reget");
            }
            f::Rollback();
            return;
        }
        const std::string before = FromBuffers(c_).texts[4];
        f::Delete(c_.declaration);
        if (rt::ErrorCode() != 0) {
            if (rt::ErrorCode() == 33) {
                ++counts_.busy;  // another station holds the record
            } else {
                unexpected("delete");
            }
            f::Rollback();
            return;
        }
        log_.write("intent\tdelete", number, before, nullptr);
        f::Commit();
        if (rt::ErrorCode() != 0) {
            unexpected("commit");
            return;
        }
        log_.write("delete", number, before, nullptr);
        ++counts_.deletes;
        committed();
    }

    // As the form changes a record it holds: HOLD (seconds) and read, then PUT, which commits by
    // itself and lets the hold go. A quarter of the holds end in RELEASE without a change, as
    // when the user cancels the form.
    void heldChange() {
        const int result = readSome([&] { f::Hold(c_.declaration, 1); });
        if (result == 33) return add(false);
        if (result == 43) {
            ++counts_.busy;  // held by another station for longer than the second
            return;
        }
        if (result != 0) {
            unexpected("held next");
            f::Release(c_.declaration);
            return;
        }
        ++counts_.holds;
        if (pick(4) == 0) {
            f::Release(c_.declaration);
            if (rt::ErrorCode() != 0) unexpected("release");
            return;
        }
        const uint32_t number = f::Pointer(c_.declaration);
        const std::string before = FromBuffers(c_).texts[4];
        Song s = song();
        FillBuffers(c_, s);
        log_.write("intent\tchange", number, before, &s);
        f::Put(c_.declaration);
        if (rt::ErrorCode() != 0) {
            unexpected("held put");
            f::Release(c_.declaration);
            return;
        }
        log_.write("change", number, before, &s);
        ++counts_.changes;
        committed();
    }

    // A few reads along a random key, as a browse does.
    void browse() {
        f::Set(c_.keys[pick(kKeys)]);
        const int n = 1 + pick(6);
        for (int i = 0; i < n; ++i) {
            f::Next(c_.declaration);
            if (rt::ErrorCode() == 33) break;
            if (rt::ErrorCode() != 0) {
                unexpected("browse");
                break;
            }
            ++counts_.reads;
        }
    }

    Catalog& c_;
    int id_;
    std::mt19937 random_;
    SoakLog& log_;
    int notifyAfter_;
    int serial_ = 0;
    int commits_ = 0;
    SoakCounts counts_;
};

// ---- Commands --------------------------------------------------------------------------------

int KeyIndex(std::istringstream& in) {
    int k = -1;
    in >> k;
    return k >= 0 && k < kKeys ? k : -1;
}

uint32_t Number(std::istringstream& in) {
    std::string word;
    in >> word;
    return static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 0));
}

// The rest of the line after the command word, without its first blank.
std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
}

}  // namespace

int main() {
    rt::SetFatalObserver([](const std::string&, const std::string& text) {
        Answer("fatal " + text);
        std::_Exit(2);
    });
    // The station runs engine code as a procedure thread does: holding the run token.
    rt::RunTokenHolder token;
    Catalog instances[kInstances];
    Catalog* c = &instances[0];
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        tps::FileDeclaration& file = c->declaration;
        if (command == "use") {
            int i = -1;
            in >> i;
            if (i < 0 || i >= kInstances) {
                Answer("? " + line);
                continue;
            }
            c = &instances[i];
            Answer("0");
        } else if (command == "open" || command == "create") {
            if (file.engine != nullptr && file.engine->isOpen()) {
                Answer("? already open");
                continue;
            }
            in >> c->name;
            file.name = c->name;
            std::string access;
            in >> access;
            if (command == "create") {
                f::Create(file);
                if (rt::ErrorCode() != 0) {
                    Answer(Code());
                    continue;
                }
            }
            f::Open(file, access.empty()
                              ? f::kReadWriteDenyNone
                              : static_cast<uint32_t>(std::strtoul(access.c_str(), nullptr, 0)));
            Answer(Code());
        } else if (command == "close") {
            f::Close(file);
            Answer(Code());
        } else if (command == "slot" || command == "setslot") {
            tps::PhysicalFile* physical = c->physical();
            if (physical == nullptr) {
                Answer("? not open");
                continue;
            }
            tps::OsFile& os = physical->os();
            if (command == "setslot") {
                const uint32_t wanted = Number(in);
                if (wanted >= tps::kReaderSlotCount) {
                    Answer("? slot out of range");
                    continue;
                }
                while (os.slotNumber() != wanted) os.advanceSlot();
            }
            Answer("0 " + std::to_string(os.slotNumber()));
        } else if (command == "set") {
            const int k = KeyIndex(in);
            if (k < 0) {
                f::Set(file);
            } else {
                f::Set(c->keys[k]);
            }
            Answer(Code());
        } else if (command == "setkey" || command == "getkey") {
            const int k = KeyIndex(in);
            if (k < 0) {
                Answer("? " + line);
                continue;
            }
            if (command == "setkey") {
                f::SetFromBuffer(c->keys[k]);
                Answer(Code());
            } else {
                f::Get(c->keys[k]);
                Answer(Code() + " " + std::to_string(f::Pointer(file)));
            }
        } else if (command == "setptr") {
            f::Set(file, Number(in));
            Answer(Code());
        } else if (command == "next" || command == "previous" || command == "get") {
            if (command == "next") {
                f::Next(file);
            } else if (command == "previous") {
                f::Previous(file);
            } else {
                f::Get(file, Number(in));
            }
            const std::string code = Code();
            Answer(code + " " + std::to_string(f::Pointer(file)));
        } else if (command == "position") {
            const std::string position = f::Position(file);
            Answer(Code() + " " + Hex(position));
        } else if (command == "reget") {
            std::string hex;
            in >> hex;
            f::Reget(file, Unhex(hex));
            Answer(Code());
        } else if (command == "hold") {
            std::string seconds;
            in >> seconds;
            if (seconds.empty()) {
                f::Hold(file);
            } else {
                f::Hold(file, std::atoi(seconds.c_str()));
            }
            Answer(Code());
        } else if (command == "watch") {
            f::Watch(file);
            Answer(Code());
        } else if (command == "release") {
            f::Release(file);
            Answer(Code());
        } else if (command == "nomemo") {
            f::NoMemo(file);
            Answer(Code());
        } else if (command == "fill") {
            Song s;
            if (!testing_support::ParseSong(Rest(in), s)) {
                Answer("? " + line);
                continue;
            }
            FillBuffers(*c, s);
            Answer("0");
        } else if (command == "fields") {
            Answer("0 " + Format(FromBuffers(*c)));
        } else if (command == "pointer") {
            const uint32_t pointer = f::Pointer(file);
            Answer(Code() + " " + std::to_string(pointer));
        } else if (command == "add") {
            f::Add(file);
            const std::string code = Code();
            Answer(code + " " + std::to_string(f::Pointer(file)));
        } else if (command == "put") {
            f::Put(file);
            Answer(Code());
        } else if (command == "delete") {
            f::Delete(file);
            Answer(Code());
        } else if (command == "lock") {
            std::string seconds;
            in >> seconds;
            if (seconds.empty()) {
                f::Lock(file);
            } else {
                f::Lock(file, std::atoi(seconds.c_str()));
            }
            Answer(Code());
        } else if (command == "unlock") {
            f::Unlock(file);
            Answer(Code());
        } else if (command == "logout") {
            int seconds = 0;
            in >> seconds;
            std::vector<tps::FileDeclaration*> files;
            int i;
            while (in >> i) {
                if (i >= 0 && i < kInstances) files.push_back(&instances[i].declaration);
            }
            if (files.empty()) files.push_back(&file);
            if (files.size() == 1) {
                f::Logout(seconds, {files[0]});
            } else if (files.size() == 2) {
                f::Logout(seconds, {files[0], files[1]});
            } else {
                Answer("? at most two files");
                continue;
            }
            Answer(Code());
        } else if (command == "commit") {
            f::Commit();
            Answer(Code());
        } else if (command == "rollback") {
            f::Rollback();
            Answer(Code());
        } else if (command == "records") {
            const uint32_t records = f::Records(file);
            Answer(Code() + " " + std::to_string(records));
        } else if (command == "stream") {
            f::Stream(file);
            Answer(Code());
        } else if (command == "flush") {
            f::Flush(file);
            Answer(Code());
        } else if (command == "soak") {
            int id = 0, count = 0, notify = -1;
            uint32_t seed = 0;
            std::string path;
            in >> id >> seed >> count >> path >> notify;
            SoakLog log(path);
            if (!log.ok() || id < 0 || id > 99 || count < 0 || count > 999999 ||
                file.engine == nullptr || !file.engine->isOpen()) {
                Answer("? " + line);
                continue;
            }
            Soak soak(*c, id, seed, log, notify);
            soak.run(count);
            const SoakCounts& n = soak.counts();
            Answer("0 adds=" + std::to_string(n.adds) + " changes=" + std::to_string(n.changes) +
                   " deletes=" + std::to_string(n.deletes) + " reads=" + std::to_string(n.reads) +
                   " holds=" + std::to_string(n.holds) +
                   " conflicts=" + std::to_string(n.conflicts) + " busy=" + std::to_string(n.busy) +
                   " gone=" + std::to_string(n.gone) +
                   " unexpected=" + std::to_string(n.unexpected) + " " + n.firstUnexpected);
        } else if (command == "quit") {
            Answer("bye");
            return 0;
        } else {
            Answer("? " + line);
        }
    }
    return 0;
}
