// The texts of the frame's two notices: the one shown at start-up and the About box.
#pragma once

#include <string_view>

namespace cantabox {

inline constexpr std::string_view kStartupNoticeCaption = "About Cantabox";

// "|" starts a new line in a message box.
inline constexpr std::string_view kStartupNotice =
    "Cantabox 95 keeps the catalog of your music collection: one record for each song, "
    "browsed in four orders, added, changed and deleted through a form.||"
    "You may use and copy this program freely.  It comes without any warranty: keep a copy "
    "of your catalog file CANTABOX.TPS.";

inline constexpr std::string_view kAboutText =
    "Cantabox 95||"
    "A catalog of your music collection.||"
    "You may use and copy this program freely.  It comes without any warranty.||"
    "Questions, ideas and error reports: please send them to the project's issue tracker.";

}  // namespace cantabox
