// The standard warnings: the application's one way to report file errors and ask its standard
// questions, each kind a message box with fixed sentences, caption, icon and buttons.
#pragma once

#include <string>
#include <string_view>

#include "runtime/message_box.h"

namespace cantabox {

enum WarningKind : int {
    WarnInvalidFile = 1,
    WarnFileCreateError = 4,
    WarnCreatedFileOpenError = 5,
    WarnInsertError = 14,
    WarnUpdateError = 15,
    WarnUpdateRetry = 16,
    WarnDeleteError = 17,
    WarnDeleteRetry = 18,
    WarnFileAccessError = 30,
    WarnConfirmDelete = 32,
    WarnTransactionFrameError = 34,
    WarnRecordRetrievalError = 35,
    WarnViewOpenError = 36,
};

// What one warning shows, and the message the program ends with after it (empty: it returns).
struct Warning {
    std::string caption;
    std::string text;
    rt::MessageIcon icon = rt::MessageIcon::kExclamation;
    int buttons = rt::kButtonOk;
    int defaultButton = rt::kButtonOk;
    std::string finalMessage;
};

// The warning of `kind` with its texts, built from the calling thread's error state now.
// False for a kind the program does not have.
bool BuildWarning(int kind, std::string_view text1, std::string_view text2, std::string_view text3,
                  std::string_view text4, Warning* warning);

// Shows the warning and answers the button pressed. The kinds that end the program do so
// after their box, with their final message. An unknown kind shows nothing and answers 0.
int ShowWarning(int kind, std::string_view text1 = {}, std::string_view text2 = {},
                std::string_view text3 = {}, std::string_view text4 = {});

}  // namespace cantabox
