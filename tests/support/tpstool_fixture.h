// The tpstool tests' fixture: the built program run in a folder of its own, generated songs and
// their CSV, changes made to a file behind the program's back, and a catalog to work on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalog_declaration.h"
#include "runtime/char_tables.h"
#include "runtime/error_state.h"
#include "tests/helpers/exec_program.h"
#include "tests/helpers/temp_dir.h"
#include "tools/tpstool/csv.h"
#include "tools/tpstool/json.h"
#include "tools/tpstool/tool.h"
#include "tps/base/errors.h"
#include "tps/entry/definition_reader.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_statements.h"
#include "tps/page/physical_file.h"
#include "tps/record/record_keys.h"
#include "tps/table/declaration.h"
#include "tps/table/table_definition.h"
#include "tps/tree/record_tree.h"

namespace tpstool_fixture {

using testing_support::ReadRaw;
using testing_support::TempDir;
using testing_support::WriteRaw;

#if defined(__SANITIZE_ADDRESS__)
// __SANITIZE_ADDRESS__ is set when the tests are built with AddressSanitizer, which slows each
// memory access, so these builds use a fifth of the songs and a sixth of the flips.
constexpr int kRoundTripSongs = 2000;
constexpr int kRandomFlips = 25;
#else
constexpr int kRoundTripSongs = 10000;
constexpr int kRandomFlips = 150;
#endif

// ---- Running the program -------------------------------------------------------------------

struct Outcome {
    // Stays -1 when fork or waitpid fails, a value that no finished run can give.
    int exit = -1;  // 128 + signal for a program that did not end by itself
    std::string out, err;
    std::vector<std::string> outLines() const { return Lines(out); }
    std::vector<std::string> errLines() const { return Lines(err); }
    // Splits at line feeds only. A final line feed adds no empty line, a blank line in the middle
    // is kept ("a\n\nb" gives "a", "", "b"), and a carriage return stays at the end of its line.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Takes the bytes as they are, so CR LF pairs survive for the CSV checks. A file that can't be
// opened reads as empty text.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a forked child: becomes the program with `args`.
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
    testing_support::ExecProgram(TPSTOOL_PATH, args);
}

// Replaces whatever the file held and writes the bytes unchanged, with no line end added.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// How a run of the program is set up beyond its arguments.
struct RunSetup {
    // Borrowed, so the string must outlive the run. Null means no text was given, while a pointer
    // to an empty string gives the program an empty file. When set, it wins over inputPath.
    const std::string* input = nullptr;  // standard input's text
    std::string inputPath;               // else standard input from this path (/dev/null)
    // With a path here Outcome::out stays empty and the file is left in place for the test to
    // read. A relative path counts from the run's cwd, because the child opens it after chdir.
    std::string outputPath;              // standard output to this path instead of a file
    // Any negative value means no limit; 0 is a real limit, under which no regular file can grow.
    // The limit also covers the files that catch standard output and error.
    long fileSizeLimit = -1;             // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    bool noTerminal = false;             // a session of its own, without a controlling terminal
};

// Runs tpstool with `args` in directory `cwd`.
inline Outcome Tool(const std::string& cwd, const std::vector<std::string>& args,
                    const RunSetup& setup) {
    // The names are fixed, so two runs at the same time need different directories. cwd has to be
    // absolute: the child opens these paths after its chdir, where a relative one would be looked
    // up inside cwd itself.
    const std::string outPath = cwd + "/.tool-out", errPath = cwd + "/.tool-err",
                      inPath = cwd + "/.tool-in";
    // Written before the fork, so the text is complete when the child opens it.
    if (setup.input) WriteText(inPath, *setup.input);
    const std::string in = setup.input               ? inPath
                           : setup.inputPath.empty() ? std::string("/dev/null")
                                                     : setup.inputPath;
    const std::string out = setup.outputPath.empty() ? outPath : setup.outputPath;
    // Temporary files (snapshots) go to a directory of the test's own.
    const std::string tmp = cwd + "/.tmp";
    ::mkdir(tmp.c_str(), 0700);
    // The child's output goes to files and not to pipes, so the parent can simply wait: there is
    // no pipe that could fill up and block the program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Each setup step that fails has its own exit code from 120 to 124, which tells it apart
        // in Outcome::exit from the program's results. _exit skips the exit handlers and stdio
        // buffers inherited from the test process, which would otherwise run or be written twice.
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        // setsid fails for a process group leader, but a freshly forked child is not one. In the
        // new session the program has no terminal, so opening /dev/tty fails.
        if (setup.noTerminal && ::setsid() < 0) ::_exit(124);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(121);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Both settings outlast the exec: an ignored signal stays ignored and resource limits are
        // inherited. Without SIG_IGN the first write past the limit would kill the program; with
        // it the write fails with EFBIG, which the program can report.
        if (setup.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The soft and the hard limit are equal, so an unprivileged program can't raise its
            // limit again.
            const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                               static_cast<rlim_t>(setup.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
        }
        ExecTool(args);
    }
    Outcome r;
    int status = 0;
    // Without a child to wait for, the caller gets exit -1 and empty texts.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    // An exit status of 2 stays 2; a program ended by SIGSEGV (11) gives 139.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read after waitpid, when the program has ended and its output is complete.
    if (setup.outputPath.empty()) r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    if (setup.input) ::unlink(inPath.c_str());
    return r;
}

// The usual form: without input the program reads /dev/null and so meets the end of its input at
// once.
inline Outcome Tool(const std::string& cwd, const std::vector<std::string>& args,
                    const std::string* input = nullptr) {
    RunSetup setup;
    setup.input = input;
    return Tool(cwd, args, setup);
}

// Compares whole lines; a line that merely contains the wanted text doesn't count.
inline bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Undoes Outcome::Lines for text that ends in a line feed: "a" and "b" give "a\nb\n".
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// ---- Songs ---------------------------------------------------------------------------------

// A song as the record holds it: Windows-1252 texts, the date as written in the CSV.
struct Song {
    // The index of a text here is also its index in kColumns and kWidths and its component number
    // in SortValue. It counts from 0, so artist is 0 and file number 4.
    std::array<std::string, 5> texts;  // artist, title, album, media, file number
    std::string date;                  // YYYY-MM-DD or empty
    std::string notes;
};

// Row gives its values in this same order, and SongsCsv picks both headings and values by these
// positions, so the two must change together.
const char* const kColumns[] = {"artist",      "title",        "album", "media",
                                "file_number", "release_date", "notes"};
// Field widths in bytes for the five texts. Date and notes have none here, so they can't be
// components of SortValue.
constexpr std::size_t kWidths[] = {20, 20, 20, 20, 10};

// UTF-8 of the Windows-1252 bytes the generator uses.
inline std::string Utf8(const std::string& ansi) {
    std::string out;
    for (char ch : ansi) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and pass the
        // test for ASCII.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else if (b >= 0xA0) {
            // From 0xA0 up, Windows-1252 bytes equal their Unicode code points, which take two
            // bytes in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else {
            // Between 0x80 and 0x9F the byte is not the code point, so each one needs its own
            // case. These six are the ones that occur in the word lists; a new word with another
            // byte from this range needs a case too.
            switch (b) {
                case 0x80:
                    out += "\xE2\x82\xAC";
                    break;  // euro sign
                case 0x8C:
                    out += "\xC5\x92";
                    break;  // OE
                case 0x93:
                    out += "\xE2\x80\x9C";
                    break;  // left double quotation mark
                case 0x94:
                    out += "\xE2\x80\x9D";
                    break;  // right double quotation mark
                case 0x96:
                    out += "\xE2\x80\x93";
                    break;  // en dash
                case 0x9C:
                    out += "\xC5\x93";
                    break;  // oe
                default:
                    // Fails the test but carries on, leaving the byte out of the result.
                    ADD_FAILURE() << "no UTF-8 for byte " << int(b);
            }
        }
    }
    return out;
}

