// Printing page images through Qt's print support: the printer (or PDF file) and paper chosen
// in Print Setup, else the default printer; where none is installed, or the environment asks
// for it (CANTABOX_PRINT_TO_PDF=1), a PDF file in the user's documents folder.
#pragma once

#include "runtime/report_backend.h"

namespace rt::qt {

// The environment setting that sends every report into a PDF file.
inline constexpr const char* kPrintToPdfVariable = "CANTABOX_PRINT_TO_PDF";

// The page of the chosen printer; asks the GUI thread, which owns the choice.
PageSetup ChosenPageSetup();

// Replays the job's pages, each from the sheet's edge, on the calling thread.
PrintOutcome PrintPageImages(const PrintJob& job);

}  // namespace rt::qt
