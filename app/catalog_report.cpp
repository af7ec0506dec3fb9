// The report procedure that the four catalog reports share: the reading and judging steps over
// the report's view, 25 records laid out per timer event of the progress window, and every way
// the layout ends (all laid out: preview and perhaps print; no record, a read error at the
// first, Cancel or the window closed: nothing shown).
#include <cstdint>
#include <mutex>
#include <string>

#include "app/call_parameters.h"
#include "app/catalog_reports.h"
#include "app/catalog_use.h"
#include "app/finish_procedure.h"
#include "app/preview_page_list.h"
#include "app/report_preview.h"
#include "app/report_progress.h"
#include "app/warnings.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/report.h"
#include "runtime/view.h"
#include "runtime/window.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

// Fields of the progress window.
constexpr int kProgressHeading = 2;
constexpr int kPercentText = 3;
constexpr int kCancelButton = 4;

// Bands of the report layouts.
constexpr int kFieldBand = 1;
constexpr int kNotesBand = 2;

constexpr std::int32_t kRecordsPerTick = 25;
constexpr int kRecordNotAvailable = 33;

constexpr std::string_view kProgressTitle = "Generating Report";

std::mutex gObserverMutex;
ReportTickObserver gObserver;

void ObserveTick(int laidOut) {
    ReportTickObserver observer;
    {
        std::lock_guard<std::mutex> lock(gObserverMutex);
        observer = gObserver;
    }
    if (observer) observer(laidOut);
}

enum RecordVerdict : std::uint8_t { kPrintRecord = 0, kNoMoreRecords = 1 };

// One run of a report: its working state and its steps.
class ReportRun {
  public:
    explicit ReportRun(const CatalogReportKind& kind)
        : kind_(kind),
          catalog_(Catalog()),
          report_(kind.reportLayout, FieldUses()),
          view_(catalog_.file()) {}

    void Run() {
        rt::CreateWindow(kind_.progressLayout, {rt::UseByte(&percentShown_)});
        pages_.Free();
        outcome_ = ResponseCancelled;
        TakeCallRequest();
        rt::OpenBindScope();
        OpenCatalogForProcedure();
        totalRecords_ = static_cast<std::int32_t>(tps::files::Records(catalog_.file()));
        recordsRead_ = 0;
        percentDone_ = 0;
        rt::OpenWindow();
        percentShown_ = 0;
        rt::SetProp(kPercentText, rt::Prop::kText, ProgressText(0));
        rt::SetProp(0, rt::Prop::kText, kProgressTitle);
        rt::SetProp(kProgressHeading, rt::Prop::kText, "");
        tps::files::Send(catalog_.file(), "QUICKSCAN=on");
        EventLoop();
        tps::files::Send(catalog_.file(), "QUICKSCAN=off");
        if (outcome_ == ResponseCompleted) {
            report_.EndPage();
            ReportPreview(pages_);
            if (CallResponse == ResponseCompleted) report_.PrintStoredPages();
        }
        report_.Close();
        pages_.Free();
        FinishProcedure(
            {.usesCatalog = true, .positionSection = {}, .windowOpen = true, .response = outcome_});
        view_.Close();
        rt::CloseBindScope();
    }

  private:
    std::vector<rt::UseVariable> FieldUses() {
        std::uint8_t* record = catalog_.record().data();
        auto use = [record](CatalogField f) {
            const CatalogFieldInfo& info = kCatalogFields[static_cast<std::size_t>(f - 1)];
            if (info.type == tps::field_type::kLong)
                return rt::UseVariable{rt::UseType::kLong, record + info.offset, info.size};
            return rt::UseText(reinterpret_cast<char*>(record + info.offset), info.size);
        };
        return {use(kArtist), use(kTitle),      use(kAlbum),
                use(kMedia),  use(kFileNumber), use(kReleaseDate)};
    }

    void EventLoop() {
        bool layingOut = false;  // between the first record and the end of the layout
        while (rt::NextWindowEvent()) {
            const rt::Event event = rt::CurrentEvent();
            switch (event.kind) {
                case rt::EventKind::OpenWindow:
                    layingOut = Begin();
                    break;
                case rt::EventKind::Timer:
                    // A timer event that comes after the last record waits for nothing.
                    if (layingOut) layingOut = LayOutTick();
                    break;
                case rt::EventKind::Accepted:
                    if (rt::AcceptedField() == kCancelButton) {
                        outcome_ = ResponseCancelled;
                        layingOut = false;
                        rt::PostEvent(rt::EventKind::CloseWindow);
                    }
                    break;
                default:
                    break;
            }
        }
    }

