// A bounded soak: eight stations (processes, by default) change one file at once, in
// transactions and on held records, some of them killed at random moments in the second test;
// then the file must verify and pass tpstool check, its keys must match its records and its
// contents must be the replay of every committed change the stations logged.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error_state.h"
#include "tests/helpers/station_client.h"
#include "tests/helpers/temp_dir.h"
#include "tps/entry/file_statements.h"
#include "tps/page/physical_file.h"
#include "tps/page/verifier.h"
#include "tps/record/key_value.h"
#include "tps/table/open_file.h"
#include "tps/tree/record_tree.h"

namespace {

namespace f = tps::files;
using testing_support::LogEvent;
using testing_support::Replay;
using testing_support::Song;
using testing_support::Station;
using testing_support::StationCatalog;
using testing_support::StationLog;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultOperations = 150;
#else
constexpr int kDefaultOperations = 600;
#endif
constexpr int kSoakTimeoutMs = 300000;
constexpr int kMostVictims = 3;

// A number from the environment within [low, high], else the default.
int Setting(const char* name, int fallback, int low, int high) {
    const char* given = std::getenv(name);
    if (given == nullptr) return fallback;
    const long value = std::strtol(given, nullptr, 10);
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

// The soak's size: CANTABOX_SOAK_STATIONS processes (default 8) of CANTABOX_SOAK_OPERATIONS
// operations each.
const int kStations = Setting("CANTABOX_SOAK_STATIONS", 8, 2, 64);
const int kOperations = Setting("CANTABOX_SOAK_OPERATIONS", kDefaultOperations, 40, 100000);

int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The seed of the kill variant: CANTABOX_SOAK_SEED repeats a run, else a new one each time.
uint32_t SoakSeed() {
    if (const char* given = std::getenv("CANTABOX_SOAK_SEED")) {
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    }
    return std::random_device()();
}

using Table = std::map<uint32_t, Song>;

// The catalog's four keys: field numbers from 1.
const std::vector<std::vector<int>> kKeyFields = {{1, 2}, {2, 1}, {3, 1, 2}, {4, 5, 2}};

// The order of a key's entries: each component padded to its field and compared without case,
// then the record number.
std::string SortValue(const Song& s, int key) {
    std::string value;
    for (int field : kKeyFields[key]) {
        std::string text = s.texts[field - 1];
        text.resize(testing_support::kTextSizes[field - 1], ' ');
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        value += text;
    }
    return value;
}

std::vector<uint32_t> ExpectedOrder(const Table& table, int key) {
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (const auto& [number, song] : table) entries.emplace_back(SortValue(song, key), number);
    std::sort(entries.begin(), entries.end());
    std::vector<uint32_t> order;
    for (const auto& e : entries) order.push_back(e.second);
    return order;
}

// The file's records read in record order.
Table ReadInRecordOrder(StationCatalog& c) {
    Table table;
    f::Set(c.declaration);
    for (;;) {
        f::Next(c.declaration);
        if (rt::ErrorCode() != 0) {
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        const uint32_t number = f::Pointer(c.declaration);
        EXPECT_TRUE(table.emplace(number, testing_support::FromBuffers(c)).second)
            << "record " << number << " read twice";
    }
    return table;
}

// The record numbers that SET (key) and NEXT deliver, each record checked against the table.
std::vector<uint32_t> ReadByKey(StationCatalog& c, int key, const Table& table) {
    std::vector<uint32_t> order;
    f::Set(c.keys[key]);
    for (;;) {
        f::Next(c.declaration);
        if (rt::ErrorCode() != 0) {
            EXPECT_EQ(rt::ErrorCode(), 33) << rt::ErrorText();
            break;
        }
        const uint32_t number = f::Pointer(c.declaration);
        order.push_back(number);
        auto found = table.find(number);
        if (found == table.end()) {
            ADD_FAILURE() << "key " << key << " reads record " << number
                          << ", which record order does not";
        } else {
            EXPECT_EQ(testing_support::FromBuffers(c), found->second) << "record " << number;
        }
        if (order.size() > table.size() + 1) break;
    }
    return order;
}

// Every record of the tree whose key part begins with `prefix`.
std::vector<std::vector<uint8_t>> KeyParts(tps::PhysicalFile& p,
                                           const std::vector<uint8_t>& prefix) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> at = prefix;
    for (;;) {
        tps::TreePosition pos = tps::tree::next(p, at);
        if (!pos) break;
        std::span<const uint8_t> key = pos.record().Key();
        if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin())) {
            break;
        }
        out.emplace_back(key.begin(), key.end());
        at.assign(key.begin(), key.end());
    }
    return out;
}

