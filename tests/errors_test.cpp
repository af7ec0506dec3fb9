// Tests of the engine's message table and the lookup of error texts.
#include "tps/base/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "runtime/error_state.h"

namespace {

// Registered texts and the error state both outlive a test, so they are cleared before and after
// each one. A text left registered for code 2, for example, would break the test of the exact
// texts.
class ErrorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tps::ClearRegisteredErrorTexts();
        tps::ClearError();
    }
    void TearDown() override {
        tps::ClearRegisteredErrorTexts();
        tps::ClearError();
    }
};

// Pairs a code with a string. In kExpected the string is the message; in the test of the numbers
// it is the code in decimal.
struct CodeText {
    int code;
    const char* text;
};

// Every code of the table with its text, byte for byte.
const CodeText kExpected[] = {
    {tps::kFileNotFound, "File Not Found"},
    {tps::kPathNotFound, "Path Not Found"},
    {tps::kTooManyOpenFiles, "Too Many Open Files"},
    {tps::kAccessDenied, "Access Denied"},
    {tps::kMemoryCorrupted, "Memory Corrupted"},
    {tps::kInsufficientMemory, "Insufficient Memory"},
    {tps::kEntryNotFound, "Entry Not Found"},
    {tps::kFileIsAlreadyLocked, "File Is Already Locked"},
    {tps::kRecordNotAvailable, "Record Not Available"},
    {tps::kRecordNotFound, "Record Not Found"},
    {tps::kInvalidDataFile, "Invalid Data File"},
    {tps::kFileNotOpen, "File Not Open"},
    {tps::kInvalidKeyFile, "Invalid Key File"},
    {tps::kCreatesDuplicateKey, "Creates Duplicate Key"},
    {tps::kRecordIsAlreadyHeld, "Record Is Already Held"},
    {tps::kInvalidFilename, "Invalid Filename"},
    {tps::kKeyFileMustBeRebuilt, "Key File Must Be Rebuilt"},
    {tps::kInvalidRecordDeclaration, "Invalid Record Declaration"},
    {tps::kUnableToLogTransaction, "Unable To Log Transaction"},
    {tps::kFileAlreadyOpen, "File Already Open"},
    {tps::kInvalidTavexFile, "Invalid Tavex File"},
    {tps::kNoCreateAttribute, "No Create Attribute"},
    {tps::kFileMustBeShared, "File Must Be Shared"},
    {tps::kLogoutAlreadyActive, "LOGOUT Already Active"},
    {tps::kInvalidMemoFile, "Invalid Memo File"},
    {tps::kExclusiveAccessRequired, "Exclusive Access Required"},
    {tps::kSharingViolation, "Sharing Violation"},
    {tps::kUnableToRollbackTransaction, "Unable To ROLLBACK Transaction"},
    {tps::kMemoFileMissing, "Memo File Missing"},
    {tps::kInvalidFieldTypeDescriptor, "Invalid Field Type Descriptor"},
    {tps::kInvalidIndexString, "Invalid Index String"},
    {tps::kUnableToAccessIndex, "Unable To Access Index"},
    {tps::kInvalidNumberOfParameters, "Invalid Number Of Parameters "},
    {tps::kUnsupportedDataTypeInFile, "Unsupported Data Type In File"},
    {tps::kUnsupportedFileDriverFunction, "Unsupported File Driver Function"},
    {tps::kUnknownErrorPosted, "Unknown Error Posted"},
    {tps::kInvalidKeyLength, "Invalid Key Length"},
    {tps::kRecordChangedByAnotherStation, "Record Changed By Another Station"},
};

// The other tests name the codes by their constants and would pass if a constant changed its
// value, so the numbers themselves are pinned here for a sample of them.
TEST_F(ErrorsTest, CodesHaveTheirNumbers) {
    const CodeText numbers[] = {
        {tps::kFileNotFound, "2"},         {tps::kAccessDenied, "5"},
        {tps::kRecordNotAvailable, "33"},  {tps::kInvalidTavexFile, "53"},
        {tps::kLogoutAlreadyActive, "56"}, {tps::kInvalidNumberOfParameters, "78"},
        {tps::kUnknownErrorPosted, "81"},  {tps::kRecordChangedByAnotherStation, "89"},
        {tps::kFileDriverError, "90"}};
    for (const CodeText& c : numbers) EXPECT_EQ(std::to_string(c.code), c.text);
}

