// The standard warnings as the user must see them: every kind with an error of the moment, its
// texts and what its box shows, to the byte. Shared by the tests of the texts and of the boxes.
#pragma once

#include "app/warnings.h"
#include "runtime/message_box.h"
#include "tps/base/errors.h"

namespace testing_support {

using rt::MessageIcon;

inline constexpr int kOk = rt::kButtonOk;
// Adding the button values combines them only as long as each is a bit of its own and occurs once
// in the sum.
inline constexpr int kOkCancel = rt::kButtonOk + rt::kButtonCancel;
inline constexpr int kYesNoCancel = rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel;

// The rows of the table fill these fields by position. Four texts of the same type stand in a row,
// so swapping two of them still compiles and shows up only as a failing comparison; a new field
// belongs at the end or in every row.
struct WarningCase {
    int kind;
    int errorCode;  // reported before the warning is built; 0: the error state cleared
    // What this text means depends on the kind: a file name for an invalid file, the probable
    // cause for an update error, the operation for a transaction error. One row ends its file name
    // in blanks, and the expected text shows the name without them.
    const char* text1;
    // The transaction rows use it for the file. There text1 "Delete" appears twice in the expected
    // text, in lower case within the sentence ("the delete transaction on Cantabox") and as given
    // where a sentence starts.
    const char* text2;
    const char* caption;
    // The error of the moment usually appears as its description and its number, so code 2 reads
    // "(File Not Found (2))". An update error with code 89 or 0 gives the sentence about another
    // station instead and leaves out text1.
    const char* text;
    MessageIcon icon;
    int buttons;
    // Every row that offers more than OK has Cancel here, so that pressing Enter by habit neither
    // deletes a record nor repeats a save.
    int defaultButton;
    // Filled for the kinds that announce the end of the application, for example "Invalid File!"
    // next to the caption "Invalid File".
    const char* finalMessage;
};

// Every kind, with the examples the warnings are known by; the texts are exact, double spaces
// after full stops included.
inline const WarningCase kWarningCases[] = {
    {cantabox::WarnInvalidFile, 2, "CANTABOX.TPS", "", "Invalid File",
     "Error: (File Not Found (2)) accessing CANTABOX.TPS.  Press OK to end this application.",
     MessageIcon::kExclamation, kOk, kOk, "Invalid File!"},
    {cantabox::WarnInvalidFile, 47, "/data/CANTABOX.TPS   ", "", "Invalid File",
     "Error: (Invalid Record Declaration (47)) accessing /data/CANTABOX.TPS.  Press OK to end "
     "this application.",
     MessageIcon::kExclamation, kOk, kOk, "Invalid File!"},
    {cantabox::WarnFileCreateError, 5, "CANTABOX.TPS", "", "File Creation Error",
     "Error: (Access Denied (5)) creating CANTABOX.TPS.  Press OK to end this application.",
     MessageIcon::kExclamation, kOk, kOk, "File Creation Error!"},
    {cantabox::WarnCreatedFileOpenError, 36, "CANTABOX.TPS", "", "File Creation Error",
     "Error: (Invalid Data File (36)) opening created file:CANTABOX.TPS.  Press OK to end this "
     "application.",
     MessageIcon::kExclamation, kOk, kOk, "File Creation Error!"},
    {cantabox::WarnInsertError, 40, "", "", "Record Insert Error",
     "An error was experienced during the update of record.  Error: Creates Duplicate Key (40).",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnUpdateError, 5, "Cantabox", "", "Update Operation Error",
     "An error (Access Denied (5)) was experienced when attempting to update a record from the "
     "file.  Probable Cause: Cantabox.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnUpdateError, 89, "Record Changed by Another Station", "",
     "Update Operation Error", "This record was changed by another station.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnUpdateError, 0, "Cantabox", "", "Update Operation Error",
     "This record was changed by another station.", MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnUpdateRetry, 33, "", "", "Record Update Error",
     "An error was experienced changing this record.  Do you want to try to save again?",
     MessageIcon::kExclamation, kYesNoCancel, rt::kButtonCancel, ""},
    {cantabox::WarnDeleteError, 33, "Cantabox", "", "Delete Operation Error",
     "An error (Record Not Available (33)) was experienced when attempting to delete a record "
     "from the file Cantabox.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnDeleteRetry, 33, "", "", "Record Update Error",
     "An error was experienced deleting this record.  Do you want to try to save again?",
     MessageIcon::kExclamation, kYesNoCancel, rt::kButtonCancel, ""},
    {cantabox::WarnFileAccessError, 5, "/data/CANTABOX.TPS", "", "File Access Error",
     "File (/data/CANTABOX.TPS) could not be opened.  Error: Access Denied (5).",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnConfirmDelete, 0, "", "", "Confirm Delete",
     "You've selected to delete the highlighted record.  Press OK to confirm deletion of this "
     "record.",
     MessageIcon::kQuestion, kOkCancel, rt::kButtonCancel, ""},
    {cantabox::WarnTransactionFrameError, 48, "Delete", "Cantabox", "Transaction Framing Error",
     "Error: (Unable To Log Transaction (48)) attempting to frame the delete transaction on "
     "Cantabox.  Delete transaction cancelled.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnTransactionFrameError, 32, "Update", "Cantabox", "Transaction Framing Error",
     "Error: (File Is Already Locked (32)) attempting to frame the update transaction on "
     "Cantabox.  Update transaction cancelled.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnRecordRetrievalError, 35, "Cantabox", "", "Record Retrieval Error",
     "Error: (Record Not Found (35)) attempting to access a record from the Cantabox file.  "
     "Returning to previous window.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    {cantabox::WarnViewOpenError, 37, "", "", "View Open Error",
     "Error: (File Not Open (37)) attempting to open the current VIEW. Filter and Range Limits "
     "ignored.",
     MessageIcon::kExclamation, kOk, kOk, ""},
    // A driver's own error whose description is longer than 150 characters: cut to 150.
    {cantabox::WarnViewOpenError, 90, "", "", "View Open Error",
     "Error: (The file driver lost its place in the page chain while it was reading the index of "
     "the table, and it gave up after trying every copy that it had kept ) attempting to open the "
     "current VIEW. Filter and Range Limits ignored.",
     MessageIcon::kExclamation, kOk, kOk, ""},
};

// Puts a case's error into the calling thread's error state (0: cleared; 90: a driver's own
// error with a long text).
inline void ReportCaseError(int code) {
    // Code 90 needs a branch of its own because its description comes from the driver, while the
    // other codes are reported by number alone.
    if (code == 90) {
        // This text has 162 characters. The expected row keeps the first 150, which end in the
        // blank after "kept", and loses "of that page"; a change here must be matched in that row.
        tps::ReportFileDriverError(
            "E17",
            "The file driver lost its place in the page chain while it was reading the index of "
            "the table, and it gave up after trying every copy that it had kept of that page",
            "CANTABOX.TPS");
    } else if (code == 0) {
        // The error state outlives a case, so a row with code 0 would otherwise be built with the
        // error of the row before it.
        tps::ClearError();
    } else {
        // The file name is the same for all codes, although one row with code 47 expects
        // "/data/CANTABOX.TPS": the name in a warning comes from text1, not from the reported
        // error.
        tps::ReportError(code, "CANTABOX.TPS");
    }
}

}  // namespace testing_support
