// Tests of the window soak's replay by file number: the songs a list of committed writes leaves,
// and the faults it must catch (a lost update, a write no history reaches, a number added twice).
#include "tests/app_windows/soak/soak_replay.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using soak::Write;

Write Add(const std::string& number, const std::string& title) {
    return {Write::kAdd, true, "", number, title, "add " + number};
}
Write Change(const std::string& before, const std::string& number, const std::string& title,
             bool exact = true) {
    return {Write::kChange, exact, before, number, title, "change " + before + "->" + number};
}
Write Remove(const std::string& before, bool exact = true) {
    return {Write::kDelete, exact, before, "", "", "delete " + before};
}

struct ReplayCase {
    const char* name;
    std::vector<Write> writes;
    std::map<std::string, std::string> songs;  // when no problem is expected
    const char* problem;                       // the start of the expected problem, or ""
};

const ReplayCase kCases[] = {
    {"ChainsOfChangesAndADelete",
     {Add("a", "A"), Add("b", "B"), Change("a", "a2", "A2"), Change("a2", "a3", "A3"), Remove("b")},
     {{"a3", "A3"}},
     ""},
    // The form saved anyway over a change it had not seen: it names the state it showed.
    {"ASaveAnywayFollowsTheChangesItOverwrote",
     {Add("a", "A"), Change("a", "s1", "S1"), Change("s1", "s2", "S2"),
      Change("a", "g1", "G1", false), Change("g1", "s3", "S3")},
     {{"s3", "S3"}},
     ""},
    // A delete of the song as it stands, named by the row's older file number.
    {"ADeleteFromAfarEndsTheSongWhereverItsChainHasGot",
     {Add("a", "A"), Add("b", "B"), Change("a", "s1", "S1"), Remove("a", false)},
     {{"b", "B"}},
     ""},
    {"TwoChangesOfOneStateAreALostUpdate",
     {Add("a", "A"), Change("a", "x", "X"), Change("a", "y", "Y")},
     {},
     "two writes replace file number a"},
    {"AChangeOfAStateThatNeverWasIsReported",
     {Add("a", "A"), Change("zz", "x", "X")},
     {},
     "a write that no song's history reaches"},
    {"ANumberAddedTwiceIsReported",
     {Add("a", "A"), Add("a", "B")},
     {},
     "file number a added twice"},
};

class SoakReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(SoakReplayTest, LeavesTheSongsOrNamesTheFault) {
    const ReplayCase& c = GetParam();
    const soak::Outcome outcome = soak::ReplayWrites(c.writes);
    if (std::string(c.problem).empty()) {
        EXPECT_EQ(outcome.problem, "");
        EXPECT_EQ(outcome.songs, c.songs);
    } else {
        EXPECT_EQ(outcome.problem.rfind(c.problem, 0), 0u) << outcome.problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoakReplayTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