TEST_F(ErrorsTest, EveryCodeHasItsExactText) {
    for (const CodeText& c : kExpected) {
        EXPECT_EQ(tps::ErrorTextFor(c.code), c.text) << "code " << c.code;
    }
    // The text of code 78 ends in a space that belongs to it; trimming it would look harmless, so
    // it is checked by itself.
    EXPECT_EQ(tps::ErrorTextFor(tps::kInvalidNumberOfParameters).back(), ' ');
}

TEST_F(ErrorsTest, TheTableHoldsExactlyTheseCodesInAscendingOrder) {
    // Must be an ASSERT: with a longer table the loop below would read past the end of kExpected.
    ASSERT_EQ(tps::ErrorTableSize(), std::size(kExpected));
    for (std::size_t i = 0; i < tps::ErrorTableSize(); ++i) {
        EXPECT_EQ(tps::ErrorTable()[i].code, kExpected[i].code);
        EXPECT_STREQ(tps::ErrorTable()[i].text, kExpected[i].text);
        // The first entry has no predecessor, and i - 1 would wrap around at 0. The strict
        // comparison also rules out a code listed twice.
        if (i > 0) {
            EXPECT_LT(tps::ErrorTable()[i - 1].code, tps::ErrorTable()[i].code);
        }
    }
}

TEST_F(ErrorsTest, ACodeWithoutATextIsAnUnknownErrorWithItsNumber) {
    std::set<int> known;
    for (const CodeText& c : kExpected) known.insert(c.code);
    // Covers gaps between known codes, values past the table, a negative one, and 90, which is a
    // valid code of the engine but has no text of its own.
    for (int code : {1, 6, 31, 34, 90, 91, 300, 302, 401, -1, 123456}) {
        // Guards the list itself: a code that is later given a text must be taken out of it.
        ASSERT_EQ(known.count(code), 0u);
        EXPECT_EQ(tps::ErrorTextFor(code), "Unknown Error Posted : " + std::to_string(code));
    }
}

// Registered texts lie over the built-in table: they can replace an entry, as for code 2, or add
// one, as for 1000, while other codes still get the table's text.
TEST_F(ErrorsTest, ARegisteredTextIsLookedUpFirst) {
    tps::RegisterErrorText(tps::kFileNotFound, "No such catalog");
    tps::RegisterErrorText(1000, "Custom failure");
    EXPECT_EQ(tps::ErrorTextFor(tps::kFileNotFound), "No such catalog");
    EXPECT_EQ(tps::ErrorTextFor(1000), "Custom failure");
    EXPECT_EQ(tps::ErrorTextFor(tps::kPathNotFound), "Path Not Found");

    // Registering an empty text takes the replacement away, so the built-in text shows again
    // instead of a blank message.
    tps::RegisterErrorText(tps::kFileNotFound, "");
    EXPECT_EQ(tps::ErrorTextFor(tps::kFileNotFound), "File Not Found");
    // Code 1000 has no built-in text to fall back on and becomes an unknown error with its number.
    tps::ClearRegisteredErrorTexts();
    EXPECT_EQ(tps::ErrorTextFor(1000), "Unknown Error Posted : 1000");
}

// The prefix for codes without a text is itself looked up, so a replacement registered for 81
// appears in the messages of other codes too.
TEST_F(ErrorsTest, TheUnknownErrorTextIsTheTextOf81AsRegistered) {
    tps::RegisterErrorText(tps::kUnknownErrorPosted, "Mystery");
    EXPECT_EQ(tps::ErrorTextFor(7777), "Mystery : 7777");
}

// Registering 300 characters is accepted; the lookup returns the first 255.
TEST_F(ErrorsTest, ALookupReadsAtMost255Characters) {
    tps::RegisterErrorText(500, std::string(300, 'x'));
    EXPECT_EQ(tps::ErrorTextFor(500), std::string(255, 'x'));
}

