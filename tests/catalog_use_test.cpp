// Tests of the catalog's use by procedures: the request and response and the use count are
// per thread, each thread opens and closes its own instance of the file, and the opening
// sequence binds the record's fields and the memo for the filters.
#include "app/catalog_use.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "app/call_parameters.h"
#include "app/catalog_declaration.h"
#include "app/finish_procedure.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/fatal_trap.h"
#include "tps/entry/file_statements.h"

namespace {

// Runs the test in a folder of its own: the catalog lives in the current directory.
class CatalogUseTest : public testing::Test {
  protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        previous_ = here;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

    testing_support::TempDir dir_;
    std::string previous_;
};

// Waits for a future without holding the run token, so the other procedure can run.
template <typename T>
T Await(std::future<T>& f) {
    rt::RunTokenReleaser released;
    return f.get();
}

TEST_F(CatalogUseTest, RequestAndResponseArePerThreadAndTakenOnceAtEntry) {
    cantabox::CallRequest = cantabox::RequestChange;
    cantabox::CallResponse = cantabox::ResponseCompleted;
    std::promise<std::pair<int, int>> seen;
    ASSERT_NE(rt::Start([&] {
                  seen.set_value({cantabox::CallRequest, cantabox::CallResponse});
              }),
              0);
    std::future<std::pair<int, int>> seenF = seen.get_future();
    EXPECT_EQ(Await(seenF), std::make_pair(0, 0));  // a new thread has no request
    rt::WaitForAllThreads();

    EXPECT_EQ(cantabox::TakeCallRequest(), cantabox::RequestChange);
    EXPECT_EQ(cantabox::CallRequest, 0);
    EXPECT_EQ(cantabox::CallResponse, 0);
    EXPECT_EQ(cantabox::TakeCallRequest(), 0);
}

TEST_F(CatalogUseTest, OpeningBindsTheFieldsAndTheMemoOverTheThreadsBuffers) {
    rt::BindScope scope;
    cantabox::OpenCatalogForProcedure();
    ASSERT_EQ(cantabox::CatalogUseCount, 1);
    cantabox::CatalogDeclaration& catalog = cantabox::Catalog();
    struct Case {
        const char* name;
        rt::BoundType type;
        const void* data;
        std::size_t size;
    };
    const Case cases[] = {
        {"CBX:ARTIST", rt::BoundType::kText, catalog.record().data(), 20},
        {"CBX:TITLE", rt::BoundType::kText, catalog.record().data() + 20, 20},
        {"cbx:album", rt::BoundType::kText, catalog.record().data() + 40, 20},
        {"CBX:MEDIA", rt::BoundType::kText, catalog.record().data() + 60, 20},
        {"CBX:FILENUMBER", rt::BoundType::kText, catalog.record().data() + 80, 10},
        {"CBX:RELEASEDATE", rt::BoundType::kLong, catalog.record().data() + 90, 4},
        {"CBX:Notes", rt::BoundType::kText, catalog.notesBuffer().data(), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bound = rt::FindBoundName(c.name);
        ASSERT_TRUE(bound.has_value());
        EXPECT_EQ(bound->type, c.type);
        EXPECT_EQ(bound->data, c.data);
        EXPECT_EQ(bound->size, c.size);
    }
    cantabox::CloseCatalogForProcedure();
    EXPECT_EQ(cantabox::CatalogUseCount, 0);
}

TEST_F(CatalogUseTest, OpeningWithoutABindScopeIsAFatalReport) {
    testing_support::FatalTrap trap;
    EXPECT_THROW(cantabox::OpenCatalogForProcedure(), testing_support::FatalReported);
    tps::files::Close(cantabox::Catalog().file());
    cantabox::CatalogUseCount = 0;
}

// Two procedures on threads of their own each open their own instance; the one that ends
// closes only its own, and the other goes on reading.
TEST_F(CatalogUseTest, EachThreadOpensAndClosesItsOwnInstance) {
    std::promise<void> aOpen, bOpen, aClosed;
    std::future<void> aOpenF = aOpen.get_future(), bOpenF = bOpen.get_future(),
                      aClosedF = aClosed.get_future();
    std::promise<std::string> aReport, bReport;
    ASSERT_NE(rt::Start([&] {
                  rt::BindScope scope;
                  cantabox::OpenCatalogForProcedure();
                  aOpen.set_value();
                  Await(bOpenF);
                  std::string r = "count=" + std::to_string(cantabox::CatalogUseCount);
                  cantabox::CloseCatalogForProcedure();
                  tps::files::Records(cantabox::Catalog().file());
                  r += " after=" + std::to_string(cantabox::CatalogUseCount) +
                       " error=" + std::to_string(rt::ErrorCode());
                  aReport.set_value(r);
                  aClosed.set_value();
              }),
              0);
    ASSERT_NE(rt::Start([&] {
                  Await(aOpenF);
                  rt::BindScope scope;
                  cantabox::OpenCatalogForProcedure();
                  bOpen.set_value();
                  Await(aClosedF);
                  const unsigned records = tps::files::Records(cantabox::Catalog().file());
                  std::string r = "count=" + std::to_string(cantabox::CatalogUseCount) +
                                  " records=" + std::to_string(records) +
                                  " error=" + std::to_string(rt::ErrorCode());
                  cantabox::CloseCatalogForProcedure();
                  bReport.set_value(r);
              }),
              0);
    std::future<std::string> aReportF = aReport.get_future(), bReportF = bReport.get_future();
    EXPECT_EQ(Await(aReportF), "count=1 after=0 error=37");
    EXPECT_EQ(Await(bReportF), "count=1 records=0 error=0");
    rt::WaitForAllThreads();
    EXPECT_EQ(cantabox::CatalogUseCount, 0);  // the test's own thread never counted in
}

// The finishing step of a procedure whose window was never opened (a delete asked for without
// the form): it counts out, closing the file at 0, and leaves its response, 0 standing for
// ResponseCancelled.
TEST_F(CatalogUseTest, FinishingCountsOutAndLeavesTheResponse) {
    struct Case {
        std::int32_t response, want;
    };
    for (const Case& c : {Case{0, cantabox::ResponseCancelled},
                          Case{cantabox::ResponseCompleted, cantabox::ResponseCompleted},
                          Case{cantabox::ResponseCancelled, cantabox::ResponseCancelled}}) {
        SCOPED_TRACE(c.response);
        rt::BindScope outer;
        cantabox::OpenCatalogForProcedure();  // the browse
        {
            rt::BindScope inner;
            cantabox::OpenCatalogForProcedure();  // the form it calls
            cantabox::FinishProcedure({true, "UpdateCantabox", false, c.response});
        }
        EXPECT_EQ(cantabox::CallResponse, c.want);
        EXPECT_EQ(cantabox::CatalogUseCount, 1);
        tps::files::Records(cantabox::Catalog().file());
        EXPECT_EQ(rt::ErrorCode(), 0);  // still open for the browse
        cantabox::FinishProcedure({true, "", false, 0});
        EXPECT_EQ(cantabox::CatalogUseCount, 0);
        tps::files::Records(cantabox::Catalog().file());
        EXPECT_EQ(rt::ErrorCode(), 37);
        cantabox::CallResponse = 0;
    }
}

}  // namespace
