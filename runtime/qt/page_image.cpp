// Fonts are set by pixel size at the report's resolution, so a page replays the same whatever
// the resolution of the device that recorded or plays it. A picture scales itself from its own
// units to the logical resolution of the device it plays on.
#include "runtime/qt/page_image.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPicture>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace rt::qt {
namespace {

int Flags(const PageText& t) {
    int flags = Qt::AlignTop;
    if (t.width == 0) return flags | Qt::AlignLeft | Qt::TextDontClip;
    switch (t.align) {
        case ReportAlign::kLeft:
            flags |= Qt::AlignLeft;
            break;
        case ReportAlign::kCenter:
            flags |= Qt::AlignHCenter;
            break;
        case ReportAlign::kRight:
            flags |= Qt::AlignRight;
            break;
    }
    if (t.wrap) flags |= Qt::TextWordWrap;
    return flags | Qt::TextDontClip;
}

}  // namespace

bool WritePageImage(const std::string& file, const PageSetup& setup,
                    const std::vector<PageText>& texts, std::string& error) {
    QPicture picture;
    {
        QPainter painter(&picture);
        const double scale = static_cast<double>(picture.logicalDpiX()) / setup.dpi;
        painter.scale(scale, scale);
        painter.fillRect(QRect(0, 0, setup.width, setup.height), Qt::white);
        painter.setPen(Qt::black);
        // Fonts and their ascents, made once a page for each font the page uses.
        std::map<std::tuple<std::string, int, int>, std::pair<QFont, int>> fonts;
        const std::tuple<std::string, int, int>* current = nullptr;
        bool clipping = false;
        for (const PageText& t : texts) {
            const int pixels =
                std::max(1, static_cast<int>(std::lround(t.points * setup.dpi / 72.0)));
            const auto key = std::make_tuple(t.font, pixels, std::clamp(t.weight, 1, 1000));
            auto found = fonts.find(key);
            if (found == fonts.end()) {
                // A font without a name would not record: the default font stands in.
                QFont font;
                if (!t.font.empty()) font.setFamilies({QString::fromStdString(t.font)});
                font.setPixelSize(pixels);
                font.setWeight(static_cast<QFont::Weight>(std::get<2>(key)));
                found = fonts.emplace(key, std::make_pair(font, QFontMetrics(font).ascent())).first;
            }
            if (current != &found->first) {
                painter.setFont(found->second.first);
                current = &found->first;
            }
            if (t.clip) {
                painter.setClipRect(QRect(t.clip_x, t.clip_y, t.clip_width, t.clip_height));
                clipping = true;
            } else if (clipping) {
                painter.setClipping(false);
                clipping = false;
            }
            const QString text = QString::fromStdString(t.text);
            if (t.width == 0 && !t.wrap) {
                // One line from its box's top-left corner: no layout of a box needed.
                painter.drawText(QPoint(t.x, t.y + found->second.second), text);
            } else {
                const int width = t.width > 0 ? t.width : setup.width - t.x;
                painter.drawText(QRect(t.x, t.y, std::max(1, width), std::max(1, t.height)),
                                 Flags(t), text);
            }
        }
    }
    const QString name = QString::fromStdString(file);
    if (!picture.save(name)) {
        QFile probe(name);
        probe.open(QIODevice::WriteOnly);
        error = "cannot write " + file + ": " + probe.errorString().toStdString();
        return false;
    }
    return true;
}

bool PlayPageImage(QPainter& painter, const QString& file, int dpi) {
    QPicture picture;
    if (!picture.load(file)) return false;
    painter.save();
    const double scale = static_cast<double>(dpi) / painter.device()->logicalDpiX();
    painter.scale(scale, scale);
    picture.play(&painter);
    painter.restore();
    return true;
}

}  // namespace rt::qt
