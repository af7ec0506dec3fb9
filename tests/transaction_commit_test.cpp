// The commit of several files through the control file: its stages, the transaction numbers it
// takes, and its failures, which end the transaction rolled back.
#include <gtest/gtest.h>

#include "tests/support/transaction_fixture.h"

namespace tps::transaction_fixture {
namespace {

// What the commit stage hook saw in this process.
struct Seen {
    std::vector<std::string> stages;
    std::optional<Marker> markerA, markerB;
    bool heldBeforeCommitPoint = false;
    bool heldAfterCommitPoint = true;
};
Seen seen;
Table* seenA = nullptr;
Table* seenB = nullptr;

void Observe(const char* stage) {
    seen.stages.push_back(stage);
    if (std::string(stage) == "before commit point") {
        seen.markerA = MarkerOf(seenA->physical());
        seen.markerB = MarkerOf(seenB->physical());
        if (seen.markerA) {
            seen.heldBeforeCommitPoint =
                ControlHolds(seen.markerA->controlFile, seen.markerA->number);
        }
    } else if (std::string(stage) == "after commit point" && seen.markerA) {
        seen.heldAfterCommitPoint = ControlHolds(seen.markerA->controlFile, seen.markerA->number);
    }
}

TEST_F(TransactionTest, TwoFilesCommitThroughTheControlFile) {
    Table a("A"), b("B");
    Make(a);
    Make(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    AddRecord(a);
    AddRecord(a);
    AddRecord(b);
    const Bytes beforeA = Raw(a), beforeB = Raw(b);

    seen = Seen{};
    seenA = &a;
    seenB = &b;
    SetCommitStageHook(Observe);
    const uint32_t earliest = LocalTimeSeconds();
    f::Commit();
    SetCommitStageHook(nullptr);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    EXPECT_FALSE(f::TransactionActive());

    EXPECT_EQ(seen.stages, (std::vector<std::string>{"control record written", "first phase done",
                                                     "first phase done", "before commit point",
                                                     "after commit point", "second phase done",
                                                     "second phase done"}));
    ASSERT_TRUE(seen.markerA.has_value());
    ASSERT_TRUE(seen.markerB.has_value());
    const std::string control = PhysicalFile::CanonicalPath(control_);
    EXPECT_EQ(seen.markerA->controlFile, control);
    EXPECT_EQ(seen.markerB->controlFile, control);
    EXPECT_EQ(seen.markerA->number, seen.markerB->number);
    EXPECT_GE(seen.markerA->number, earliest);
    EXPECT_LE(seen.markerA->number, LocalTimeSeconds());
    EXPECT_TRUE(seen.heldBeforeCommitPoint);
    EXPECT_FALSE(seen.heldAfterCommitPoint);

    // The number's record is gone; the control file stays; each file keeps its marker.
    EXPECT_TRUE(std::filesystem::exists(control_));
    EXPECT_FALSE(ControlHolds(control_, seen.markerA->number));
    EXPECT_FALSE(Raw(a) == beforeA);
    EXPECT_FALSE(Raw(b) == beforeB);
    for (Table* t : {&a, &b}) {
        f::Close(t->declaration);
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0);
        std::optional<Marker> m = MarkerOf(t->physical());
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->number, seen.markerA->number);
        FileHeader h = HeaderOf(Raw(*t));
        EXPECT_EQ(h.committedEnd(), h.shadowEnd());
    }
    EXPECT_EQ(f::Records(a.declaration), 2u);
    EXPECT_EQ(f::Records(b.declaration), 1u);

