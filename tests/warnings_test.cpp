// Tests of the standard warnings' contents: every kind's caption, text to the byte, icon,
// buttons, default and final message, from the error state of the moment; and the error
// description they insert.
#include "app/warnings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/error_description.h"
#include "runtime/error_state.h"
#include "tps/errors.h"

namespace {

using cantabox::Warning;
using rt::MessageIcon;

constexpr int kOk = rt::kButtonOk;
constexpr int kOkCancel = rt::kButtonOk + rt::kButtonCancel;
constexpr int kYesNoCancel = rt::kButtonYes + rt::kButtonNo + rt::kButtonCancel;

struct WarningCase {
    int kind;
    int errorCode;  // reported before the warning is built; 0: the error state cleared
    const char* text1;
    const char* text2;
    const char* caption;
    const char* text;
    MessageIcon icon;
    int buttons;
    int defaultButton;
    const char* finalMessage;
};

// Every kind, with the examples the warnings are known by; the texts are exact, double spaces
// after full stops included.
const WarningCase kCases[] = {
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
};

void SetError(int code) {
    if (code == 0) {
        tps::ClearError();
    } else {
        tps::ReportError(code, "CANTABOX.TPS");
    }
}

TEST(WarningsTest, EveryKindHasItsCaptionTextIconButtonsAndFinalMessage) {
    for (const WarningCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " error " << c.errorCode);
        SetError(c.errorCode);
        Warning w;
        ASSERT_TRUE(cantabox::BuildWarning(c.kind, c.text1, c.text2, "", "", &w));
        EXPECT_EQ(w.caption, c.caption);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(w.icon, c.icon);
        EXPECT_EQ(w.buttons, c.buttons);
        EXPECT_EQ(w.defaultButton, c.defaultButton);
        EXPECT_EQ(w.finalMessage, c.finalMessage);
    }
}

TEST(WarningsTest, KindsTheProgramDoesNotHaveBuildNothingAndShowNothing) {
    for (int kind : {0, 2, 3, 6, 13, 19, 29, 31, 33, 37, -1}) {
        SCOPED_TRACE(kind);
        Warning w;
        w.caption = "untouched";
        EXPECT_FALSE(cantabox::BuildWarning(kind, "a", "b", "", "", &w));
        EXPECT_EQ(w.caption, "untouched");
        EXPECT_EQ(cantabox::ShowWarning(kind, "a"), 0);
    }
}

TEST(ErrorDescriptionTest, TextAndCodeOrTheDriversOwnTexts) {
    struct Case {
        int code;
        std::string driverCode;
        std::string driverText;
        std::string want;
    };
    const Case cases[] = {
        {2, "", "", "File Not Found (2)"},
        {78, "", "", "Invalid Number Of Parameters (78)"},  // its trailing blank goes
        {89, "", "", "Record Changed By Another Station (89)"},
        {600, "", "", "Unknown Error Posted : 600 (600)"},
        {90, "E17   ", "Driver lost its way   ", "Driver lost its way (E17)"},
        {90, "", "", " ()"},
        {90, "X", std::string(200, 'd'), std::string(150, 'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.code == 90) {
            tps::ReportFileDriverError(c.driverCode, c.driverText, "CANTABOX.TPS");
        } else {
            tps::ReportError(c.code, "CANTABOX.TPS");
        }
        EXPECT_EQ(cantabox::ErrorDescription(), c.want);
    }
    // A long driver text is cut to 150 before it goes into a warning.
    tps::ReportFileDriverError("X", std::string(200, 'd'), "CANTABOX.TPS");
    Warning w;
    ASSERT_TRUE(cantabox::BuildWarning(cantabox::WarnViewOpenError, "", "", "", "", &w));
    EXPECT_EQ(w.text, "Error: (" + std::string(150, 'd') +
                          ") attempting to open the current VIEW. Filter and Range Limits "
                          "ignored.");
    tps::ClearError();
}

}  // namespace
