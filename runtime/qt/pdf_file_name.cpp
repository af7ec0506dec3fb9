// A name is taken by creating the file with QIODevice::NewOnly, which fails when it exists: two
// programs printing the same report at once each get a file of their own.
#include "runtime/qt/pdf_file_name.h"

#include <QDir>
#include <QFile>

namespace rt::qt {
namespace {

// Enough tries for any folder a person keeps; beyond them something else is wrong.
constexpr int kMostNumbers = 10000;

}  // namespace

QString PdfFileName(const QString& title, int number) {
    QString base = title.trimmed();
    for (QChar& c : base)
        if (c == '/' || c == '\\' || c.unicode() < 0x20) c = '-';
    if (base.isEmpty() || base == "." || base == "..") base = QStringLiteral("Report");
    if (number > 1) base += QStringLiteral(" (%1)").arg(number);
    return base + QStringLiteral(".pdf");
}

QString ReservePdfFile(const QString& folder, const QString& title, QString& error) {
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("cannot make the folder %1").arg(folder);
        return {};
    }
    for (int number = 1; number <= kMostNumbers; ++number) {
        const QString path = dir.absoluteFilePath(PdfFileName(title, number));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (!file.exists()) {
            error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return {};
        }
    }
    error = QStringLiteral("every name for \"%1\" is taken in %2").arg(title, folder);
    return {};
}

}  // namespace rt::qt
