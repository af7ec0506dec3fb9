// The update form: the delete path without a window, and the insert and change paths with the
// form's window bound to the thread's record buffer and memo.
#include "app/update_cantabox.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "app/call_parameters.h"
#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "app/delete_catalog_record.h"
#include "app/finish_procedure.h"
#include "app/update_catalog_record.h"
#include "app/update_form_fields.h"
#include "app/warnings.h"
#include "app/window_position.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/message_box.h"
#include "runtime/wait_cursor.h"
#include "runtime/window.h"
#include "tps/base/errors.h"
#include "tps/entry/file_statements.h"

namespace cantabox {
namespace {

namespace field = update_form;

constexpr std::string_view kStructure = "UPDATECANTABOX$QUICKWINDOW";
constexpr std::string_view kInsertTitle = "Adding a Cantabox Record";
constexpr std::string_view kChangeTitle = "Changing a Cantabox Record";

// Delete: the confirmation, then the delete and as many retries as the user asks for.
std::int32_t DeleteAfterConfirmation() {
    if (ShowWarning(WarnConfirmDelete) != rt::kButtonOk) return ResponseCancelled;
    for (;;) {
        rt::SetWaitCursor(true);
        const int failed = DeleteCatalogRecord();
        rt::SetWaitCursor(false);
        if (failed == 0) return ResponseCompleted;
        if (ShowWarning(WarnDeleteRetry) != rt::kButtonYes) return ResponseCancelled;
    }
}

// The form's window for an insert or a change, from opening to the close of its window.
class UpdateForm {
  public:
    explicit UpdateForm(std::int32_t request) : request_(request) {}

    // Creates and opens the window at its stored place, with the title of the request.
    void Open() {
        CatalogDeclaration& catalog = Catalog();
        std::uint8_t* record = catalog.record().data();
        auto text = [record](CatalogField f) {
            const CatalogFieldInfo& info = kCatalogFields[static_cast<std::size_t>(f - 1)];
            return rt::UseText(reinterpret_cast<char*>(record + info.offset), info.size);
        };
        const CatalogFieldInfo& date = kCatalogFields[kReleaseDate - 1];
        const std::span<std::uint8_t> notes = catalog.notesBuffer();
        rt::CreateWindow(
            kStructure, {text(kArtist), text(kTitle), text(kAlbum), text(kMedia), text(kFileNumber),
                         rt::UseVariable{rt::UseType::kLong, record + date.offset, date.size},
                         rt::UseText(reinterpret_cast<char*>(notes.data()), notes.size())});
        rt::OpenWindow();
        RestoreWindowPosition(kUpdateSection, kPositionFile);
        rt::SetProp(0, rt::Prop::kText, request_ == RequestInsert ? kInsertTitle : kChangeTitle);
    }

    // Runs the event loop until the window's close has been handled; answers the response.
    std::int32_t Run() {
        while (rt::NextWindowEvent()) Handle(rt::CurrentEvent());
        return response_;
    }

  private:
    void Handle(const rt::Event& event) {
        // A refused value and the button pressed in the same move (the focus going to the
        // button between them) come as Rejected, maybe Selected, then Accepted.
        const bool afterRejected = rejected_;
        if (event.kind != rt::EventKind::Selected)
            rejected_ = event.kind == rt::EventKind::Rejected;
        switch (event.kind) {
            case rt::EventKind::OpenWindow:
                if (!opened_) {
                    opened_ = true;
                    Redisplay();
                    rt::Select(field::kArtistPrompt);
                }
                break;
            case rt::EventKind::GainFocus:
            case rt::EventKind::Sized:
                Redisplay();
                break;
            case rt::EventKind::Rejected:
                // The runtime has beeped; the control shows its value again and keeps the focus.
                rt::Redisplay(event.field, event.field);
                rt::Select(event.field);
                break;
            case rt::EventKind::NewSelection:
            case rt::EventKind::TabChanging:
            case rt::EventKind::Selected:
                if (event.field == field::kSheet) Redisplay();
                break;
            case rt::EventKind::Accepted:
                // A button pressed while leaving a field whose text was refused (Return in it,
                // or a click on OK) is not taken: the user corrects the field first. Once the
                // form is closing nothing more is taken (a second Return would save twice).
                if (!afterRejected && !closing_) Accepted(rt::AcceptedField());
                break;
            case rt::EventKind::Completed:
                if (!closing_) Save();
                break;
            default:
                break;
        }
    }