// The seven CSV fields of a song in the order of kColumns. SongsCsv writes them and ExpectRows
// compares with them, so both sides use the same conversion. The date is plain ASCII and needs
// none.
inline std::array<std::string, 7> Row(const Song& s) {
    return {Utf8(s.texts[0]), Utf8(s.texts[1]), Utf8(s.texts[2]), Utf8(s.texts[3]),
            Utf8(s.texts[4]), s.date,           Utf8(s.notes)};
}

// 2000 and 2024 are leap years, 1900 is not.
inline bool Leap(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Makes songs from a seeded generator, so equal seeds give equal songs and a failure can be
// repeated. Each random choice takes the next number from the one generator; an added, removed or
// moved choice therefore changes the songs that follow. All texts are Windows-1252, one byte per
// character, and fit the widths in kWidths.
class SongMaker {
  public:
    explicit SongMaker(unsigned seed) : random_(seed) {}

    Song Make() {
        Song s;
        // Empty artists come from the list itself, which has one empty entry; the other fields are
        // left empty by a percentage.
        s.texts[0] = Cased(Pick(kArtists));
        s.texts[1] = Chance(5) ? "" : Words(1 + Below(3), 20);
        s.texts[2] = Chance(15) ? "" : Words(1 + Below(3), 20);
        s.texts[3] = Chance(10) ? "" : (Chance(80) ? Pick(kMedia) : Words(1, 20));
        s.texts[4] = Chance(10) ? "" : FileNumber();
        s.date = Chance(20) ? "" : Date();
        s.notes = Chance(40) ? "" : Notes();
        return s;
    }
    // The same song once more, sometimes with its artist in another case.
    Song Again(const Song& earlier) {
        // Cased changes ASCII letters alone, and SortValue folds exactly those, so the copy has
        // the same sort value as the earlier song under any components. Such ties are decided by
        // the order of import.
        Song s = earlier;
        if (Chance(50)) s.texts[0] = Cased(s.texts[0]);
        return s;
    }
    bool Chance(int percent) { return Below(100) < percent; }
    // n must be above 0, because the remainder by 0 is undefined. The result runs from 0 to n - 1,
    // so Chance(0) is never true and Chance(100) is always true.
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  private:
    // Taking the array by reference lets the compiler deduce N, so a list can grow without a count
    // to update.
    template <std::size_t N>
    std::string Pick(const char* const (&list)[N]) {
        return list[Below(static_cast<int>(N))];
    }
    std::string Cased(std::string s) {
        // One style for the whole text: 0 is lower case, 1 upper case, 2 a capital at the start of
        // each word, 3 leaves the text alone but for about 30 percent of its characters, which are
        // upper-cased.
        const int how = Below(4);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            const bool ascii = c < 0x80;
            // Accented letters keep their case, as they do in SortValue. Folding them here would
            // give a repeated song a different key.
            if (!ascii) continue;
            if (how == 0) s[i] = static_cast<char>(std::tolower(c));
            if (how == 1) s[i] = static_cast<char>(std::toupper(c));
            if (how == 2)
                s[i] = static_cast<char>(i == 0 || s[i - 1] == ' ' ? std::toupper(c)
                                                                   : std::tolower(c));
            if (how == 3 && Chance(30)) s[i] = static_cast<char>(std::toupper(c));
        }
        return s;
    }
    std::string Words(int count, std::size_t limit) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            std::string w = Cased(Pick(kWords));
            // Counts the blank in front of the word: 15 bytes, a blank and 5 more make 21, which
            // is over a limit of 20. The first word that doesn't fit ends the text, even if a
            // shorter one might follow.
            if (s.size() + (s.empty() ? 0 : 1) + w.size() > limit) break;
            if (!s.empty()) s += ' ';
            s += w;
        }
        // Keeps the result from being empty, so that empty fields come from the percentages in
        // Make.
        if (s.empty()) s = "x";
        return s;
    }
    std::string FileNumber() {
        // Numbers from 0 to 1199, some with up to three zeros in front and some with a prefix, so
        // "7", "007" and "F-7" can all occur and differ as texts. The longest, such as
        // "F-0001199", has 9 characters and fits the 10 of the field.
        std::string n = std::to_string(Below(1200));
        if (Chance(30)) n = std::string(static_cast<std::size_t>(Below(4)), '0') + n;
        if (Chance(10)) n = "F-" + n;
        return n.substr(0, 10);
    }
    std::string Date() {
        // Years run from 1801 to 2099, which takes in 1900, a century year without 29 February,
        // and 2000, one with it.
        const int y = 1801 + Below(299), m = 1 + Below(12);
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int days = m == 2 && Leap(y) ? 29 : kDays[m - 1];
        // Three percent of the dates are put on the last day of their month, so month ends, 29
        // February among them, turn up more often than by plain chance.
        const int d = Chance(3) ? days : 1 + Below(days);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        return buffer;
    }
    std::string Notes() {
        // One note in ten aims at the full 1000 bytes, so the upper end of the length is met
        // regularly.
        const std::size_t length = Chance(10) ? 1000 : 1 + static_cast<std::size_t>(Below(1000));
        std::string s;
        while (s.size() < length) {
            const int what = Below(20);
            // Line feeds, CR LF pairs, commas and quotes are mixed in at one in twenty each, since
            // these are what a CSV writer and reader must quote and restore.
            if (what == 0)
                s += "\n";
            else if (what == 1)
                s += "\r\n";
            else if (what == 2)
                s += ", \"quoted\", ";
            else
                s += Pick(kWords) + " ";
        }
        // The loop ends at or past length, so this can only shorten; it may cut a CR LF pair in
        // half. Blanks at the end are then removed, so a note can come out shorter than length. It
        // can't become empty, as no piece starts with a blank.
        s.resize(length);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: "\xFC" joined with "e" would be read as one number. The names include pairs that
    // differ only in case or accent, an empty one, leading blanks, digits and quotes, to try the
    // sort order and the CSV quoting.
    static constexpr const char* kArtists[] = {"ADDA",
                                               "Bj\xF6lm",
                                               "Sivur K\xF3s",
                                               "M\xF6rsey Bl\xFC"
                                               "e",
                                               "\xC9"
                                               "tang Vert",
                                               "Los Tilos",
                                               "The Vey",
                                               "Caf\xE9 Morvel",
                                               "Ni\xF1"
                                               "a Velsori",
                                               "Balonc\xE9",
                                               "Jov\xE9 Marv\xE1lez",
                                               "Bl\xFC"
                                               "tenau",
                                               "Kelvarin",
                                               "e-lu",
                                               "Zz Vel",
                                               "zz vem",
                                               "Ang\xE9lique Varmo",
                                               "S\xF8lve Varsk",
                                               "\xC5se Torvmarkensen",
                                               "Quorv",
                                               "quedo",
                                               "Die \xC4mvel",
                                               "Mal\xF6rvend",
                                               "\x80uro Band",
                                               "\x8C"
                                               "uvre",
                                               "Anna \x96 Maria",
                                               "\x93Quoted\x94",
                                               "",
                                               "  Leading",
                                               "Zebra",
                                               "aardvark",
                                               "\xE0 la mode",
                                               "10kv",
                                               "2 Unbounded",
                                               "Bovalorine",
                                               "banana",
                                               "Ba\xF1"
                                               "ana",
                                               "Caf\xE9",
                                               "cafe",
                                               "Cafe",
                                               "\xD8resund",
                                               "\xF8resund",
                                               "Mu\xDF"
                                               "ik",
                                               "ADDA ADDA ADDA ADDA"};
    // Words are joined with blanks, and "Vol 2" brings one of its own. Bytes from 0x80 to 0x9F
    // must have a case in Utf8.
    static constexpr const char* kWords[] = {"love",
                                             "Night",
                                             "DANCE",
                                             "r\xEAve",
                                             "\xE9t\xE9",
                                             "s\xFC\xDF",
                                             "a",
                                             "the",
                                             "of",
                                             "Song",
                                             "river",
                                             "Blue",
                                             "gr\xFCn",
                                             "ni\xF1o",
                                             "caf\xE9",
                                             "z",
                                             "Z",
                                             "99",
                                             "Luft",
                                             "\xC6on",
                                             "\x80",
                                             "fa\xE7"
                                             "ade",
                                             "\x9C"
                                             "uvre",
                                             "rock",
                                             "Roll",
                                             "Mix",
                                             "Live",
                                             "Remix",
                                             "(live)",
                                             "Vol 2",
                                             "o'clock",
                                             "\x96"};
    // "CD" and "cd", and "LP" and "Lp", are equal once upper-cased, so they tie in a key; the inch
    // mark in one entry has to be doubled in the CSV.
    static constexpr const char* kMedia[] = {"CD",
                                             "LP",
                                             "7\" Single",
                                             "Cassette (Level B)",
                                             "Cassette (Level C)",
                                             "Cassette (Level S)",
                                             "Cassette (NRX)",
                                             "Other",
                                             "cd",
                                             "Lp"};

    std::mt19937 random_;
};

