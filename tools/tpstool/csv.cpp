// The CSV writer and reader.
#include "tools/tpstool/csv.h"

namespace tpstool {

// Turns a list of fields into one CSV line, and takes a text apart again one record per call to
// Next. A reader holds only a view of its text, so the text must outlive it. Position, line count
// and failure flag carry over between calls: a call resumes just behind the previous record's line
// break, and once a call has failed the following ones return kEnd.
std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out.push_back(',');
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out.push_back('"');
        for (char c : f) {
            // A quote goes out twice, so 7" single is written as "7"" single".
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out += "\r\n";
    return out;
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
    // A byte order mark is not part of the first field.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

CsvReader::Result CsvReader::Next(std::vector<std::string>& fields, std::size_t& line,
                                  std::string& error) {
    // The caller's vector is reused; on kEnd it comes back empty and `line` keeps its old value.
    fields.clear();
    if (failed_) return Result::kEnd;
    // Empty lines carry no record.
    for (;;) {
        if (pos_ >= text_.size()) return Result::kEnd;
        if (text_[pos_] == '\n') {
            ++pos_;
            ++line_;
        } else if (text_.compare(pos_, 2, "\r\n") == 0) {
            pos_ += 2;
            ++line_;
        } else {
            break;
        }
    }
    line = line_;
    std::string field;
    for (;;) {
        // One field, at pos_.
        field.clear();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            // An unclosed quote swallows the rest of the text, so the error points at the line
            // where it opened, not at the last one.
            const std::size_t openedOn = line_;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) {
                    error = "a quoted field opened on line " + std::to_string(openedOn) +
                            " is never closed";
                    line = openedOn;
                    failed_ = true;
                    return Result::kError;
                }
                const char c = text_[pos_++];
                if (c == '"') {
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        field.push_back('"');
                        ++pos_;
                        continue;
                    }
                    break;
                }
                // Line breaks inside quotes are counted too, or later records would report too low
                // a line.
                if (c == '\n') ++line_;
                field.push_back(c);
            }
            if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
                text_.compare(pos_, 2, "\r\n") != 0) {
                error = "text after the closing quote of a field";
                line = line_;
                failed_ = true;
                return Result::kError;
            }
        } else {
            // A field that does not begin with a quote takes a quote inside it as a literal
            // character, as spreadsheets do (the seven-inch single's caption holds one).
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
                   text_.compare(pos_, 2, "\r\n") != 0) {
                if (text_[pos_] == '\r') {
                    error = "a carriage return outside quotes that does not end the line";
                    line = line_;
                    failed_ = true;
                    return Result::kError;
                }
                field.push_back(text_[pos_++]);
            }
        }
        fields.push_back(field);
        if (pos_ >= text_.size()) return Result::kRecord;
        // A comma promises another field even at the end of the text: a, gives "a" and an empty
        // field.
        if (text_[pos_] == ',') {
            ++pos_;
            continue;
        }
        // The line break that ends the record.
        pos_ += text_[pos_] == '\n' ? 1 : 2;
        ++line_;
        return Result::kRecord;
    }
}

}  // namespace tpstool