    // The first record: read and judged; the report opens when there is one to print.
    bool Begin() {
        tps::files::Set(catalog_.key(kind_.key));
        view_.SetFilter("");
        view_.Open();
        if (rt::ErrorCode() != 0) ShowWarning(WarnViewOpenError);
        Read();
        if (Judge() == kNoMoreRecords) {
            rt::PostEvent(rt::EventKind::CloseWindow);
            return false;
        }
        report_.Open();
        report_.SetPreview(pages_);
        return true;
    }

    // Up to 25 records: each printed, the next read and judged. False once all are laid out.
    bool LayOutTick() {
        int laidOut = 0;
        bool more = true;
        // The tick's reads are one streaming pass: the reader's slot is kept across them
        // within the engine's page limit and given up at the tick's end, before the report
        // waits for its next event.
        tps::files::Stream(catalog_.file());
        streaming_ = true;
        for (std::int32_t i = 0; i < kRecordsPerTick; ++i) {
            report_.PrintBand(kFieldBand);
            report_.PrintBand(kNotesBand);
            ++laidOut;
            Read();
            if (Judge() == kNoMoreRecords) {
                outcome_ = ResponseCompleted;
                rt::PostEvent(rt::EventKind::CloseWindow);
                more = false;
                break;
            }
            outcome_ = ResponseCancelled;
        }
        EndStream();
        ObserveTick(laidOut);
        return more;
    }

    // Ends a tick's streaming pass (FLUSH gives up the reader's slot), keeping the error state
    // of the last read.
    void EndStream() {
        if (!streaming_) return;
        streaming_ = false;
        const rt::SavedErrorState saved = rt::SaveErrorState();
        tps::files::Flush(catalog_.file());
        rt::RestoreErrorState(saved);
    }

    // The reading step: the next record through the view, counted, and the progress shown.
    void Read() {
        tps::files::NoMemo(catalog_.file());  // the report shows no notes
        view_.Next();
        const int error = rt::ErrorCode();
        if (error != 0) {
            if (error != kRecordNotAvailable) {
                EndStream();  // no other process waits while the warning is shown
                ShowWarning(WarnRecordRetrievalError, kCatalogLabel);
            }
            outcome_ = ResponseCancelled;
            return;
        }
        outcome_ = ResponseCompleted;
        ++recordsRead_;
        if (percentDone_ < 100) {
            percentDone_ = ProgressPercent(recordsRead_, totalRecords_);
            if (percentDone_ != percentShown_) {
                percentShown_ = percentDone_;
                rt::SetProp(kPercentText, rt::Prop::kText, ProgressText(percentDone_));
                rt::Redisplay();
            }
        }
    }

    // The judging step: every record read is printed; none read means no more.
    RecordVerdict Judge() const {
        return outcome_ == ResponseCancelled ? kNoMoreRecords : kPrintRecord;
    }

    const CatalogReportKind& kind_;
    CatalogDeclaration& catalog_;
    rt::Report report_;
    rt::View view_;
    PreviewPageList pages_;
    std::int32_t totalRecords_ = 0;
    std::int32_t recordsRead_ = 0;
    std::uint8_t percentDone_ = 0;
    std::uint8_t percentShown_ = 0;
    std::int32_t outcome_ = ResponseCancelled;
    bool streaming_ = false;  // a tick's read pass is under way (STREAM)
};

}  // namespace

void RunCatalogReport(const CatalogReportKind& kind) {
    ReportRun run(kind);
    run.Run();
}

void PrintSongsByArtist() {
    RunCatalogReport(kCatalogReports[0]);
}

void PrintSongsByTitle() {
    RunCatalogReport(kCatalogReports[1]);
}

void PrintSongsByAlbum() {
    RunCatalogReport(kCatalogReports[2]);
}

void PrintSongsByMedia() {
    RunCatalogReport(kCatalogReports[3]);
}

void SetReportTickObserver(ReportTickObserver observer) {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = std::move(observer);
}

}  // namespace cantabox
