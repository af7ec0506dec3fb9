// The window program under load: several copies of the program as processes on one catalog,
// each driven by its own story of keys and clicks with several browse windows open, forms
// inserting, changing and deleting songs, reports cancelled or previewed, and Exit now and then;
// a station writing songs through the engine beside them; copies killed with SIGKILL at random
// moments (in a save, in a report, with a form open) and started again. Afterwards no copy may
// have hung, met an internal error or tripped the watchdog, the file must be sound (the verifier
// and tpstool check), hold exactly the replay of every committed write, and the INI files must
// be whole.
//
// Sizes from the environment: CANTABOX_WINSOAK_PROGRAMS (copies, default 3), _WINDOWS (browses
// each keeps open, default 3), _SECONDS (default 60), _KILLS (default 3), _SEED (repeats a run).
// A figures line for each run is written to CANTABOX_WINSOAK_REPORT when set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog_declaration.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/watchdog/watchdog.h"
#include "tests/app_windows/soak/soak_copy.h"
#include "tests/app_windows/soak/soak_replay.h"
#include "tests/helpers/station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/catalog_songs.h"
#include "tps/entry/file_statements.h"
#include "tps/page/verifier.h"

// POSIX leaves this declaration to the program. StartLife copies from it what a copy inherits.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Song;

// A number from the environment, held within low and high; unset or empty gives the fallback. With
// the limits 1 and 16, "40" becomes 16, and "abc", which strtol reads as 0, becomes 1.
int Setting(const char* name, int fallback, int low, int high) {
    const char* given = std::getenv(name);
    if (given == nullptr || *given == '\0') return fallback;
    const long value = std::strtol(given, nullptr, 10);
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

// Wall-clock time, because the copies receive their end time as a number through the environment,
// and the starting point of steady_clock is not specified.
long long EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> raw = testing_support::ReadRaw(path);
    return std::string(raw.begin(), raw.end());
}

// "a\nb" gives just "a". A copy killed while writing its log can leave half a line at the end, and
// a half line must not be read as a whole record.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a last line without its end is left out
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One run of one copy of the program.
struct Life {
    // The copy is the number of the slot, from 0; the life counts the runs in that slot. Together
    // they name the log and the error file, as in p2l0 for the first run of copy 2.
    int copy = 0, life = 0;
    pid_t pid = -1;
    std::string log, err;
    bool killed = false;
    std::string killedIn;  // the phase it was in when killed
    int exitCode = -1;     // 128 + the signal for one ended by a signal
};

class WindowSoak : public ::testing::Test {
  protected:
    const int programs_ = Setting("CANTABOX_WINSOAK_PROGRAMS", 3, 1, 16);
    const int windows_ = Setting("CANTABOX_WINSOAK_WINDOWS", 3, 1, 20);
    const int seconds_ = Setting("CANTABOX_WINSOAK_SECONDS", 60, 10, 86400);
    const int kills_ = Setting("CANTABOX_WINSOAK_KILLS", 3, 0, 1000);

