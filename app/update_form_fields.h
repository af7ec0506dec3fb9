// The field numbers of the update form's controls, in the order its layout creates them.
#pragma once

namespace cantabox::update_form {

inline constexpr int kSheet = 1;
inline constexpr int kArtistPrompt = 2;
inline constexpr int kArtistEntry = 3;
inline constexpr int kTitleEntry = 5;
inline constexpr int kAlbumEntry = 7;
inline constexpr int kMediaOption = 8;
inline constexpr int kFirstMediaRadio = 9;
inline constexpr int kLastMediaRadio = 16;
inline constexpr int kFileNumberEntry = 18;
inline constexpr int kReleaseDateEntry = 20;
inline constexpr int kNotesText = 21;
inline constexpr int kOkButton = 22;
inline constexpr int kCancelButton = 23;
inline constexpr int kHelpButton = 24;

}  // namespace cantabox::update_form