// The index entries stored for each key are exactly those of the data records, and every memo
// block belongs to a data record.
void CheckStoredEntries(StationCatalog& c, const Table& table) {
    tps::OpenFile& file = c.file();
    std::vector<uint8_t> tablePrefix(file.table.begin(), file.table.end());
    for (int k = 0; k < testing_support::kCatalogKeys; ++k) {
        const tps::KeyDescriptor& key = file.descriptors.keys[k];
        std::set<std::vector<uint8_t>> expected;
        for (const auto& [number, song] : table) {
            tps::StoredRecord entry =
                tps::BuildEntry(file.table, key, testing_support::RecordBytes(song),
                                tps::NumberFromValue(number), file.oem());
            expected.emplace(entry.Key().begin(), entry.Key().end());
        }
        std::vector<uint8_t> prefix = tablePrefix;
        prefix.push_back(key.number);
        std::vector<std::vector<uint8_t>> stored = KeyParts(*file.physical, prefix);
        std::set<std::vector<uint8_t>> storedSet(stored.begin(), stored.end());
        EXPECT_EQ(stored.size(), storedSet.size());
        EXPECT_EQ(storedSet.size(), table.size()) << "entries of key " << k;
        size_t missing = 0, extra = 0;
        for (const auto& e : expected) missing += storedSet.count(e) == 0;
        for (const auto& e : storedSet) extra += expected.count(e) == 0;
        EXPECT_EQ(missing, 0u) << "records without their entry in key " << k;
        EXPECT_EQ(extra, 0u) << "entries of key " << k << " that match no record";
    }
    std::vector<uint8_t> memoPrefix = tablePrefix;
    memoPrefix.push_back(tps::kTypeMemo);
    std::set<uint32_t> withMemo;
    for (const auto& key : KeyParts(*file.physical, memoPrefix)) {
        ASSERT_GE(key.size(), tps::kMemoKeyLength);
        const uint32_t number =
            tps::NumberValue(tps::GetNumber(key.data() + tps::kMemoRecordNumberOffset));
        EXPECT_TRUE(table.count(number)) << "memo block of record " << number << ", which is gone";
        withMemo.insert(number);
    }
    for (const auto& [number, song] : table) {
        if (!song.notes.empty()) {
            EXPECT_TRUE(withMemo.count(number)) << "record " << number;
        }
    }
}

class SoakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.file("SOAK.TPS");
        Station maker;
        ASSERT_TRUE(maker.running());
        ASSERT_EQ(maker.code("create " + path_), 0);
        ASSERT_EQ(maker.quit(), 0);
    }

    std::string logPath(int i) const { return dir_.file("station" + std::to_string(i) + ".log"); }

    // Runs the stations. Each victim is killed with SIGKILL at a random moment: once it has
    // committed a random number of changes, after a random pause, so that the kill lands inside
    // whatever it is doing then (a read, a hold, a transaction, a commit). Answers every
    // station's log; the survivors' logs are checked to be whole.
    std::vector<StationLog> run(const std::set<int>& victims, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::unique_ptr<Station>> stations;
        for (int i = 0; i < kStations; ++i) {
            stations.push_back(std::make_unique<Station>());
            EXPECT_TRUE(stations.back()->running());
            EXPECT_EQ(stations.back()->code("open " + path_), 0);
        }
        for (int i = 0; i < kStations; ++i) {
            const int notify = victims.count(i) != 0 ? Between(random, 3, kOperations / 4) : -1;
            stations[i]->send("soak " + std::to_string(i) + " " + std::to_string(7919 * (i + 1)) +
                              " " + std::to_string(kOperations) + " " + logPath(i) + " " +
                              std::to_string(notify));
        }
        for (int i : victims) {
            EXPECT_EQ(stations[i]->answer("soak", kSoakTimeoutMs), "progress");
            std::this_thread::sleep_for(std::chrono::milliseconds(Between(random, 0, 40)));
            stations[i]->kill();
        }
        for (int i = 0; i < kStations; ++i) {
            if (victims.count(i) != 0) continue;
            const std::string answer = stations[i]->answer("soak", kSoakTimeoutMs);
            EXPECT_EQ(Station::CodeOf(answer), 0) << answer;
            std::printf("station %d: %s\n", i, answer.c_str());
            EXPECT_NE(answer.find(" unexpected=0 "), std::string::npos) << answer;
            EXPECT_EQ(stations[i]->quit(), 0);
        }
        std::vector<StationLog> logs;
        for (int i = 0; i < kStations; ++i) {
            logs.push_back(testing_support::ReadStationLog(logPath(i)));
            EXPECT_TRUE(logs.back().sound) << logs.back().problem;
            if (victims.count(i) == 0) {
                EXPECT_FALSE(logs.back().pending) << "station " << i;
            } else {
                EXPECT_FALSE(logs.back().committed.empty()) << "station " << i;
            }
        }
        return logs;
    }

    // The checks after a run: the verifier, the keys against the records, the counts, and the
    // contents against the replay of the committed changes. A killed station's last change may
    // or may not have reached its commit, and others may have changed it further: the file
    // must be the replay with some choice of those pending changes.
    void check(const std::vector<StationLog>& logs) {
        std::vector<LogEvent> committed;
        std::vector<LogEvent> pending;
        for (const StationLog& log : logs) {
            committed.insert(committed.end(), log.committed.begin(), log.committed.end());
            if (log.pending) pending.push_back(*log.pending);
        }
        size_t changes = 0;
        for (const LogEvent& e : committed) changes += e.kind == LogEvent::kChange;
        EXPECT_GT(changes, 0u) << "the soak committed no change of a record";

        StationCatalog c(path_);
        f::Open(c.declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();

        const tps::VerifyReport report = tps::VerifyFile(*c.file().physical);
        EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "" : report.problems.front());

        const Table table = ReadInRecordOrder(c);
        std::string problem;
        bool matched = false;
        for (uint32_t choice = 0; choice < (1u << pending.size()) && !matched; ++choice) {
            std::vector<LogEvent> events = committed;
            for (size_t p = 0; p < pending.size(); ++p) {
                if ((choice >> p & 1) == 0) continue;
                LogEvent e = pending[p];
                if (e.kind == LogEvent::kAdd && e.number == 0) {
                    // An add outside a transaction logs its record number only once done: the
                    // number is that of the record still holding the song, or of the change
                    // or delete that replaced it later.
                    for (const auto& [number, song] : table) {
                        if (song.fileNumber() == e.song.fileNumber()) e.number = number;
                    }
                    for (const LogEvent& later : committed) {
                        if (later.kind != LogEvent::kAdd && later.before == e.song.fileNumber())
                            e.number = later.number;
                    }
                }
                events.push_back(e);
            }
            const Replay replay = testing_support::ReplayEvents(events);
            if (!replay.problem.empty()) {
                if (choice == 0) problem = replay.problem;
                continue;
            }
            matched = replay.records == table;
            if (choice == 0 && !matched) {
                problem = "the file holds " + std::to_string(table.size()) +
                          " records, the replay of the committed changes " +
                          std::to_string(replay.records.size());
            }
        }
        ASSERT_TRUE(matched) << "the file is not the replay of the committed changes with any "
                                "choice of the "
                             << pending.size() << " pending ones (" << problem << ")";

        EXPECT_EQ(f::Records(c.declaration), table.size());
        for (int k = 0; k < testing_support::kCatalogKeys; ++k) {
            EXPECT_EQ(f::Records(c.keys[k]), table.size()) << "key " << k;
            EXPECT_EQ(ReadByKey(c, k, table), ExpectedOrder(table, k)) << "key " << k;
        }
        CheckStoredEntries(c, table);
        f::Close(c.declaration);
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        // The command-line check agrees.
        const std::string command = std::string(TPSTOOL_PATH) + " check " + path_ + " > " +
                                    dir_.file("check.txt") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << [&] {
            std::vector<uint8_t> out = testing_support::ReadRaw(dir_.file("check.txt"));
            return std::string(out.begin(), out.end());
        }();
    }

    testing_support::TempDir dir_;
    std::string path_;
};

TEST_F(SoakTest, StationsChangingAtOnceLoseNothing) {
    const std::vector<StationLog> logs = run({}, 0);
    if (HasFailure()) return;
    check(logs);
}

TEST_F(SoakTest, StationsKilledAtRandomMomentsLeaveOnlyCommittedChanges) {
    const uint32_t seed = SoakSeed();
    std::mt19937 random(seed);
    std::set<int> victims;
    const auto count = static_cast<size_t>(std::min(kMostVictims, kStations - 1));
    while (victims.size() < count) victims.insert(Between(random, 0, kStations - 1));
    std::string names;
    for (int v : victims) names += " " + std::to_string(v);
    std::printf("kill seed %u (CANTABOX_SOAK_SEED repeats it), victims%s\n", seed, names.c_str());
    RecordProperty("kill_seed", std::to_string(seed));
    const std::vector<StationLog> logs = run(victims, random());
    if (HasFailure()) return;
    check(logs);
}

}  // namespace
