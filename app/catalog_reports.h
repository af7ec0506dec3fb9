// The four catalog reports: each lays out every song in the order of one key into report pages
// behind a progress window, shows them in the preview and prints them when the user asks.
// Each is started on a thread of its own and leaves its outcome in CallResponse.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "app/catalog_declaration.h"

namespace cantabox {

// What distinguishes one report of the family: its key and its two layouts.
struct CatalogReportKind {
    std::string_view reportLayout;    // "PRINTCBX:SONGSBYARTIST$REPORT"
    std::string_view progressLayout;  // "PRINTCBX:SONGSBYARTIST$PROGRESSWINDOW"
    CatalogKey key;
};

inline constexpr std::array<CatalogReportKind, 4> kCatalogReports = {{
    {"PRINTCBX:SONGSBYARTIST$REPORT", "PRINTCBX:SONGSBYARTIST$PROGRESSWINDOW", kSongsByArtist},
    {"PRINTCBX:SONGSBYTITLE$REPORT", "PRINTCBX:SONGSBYTITLE$PROGRESSWINDOW", kSongsByTitle},
    {"PRINTCBX:SONGSBYALBUM$REPORT", "PRINTCBX:SONGSBYALBUM$PROGRESSWINDOW", kSongsByAlbum},
    {"PRINTCBX:SONGSBYMEDIA$REPORT", "PRINTCBX:SONGSBYMEDIA$PROGRESSWINDOW", kSongsByMedia},
}};

// Runs the report of one kind on the calling thread, from its start to its finish.
void RunCatalogReport(const CatalogReportKind& kind);

void PrintSongsByArtist();
void PrintSongsByTitle();
void PrintSongsByAlbum();
void PrintSongsByMedia();

// Observes the layout, for tests and measurements: called on the report's thread at the end of
// each timer event with the number of records laid out in it. Empty: none.
using ReportTickObserver = std::function<void(int recordsLaidOut)>;
void SetReportTickObserver(ReportTickObserver observer);

}  // namespace cantabox
