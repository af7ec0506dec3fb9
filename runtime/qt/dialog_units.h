// Dialog units to pixels through a font's average character width and height: a horizontal unit
// is a quarter of the average width, a vertical unit an eighth of the height.
#pragma once

#include <QFont>
#include <QRect>
#include <string>

namespace rt::qt {

// The font a layout names; "MS Sans Serif" (and any family the desktop lacks) is the desktop's
// default sans font.
QFont LayoutFont(const std::string& family, int points);

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;  // pixels of a horizontal distance
    int Y(int units) const;
    int FromX(int pixels) const;  // and back, rounded to the nearest unit
    int FromY(int pixels) const;
    int average_width() const { return average_width_; }
    int height() const { return height_; }

  private:
    int average_width_;
    int height_;
};

}  // namespace rt::qt