TEST_F(ErrorsTest, ReportSetsCodeTextFileAndSystemErrorNumber) {
    // The report takes its system error number from errno, so errno is set right before the call,
    // with nothing between that could change it.
    errno = ENOENT;
    tps::ReportError(tps::kFileNotFound, "CANTABOX.TPS");
    EXPECT_EQ(rt::ErrorCode(), 2);
    EXPECT_EQ(rt::ErrorText(), "File Not Found");
    EXPECT_EQ(rt::ErrorFile(), "CANTABOX.TPS");
    EXPECT_EQ(rt::SystemErrorNumber(), ENOENT);
    EXPECT_EQ(rt::FileErrorText(), "");
    EXPECT_EQ(rt::FileErrorCode(), "");
}

// Code 0 stands for the error in errno and is reported as 300 plus that number. On Linux EACCES is
// 13, which gives code 313 and, without a registered text, "Unknown Error Posted : 313".
TEST_F(ErrorsTest, ReportOfCodeZeroIsTheSystemsError) {
    errno = EACCES;
    tps::ReportError(0, "a.tps");
    EXPECT_EQ(rt::ErrorCode(), 300 + EACCES);
    EXPECT_EQ(rt::ErrorText(), "Unknown Error Posted : " + std::to_string(300 + EACCES));
    EXPECT_EQ(rt::SystemErrorNumber(), EACCES);

    tps::RegisterErrorText(300 + EACCES, "Permission denied");
    // Set again because the calls since the first report may have changed errno.
    errno = EACCES;
    tps::ReportError(0, "a.tps");
    EXPECT_EQ(rt::ErrorText(), "Permission denied");
}

TEST_F(ErrorsTest, ReportKeepsTheTextCutTo79Characters) {
    const std::string long_text =
        "This registered text is rather long: it runs on and on past the seventy-nine characters "
        "that the error state keeps.";
    // Makes sure that the sample is long enough to be cut at all; otherwise the comparison below
    // would prove nothing.
    ASSERT_GT(long_text.size(), 79u);
    tps::RegisterErrorText(tps::kAccessDenied, long_text);
    tps::ReportError(tps::kAccessDenied, "f");
    EXPECT_EQ(rt::ErrorText(), long_text.substr(0, 79));

    // The boundary: a text of exactly 79 characters is kept whole.
    tps::RegisterErrorText(tps::kAccessDenied, std::string(79, 'y'));
    tps::ReportError(tps::kAccessDenied, "f");
    EXPECT_EQ(rt::ErrorText(), std::string(79, 'y'));
}

TEST_F(ErrorsTest, ClearErrorForgetsEverything) {
    // A driver error with errno set gives the clear something to remove in the code, the texts and
    // the system error number.
    errno = EIO;
    tps::ReportFileDriverError("E17", "Driver out of sorts", "x.tps");
    tps::ClearError();
    EXPECT_EQ(rt::ErrorCode(), 0);
    EXPECT_EQ(rt::ErrorText(), "");
    EXPECT_EQ(rt::ErrorFile(), "");
    EXPECT_EQ(rt::SystemErrorNumber(), 0);
    EXPECT_EQ(rt::FileErrorText(), "");
    EXPECT_EQ(rt::FileErrorCode(), "");
}

TEST_F(ErrorsTest, DriverErrorKeepsTheDriversOwnTexts) {
    // 120 characters are more than the 79 kept of an ordinary error text, so getting them back
    // whole shows that the driver's text is not cut there. The trailing blanks of the code must
    // survive as well.
    const std::string driver_text(120, 'd');
    tps::ReportFileDriverError("E17  ", driver_text, "x.tps");
    EXPECT_EQ(rt::ErrorCode(), 90);
    // Code 90 has no entry in the table, so the general text is the unknown one and the driver's
    // own words are found in FileErrorText.
    EXPECT_EQ(rt::ErrorText(), "Unknown Error Posted : 90");
    EXPECT_EQ(rt::ErrorFile(), "x.tps");
    EXPECT_EQ(rt::FileErrorCode(), "E17  ");
    EXPECT_EQ(rt::FileErrorText(), driver_text);

    // The next ordinary report blanks the driver's texts, so they cannot be read as belonging to
    // the newer error.
    tps::ReportError(tps::kRecordNotFound, "x.tps");
    EXPECT_EQ(rt::FileErrorText(), "");
    EXPECT_EQ(rt::FileErrorCode(), "");
}

}  // namespace
