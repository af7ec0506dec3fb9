// The report preview: shows a finished report's page images one at a time, two side by side or
// zoomed, with page jumps, and answers in CallResponse whether the user chose Print
// (ResponseCompleted) or not (ResponseCancelled). It prints nothing itself.
#pragma once

#include "app/preview_page_list.h"

namespace cantabox {

// `pages` holds at least one page; the preview only reads it.
void ReportPreview(PreviewPageList& pages);

}  // namespace cantabox