inline std::vector<Song> MakeSongs(int count, unsigned seed) {
    SongMaker maker(seed);
    std::vector<Song> songs;
    songs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The test for an empty list comes first, as there is nothing to repeat yet and Below(0)
        // would divide by zero. After the first song about one in ten repeats an earlier one,
        // which may be a repeat itself.
        if (!songs.empty() && maker.Chance(10))
            songs.push_back(maker.Again(
                songs[static_cast<std::size_t>(maker.Below(static_cast<int>(songs.size())))]));
        else
            songs.push_back(maker.Make());
    }
    return songs;
}

// A CSV of the songs with the columns in the order given, every field quoted.
inline std::string SongsCsv(const std::vector<Song>& songs, const std::array<int, 7>& order) {
    // Doubles each quote inside the field: 7" Single is written as "7"" Single". The outer quotes
    // let notes hold commas and line breaks.
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"') q += '"';
            q += c;
        }
        return q + "\"";
    };
    std::string csv;
    // order lists column numbers from 0 to 6: {6, 0, ...} puts notes first and artist second. The
    // headings are written without quotes and follow the same order as the values below.
    for (std::size_t i = 0; i < order.size(); ++i)
        csv += (i ? "," : "") + std::string(kColumns[order[i]]);
    csv += "\r\n";
    for (const Song& s : songs) {
        const auto row = Row(s);
        for (std::size_t i = 0; i < order.size(); ++i)
            csv += (i ? "," : "") + quoted(row[order[i]]);
        csv += "\r\n";
    }
    return csv;
}

