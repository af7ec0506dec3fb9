// The list of a report's page images that the report fills and the preview shows: one entry of
// 80 characters per page, in page order, each the file name of that page's image.
#pragma once

#include "runtime/report.h"

namespace cantabox {

using PreviewPageList = rt::PageImageQueue;

}  // namespace cantabox
