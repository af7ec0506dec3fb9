// The window soak's log, written by each copy of the program and read by the test: one line per
// event, tab-separated, each written with one write so that a copy killed at any moment leaves
// whole lines and at most a last one without its end.
//
//   phase   WHAT                      what the copy does now: idle, form, save, report
//   op      WINDOW  WHAT              an operation given to a window (b3 insert, frame report ...)
//   box     TITLE   CODE  ANSWER      a message box seen, the error code its text names (- for
//                                     none) and the button pressed
//   intent  KIND    BEFORE FILENO TITLE   a write about to be asked for: add, change (BEFORE the
//                                     file number the form showed), delete (BEFORE the row's)
//   done    KIND                      the write of the last intent reached the file; KIND says
//                                     how: add, change, overwrite (saved anyway after a change by
//                                     another program), delete
//   undone                            the last intent did not reach the file
//   fault   TEXT                      the story found the program misbehaving
//   exit                              the story ends the program with File, Exit
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace soak {

class LogWriter {
  public:
    explicit LogWriter(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~LogWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Line(const std::vector<std::string>& fields) {
        std::string line;
        for (const std::string& f : fields) {
            if (!line.empty()) line += '\t';
            for (char c : f) line += (c == '\t' || c == '\n') ? ' ' : c;
        }
        line += '\n';
        if (fd_ >= 0 && ::write(fd_, line.data(), line.size()) < 0) return;
    }

  private:
    int fd_;
};

}  // namespace soak