    // The seed is printed before any work so that it can be read even from a run that breaks off.
    // It repeats the random choices but not the timing between processes, so a repeated run is
    // similar and not identical.
    void SetUp() override {
        const char* seed = std::getenv("CANTABOX_WINSOAK_SEED");
        seed_ = seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10))
                                : std::random_device()();
        random_.seed(seed_);
        std::printf(
            "window soak: %d programs, %d windows, %d seconds, %d kills, seed %u "
            "(CANTABOX_WINSOAK_SEED repeats it)\n",
            programs_, windows_, seconds_, kills_, seed_);
        RecordProperty("seed", std::to_string(seed_));
        path_ = dir_.file("CANTABOX.TPS");
        MakeCatalog();
    }

    // Both ends are included. The one generator serves the whole fixture, so an added or removed
    // call shifts the choices that come after it.
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    // The catalog made as the program makes it, with songs of its own to begin with.
    void MakeCatalog() {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        {
            rt::RunTokenHolder token;  // the GUI thread holds none
            cantabox::CatalogDeclaration catalog;
            tps::files::Create(catalog.file());
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        std::filesystem::current_path(previous);
        std::vector<Song> songs;
        static const char* const kArtists[] = {"Alba", "ALBA", "Brio", "Corvo", "Dune", "Esker"};
        for (int i = 1; i <= 120; ++i) {
            songs.push_back(testing_support::MakeSong(
                kArtists[i % 6], "Seed " + std::to_string(i),
                i % 3 == 0 ? "" : "Album " + std::to_string(i % 7), i % 2 == 0 ? "CD" : "LP",
                "i" + std::to_string(i), 70000 + i, "Notes of seed " + std::to_string(i)));
            soak::Write w;
            w.kind = soak::Write::kAdd;
            w.fileNumber = songs.back().texts[4];
            w.title = songs.back().texts[1];
            w.where = "seed " + std::to_string(i);
            seeds_.push_back(w);
        }
        ASSERT_EQ(testing_support::AddSongs(path_, songs), 0);
    }

    // Belongs to the copy and not to one life, so a restarted copy finds the INI file that its
    // predecessor left, even one left by a kill.
    std::string CopyDir(int copy, const char* what) const {
        return dir_.file(std::string(what) + std::to_string(copy));
    }

    // Starts this same executable again as a copy of the program; main tells the two roles apart
    // by the folder variable set below.
    void StartLife(int copy) {
        Life l;
        l.copy = copy;
        l.life = lifeCount_[copy]++;
        const std::string name = "p" + std::to_string(copy) + "l" + std::to_string(l.life);
        l.log = dir_.file(name + ".log");
        l.err = dir_.file(name + ".err");
        for (const char* what : {"config", "home", "tmp"})
            std::filesystem::create_directories(CopyDir(copy, what));
        // The seed is different for each life: with a run seed of 5, life 3 of copy 2 gets 2008.
        // The end time is the same for all, so a copy restarted late still stops together with the
        // others.
        std::vector<std::string> env = {
            std::string(soak::kFolderVariable) + "=" + dir_.path(),
            "CANTABOX_WINSOAK_COPY=" + std::to_string(copy),
            "CANTABOX_WINSOAK_LIFE=" + std::to_string(l.life),
            "CANTABOX_WINSOAK_SEED=" + std::to_string(seed_ + 1000 * copy + l.life),
            "CANTABOX_WINSOAK_WINDOWS=" + std::to_string(windows_),
            "CANTABOX_WINSOAK_UNTIL=" + std::to_string(untilMs_),
            "CANTABOX_WINSOAK_LOG=" + l.log,
            "XDG_CONFIG_HOME=" + CopyDir(copy, "config"),
            "HOME=" + CopyDir(copy, "home"),
            "TMPDIR=" + CopyDir(copy, "tmp"),
            "QT_QPA_PLATFORM=offscreen",
            "CANTABOX_PRINT_TO_PDF=1"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            // Names given their own value above are not inherited as well, because with two
            // entries of one name a lookup would usually take the first and which one counts would
            // depend on order.
            if (key != "XDG_CONFIG_HOME" && key != "HOME" && key != "TMPDIR" &&
                key != "QT_QPA_PLATFORM" && key.rfind("CANTABOX_WINSOAK_", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        // These point into the strings of env, so env must not be changed from here until the
        // process has been spawned.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 goes to the life's error file, where CheckEndings looks for reports;
        // descriptor 1 is dropped.
        posix_spawn_file_actions_addopen(&actions, 2, l.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The link is resolved in the new process before it changes its program, when it still
        // leads to this test's executable. Neither the current folder nor the way the test was
        // called matters.
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&l.pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            ADD_FAILURE() << "copy " << copy << " could not be started";
            l.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        lives_.push_back(l);
        // An index and not a pointer, since lives_ may move its elements when the next life is
        // added. For the same reason no reference to a Life may be kept across a StartLife.
        running_[copy] = static_cast<int>(lives_.size()) - 1;
    }

    // The last "phase" of a copy's log: what it does now.
    std::string PhaseOf(const Life& l) {
        // Reads the whole log again and searches from its end. "phase\tsave" answers "save", the 6
        // being the length of the word and its tab; a copy that has logged no phase yet is in
        // "start".
        const std::vector<std::string> lines = Lines(ReadText(l.log));
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->rfind("phase\t", 0) == 0) return it->substr(6);
        }
        return "start";
    }

    // Kills a running copy once it is in `phase` (a few seconds at most, then wherever it is).
    void Kill(int copy, const std::string& phase) {
        // The copy must be in running_. The supervisor's loop stands still while this waits, so
        // restarts and station answers may be up to eight seconds late.
        Life& l = lives_[running_[copy]];
        const auto deadline = Clock::now() + std::chrono::seconds(8);
        std::string now = PhaseOf(l);
        while (now != phase && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls its log
            now = PhaseOf(l);
            int status = 0;
            // The copy may leave by its own Exit during the wait. It is then reaped as an ordinary
            // end and not marked as killed, so its exit code is still checked.
            if (::waitpid(l.pid, &status, WNOHANG) == l.pid) {
                Ended(l, status);
                return;
            }
        }
        ::kill(l.pid, SIGKILL);
        // Waits for the process to be gone, which also collects its status, so it has finished
        // with the files before the copy is started again.
        int status = 0;
        ::waitpid(l.pid, &status, 0);
        l.killed = true;
        // The phase last read from the log; the copy may have moved on in the moment before the
        // signal.
        l.killedIn = now;
        Ended(l, status);
        std::printf("killed copy %d (life %d) in %s\n", copy, l.life, now.c_str());
    }

    void Ended(Life& l, int status) {
        // A kill by SIGKILL, signal 9, gives 137, which can't be mistaken for the 0 of an orderly
        // Exit.
        l.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        running_.erase(l.copy);
    }

    // Reaps the copies that ended; answers whether any still runs.
    bool Reap() {
        // The iterator moves on before Ended erases the entry, because erasing from a map
        // invalidates the iterator to that entry alone.
        for (auto it = running_.begin(); it != running_.end();) {
            Life& l = lives_[it->second];
            ++it;
            int status = 0;
            // With WNOHANG the call answers 0 for a copy that still runs, so nothing blocks here.
            if (::waitpid(l.pid, &status, WNOHANG) == l.pid) Ended(l, status);
        }
        return !running_.empty();
    }

    void Run() {
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds_);
        // The same end as `end`, in wall-clock time for the copies. The supervisor keeps to the
        // steady clock, which a change of the system time does not touch.
        untilMs_ = EpochMs() + seconds_ * 1000LL;
        for (int copy = 0; copy < programs_; ++copy) StartLife(copy);

        // The kills, spread over the run, each aimed at a phase in turn.
        static const char* const kPhases[] = {"save", "report", "form"};
        std::vector<std::pair<Clock::time_point, std::string>> kills;
        for (int k = 0; k < kills_; ++k) {
            // In milliseconds: a run of 60 seconds places its kills between 6000 and 48000. The
            // phases are dealt out by k, so three kills cover save, report and form once each, and
            // a fourth aims at a save again.
            const int at = Between(seconds_ * 100, seconds_ * 800);  // 10% to 80% of the run
            kills.emplace_back(start + std::chrono::milliseconds(at), kPhases[k % 3]);
        }
        // The loop takes the kills from front to back, so they must be in order of time. Each
        // phase stays with its moment.
        std::sort(kills.begin(), kills.end());

        // The station: batches of writes through the engine, spread over the run.
        testing_support::Station station;
        ASSERT_TRUE(station.running());
        ASSERT_EQ(station.code("open " + path_), 0);
        // A 60-second run pauses 666 milliseconds between batches; a 10-second one would get 111
        // and is raised to 300. The pause starts at the answer, so a slow batch pushes the later
        // ones back.
        const auto batchPause = std::chrono::milliseconds(std::max(300, seconds_ * 1000 / 90));
        int batch = 0;
        bool batchRunning = false;
        auto nextBatch = start;

        size_t nextKill = 0;
        while (Clock::now() < end) {
            // Comes first, so that the restart below sees a copy that has just ended. In the last
            // six seconds nothing is restarted, and fewer copies than programs_ may be running.
            Reap();
            // A copy that ended (Exit, or killed) is started again while time is left.
            if (Clock::now() + std::chrono::seconds(6) < end) {
                for (int copy = 0; copy < programs_; ++copy)
                    if (running_.count(copy) == 0) StartLife(copy);
            }
            if (nextKill < kills.size() && Clock::now() >= kills[nextKill].first) {
                // A kill that falls due while no copy runs is dropped, not put off, so the figures
                // can show fewer kills than were asked for.
                if (!running_.empty()) {
                    auto it = running_.begin();
                    std::advance(it, Between(0, static_cast<int>(running_.size()) - 1));
                    Kill(it->first, kills[nextKill].second);
                }
                ++nextKill;
            }
            if (batchRunning) {
                const std::string line = station.line(5);  // polls: a whole millisecond at least
                if (line != "<timeout>") {
                    batchRunning = false;
                    stationAnswers_.push_back(line);
                    // The station counts answers it did not expect. The blanks on both sides make
                    // this match the whole word with the value 0.
                    EXPECT_NE(line.find(" unexpected=0 "), std::string::npos) << line;
                    nextBatch = Clock::now() + batchPause;
                }
            } else if (Clock::now() >= nextBatch && batch < 90) {
                // One batch at a time: the next is sent after the answer to the last, so an answer
                // can't be taken for another batch's. Each has its own first number, from 10 to
                // 99, its own seed and its own log.
                station.send("soak " + std::to_string(10 + batch) + " " +
                             std::to_string(seed_ + 77 * batch) + " 40 " + StationLog(batch) +
                             " -1");
                ++batch;
                batchRunning = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the supervisor's pace
        }
        // A batch still under way gets up to two minutes to finish, since CollectWrites accepts no
        // pending write in a station's log.
        if (batchRunning) stationAnswers_.push_back(station.answer("soak", 120000));
        batches_ = batch;
        EXPECT_EQ(station.quit(), 0);

        // The copies end by themselves once their time is up: no hang.
        const auto grace = Clock::now() + std::chrono::seconds(120);
        // Reap stands first in the condition, so the copies are collected at least once, and the
        // loop ends as soon as none is left.
        while (Reap() && Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Goes through a copy of the map, because Ended erases from running_ inside the loop. The
        // kill here does not set killed, so the life's exit code fails CheckEndings as well.
        for (auto [copy, index] : std::map<int, int>(running_)) {
            Life& l = lives_[index];
            ADD_FAILURE() << "copy " << copy << " (life " << l.life
                          << ") did not end within two minutes of its time: a hang\n"
                          << ReadText(l.err);
            ::kill(l.pid, SIGKILL);
            int status = 0;
            ::waitpid(l.pid, &status, 0);
            Ended(l, status);
        }
    }

    std::string StationLog(int batch) const {
        return dir_.file("station" + std::to_string(batch) + ".log");
    }

    // Every copy ended as it should: by its own Exit with code 0, or by a kill.
    void CheckEndings() {
        for (const Life& l : lives_) {
            SCOPED_TRACE("copy " + std::to_string(l.copy) + " life " + std::to_string(l.life));
            std::string err = ReadText(l.err);
            // Qt's notes about what the offscreen platform cannot do are left out.
            std::string kept;
            for (const std::string& line : Lines(err))
                if (line.find("This plugin does not support") == std::string::npos &&
                    line.find("XDG_RUNTIME_DIR") == std::string::npos)
                    kept += line + "\n";
            err = kept;
            if (err.find("story:") != std::string::npos) {
                const std::vector<std::string> log = Lines(ReadText(l.log));
                err += "the log's end:\n";
                // The last 12 lines of the log show what the copy was doing when its story went
                // wrong.
                for (size_t n = log.size() > 12 ? log.size() - 12 : 0; n < log.size(); ++n)
                    err += "  " + log[n] + "\n";
            }
            // Counted apart from the expectations below, so that the figures tell how often each
            // kind of report came up.
            if (err.find("watchdog:") != std::string::npos) ++figures_["watchdog reports"];
            const size_t fatal = err.find("fatal report:");
            if (fatal != std::string::npos)
                ++figures_[err.substr(fatal, err.find('\n', fatal) - fatal)];
            EXPECT_EQ(err.find("watchdog:"), std::string::npos) << err;
            EXPECT_EQ(err.find("story:"), std::string::npos) << err;
            EXPECT_EQ(err.find("fatal report:"), std::string::npos) << err;
            if (!l.killed) {
                EXPECT_EQ(l.exitCode, 0) << err;
            }
        }
    }

    // The writes the logs name: the committed ones, and the pending ones (a killed copy's last
    // intent, which may or may not have reached the file).
    void CollectWrites(std::vector<soak::Write>& committed, std::vector<soak::Write>& pending) {
        committed = seeds_;
        for (int b = 0; b < batches_; ++b) {
            const testing_support::StationLog log = testing_support::ReadStationLog(StationLog(b));
            EXPECT_TRUE(log.sound) << log.problem;
            EXPECT_FALSE(log.pending) << "station batch " << b;
            for (const testing_support::LogEvent& e : log.committed) {
                // `before` is the file number the song had and `fileNumber` the one it has
                // afterwards. An add or change is thus found again by number in the file.
                soak::Write w;
                w.kind = e.kind == testing_support::LogEvent::kAdd      ? soak::Write::kAdd
                         : e.kind == testing_support::LogEvent::kChange ? soak::Write::kChange
                                                                        : soak::Write::kDelete;
                w.before = e.before;
                w.fileNumber = e.song.texts[4];
                w.title = e.song.texts[1];
                w.where = e.where;
                committed.push_back(w);
            }
        }
        for (const Life& l : lives_) {
            const std::vector<std::string> lines = Lines(ReadText(l.log));
            // A copy logs its intent before a save and the outcome after it, one at a time. An
            // intent still held at the end of the log is therefore the one whose outcome is
            // unknown.
            std::optional<soak::Write> intent;
            for (size_t n = 0; n < lines.size(); ++n) {
                const std::vector<std::string> f = testing_support::SplitTabs(lines[n]);
                const std::string where = l.log + ":" + std::to_string(n + 1);
                Count(f, l);
                if (f[0] == "intent" && f.size() == 5) {
                    soak::Write w;
                    w.kind = f[1] == "add"      ? soak::Write::kAdd
                             : f[1] == "change" ? soak::Write::kChange
                                                : soak::Write::kDelete;
                    w.before = f[2];
                    w.fileNumber = f[3];
                    w.title = f[4];
                    w.where = where;
                    // Changes start out as exact; an outcome logged as "overwrite" takes that back
                    // before the write joins the committed ones.
                    w.exact = w.kind == soak::Write::kChange;
                    intent = w;
                } else if (f[0] == "done" && f.size() == 2 && intent) {
                    if (f[1] == "overwrite") intent->exact = false;
                    committed.push_back(*intent);
                    ++figures_["committed " + f[1]];
                    intent.reset();
                } else if (f[0] == "undone") {
                    // The program reported that nothing was written, so the intent is forgotten
                    // and takes no part in the replay, not even as a pending one.
                    intent.reset();
                    ++figures_["not written"];
                }
            }
            if (intent) {
                // Killed, or ended by a fault that fails the run already.
                EXPECT_TRUE(l.killed || l.exitCode != 0)
                    << "an intent without its outcome: " << intent->where;
                intent->exact = false;  // whether saved anyway is not known
                pending.push_back(*intent);
            }
        }
    }

    // Sorts one log line into the figures. Lines with another number of fields than the kind has
    // are passed over.
    void Count(const std::vector<std::string>& f, const Life& l) {
        if (f[0] == "op" && f.size() == 3) {
            ++figures_["operations"];
            ++opsPerWindow_["p" + std::to_string(l.copy) + "l" + std::to_string(l.life) + f[1]];
            // Operations whose name begins with "order" are counted together, whatever follows the
            // word; other names count in full.
            ++figures_["op " + f[2].substr(0, f[2].rfind("order", 0) == 0 ? 5 : f[2].size())];
        } else if (f[0] == "box" && f.size() == 4) {
            // The key holds the box's caption, its error code unless the field is "-", and the
            // answer given. The codes are counted once more by themselves for the summary.
            ++figures_["box " + f[1] + (f[2] == "-" ? "" : " (" + f[2] + ")") + " -> " + f[3]];
            if (f[2] != "-") ++answers_[f[2]];
        } else if (f[0] == "unexpectedbox") {
            ADD_FAILURE() << "a message box no step asked for: " << f[1] << " during " << f[2];
        } else if (f[0] == "exit") {
            ++figures_["exits"];
        }
    }

    // The file: sound to the verifier and tpstool, and the replay of the committed writes with
    // some choice of the pending ones.
    void CheckFile(const std::vector<soak::Write>& committed,
                   const std::vector<soak::Write>& pending) {
        {
            rt::RunTokenHolder token;  // the GUI thread holds none
            testing_support::StationCatalog c(path_);
            tps::files::Open(c.declaration, tps::files::kReadOnlyDenyNone);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
            const tps::VerifyReport report = tps::VerifyFile(*c.file().physical);
            EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "" : report.problems.front());
            tps::files::Close(c.declaration);
        }
        int error = 0;
        const std::vector<Song> songs = testing_support::SongsInFile(path_, &error);
        ASSERT_EQ(error, 0);
        std::map<std::string, std::string> inFile;
        for (const Song& s : songs) {
            EXPECT_TRUE(inFile.emplace(s.texts[4], s.texts[1]).second)
                << "file number " << s.texts[4] << " twice in the file";
        }
        // Each pending write is taken in where the replay then fits the file better: they are
        // few, and each touches songs of its own.
        std::vector<soak::Write> writes = committed;
        soak::Outcome outcome = soak::ReplayWrites(writes);
        size_t misfits = Misfits(outcome, inFile);
        for (const soak::Write& p : pending) {
            writes.push_back(p);
            const soak::Outcome with = soak::ReplayWrites(writes);
            const size_t withMisfits = Misfits(with, inFile);
            if (withMisfits < misfits) {
                outcome = with;
                misfits = withMisfits;
            } else {
                writes.pop_back();
            }
        }
        const bool matched = misfits == 0;
        std::string problem = outcome.problem;
        if (problem.empty() && !matched) {
            problem = "the file holds " + std::to_string(inFile.size()) + " songs, the replay " +
                      std::to_string(outcome.songs.size()) +
                      Differences(outcome.songs, inFile, writes);
        }
        EXPECT_TRUE(matched) << "the file is not the replay of the committed writes with any "
                                "choice of the "
                             << pending.size() << " pending ones (" << problem << ")";
        figures_["songs at the end"] = static_cast<int>(inFile.size());
        const std::string command = std::string(TPSTOOL_PATH) + " check " + path_ + " > " +
                                    dir_.file("check.txt") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(dir_.file("check.txt"));
    }

    // How far a replay is from the file: the songs on one side only or with another title.
    static size_t Misfits(const soak::Outcome& outcome,
                          const std::map<std::string, std::string>& file) {
        // A replay that ran into a contradiction counts as the worst fit, so any pending write
        // that resolves it is taken in.
        if (!outcome.problem.empty()) return SIZE_MAX;
        size_t misfits = 0;
        for (const auto& [number, title] : outcome.songs) {
            auto found = file.find(number);
            // A song with another title counts once, here, because its number is on both sides.
            // With i1 and i2 in the replay and i1 and i3 in the file, the result is 2: one from
            // this loop and one from the next.
            misfits += found == file.end() || found->second != title;
        }
        for (const auto& entry : file) misfits += outcome.songs.count(entry.first) == 0;
        return misfits;
    }

    // What the replay and the file disagree on, with the writes that name each song.
    static std::string Differences(const std::map<std::string, std::string>& replay,
                                   const std::map<std::string, std::string>& file,
                                   const std::vector<soak::Write>& writes) {
        std::string out;
        auto history = [&](const std::string& number) {
            std::string h;
            // Takes in writes that gave the song this number as well as those that took it away,
            // so a renumbered song shows both ends of its history.
            for (const soak::Write& w : writes)
                if (w.fileNumber == number || w.before == number)
                    h += "\n      " + w.where + " " + std::to_string(w.kind) + " " + w.before +
                         " -> " + w.fileNumber + (w.exact ? "" : " (from afar)");
            return h;
        };
        // One counter for both loops: the first lists at most 6 songs, the second goes on to 12 in
        // all. A badly wrong file thus gives a readable message.
        int shown = 0;
        for (const auto& [number, title] : replay) {
            auto found = file.find(number);
            if (found != file.end() && found->second == title) continue;
            if (++shown > 6) break;
            out += "\n  replay has " + number + " (" + title + "), the file " +
                   (found == file.end() ? "not" : found->second) + history(number);
        }
        for (const auto& [number, title] : file) {
            if (replay.count(number) != 0) continue;
            if (++shown > 12) break;
            out +=
                "\n  the file has " + number + " (" + title + "), the replay not" + history(number);
        }
        return out;
    }

    // Each copy's INI file: every line a section, an entry or blank, ending with its line end,
    // and the windows' sections there once the copy has ended by Exit.
    void CheckIniFiles() {
        for (int copy = 0; copy < programs_; ++copy) {
            const std::string ini = CopyDir(copy, "config") + "/cantabox/CANTAB95.INI";
            bool exitedOnce = false;
            // An exit code of 0 in any of the copy's lives is enough, because the lives share one
            // INI file and a later kill must not lose what an Exit had saved.
            for (const Life& l : lives_) exitedOnce |= l.copy == copy && l.exitCode == 0;
            if (!std::filesystem::exists(ini)) {
                // A copy that was killed each time may never have come to write the file; after
                // one orderly Exit it has to exist.
                EXPECT_FALSE(exitedOnce) << "no INI file of copy " << copy;
                continue;
            }
            const std::string text = ReadText(ini);
            SCOPED_TRACE(ini + ":\n" + text);
            // Asked of the whole text, because Lines would silently leave out an unfinished last
            // line.
            EXPECT_TRUE(text.empty() || text.back() == '\n') << "the INI file ends in mid-line";
            std::set<std::string> sections;
            for (std::string line : Lines(text)) {
                // The lines may end in CR and LF; Lines cuts at the LF, so the CR is taken off
                // before the brackets are compared.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                if (line.front() == '[') {
                    EXPECT_EQ(line.back(), ']') << line;
                    // "[Main]" has 6 characters, so 4 are taken from the second on: "Main".
                    sections.insert(line.substr(1, line.size() - 2));
                } else {
                    EXPECT_NE(line.find('='), std::string::npos) << "not an entry: " << line;
                }
            }
            if (exitedOnce) {
                EXPECT_TRUE(sections.count("Main")) << "copy " << copy;
                EXPECT_TRUE(sections.count("BrowseCantabox")) << "copy " << copy;
            }
        }
    }

    void PrintFigures() {
        std::ostringstream out;
        int windows = 0, most = 0, ops = 0;
        for (const auto& [window, n] : opsPerWindow_) {
            // The operations logged under a name with "frame" in it are no browse's and would
            // distort the average.
            if (window.find("frame") != std::string::npos) continue;
            ++windows;
            ops += n;
            most = std::max(most, n);
        }
        int killed = 0;
        for (const Life& l : lives_) killed += l.killed;
        out << "window soak figures: seed " << seed_ << ", " << programs_ << " programs, "
            << windows_ << " windows each, " << seconds_ << " s; " << lives_.size()
            << " program runs, " << killed << " killed (";
        for (const Life& l : lives_)
            if (l.killed) out << " " << l.killedIn;
        out << " ); " << windows << " browse windows, " << ops << " browse operations ("
            << (windows > 0 ? ops / windows : 0) << " a window on average, " << most
            << " at most); station batches " << batches_ << "\n";
        out << "error codes named in message boxes:";
        for (const auto& [code, n] : answers_) out << " " << code << "x" << n;
        out << "\n";
        for (const auto& [what, n] : figures_) out << "  " << what << ": " << n << "\n";
        // The station's counts summed over its batches.
        std::map<std::string, long> station;
        // The answers are words like name=count, added up by name: 10 in one batch and 12 in the
        // next give 22. Words without an equals sign are skipped.
        for (const std::string& a : stationAnswers_) {
            std::istringstream words(a);
            std::string word;
            while (words >> word) {
                const size_t eq = word.find('=');
                if (eq != std::string::npos)
                    station[word.substr(0, eq)] += std::atol(word.c_str() + eq + 1);
            }
        }
        out << "  station, " << stationAnswers_.size() << " batches:";
        for (const auto& [what, n] : station) out << " " << what << "=" << n;
        out << "\n";
        std::printf("%s", out.str().c_str());
        if (const char* report = std::getenv("CANTABOX_WINSOAK_REPORT")) {
            // Appended, so that the figures of several runs can be gathered in one report.
            std::ofstream(report, std::ios::app) << out.str();
        }
    }

    void TearDown() override {
        // CANTABOX_WINSOAK_KEEP names a folder that receives the run's files, for a look later.
        if (const char* keep = std::getenv("CANTABOX_WINSOAK_KEEP")) {
            // The result of the copying is ignored: it is a help for looking into a run and must
            // not decide whether the test passes. What the folder held before is removed first, so
            // two runs don't mix.
            std::error_code ignored;
            std::filesystem::remove_all(keep, ignored);
            std::filesystem::copy(dir_.path(), keep, std::filesystem::copy_options::recursive,
                                  ignored);
        }
    }

    testing_support::TempDir dir_;
    std::string path_;
    uint32_t seed_ = 0;
    std::mt19937 random_;
    long long untilMs_ = 0;
    // What MakeCatalog stored, kept for CollectWrites to begin the committed writes with.
    std::vector<soak::Write> seeds_;
    // Grows by one for each start and never shrinks, so the indexes in running_ stay valid.
    std::vector<Life> lives_;
    std::map<int, int> running_;    // copy -> its life now
    std::map<int, int> lifeCount_;  // copy -> lives started
    std::vector<std::string> stationAnswers_;
    int batches_ = 0;
    std::map<std::string, int> figures_;
    std::map<std::string, int> opsPerWindow_;
    std::map<std::string, int> answers_;
};

// The order matters: the logs are read once all processes have ended, and CollectWrites fills the
// figures that PrintFigures and the two expectations use. Those expectations guard against a run
// that passes because the copies never wrote anything.
TEST_F(WindowSoak, ProgramsWithManyWindowsOnOneCatalogKilledAtRandomLoseNothing) {
    Run();
    CheckEndings();
    std::vector<soak::Write> committed, pending;
    CollectWrites(committed, pending);
    PrintFigures();
    // A committed change is logged under one of two outcomes, so both are added; a figure that was
    // never counted reads as 0.
    EXPECT_GT(figures_["committed change"] + figures_["committed overwrite"], 0)
        << "the copies committed no change";
    EXPECT_GT(figures_["committed add"], 0);
    CheckFile(committed, pending);
    CheckIniFiles();
}

}  // namespace

// Both roles live in one executable. The variable is tested before the test framework starts, so a
// copy runs its story and never the tests, which would start further copies.
int main(int argc, char** argv) {
    if (std::getenv(soak::kFolderVariable) != nullptr) return soak::RunCopy(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
