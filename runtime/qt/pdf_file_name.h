// The PDF file a report goes into where no printer is installed: named after the report's title
// in a folder, with " (2)", " (3)" ... when the name is taken, and never an existing file.
#pragma once

#include <QString>

namespace rt::qt {

// The file name (without folder) for a title: characters a file name cannot hold become "-";
// an empty title is "Report". `number` 1 gives "Title.pdf", 2 "Title (2).pdf" ...
QString PdfFileName(const QString& title, int number);

// Creates the first free file of the title's names in `folder` (made when missing), empty and
// for this program alone, and answers its full name; empty, with `error`, when none can be made.
QString ReservePdfFile(const QString& folder, const QString& title, QString& error);

}  // namespace rt::qt