// The catalog's key rules, on their own: each component upper-cased (a to z), converted to
// the OEM code page and padded with blanks to its field's width; then byte order; then the
// record number, which is the order of import.
inline std::string SortValue(const Song& s, const std::vector<int>& components) {
    std::string v;
    for (int c : components) {
        // A copy, so the song keeps its own case and bytes for the comparison of rows.
        std::string t = s.texts[static_cast<std::size_t>(c)];
        for (char& ch : t)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        // Padding gives each component a fixed place in the value. Without it, artist "AB" with
        // title "C" would equal artist "A" with title "BC". Components 0 and 1 together make 40
        // bytes.
        t.resize(kWidths[c], ' ');
        for (char& ch : t) ch = static_cast<char>(rt::AnsiToOem(static_cast<std::uint8_t>(ch)));
        v += t;
    }
    return v;
}

inline std::vector<std::size_t> SortedOrder(const std::vector<Song>& songs,
                                            const std::vector<int>& components) {
    // Pairs each sort value with the song's index, so values are computed once per song and not at
    // every comparison.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t i = 0; i < songs.size(); ++i)
        keyed.emplace_back(SortValue(songs[i], components), i);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // memcmp compares unsigned bytes, so those from 0x80 up sort after the ASCII letters.
        const int c =
            std::memcmp(a.first.data(), b.first.data(), std::min(a.first.size(), b.first.size()));
        if (c != 0) return c < 0;
        // Equal keys fall back to the index, which leaves no ties; std::sort doesn't keep equal
        // elements in order by itself.
        return a.second < b.second;
    });
    // Element 0 of the result is the index of the song that sorts first.
    std::vector<std::size_t> order;
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
}

inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    tpstool::CsvReader reader(text);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> fields;
    std::size_t line = 0;
    std::string error;
    // Reads until the reader answers something other than a record. An error also fails the test,
    // and the rows read before it are still returned.
    for (;;) {
        const auto r = reader.Next(fields, line, error);
        if (r == tpstool::CsvReader::Result::kError)
            ADD_FAILURE() << "line " << line << ": " << error;
        if (r != tpstool::CsvReader::Result::kRecord) break;
        rows.push_back(fields);
    }
    return rows;
}

// The exported rows must be the songs in exactly this order.
inline void ExpectRows(const std::string& csv, const std::vector<Song>& songs,
                       const std::vector<std::size_t>& order, const std::string& what) {
    const auto rows = ParseCsv(csv);
    // The extra row is the heading. This check must stop the function, since the loop below
    // indexes rows by position.
    ASSERT_EQ(rows.size(), songs.size() + 1) << what;
    EXPECT_EQ(rows[0], (std::vector<std::string>(std::begin(kColumns), std::end(kColumns))))
        << what;
    // order should name every song once; rows beyond its length are not compared. The first row
    // that differs ends the check, so one shifted row doesn't produce thousands of messages.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto want = Row(songs[order[i]]);
        ASSERT_EQ(rows[i + 1], std::vector<std::string>(want.begin(), want.end()))
            << what << ", row " << i + 1 << " (song " << order[i] << ")";
    }
}

