// Page images are replayed into a pixmap: QPicture files as recorded pages, other files as
// images. A control with a size of its own fits the page into it, keeping the page's shape.
#include "runtime/qt/image_control.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPixmap>

namespace rt::qt {

ImageControl::ImageControl(QWidget* parent, bool own_size, bool horizontal, bool vertical)
    : QScrollArea(parent), label_(new QLabel), own_size_(own_size) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    label_->setAlignment(Qt::AlignCenter);
    setWidget(label_);
    setWidgetResizable(!own_size);
    setAlignment(Qt::AlignCenter);
}

void ImageControl::SetFile(const QString& file) {
    file_ = file;
    Render();
}

void ImageControl::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (!own_size_) Render();
}

void ImageControl::Render() {
    QPixmap pixmap;
    if (!file_.isEmpty() && QFile::exists(file_)) {
        QPicture picture;
        if (picture.load(file_) && !picture.boundingRect().isEmpty()) {
            const QRect bounds = picture.boundingRect();
            QSize size = bounds.size();
            if (!own_size_) size.scale(viewport()->size(), Qt::KeepAspectRatio);
            // Played at the screen's own pixel density, so that a scaled display (a high-DPI
            // screen) shows the page sharp rather than a small pixmap blown up.
            const qreal ratio = devicePixelRatioF();
            pixmap = QPixmap((QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1)));
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::white);
            QPainter painter(&pixmap);
            painter.scale(static_cast<double>(size.width()) / bounds.width(),
                          static_cast<double>(size.height()) / bounds.height());
            painter.translate(-bounds.topLeft());
            picture.play(&painter);
        } else {
            const QImage image(file_);
            if (!image.isNull()) {
                pixmap = QPixmap::fromImage(image);
                if (!own_size_)
                    pixmap = pixmap.scaled(viewport()->size(), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
            }
        }
    }
    label_->setPixmap(pixmap);
    if (own_size_) label_->resize(pixmap.deviceIndependentSize().toSize());
}

}  // namespace rt::qt
