// CSV as RFC 4180 has it: comma-separated fields, records ended by CRLF, fields quoted when they
// hold a comma, a quote or a line break, quotes inside doubled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tpstool {

// One record as a line of CSV, CRLF included.
std::string CsvRecord(const std::vector<std::string>& fields);

// Reads records from a text. Line breaks may be CRLF or LF; a line break inside a quoted field
// belongs to the field as it stands. Empty lines between records are skipped. A quote inside a
// field that does not begin with one is a literal character of the field.
class CsvReader {
  public:
    explicit CsvReader(std::string_view text);

    enum class Result { kRecord, kEnd, kError };

    // The next record and the line (from 1) where it starts. On kError `error` says what is
    // wrong and `line` where; reading cannot go on after an error.
    Result Next(std::vector<std::string>& fields, std::size_t& line, std::string& error);

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    bool failed_ = false;
};

}  // namespace tpstool
