// Average width as the window system computes it: the width of the 52 letters, divided by 26,
// plus one, halved.
#include "runtime/qt/dialog_units.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace rt::qt {

// LayoutFont starts from the application's font and changes only what it can, and DialogUnits
// measures a font once, then converts with whole numbers.
QFont LayoutFont(const std::string& family, int points) {
    QFont font = QApplication::font();
    const QString name = QString::fromStdString(family);
    if (!name.isEmpty() && name != QLatin1String("MS Sans Serif") &&
        QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        font.setFamily(name);
    if (points > 0) font.setPointSize(points);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // A letter width of 364 gives 14, then (14 + 1) / 2 = 7. The minimum of 1 keeps FromX from
    // dividing by zero.
    average_width_ = std::max(1, (letters / 26 + 1) / 2);
    height_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
    // Adding half the divisor rounds: 10 units at width 7 give 72 / 4 = 18.
    return (units * average_width_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    return (units * height_ + 4) / 8;
}

int DialogUnits::FromX(int pixels) const {
    return (pixels * 4 + average_width_ / 2) / average_width_;
}

int DialogUnits::FromY(int pixels) const {
    return (pixels * 8 + height_ / 2) / height_;
}

}  // namespace rt::qt