// ---- Changing a file behind the program's back ------------------------------------------------

// Opens the file for writing with the engine's pieces, lets `change` work on the catalog's
// table and commits.
inline void ChangeFile(
    const std::string& path,
    const std::function<void(tps::PhysicalFile&, const tps::TableNumber&)>& change) {
    // The steps depend on their order: the table is looked up after a refresh, the change and the
    // commit both happen in writer mode, and release comes last. The change should not keep the
    // file reference beyond its call. An ASSERT inside it leaves only the callback, so the commit
    // still follows.
    tps::PhysicalFile* file = nullptr;
    ASSERT_EQ(tps::PhysicalFile::Open(path, 0x42, "", file), 0);
    ASSERT_TRUE(file->refresh());
    const auto table = tps::LookUpTable(*file, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    file->toWriterMode();
    change(*file, *table);
    // EXPECT and not ASSERT, so that after a failed commit the file still goes back to reader mode
    // and is released.
    EXPECT_EQ(file->commit(), 0);
    file->toReaderMode();
    file->release();
}

// The records of one kind (key prefix) in key order.
inline std::vector<tps::StoredRecord> RecordsWithPrefix(tps::PhysicalFile& file,
                                                        const tps::StoredRecord& prefix) {
    std::vector<tps::StoredRecord> out;
    const auto p = prefix.Key();
    // The search starts from the bare prefix, which sorts before every longer key that begins with
    // it.
    std::vector<std::uint8_t> key(p.begin(), p.end());
    for (;;) {
        const tps::TreePosition at = tps::tree::next(file, key);
        if (!at) break;
        const auto k = at.record().Key();
        // In key order all keys with the prefix lie together, so the first one without it ends the
        // walk. The length is tested first because std::equal reads p.size() bytes of k.
        if (k.size() < p.size() || !std::equal(p.begin(), p.end(), k.begin())) break;
        // key holds its own bytes, as the position they came from ends with this turn; the next
        // search goes on from there.
        key.assign(k.begin(), k.end());
        out.push_back(tps::CopyRecord(at.record()));
    }
    return out;
}

inline void Replace(tps::PhysicalFile& file, tps::StoredRecord record) {
    // Removal has to come first, while record still has its key: the insert moves the record away.
    // It works by the new record's key, so a record stored under a different key stays in the
    // file.
    tps::tree::remove(file, record.Key());
    tps::tree::insert(file, std::move(record));
}

// ---- Fixture ---------------------------------------------------------------------------------

class TpsToolTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.file(name); }
    // Runs in the test's own folder, so plain file names in args mean files there, the same ones
    // Path gives in full.
    Outcome Do(const std::vector<std::string>& args, const std::string* input = nullptr) {
        return Tool(dir_.path(), args, input);
    }

    // A catalog of `count` generated songs made by import.
    std::vector<Song> MakeCatalog(const std::string& name, int count, unsigned seed) {
        // The returned songs are in the order of import, so a song's index stands for its record
        // order, which is what SortedOrder uses to settle equal keys.
        std::vector<Song> songs = MakeSongs(count, seed);
        WriteText(Path(name + ".csv"), SongsCsv(songs, {0, 1, 2, 3, 4, 5, 6}));
        const Outcome r = Do({"import", name, "--csv", name + ".csv"});
        // A failed import is reported with the program's error text, but the songs are returned
        // all the same.
        EXPECT_EQ(r.exit, 0) << r.err;
        return songs;
    }

    // GoogleTest makes a new fixture object for each test, so each test works in its own folder.
    TempDir dir_;
};

}  // namespace tpstool_fixture
