// Report layouts from JSON resources (":/reports/<structure>.json", the structure name with "$"
// and ":" written as "-"): title, font, detail area and bands, every key checked.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <string>

#include "runtime/report_layout.h"

namespace rt::qt {

// Parses the JSON text of a report layout; false, with `error` naming the layout and the fault.
bool ParseReportLayout(const std::string& structure, const QByteArray& json, ReportLayout& layout,
                       std::string& error);

// Reads the layout of `structure` from the resources.
bool ReadReportLayout(const std::string& structure, ReportLayout& layout, std::string& error);

// The resource paths of every report layout compiled in.
QStringList ReportLayoutResources();

}  // namespace rt::qt
