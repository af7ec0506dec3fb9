// The find procedure: its window and event loop, and the browse of the songs found with the
// find's values bound under the names its filter uses.
#include "app/find_cantabox.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/browse_cantabox.h"
#include "app/call_parameters.h"
#include "app/find_filter.h"
#include "app/finish_procedure.h"
#include "app/window_position.h"
#include "runtime/bindings.h"
#include "runtime/fatal.h"
#include "runtime/window.h"

namespace cantabox {
namespace {

constexpr std::string_view kStructure = "FINDCANTABOX$QUICKWINDOW";
constexpr std::string_view kFindSection = "FindCantabox";

// Field numbers of the find window.
enum FindField : int {
    kTextPrompt = 1,
    kOkButton = 17,
    kCancelButton = 18,
};

constexpr std::string_view kAnyMedia = "Any";

// The find's values: what the window shows and edits, and what the filter reads.
struct FindValues {
    std::array<char, 40> text{};
    std::array<char, 20> media{};
    std::int32_t fromYear = 0;
    std::int32_t toYear = 0;
};

void SetText(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), ' ');
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

class FindWindow {
  public:
    explicit FindWindow(FindValues& values) : values_(values) {}

    void Open() {
        SetText(values_.text, "");
        SetText(values_.media, kAnyMedia);
        rt::CreateWindow(kStructure,
                         {rt::UseText(values_.text.data(), values_.text.size()),
                          rt::UseText(values_.media.data(), values_.media.size()),
                          rt::UseLong(&values_.fromYear), rt::UseLong(&values_.toYear)});
        rt::OpenWindow();
        RestoreWindowPosition(kFindSection, kPositionFile);
    }

    // Runs the event loop until the window's close has been handled; true after OK.
    bool Run() {
        while (rt::NextWindowEvent()) Handle(rt::CurrentEvent());
        return found_;
    }

    // The media looked for; empty for any (the first radio, or none chosen).
    std::string Media() const { return media_; }

  private:
    void Handle(const rt::Event& event) {
        switch (event.kind) {
            case rt::EventKind::OpenWindow:
                rt::Redisplay();
                rt::Select(kTextPrompt);
                break;
            case rt::EventKind::GainFocus:
                rt::Redisplay();
                break;
            case rt::EventKind::Rejected:
                rt::Redisplay(event.field, event.field);
                rt::Select(event.field);
                break;
            case rt::EventKind::Accepted:
                if (rt::AcceptedField() == kOkButton) {
                    rt::SelectAll();
                } else if (rt::AcceptedField() == kCancelButton) {
                    rt::PostEvent(rt::EventKind::CloseWindow);
                }
                break;
            case rt::EventKind::Completed: {
                // The option reads back the chosen radio's caption, blank for none.
                media_ = FindTextOf(std::string_view(values_.media.data(), values_.media.size()));
                if (media_ == kAnyMedia) media_.clear();
                found_ = true;
                rt::PostEvent(rt::EventKind::CloseWindow);
                break;
            }
            default:
                break;
        }
    }

    FindValues& values_;
    std::string media_;
    bool found_ = false;
};

// Binds the values the filter names; their blanks, at the text's end, are padding.
void BindFindValues(FindValues& values, const std::string& media) {
    SetText(values.media, media);
    const bool bound = rt::BindText(kFindTextName, values.text.data(), values.text.size()) &&
                       rt::BindText(kFindMediaName, values.media.data(), values.media.size()) &&
                       rt::BindLong(kFindFromYearName, &values.fromYear) &&
                       rt::BindLong(kFindToYearName, &values.toYear);
    if (!bound) rt::FatalError("the find's names cannot be bound");
}

}  // namespace

void FindCantabox() {
    TakeCallRequest();
    if (rt::LastKeyCode() == rt::kMouseRight) rt::SetLastKeyCode(0);
    rt::OpenBindScope();
    FindValues values;
    FindWindow window(values);
    window.Open();
    const bool found = window.Run();
    FinishProcedure({.usesCatalog = false,
                     .positionSection = kFindSection,
                     .windowOpen = true,
                     .response = found ? ResponseCompleted : ResponseCancelled});
    if (found) {
        FindRequest request{.text = std::string(values.text.data(), values.text.size()),
                            .media = window.Media(),
                            .fromYear = values.fromYear,
                            .toYear = values.toYear};
        OrderYears(request);
        values.fromYear = request.fromYear;
        values.toYear = request.toYear;
        BindFindValues(values, request.media);
        BrowseSelectedSongs({.filter = FindFilterText(request), .title = FindTitle(request)});
    }
    rt::CloseBindScope();
}

}  // namespace cantabox
