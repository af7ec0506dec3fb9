// The application frame: its window from the layout, the start-up notice, the menu's choices
// and the end of the program's other procedures when it closes.
#include "app/main_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/browse_cantabox.h"
#include "app/call_parameters.h"
#include "app/catalog_reports.h"
#include "app/finish_procedure.h"
#include "app/frame_notices.h"
#include "app/window_position.h"
#include "runtime/message_box.h"
#include "runtime/threads.h"
#include "runtime/window.h"
#include "runtime/window_backend.h"

namespace cantabox {
namespace {

constexpr std::string_view kStructure = "MAIN$APPFRAME";

// Stack of each procedure the frame starts.
constexpr std::size_t kProcedureStack = 50000;

// How long the frame's closing waits for the other procedures to finish.
constexpr int kEndOthersMilliseconds = 5000;

// Menu items of the frame.
constexpr int kBrowseItem = -1;
constexpr int kFirstReportItem = -8;
constexpr int kLastReportItem = -11;
constexpr int kAboutItem = -15;

// The reports of the items -8 to -11, in that order.
constexpr std::array<void (*)(), 4> kReportProcedures = {PrintSongsByArtist, PrintSongsByTitle,
                                                         PrintSongsByAlbum, PrintSongsByMedia};
static_assert(kFirstReportItem - kLastReportItem + 1 == kReportProcedures.size());

void ShowAbout() {
    rt::Message(kAboutText, "", rt::MessageIcon::kNone, rt::kButtonOk, rt::kButtonOk);
}

}  // namespace

void Main() {
    TakeCallRequest();
    if (rt::LastKeyCode() == rt::kMouseRight) rt::SetLastKeyCode(0);
    rt::CreateWindow(kStructure, {});
    rt::OpenWindow();
    RestoreWindowPosition(kMainSection, kPositionFile);
    rt::Message(kStartupNotice, kStartupNoticeCaption, rt::MessageIcon::kNone, rt::kButtonOk,
                rt::kButtonOk);
    bool opened = false;
    while (rt::NextWindowEvent()) {
        const rt::Event event = rt::CurrentEvent();
        switch (event.kind) {
            case rt::EventKind::OpenWindow:
                if (!opened) {
                    opened = true;
                    rt::Redisplay();
                }
                break;
            case rt::EventKind::GainFocus:
                rt::Redisplay();
                break;
            case rt::EventKind::Rejected:
                rt::Redisplay(event.field, event.field);
                break;
            case rt::EventKind::Accepted:
                switch (rt::AcceptedField()) {
                    case kBrowseItem:
                        rt::Start(BrowseCantabox, kProcedureStack);
                        rt::Redisplay();
                        break;
                    case kFirstReportItem:
                    case kFirstReportItem - 1:
                    case kFirstReportItem - 2:
                    case kLastReportItem:
                        rt::Start(kReportProcedures[static_cast<std::size_t>(kFirstReportItem -
                                                                             rt::AcceptedField())],
                                  kProcedureStack);
                        rt::Redisplay();
                        break;
                    case kAboutItem:
                        ShowAbout();
                        break;
                    default:  // the runtime performs the item's standard action
                        break;
                }
                break;
            default:
                break;
        }
    }
    // Every browse and form finishes as usual (counted out, its position saved) before the
    // frame that holds their windows goes.
    rt::EndOtherProcedures(kEndOthersMilliseconds);
    FinishProcedure({.usesCatalog = false,
                     .positionSection = kMainSection,
                     .windowOpen = true,
                     .response = ResponseCancelled});
}

}  // namespace cantabox
