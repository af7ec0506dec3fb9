// Window layouts from their JSON files, compiled in as resources under ":/layouts/": one file per
// structure, named after it with "$" and ":" written as "-".
#pragma once

#include <QByteArray>
#include <QStringList>
#include <string>
#include <string_view>

#include "runtime/layout.h"

namespace rt::qt {

// "BROWSECANTABOX$QUICKWINDOW" -> "BROWSECANTABOX-QUICKWINDOW.json".
std::string LayoutFileName(std::string_view structure);

// Reads a layout; false, with `error` naming the layout and what is wrong, when the text does not
// parse or names an unknown control kind or property.
bool ParseLayout(const std::string& structure, const QByteArray& json, WindowLayout& layout,
                 std::string& error);

// The layout of `structure` from the resources.
bool ReadLayout(const std::string& structure, WindowLayout& layout, std::string& error);

// The resource paths of every layout compiled in.
QStringList LayoutResources();

}  // namespace rt::qt
