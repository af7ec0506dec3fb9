// The choice of Print Setup lives on the GUI thread; a copy of it is taken there and the pages
// are printed on a QPrinter of the report's own thread, as Qt allows.
#include "runtime/qt/report_printing.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/gui_thread.h"
#include "runtime/qt/page_image.h"
#include "runtime/qt/pdf_file_name.h"
#include "runtime/qt/printer_choice.h"

namespace rt::qt {
namespace {

// Carries the Print Setup choice from the GUI thread to the thread that prints. TakeChoice copies
// the settings out of the shared printer, and both ChosenPageSetup and PrintPageImages work from
// such a copy, each taking its own. PrintPageImages then sets up a local QPrinter from it, for a
// PDF file or a named printer, and replays the pages in order.
struct PrinterChoice {
    bool pdf = true;
    QString file;     // PDF chosen in Print Setup; empty: none
    QString printer;  // a printer's name
    QPageLayout page;
    int dpi = 1200;
};

PrinterChoice TakeChoice() {
    std::optional<PrinterChoice> choice = CallOnGuiFor([] {
        QPrinter& printer = ChosenPrinter();
        PrinterChoice c;
        c.pdf = printer.outputFormat() == QPrinter::PdfFormat;
        c.file = c.pdf ? printer.outputFileName() : QString();
        c.printer = printer.printerName();
        c.page = printer.pageLayout();
        c.dpi = printer.resolution();
        return c;
    });
    // Without an answer from the GUI thread, the fallback keeps `pdf` true and `file` empty, which
    // makes PrintPageImages reserve a PDF file itself.
    if (choice) return *choice;
    PrinterChoice fallback;
    fallback.page = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF());
    return fallback;
}

// Unset, empty and "0" mean no; any other value means yes, even "no".
bool PdfForced() {
    const char* value = std::getenv(kPrintToPdfVariable);
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

}  // namespace

PageSetup ChosenPageSetup() {
    const PrinterChoice choice = TakeChoice();
    // The full sheet is measured, margins included: portrait Letter at 1200 dpi gives 10200 by
    // 13200 pixels.
    const QRect sheet = choice.page.fullRectPixels(choice.dpi);
    return PageSetup{choice.dpi, sheet.width(), sheet.height()};
}

PrintOutcome PrintPageImages(const PrintJob& job) {
    const PrinterChoice choice = TakeChoice();
    const QString title = QString::fromStdString(job.title);
    PrintOutcome outcome;
    QPrinter printer(QPrinter::HighResolution);
    // The environment setting wins over a chosen printer or file.
    const bool own_pdf = PdfForced() || (choice.pdf && choice.file.isEmpty());
    if (own_pdf) {
        QString error;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString file = ReservePdfFile(folder, title, error);
        if (file.isEmpty()) return {PrintOutcome::Kind::kFailed, {}, error.toStdString()};
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        outcome = {PrintOutcome::Kind::kSavedAsPdf, file.toStdString(), {}};
    } else if (choice.pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(choice.file);
    } else {
        printer.setPrinterName(choice.printer);
    }
    // The page and document settings must be in place before the painter begins, as that starts
    // the print job.
    printer.setPageLayout(choice.page);
    printer.setFullPage(true);
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("Cantabox"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        return {PrintOutcome::Kind::kFailed,
                {},
                "the printer " +
                    (choice.pdf ? printer.outputFileName() : choice.printer).toStdString() +
                    " cannot be used"};
    }
    bool first = true;
    for (const std::string& page : job.pages) {
        // A new page is started between pages only, so three pages need two calls and no blank
        // sheet comes first or last.
        if (!first) printer.newPage();
        first = false;
        PlayPageImage(painter, QString::fromStdString(page), printer.resolution());
    }
    painter.end();
    return outcome;
}

}  // namespace rt::qt