    // A file without changes takes no part: one changed file is committed alone.
    const Bytes controlBefore = ReadRaw(control_);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    AddRecord(b);
    SetCommitStageHook(Observe);
    seen = Seen{};
    f::Commit();
    SetCommitStageHook(nullptr);
    ASSERT_EQ(rt::ErrorCode(), 0);
    EXPECT_TRUE(seen.stages.empty());
    EXPECT_TRUE(ReadRaw(control_) == controlBefore);
    EXPECT_EQ(f::Records(b.declaration), 2u);
    f::Close(a.declaration);
    f::Close(b.declaration);
}

TEST_F(TransactionTest, TransactionNumbersSkipThoseInUse) {
    // The control file already lists every number from a little before now to well after.
    const uint32_t now = LocalTimeSeconds();
    const uint32_t first = now - 2, last = now + 300;
    {
        std::filesystem::create_directories(dir_.file("tcf"));
        PhysicalFile* control = nullptr;
        ASSERT_EQ(PhysicalFile::Open(control_, 0x142, "", control), 0);
        for (uint32_t n = first; n <= last; ++n) {
            std::array<uint8_t, 4> key = ControlRecordKey(n);
            tree::insert(*control, StoredRecord::FromParts(key, {}));
        }
        ASSERT_EQ(control->commit(), 0);
        control->release();
    }
    Table a("A"), b("B");
    Make(a);
    Make(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    AddRecord(a);
    AddRecord(b);
    f::Commit();
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    std::optional<Marker> m = MarkerOf(a.physical());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->number, last + 1);
    EXPECT_FALSE(ControlHolds(control_, last + 1));
    EXPECT_TRUE(ControlHolds(control_, first));
    EXPECT_TRUE(ControlHolds(control_, last));
    f::Close(a.declaration);
    f::Close(b.declaration);
}

// A commit over two files that fails: the error is reported, no file is changed, and the
// transaction is over, rolled back.
struct FailureCase {
    const char* name;
    // Prepares the failure; answers the error code the commit must report (0: any error).
    int (*prepare)(const std::string& dir);
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Every write of a file whose path ends so fails with 112 (disk full).
void FailWritesOf(std::string pathEnd) {
    Faults().setTransferHook([pathEnd](const Transfer& t) {
        if (t.kind == TransferKind::kWrite && EndsWith(t.path, pathEnd)) {
            return FaultVerdict::Fail(112);
        }
        return FaultVerdict::Proceed();
    });
}

void FailControlFileAtCommitPoint(const char* stage) {
    if (std::string(stage) == "before commit point") FailWritesOf("/tcf/tps.tcf");
}

class CommitFailure : public TransactionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommitFailure, EndsRolledBackWithTheError) {
    Table a("A"), b("B");
    Make(a);
    Make(b);
    Fill(a, 500);
    Fill(b, 1);
    const Bytes beforeA = Raw(a), beforeB = Raw(b);
    f::Logout(2, {&a.declaration, &b.declaration});
    ASSERT_EQ(rt::ErrorCode(), 0);
    // A loses pages (deletes free them at once), B gains records.
    RemoveRecords(a, 300);
    AddRecord(b);
    AddRecord(b);

    const int expected = GetParam().prepare(dir_.path());
    f::Commit();
    const int error = rt::ErrorCode();
    Faults().setTransferHook(nullptr);
    SetCommitStageHook(nullptr);
    if (expected != 0) {
        EXPECT_EQ(error, expected) << rt::ErrorText();
    } else {
        EXPECT_NE(error, 0);
    }
    EXPECT_FALSE(f::TransactionActive());
    EXPECT_TRUE(TransactionList().empty());
    for (Table* t : {&a, &b}) {
        EXPECT_FALSE(t->flags() & (state::kInTransaction | state::kFileLocked)) << t->name;
        EXPECT_FALSE(t->physical().headerLockHeld()) << t->name;
    }
    // The headers at offset 0 are the old ones again; the content is the old content.
    EXPECT_TRUE(OldStateHeader(Raw(a)) == OldStateHeader(beforeA));
    EXPECT_TRUE(OldStateHeader(Raw(b)) == OldStateHeader(beforeB));
    EXPECT_EQ(f::Records(a.declaration), 500u);
    EXPECT_EQ(f::Records(b.declaration), 1u);
    for (Table* t : {&a, &b}) f::Close(t->declaration);
    for (auto [t, want] : {std::pair{&a, 500u}, std::pair{&b, 1u}}) {
        f::Open(t->declaration);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        EXPECT_EQ(f::Records(t->declaration), want) << t->name;
        EXPECT_EQ(DataRecords(*t), want) << t->name;
        f::Close(t->declaration);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitFailure,
    ::testing::Values(FailureCase{"ControlFileCannotBeOpened",
                                  [](const std::string& dir) {
                                      // Its directory would have to be made in a plain file.
                                      testing_support::WriteRaw(dir + "/plain", {1, 2, 3});
                                      SetControlFileName(dir + "/plain/tps.tcf");
                                      return 0;
                                  }},
                      FailureCase{"SecondFileFailsInItsFirstPhase",
                                  [](const std::string&) {
                                      FailWritesOf("/B.TPS");
                                      return 112;
                                  }},
                      FailureCase{"ControlFileFailsAtTheCommitPoint",
                                  [](const std::string&) {
                                      SetCommitStageHook(FailControlFileAtCommitPoint);
                                      return 112;
                                  }}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tps::transaction_fixture
