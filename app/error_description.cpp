// The last error's description for the warnings.
#include "app/error_description.h"

#include "runtime/error_state.h"

namespace cantabox {

std::string WithoutTrailingBlanks(std::string text) {
    // A text of blanks alone has no such place: npos leads to an erase from 0, so the result is
    // empty.
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string ErrorDescription() {
    std::string description;
    if (rt::ErrorCode() == rt::kFileDriverErrorCode) {
        description = WithoutTrailingBlanks(rt::FileErrorText()) + " (" +
                      WithoutTrailingBlanks(rt::FileErrorCode()) + ")";
    } else {
        description =
            WithoutTrailingBlanks(rt::ErrorText()) + " (" + std::to_string(rt::ErrorCode()) + ")";
    }
    // The cut takes the end, so a text that is too long loses its code and closing parenthesis
    // first.
    if (description.size() > kErrorDescriptionLength) description.resize(kErrorDescriptionLength);
    return description;
}

}  // namespace cantabox
