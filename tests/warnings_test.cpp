// Tests of the standard warnings' contents: every kind's caption, text to the byte, icon,
// buttons, default and final message, from the error state of the moment; and the error
// description they insert.
#include "app/warnings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/error_description.h"
#include "runtime/error_state.h"
#include "tests/support/warning_cases.h"
#include "tps/base/errors.h"

namespace {

using cantabox::Warning;
using testing_support::kWarningCases;
using testing_support::WarningCase;

TEST(WarningsTest, EveryKindHasItsCaptionTextIconButtonsAndFinalMessage) {
    for (const WarningCase& c : kWarningCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " error " << c.errorCode);
        // BuildWarning has no parameter for the error, so the case's error must be posted before
        // the call. Built first, the text would carry the error of the case before.
        testing_support::ReportCaseError(c.errorCode);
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
        // The marker shows that a refused kind leaves the caller's caption as it was instead of
        // clearing it.
        w.caption = "untouched";
        EXPECT_FALSE(cantabox::BuildWarning(kind, "a", "b", "", "", &w));
        EXPECT_EQ(w.caption, "untouched");
        EXPECT_EQ(cantabox::ShowWarning(kind, "a"), 0);
    }
}

TEST(ErrorDescriptionTest, TextAndCodeOrTheDriversOwnTexts) {
    // driverCode and driverText are used only when code is 90; the other codes are posted by
    // number alone.
    struct Case {
        int code;
        std::string driverCode;
        std::string driverText;
        std::string want;
    };
    // A description is the text, a blank and the code in brackets, with trailing blanks cut from
    // text and code. The limit of 150 covers the whole string: 200 d's and " (X)" make 204
    // characters, of which 150 d's remain and the code is lost.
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
        // Code 90 stands for an error of the driver's own, which brings its code and text as
        // strings and so is posted by another call.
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
    // The error state outlives the test body, so the driver error is cleared for whatever runs
    // next in this process.
    tps::ClearError();
}

}  // namespace
