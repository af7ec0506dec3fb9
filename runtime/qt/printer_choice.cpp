// One printer object for the program's lifetime, made on first use.
#include "runtime/qt/printer_choice.h"

#include <QPrinter>

namespace rt::qt {

QPrinter& ChosenPrinter() {
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

}  // namespace rt::qt
