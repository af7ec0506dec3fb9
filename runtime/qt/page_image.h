// Page images: one finished report page recorded as a QPicture file, in the picture's own units
// (the screen's logical dots per inch), so that its own size is the page's size on the screen,
// and replayed on any device at that device's resolution.
#pragma once

#include <string>
#include <vector>

#include "runtime/report_backend.h"

class QPainter;
class QString;

namespace rt::qt {

// Records the page (white, the whole sheet) with its texts into `file`; false, with `error`,
// when the file cannot be written.
bool WritePageImage(const std::string& file, const PageSetup& setup,
                    const std::vector<PageText>& texts, std::string& error);

// Replays the page image on `painter`, whose device has `dpi` dots per inch, from the sheet's
// top-left corner (a printer's resolution is its logical one; an image may stand for another).
// False when the file cannot be read as a page image.
bool PlayPageImage(QPainter& painter, const QString& file, int dpi);

}  // namespace rt::qt
