// The standard warnings' texts and boxes.
#include "app/warnings.h"

#include "app/error_description.h"
#include "runtime/error_state.h"
#include "runtime/halt.h"

namespace cantabox {
namespace {

// Turns a warning kind and its texts into a filled Warning, then shows it as a message box.
// ShowWarning has BuildWarning fill the struct, puts up the box and, when the kind carries a final
// message, halts the program after the user has answered. BuildWarning picks the sentences by kind
// and reads the error state at that moment, so a caller must report a failure before anything else
// changes the error. UpdateCatalogRecord, for one, rolls back with the error kept and only then
// warns.
constexpr int kRecordChangedByAnotherStation = 89;

// Changes only the ASCII letters A to Z, whatever the locale; other bytes, such as accented
// letters, pass through as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Leaves buttons and defaultButton at the struct's defaults, a lone OK. With no finalMessage
// given, ShowWarning returns to its caller instead of ending the program.
Warning Exclamation(std::string caption, std::string text, std::string finalMessage = {}) {
    Warning w;
    w.caption = std::move(caption);
    w.text = std::move(text);
    w.finalMessage = std::move(finalMessage);
    return w;
}

// For the warnings that ask something. finalMessage stays empty, so ShowWarning always gets to
// return the button pressed. The default button must be one of those in `buttons`.
Warning WithButtons(std::string caption, std::string text, int buttons, int defaultButton,
                    rt::MessageIcon icon) {
    Warning w;
    w.caption = std::move(caption);
    w.text = std::move(text);
    w.icon = icon;
    w.buttons = buttons;
    w.defaultButton = defaultButton;
    return w;
}

}  // namespace

// text3 and text4 are accepted but go into no sentence. For an unknown kind *warning is left
// untouched.
bool BuildWarning(int kind, std::string_view text1, std::string_view text2,
                  std::string_view /*text3*/, std::string_view /*text4*/, Warning* warning) {
    const std::string description = ErrorDescription();
    // Texts padded with blanks are trimmed, since most sentences put punctuation straight after
    // them: "SONGS   " gives "accessing SONGS." without a gap.
    const std::string t1 = WithoutTrailingBlanks(std::string(text1));
    const std::string t2 = WithoutTrailingBlanks(std::string(text2));
    constexpr int kYesNoCancel = rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel;
    switch (kind) {
        // This kind and the two below pass a final message; they are the ones after which
        // ShowWarning halts the program.
        case WarnInvalidFile:
            *warning = Exclamation("Invalid File",
                                   "Error: (" + description + ") accessing " + t1 +
                                       ".  Press OK to end this application.",
                                   "Invalid File!");
            return true;
        case WarnFileCreateError:
            *warning = Exclamation("File Creation Error",
                                   "Error: (" + description + ") creating " + t1 +
                                       ".  Press OK to end this application.",
                                   "File Creation Error!");
            return true;
        case WarnCreatedFileOpenError:
            *warning = Exclamation("File Creation Error",
                                   "Error: (" + description + ") opening created file:" + t1 +
                                       ".  Press OK to end this application.",
                                   "File Creation Error!");
            return true;
        // Uses the error description alone; a text1 passed with this kind is not shown.
        case WarnInsertError:
            *warning = Exclamation("Record Insert Error",
                                   "An error was experienced during the update of record.  "
                                   "Error: " +
                                       description + ".");
            return true;
        case WarnUpdateError: {
            // The code chooses between two sentences. 89, and also 0 (no error set), give the
            // "changed by another station" text, which ignores text1; any other code gives the
            // description with text1 as the probable cause.
            const int code = rt::ErrorCode();
            *warning = Exclamation(
                "Update Operation Error",
                code == 0 || code == kRecordChangedByAnotherStation
                    ? std::string("This record was changed by another station.")
                    : "An error (" + description +
                          ") was experienced when attempting to update a record from the "
                          "file.  Probable Cause: " +
                          t1 + ".");
            return true;
        }
        case WarnUpdateRetry:
            *warning = WithButtons("Record Update Error",
                                   "An error was experienced changing this record.  Do you want "
                                   "to try to save again?",
                                   kYesNoCancel, rt::kButtonCancel, rt::MessageIcon::kExclamation);
            return true;
        case WarnDeleteError:
            *warning = Exclamation("Delete Operation Error",
                                   "An error (" + description +
                                       ") was experienced when attempting to delete a record "
                                       "from the file " +
                                       t1 + ".");
            return true;
        case WarnDeleteRetry:
            *warning = WithButtons("Record Update Error",
                                   "An error was experienced deleting this record.  Do you want "
                                   "to try to save again?",
                                   kYesNoCancel, rt::kButtonCancel, rt::MessageIcon::kExclamation);
            return true;
        case WarnFileAccessError:
            *warning =
                Exclamation("File Access Error",
                            "File (" + t1 + ") could not be opened.  Error: " + description + ".");
            return true;
        // Cancel is the default button, so confirming the box without choosing does not delete.
        // The caller has to compare the answer with the OK button.
        case WarnConfirmDelete:
            *warning = WithButtons("Confirm Delete",
                                   "You've selected to delete the highlighted record.  Press OK "
                                   "to confirm deletion of this record.",
                                   rt::kButtonOk + rt::kButtonCancel, rt::kButtonCancel,
                                   rt::MessageIcon::kQuestion);
            return true;
        // text1 names the transaction and appears twice, in lower case inside the sentence and as
        // given at the start of the next: "Update" gives "attempting to frame the update
        // transaction on ..." and then "Update transaction cancelled."
        case WarnTransactionFrameError:
            *warning =
                Exclamation("Transaction Framing Error",
                            "Error: (" + description + ") attempting to frame the " + Lower(t1) +
                                " transaction on " + t2 + ".  " + t1 + " transaction cancelled.");
            return true;
        // The return to the previous window is only announced here; leaving the procedure is up to
        // the caller.
        case WarnRecordRetrievalError:
            *warning =
                Exclamation("Record Retrieval Error",
                            "Error: (" + description + ") attempting to access a record from the " +
                                t1 + " file.  Returning to previous window.");
            return true;
        case WarnViewOpenError:
            *warning = Exclamation("View Open Error",
                                   "Error: (" + description +
                                       ") attempting to open the current VIEW. Filter and Range "
                                       "Limits ignored.");
            return true;
        default:
            return false;
    }
}

int ShowWarning(int kind, std::string_view text1, std::string_view text2, std::string_view text3,
                std::string_view text4) {
    Warning warning;
    // Nothing has been shown at this point, so the 0 means "no such kind" and not a button.
    if (!BuildWarning(kind, text1, text2, text3, text4, &warning)) return 0;
    const int button = rt::Message(warning.text, warning.caption, warning.icon, warning.buttons,
                                   warning.defaultButton);
    // Comes after the box, so that the user has read the error before the program ends.
    if (!warning.finalMessage.empty()) rt::HaltProgram(warning.finalMessage);
    return button;
}

}  // namespace cantabox