    void Accepted(int accepted) {
        switch (accepted) {
            case field::kSheet:
                Redisplay();
                break;
            case field::kOkButton:
                CheckAllKeepingMedia();
                break;
            case field::kCancelButton:
                Close(ResponseCancelled);
                break;
            default:  // Help: the runtime's standard action only
                break;
        }
    }

    // The accept-all check reads every control back into its variable; an option with no radio
    // chosen (a Media value that is none of the captions, blank or imported) reads as blank, so
    // the value it showed is put back: it changes only when the user picks a radio.
    static void CheckAllKeepingMedia() {
        constexpr CatalogFieldInfo kMediaField = kCatalogFields[kMedia - 1];
        std::uint8_t* at = Catalog().record().data() + kMediaField.offset;
        std::array<std::uint8_t, kMediaField.size> kept{};
        std::copy_n(at, kept.size(), kept.begin());
        rt::SelectAll();
        if (rt::PropNumber(field::kMediaOption, rt::Prop::kSelected) == 0)
            std::copy(kept.begin(), kept.end(), at);
    }

    // Redraws every control (the runtime does nothing while it checks them all).
    static void Redisplay() { rt::Redisplay(); }

    void Close(std::int32_t response) {
        response_ = response;
        closing_ = true;
        rt::PostEvent(rt::EventKind::CloseWindow);
    }

    // Every control passed: the record is written. A failure keeps the form open with what was
    // typed, unless the user gives up a change.
    void Save() {
        if (request_ == RequestInsert) {
            tps::files::Add(Catalog().file());
            if (rt::ErrorCode() == tps::kNoError) {
                Close(ResponseCompleted);
                return;
            }
            ShowWarning(WarnInsertError);
            rt::Select(field::kArtistPrompt);
            return;
        }
        for (;;) {
            rt::SetWaitCursor(true);
            const int failed = UpdateCatalogRecord();
            rt::SetWaitCursor(false);
            if (failed == 0) {
                Close(ResponseCompleted);
                return;
            }
            switch (ShowWarning(WarnUpdateRetry)) {
                case rt::kButtonYes:
                    continue;
                case rt::kButtonNo:
                    Close(ResponseCancelled);
                    return;
                default:
                    Redisplay();
                    rt::Select(field::kArtistPrompt);
                    return;
            }
        }
    }

    const std::int32_t request_;
    std::int32_t response_ = ResponseCancelled;
    bool opened_ = false;
    bool rejected_ = false;  // the last event was a refused value
    bool closing_ = false;   // its close is on the way
};

}  // namespace

void UpdateCantabox() {
    const std::int32_t request = TakeCallRequest();
    if (rt::LastKeyCode() == rt::kMouseRight) rt::SetLastKeyCode(0);
    rt::OpenBindScope();
    OpenCatalogForProcedure();
    if (request != RequestInsert && request != RequestChange && request != RequestDelete) {
        // Called without a request the form has nothing to do.
        FinishProcedure({.usesCatalog = true,
                         .positionSection = {},
                         .windowOpen = false,
                         .response = ResponseCancelled});
    } else if (request == RequestDelete) {
        const std::int32_t response = DeleteAfterConfirmation();
        FinishProcedure({.usesCatalog = true,
                         .positionSection = {},
                         .windowOpen = false,
                         .response = response});
    } else {
        UpdateForm form(request);
        form.Open();
        const std::int32_t response = form.Run();
        FinishProcedure({.usesCatalog = true,
                         .positionSection = kUpdateSection,
                         .windowOpen = true,
                         .response = response});
    }
    rt::CloseBindScope();
}

}  // namespace cantabox
