// Test side of the station (tests/helpers/station): starts stations as processes and talks to
// them line by line with time-outs, declares the same catalog-like table for the test process,
// and reads back and replays the logs of soak runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/helpers/child_process.h"
#include "tests/helpers/station_catalog.h"
#include "tps/entry/driver_entry.h"
#include "tps/record/record_keys.h"
#include "tps/table/file_declaration.h"
#include "tps/table/open_file.h"

namespace testing_support {

// Long enough for a loaded machine, short enough that a hung station fails the test.
inline constexpr int kAnswerTimeoutMs = 30000;

class Station {
  public:
    Station() : process_("station") {}

    // A station still running is asked to end; one that does not end cleanly (a crash, a leak
    // report, a hang) fails the test.
    ~Station() {
        if (!running()) return;
        const int status = quit();
        if (status != 0) ADD_FAILURE() << "a station ended with status " << status;
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    bool running() const { return process_.running(); }
    pid_t pid() const { return process_.pid(); }

    // Sends a command and answers the station's next line; a station that does not answer in
    // time fails the test (the answer is then "<timeout>").
    std::string ask(const std::string& command, int timeoutMs = kAnswerTimeoutMs) {
        send(command);
        return answer(command, timeoutMs);
    }

    // The error code that begins the answer to a command (-1 for an answer without one).
    int code(const std::string& command, int timeoutMs = kAnswerTimeoutMs) {
        return CodeOf(ask(command, timeoutMs));
    }

    void send(const std::string& command) {
        if (!process_.send(command)) ADD_FAILURE() << "station does not take \"" << command << "\"";
    }

    // The answer to a command sent before; the command only names it in failures.
    std::string answer(const std::string& command, int timeoutMs = kAnswerTimeoutMs) {
        std::string text = line(timeoutMs);
        if (text == "<timeout>") {
            ADD_FAILURE() << "station gave no answer to \"" << command << "\" within " << timeoutMs
                          << " ms";
        } else if (text == "<eof>" || text.rfind("fatal", 0) == 0 || text.rfind("?", 0) == 0) {
            ADD_FAILURE() << "station answered \"" << text << "\" to \"" << command << "\"";
        }
        return text;
    }

    // True when the station writes nothing for `ms` milliseconds: it is waiting. What it
    // writes afterwards stays to be read.
    bool silentFor(int ms) { return process_.silentFor(ms); }

    // The next line; "<eof>" when the station has ended, "<timeout>" when nothing comes.
    std::string line(int timeoutMs = kAnswerTimeoutMs) { return process_.line(timeoutMs); }

    // Ends the station at once (SIGKILL) and reaps it.
    void kill() { process_.kill(); }

    // Ends the station (if still running) and answers its exit status. A station that does not
    // answer (stuck in a wait a failed test left behind) is killed.
    int quit() { return process_.quit(); }

    static int CodeOf(const std::string& answer) {
        char* end = nullptr;
        long value = std::strtol(answer.c_str(), &end, 10);
        if (answer.empty() || end == answer.c_str() || (*end != '\0' && *end != ' ')) return -1;
        return static_cast<int>(value);
    }

    // The word after the code ("" when there is none).
    static std::string ValueOf(const std::string& answer) {
        const size_t space = answer.find(' ');
        return space == std::string::npos ? std::string() : answer.substr(space + 1);
    }

  private:
    HelperProcess process_;
};

inline std::ostream& operator<<(std::ostream& os, const Song& s) {
    return os << Format(s);
}

// ---- Soak logs -------------------------------------------------------------------------------

// One committed change of a soak log (see tests/helpers/station.cpp).
struct LogEvent {
    enum Kind { kAdd, kChange, kDelete } kind = kAdd;
    uint32_t number = 0;
    std::string before;  // the file number the change or delete replaced
    Song song;           // add and change
    std::string where;   // log and line, for messages
};

struct StationLog {
    std::vector<LogEvent> committed;
    std::optional<LogEvent> pending;  // an intent not followed by its commit: the last event
    bool sound = true;
    std::string problem;
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

inline bool ParseEvent(const std::vector<std::string>& f, size_t at, LogEvent& e) {
    if (f.size() < at + 3) return false;
    const std::string& kind = f[at];
    if (kind == "add") {
        e.kind = LogEvent::kAdd;
    } else if (kind == "change") {
        e.kind = LogEvent::kChange;
    } else if (kind == "delete") {
        e.kind = LogEvent::kDelete;
    } else {
        return false;
    }
    e.number = static_cast<uint32_t>(std::strtoul(f[at + 1].c_str(), nullptr, 10));
    e.before = f[at + 2];
    if (e.kind == LogEvent::kDelete) return f.size() == at + 3;
    if (f.size() != at + 10) return false;
    for (int i = 0; i < 5; ++i) e.song.texts[i] = f[at + 3 + i];
    e.song.date = static_cast<int32_t>(std::strtol(f[at + 8].c_str(), nullptr, 10));
    e.song.notes = f[at + 9];
    return true;
}

// Reads a station's log. A last line without its end (the station was killed while writing it)
// is left out; an intent followed by its commit line is dropped, and one left at the end is the
// pending event.
inline StationLog ReadStationLog(const std::string& path) {
    StationLog log;
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    int number = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        if (end == std::string::npos) break;
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::vector<std::string> f = SplitTabs(line);
        LogEvent e;
        e.where = path + ":" + std::to_string(number);
        const bool intent = !f.empty() && f[0] == "intent";
        if (!ParseEvent(f, intent ? 1 : 0, e)) {
            log.sound = false;
            log.problem = "unreadable line " + e.where + ": " + line;
            return log;
        }
        if (intent) {
            log.pending = e;
        } else {
            log.pending.reset();
            log.committed.push_back(e);
        }
    }
    return log;
}

// The table that the committed events give: each record's history is followed from its add
// through the changes whose "before" is the file number it then has, to its delete if any.
// Fails (problem set) when an event does not fit: two changes of one state (a lost update), a
// change or delete that no history reaches, a record number added twice.
struct Replay {
    std::map<uint32_t, Song> records;
    std::string problem;
};

inline Replay ReplayEvents(const std::vector<LogEvent>& events) {
    Replay r;
    std::map<uint32_t, Song> added;
    std::map<std::pair<uint32_t, std::string>, const LogEvent*> next;  // (number, before)
    for (const LogEvent& e : events) {
        if (e.kind == LogEvent::kAdd) {
            if (!added.emplace(e.number, e.song).second) {
                r.problem = "record " + std::to_string(e.number) + " added twice: " + e.where;
                return r;
            }
            continue;
        }
        if (!next.emplace(std::make_pair(e.number, e.before), &e).second) {
            r.problem = "two committed changes of record " + std::to_string(e.number) +
                        " replace file number " + e.before + ": " + e.where + " and " +
                        next[{e.number, e.before}]->where;
            return r;
        }
    }
    std::set<const LogEvent*> used;
    for (auto& [number, song] : added) {
        Song current = song;
        bool deleted = false;
        for (;;) {
            auto found = next.find({number, current.fileNumber()});
            if (found == next.end()) break;
            const LogEvent& e = *found->second;
            used.insert(&e);
            if (e.kind == LogEvent::kDelete) {
                deleted = true;
                break;
            }
            current = e.song;
        }
        if (!deleted) r.records[number] = current;
    }
    for (const auto& [key, e] : next) {
        if (used.count(e) == 0) {
            r.problem = "a committed change that no record's history reaches: " + e->where;
            return r;
        }
    }
    return r;
}

}  // namespace testing_support
