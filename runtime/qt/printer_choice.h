// The printer every report prints on: the default printer, or what Print Setup chose (another
// printer, or a PDF file, and the paper). GUI thread only.
#pragma once

class QPrinter;

namespace rt::qt {

QPrinter& ChosenPrinter();

}  // namespace rt::qt
