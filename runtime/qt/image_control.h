// The image control: shows a page image file (a recorded page, or any image file Qt reads),
// scaled into the control's size, or at its own size with scroll bars where the layout says.
#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;

namespace rt::qt {

class ImageControl : public QScrollArea {
  public:
    ImageControl(QWidget* parent, bool own_size, bool horizontal, bool vertical);
    // Shows the file; an empty name or a file that cannot be read shows nothing.
    void SetFile(const QString& file);
    QString File() const { return file_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Render();

    QLabel* label_;
    QString file_;
    bool own_size_;
};

}  // namespace rt::qt
