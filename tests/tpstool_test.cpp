// Tests of tpstool, run as the built program: the round trip of a large generated catalog
// through import and export in every order, check finding damage, import refusing bad rows
// without touching the file, tables without a compiled declaration, usage and exit codes; and
// the definition reader that such tables are read with.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
#include "tps/declaration.h"
#include "tps/definition_reader.h"
#include "tps/driver_entry.h"
#include "tps/errors.h"
#include "tps/file_statements.h"
#include "tps/physical_file.h"
#include "tps/record_keys.h"
#include "tps/record_tree.h"
#include "tps/table_definition.h"
#include "tps/transaction_statements.h"

namespace {

using testing_support::ReadRaw;
using testing_support::TempDir;
using testing_support::WriteRaw;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer slows the tests down, so they do less under it. A random flip costs three runs
// of the program (check, info and export): 25 flips make 75 runs.
constexpr int kRoundTripSongs = 2000;
constexpr int kRandomFlips = 25;
#else
// Large enough that the exports in the round trip cover a catalog far bigger than the other tests
// make. With 150 flips the damage test starts the program 450 times.
constexpr int kRoundTripSongs = 10000;
constexpr int kRandomFlips = 150;
#endif

// ---- Running the program -------------------------------------------------------------------

struct Outcome {
    // The value -1 stays when the program could not be started or waited for, and matches no exit
    // code that a test expects. A program killed by signal 11 gives 139.
    int exit = -1;  // 128 + signal for a program that did not end by itself
    // `out` stays empty when the run sent its standard output to a path of its own choosing.
    std::string out, err;
    std::vector<std::string> outLines() const { return Lines(out); }
    std::vector<std::string> errLines() const { return Lines(err); }
    // getline drops the line feed but keeps a carriage return, so the lines of a CSV export end in
    // "\r". A final line feed adds no empty line: "a\nb\n" gives two lines, and an empty text
    // gives none.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

std::string ReadText(const std::string& path) {
    // A file that cannot be opened reads as an empty text. Reading to the end instead of asking
    // for the size first lets this work on /proc files too, whose size is given as 0.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a forked child: becomes the program with `args`.
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
    // The child must not return into the test: it would go on running the remaining tests as a
    // second process.
    testing_support::ExecProgram(TPSTOOL_PATH, args);
}

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode and truncation make the file hold exactly `text`, line ends included, whatever
    // it held before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// How a run of the program is set up beyond its arguments.
struct RunSetup {
    // A pointer, so that "no text given" differs from an empty text. The string is not owned and
    // has to live until Tool returns.
    const std::string* input = nullptr;  // standard input's text
    // Used when `input` is null. A relative path is looked up in the run's directory, because the
    // child opens it after its chdir.
    std::string inputPath;               // else standard input from this path (/dev/null)
    // Opened with truncation, like the usual output file. The text is not read back, which is what
    // allows a device such as /dev/full here.
    std::string outputPath;              // standard output to this path instead of a file
    // A value of -1 sets no limit. With the signal ignored, a write past the limit fails with an
    // error the program can report, where the signal would otherwise end it.
    long fileSizeLimit = -1;             // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    // After setsid a process has no controlling terminal, even when the tests themselves were
    // started from one.
    bool noTerminal = false;             // a session of its own, without a controlling terminal
};

// Runs tpstool with `args` in directory `cwd`.
Outcome Tool(const std::string& cwd, const std::vector<std::string>& args, const RunSetup& setup) {
    // Output goes to files, not pipes, so the parent can simply wait: a pipe that nobody reads
    // would block the program once it is full.
    const std::string outPath = cwd + "/.tool-out", errPath = cwd + "/.tool-err",
                      inPath = cwd + "/.tool-in";
    if (setup.input) WriteText(inPath, *setup.input);
    // A text comes first, then a path, and /dev/null when neither is given, so a run cannot wait
    // for the keyboard.
    const std::string in = setup.input               ? inPath
                           : setup.inputPath.empty() ? std::string("/dev/null")
                                                     : setup.inputPath;
    const std::string out = setup.outputPath.empty() ? outPath : setup.outputPath;
    // Temporary files (snapshots) go to a directory of the test's own.
    const std::string tmp = cwd + "/.tmp";
    ::mkdir(tmp.c_str(), 0700);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The codes from 120 to 124 mark steps that failed before the program started. They lie
        // apart from tpstool's own 0 to 3, so a test reports them as a wrong exit code.
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        if (setup.noTerminal && ::setsid() < 0) ::_exit(124);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // All three are opened after the chdir, so relative paths given in the setup are those of
        // the run's directory.
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(121);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Set last, right before the program takes over. The limit holds for each file the process
        // writes, its redirected output included, and both limits are set so that the program
        // cannot raise its own again.
        if (setup.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // An ignored signal stays ignored across exec, unlike a handler, and the limit is
            // inherited as well.
            const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                               static_cast<rlim_t>(setup.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
        }
        ExecTool(args);
    }
    Outcome r;
    int status = 0;
    // The outcome is returned with its -1 when there was no child or no status to read.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    // A normal end gives the exit code itself. An end by a signal is moved above 128, as shells
    // do, so a crash cannot pass for one of the program's codes.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (setup.outputPath.empty()) r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    if (setup.input) ::unlink(inPath.c_str());
    return r;
}

Outcome Tool(const std::string& cwd, const std::vector<std::string>& args,
             const std::string* input = nullptr) {
    // Everything but the text for standard input keeps its default: output to a file, no size
    // limit, no separate session.
    RunSetup setup;
    setup.input = input;
    return Tool(cwd, args, setup);
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
    // Compares whole lines; a line that merely contains `wanted` does not count.
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    // Puts one item on a line, to name a run by its arguments in failure messages.
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// ---- Songs ---------------------------------------------------------------------------------

// A song as the record holds it: Windows-1252 texts, the date as written in the CSV.
struct Song {
    // The index is the column's number in kColumns and the field's in kWidths, so 0 is the artist
    // and 4 the file number. SortValue relies on the same numbers.
    std::array<std::string, 5> texts;  // artist, title, album, media, file number
    // Plain ASCII, the same in both encodings, which is why Row passes it through unconverted.
    std::string date;                  // YYYY-MM-DD or empty
    std::string notes;
};

// The order in which export writes the columns. Their positions serve as column numbers
// throughout: 5 is the release date and 6 the notes, and SongsCsv takes a permutation of these
// numbers.
const char* const kColumns[] = {"artist",      "title",        "album", "media",
                                "file_number", "release_date", "notes"};
// Widths in bytes of the five text fields, in the order of Song::texts. They add up to 90, and the
// four bytes of the date bring the record to the 94 that the definition test expects.
constexpr std::size_t kWidths[] = {20, 20, 20, 20, 10};

// UTF-8 of the Windows-1252 bytes the generator uses.
std::string Utf8(const std::string& ansi) {
    std::string out;
    for (char ch : ansi) {
        // Where char is signed, an accented byte is negative and would pass the test for ASCII
        // below; the cast prevents that.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else if (b >= 0xA0) {
            // From A0 up, a Windows-1252 byte equals its Unicode code point, so two UTF-8 bytes
            // can be computed. For E9: E9 >> 6 is 3, giving C3, and E9 & 3F is 29, giving A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else {
            // Between 80 and 9F the code page departs from Unicode, so these characters need a
            // table. It covers the ones that occur in the word lists.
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
                    // A word list that gains another byte of this range fails here, instead of
                    // yielding an expected text that silently lacks a character.
                    ADD_FAILURE() << "no UTF-8 for byte " << int(b);
            }
        }
    }
    return out;
}

std::array<std::string, 7> Row(const Song& s) {
    // The seven fields in the order of kColumns and in UTF-8, the form in which both the sources
    // and the exports carry them.
    return {Utf8(s.texts[0]), Utf8(s.texts[1]), Utf8(s.texts[2]), Utf8(s.texts[3]),
            Utf8(s.texts[4]), s.date,           Utf8(s.notes)};
}

bool Leap(int y) {
    // The years drawn run from 1801 to 2099, so the century rule matters: 1900 is no leap year and
    // 2000 is one.
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

class SongMaker {
  public:
    // The same seed gives the same songs everywhere: the standard fixes the output of mt19937, and
    // Below reduces it with a plain remainder, where the results of the standard distributions
    // differ between libraries.
    explicit SongMaker(unsigned seed) : random_(seed) {}

    // Each field is left empty now and then (a title in 5 of 100 cases, notes in 40), so blank key
    // components and missing dates and memos occur too. An empty artist comes from the list
    // itself.
    Song Make() {
        Song s;
        s.texts[0] = Cased(Pick(kArtists));
        s.texts[1] = Chance(5) ? "" : Words(1 + Below(3), 20);
        s.texts[2] = Chance(15) ? "" : Words(1 + Below(3), 20);
        // Four in five of the non-empty media come from the short list. Many songs then share one,
        // and the media key has to fall back on its next components.
        s.texts[3] = Chance(10) ? "" : (Chance(80) ? Pick(kMedia) : Words(1, 20));
        s.texts[4] = Chance(10) ? "" : FileNumber();
        s.date = Chance(20) ? "" : Date();
        s.notes = Chance(40) ? "" : Notes();
        return s;
    }
    // The same song once more, sometimes with its artist in another case.
    Song Again(const Song& earlier) {
        // Copies give keys with equal values. Those that differ just in case must also count as
        // equal, since the keys ignore it, and then the record number decides.
        Song s = earlier;
        if (Chance(50)) s.texts[0] = Cased(s.texts[0]);
        return s;
    }
    // Below(100) yields 0 to 99, so 0 is never true and 100 would be true at every call.
    bool Chance(int percent) { return Below(100) < percent; }
    // Yields 0 to n - 1. n must be greater than zero, as a remainder by zero is undefined.
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  private:
    template <std::size_t N>
    std::string Pick(const char* const (&list)[N]) {
        // N is deduced from the array, so a list can grow without a count to keep up. The words
        // drawn afterwards change, though, as the remainder is then taken by another number.
        return list[Below(static_cast<int>(N))];
    }
    std::string Cased(std::string s) {
        // One draw sets the style for the whole text: 0 lower case, 1 upper case, 2 a capital
        // after each blank, 3 about a third of the letters raised at random. The length does not
        // change.
        const int how = Below(4);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            const bool ascii = c < 0x80;
            // Accented letters keep their case, because the keys fold a to z alone: two spellings
            // that differ in an accented capital are different keys. It also keeps toupper and
            // tolower independent of the locale for these bytes.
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
    // Joins up to `count` words with blanks and stops at the first that would go past `limit`
    // bytes, so a text is cut between words and fits its field.
    std::string Words(int count, std::size_t limit) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            std::string w = Cased(Pick(kWords));
            // The blank between two words counts too: 15 bytes and a word of 4 make exactly 20 and
            // are kept, while a word of 5 would make 21 and ends the text.
            if (s.size() + (s.empty() ? 0 : 1) + w.size() > limit) break;
            if (!s.empty()) s += ' ';
            s += w;
        }
        if (s.empty()) s = "x";
        return s;
    }
    std::string FileNumber() {
        // Numbers from 0 to 1199 with up to three zeros in front and sometimes "F-". The zeros
        // matter: "12" and "0012" are different texts and must come back as written.
        std::string n = std::to_string(Below(1200));
        if (Chance(30)) n = std::string(static_cast<std::size_t>(Below(4)), '0') + n;
        if (Chance(10)) n = "F-" + n;
        // The longest result, "F-0001199", has 9 characters, so this cut to the field's width does
        // not come into play with the numbers above.
        return n.substr(0, 10);
    }
    std::string Date() {
        // Years 1801 to 2099, the whole range that import accepts.
        const int y = 1801 + Below(299), m = 1 + Below(12);
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int days = m == 2 && Leap(y) ? 29 : kDays[m - 1];
        // Besides the ordinary draw, 3 in 100 dates take the last day of their month, so the 29th
        // of February turns up in leap years more often than by chance.
        const int d = Chance(3) ? days : 1 + Below(days);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        return buffer;
    }
    std::string Notes() {
        // One note in ten aims at the full 1000 characters of the memo, the others at 1 to 1000,
        // so memos of one block and of several both occur.
        const std::size_t length = Chance(10) ? 1000 : 1 + static_cast<std::size_t>(Below(1000));
        std::string s;
        while (s.size() < length) {
            // Line feeds, carriage returns with line feeds, commas and quotes are mixed in at 1 in
            // 20 each. They force quoting in CSV and escapes in JSON, and must come through
            // unchanged.
            const int what = Below(20);
            if (what == 0)
                s += "\n";
            else if (what == 1)
                s += "\r\n";
            else if (what == 2)
                s += ", \"quoted\", ";
            else
                s += Pick(kWords) + " ";
        }
        // The loop overshoots by part of its last piece. Cutting at a byte is harmless here, since
        // a Windows-1252 character is one byte, though it may separate a carriage return from its
        // line feed.
        s.resize(length);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        // Blanks at the end are removed because export does not return them: a memo's trailing
        // blanks count as padding, and the comparison with the exported note would fail.
        return s;
    }

    // Windows-1252 bytes; the longest entry has 19, so all fit the field. Some literals are split
    // after an escape because a following letter such as e would be read as another hex digit.
    // Entries that differ only in case or accent, the empty one, one with leading blanks and some
    // that start with digits or punctuation are there to try the sort order.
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
    // Short words, some with accents or with characters from the 80 to 9F range. Any such byte
    // added here also needs its line in Utf8.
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
    // "CD" and "cd", and "LP" and "Lp", are equal to a key that ignores case. The entry with a
    // quote has to be doubled in CSV, and it sorts by its digit.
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

    // Every choice draws from this one generator, so an additional draw anywhere shifts all songs
    // after it. Tests that depend on a seed's data, such as the one needing a long memo, feel
    // that.
    std::mt19937 random_;
};

std::vector<Song> MakeSongs(int count, unsigned seed) {
    SongMaker maker(seed);
    std::vector<Song> songs;
    songs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // About one song in ten repeats an earlier one. The test for empty comes first, so that
        // Below is not asked to choose among zero songs.
        if (!songs.empty() && maker.Chance(10))
            songs.push_back(maker.Again(
                songs[static_cast<std::size_t>(maker.Below(static_cast<int>(songs.size())))]));
        else
            songs.push_back(maker.Make());
    }
    return songs;
}

// A CSV of the songs with the columns in the order given, every field quoted.
std::string SongsCsv(const std::vector<Song>& songs, const std::array<int, 7>& order) {
    // Quotes every field, needed or not, and doubles the quotes inside: 7" Single becomes "7""
    // Single". Commas and line breaks in the notes are then part of the field.
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"') q += '"';
            q += c;
        }
        return q + "\"";
    };
    std::string csv;
    // order[i] is the number of the column that stands at place i: with {6, 4, 0, 5, 2, 1, 3} the
    // notes come first and the media last. Header and rows use the same permutation.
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
std::string SortValue(const Song& s, const std::vector<int>& components) {
    // Computed without the program's own key code, so a fault there cannot cancel itself out in
    // the comparison.
    std::string v;
    for (int c : components) {
        std::string t = s.texts[static_cast<std::size_t>(c)];
        // Letters are raised before the conversion to the OEM code page and accented ones are left
        // alone, so "Caf\xE9" becomes "CAF" followed by the OEM code of a small e acute.
        for (char& ch : t)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        // Padding gives a component the same length in all songs. Without it "AB" and "C" would
        // join to the same text as "A" and "BC", and a longer artist would run into the title.
        t.resize(kWidths[c], ' ');
        for (char& ch : t) ch = static_cast<char>(rt::AnsiToOem(static_cast<std::uint8_t>(ch)));
        v += t;
    }
    return v;
}

std::vector<std::size_t> SortedOrder(const std::vector<Song>& songs,
                                     const std::vector<int>& components) {
    // Pairs the sort value with the song's position, which is the order of import and so that of
    // the record numbers.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    for (std::size_t i = 0; i < songs.size(); ++i)
        keyed.emplace_back(SortValue(songs[i], components), i);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // memcmp compares unsigned bytes, so OEM codes from 80 up sort after the ASCII letters.
        // The values have equal lengths, as they are built from the same padded components.
        const int c =
            std::memcmp(a.first.data(), b.first.data(), std::min(a.first.size(), b.first.size()));
        if (c != 0) return c < 0;
        // Equal keys fall back on the position, so the result is definite although std::sort does
        // not keep the order of equal elements.
        return a.second < b.second;
    });
    // The result lists song indexes: its element i is the song expected in row i.
    std::vector<std::size_t> order;
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Reads with the program's own CSV reader. The header comes back as row 0, so the first song
    // is row 1.
    tpstool::CsvReader reader(text);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> fields;
    std::size_t line = 0;
    std::string error;
    for (;;) {
        const auto r = reader.Next(fields, line, error);
        // An error fails the test, then ends the loop through the next condition; the rows read
        // until then are still returned, so the caller's count fails as well.
        if (r == tpstool::CsvReader::Result::kError)
            ADD_FAILURE() << "line " << line << ": " << error;
        if (r != tpstool::CsvReader::Result::kRecord) break;
        rows.push_back(fields);
    }
    return rows;
}

// The exported rows must be the songs in exactly this order.
void ExpectRows(const std::string& csv, const std::vector<Song>& songs,
                const std::vector<std::size_t>& order, const std::string& what) {
    const auto rows = ParseCsv(csv);
    // One row more than songs, for the header. As a fatal assertion it also protects the indexing
    // below.
    ASSERT_EQ(rows.size(), songs.size() + 1) << what;
    EXPECT_EQ(rows[0], (std::vector<std::string>(std::begin(kColumns), std::end(kColumns))))
        << what;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto want = Row(songs[order[i]]);
        // Stops at the first wrong row: if one song is missing or misplaced, the rows behind it
        // may all differ, and thousands of messages would hide the cause.
        ASSERT_EQ(rows[i + 1], std::vector<std::string>(want.begin(), want.end()))
            << what << ", row " << i + 1 << " (song " << order[i] << ")";
    }
}

// ---- Changing a file behind the program's back ------------------------------------------------

// Opens the file for writing with the engine's pieces, lets `change` work on the catalog's
// table and commits.
void ChangeFile(const std::string& path,
                const std::function<void(tps::PhysicalFile&, const tps::TableNumber&)>& change) {
    tps::PhysicalFile* file = nullptr;
    // The assertions in here leave this helper alone, not the test that called it; the check that
    // follows then fails on a file that was not changed.
    ASSERT_EQ(tps::PhysicalFile::Open(path, 0x42, "", file), 0);
    ASSERT_TRUE(file->refresh());
    // Records are addressed by the table's number, which is looked up by name, as the number is a
    // matter of the file and not of the declaration.
    const auto table = tps::LookUpTable(*file, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    // Changes are made between the switch to writer mode and the commit, and the file is released
    // before the program is run on it. A fatal assertion inside `change` leaves just that
    // callback, and the commit still follows.
    file->toWriterMode();
    change(*file, *table);
    EXPECT_EQ(file->commit(), 0);
    file->toReaderMode();
    file->release();
}

// The records of one kind (key prefix) in key order.
std::vector<tps::StoredRecord> RecordsWithPrefix(tps::PhysicalFile& file,
                                                 const tps::StoredRecord& prefix) {
    std::vector<tps::StoredRecord> out;
    const auto p = prefix.Key();
    // The search starts with the bare prefix as its key. It sorts before the longer keys that
    // begin with it, so the first answer is the first record of the kind.
    std::vector<std::uint8_t> key(p.begin(), p.end());
    for (;;) {
        const tps::TreePosition at = tps::tree::next(file, key);
        if (!at) break;
        const auto k = at.record().Key();
        // Keys with one prefix lie next to each other, so the first one that differs ends the
        // search. The length is tested first because equal would otherwise read past a shorter
        // key.
        if (k.size() < p.size() || !std::equal(p.begin(), p.end(), k.begin())) break;
        key.assign(k.begin(), k.end());
        // Copies, so that a caller may remove records from the tree while it walks through the
        // list, as EntriesWithoutTheirRecord does.
        out.push_back(tps::CopyRecord(at.record()));
    }
    return out;
}

void Replace(tps::PhysicalFile& file, tps::StoredRecord record) {
    // Meant for a record whose contents changed and whose key did not: the key finds the old
    // version, which goes before the new one is put in its place.
    tps::tree::remove(file, record.Key());
    tps::tree::insert(file, std::move(record));
}

// ---- Fixture ---------------------------------------------------------------------------------

class TpsToolTest : public ::testing::Test {
  protected:
    // The full path. The program names the catalog with it in its messages, though the tests pass
    // the short name; a source of import is named as it was given.
    std::string Path(const std::string& name) const { return dir_.file(name); }
    Outcome Do(const std::vector<std::string>& args, const std::string* input = nullptr) {
        // Runs in the test's own directory, so arguments may be plain file names.
        return Tool(dir_.path(), args, input);
    }

    // A catalog of `count` generated songs made by import.
    std::vector<Song> MakeCatalog(const std::string& name, int count, unsigned seed) {
        // The songs come back in import order, the order of their record numbers. The CSV stays
        // beside the catalog, and some tests import it a second time.
        std::vector<Song> songs = MakeSongs(count, seed);
        WriteText(Path(name + ".csv"), SongsCsv(songs, {0, 1, 2, 3, 4, 5, 6}));
        const Outcome r = Do({"import", name, "--csv", name + ".csv"});
        // A nonfatal check, as a fatal assertion can be used in functions returning void alone.
        EXPECT_EQ(r.exit, 0) << r.err;
        return songs;
    }

    // googletest makes a fixture object for each test, so tests do not see each other's files.
    TempDir dir_;
};

// ---- The round trip --------------------------------------------------------------------------

TEST_F(TpsToolTest, RoundTripOfAGeneratedCatalogInEveryOrder) {
    // A fixed seed, so a failure can be repeated with the same songs.
    const std::vector<Song> songs = MakeSongs(kRoundTripSongs, 1234);
    // The columns in another order than export writes them.
    WriteText(Path("songs.csv"), SongsCsv(songs, {6, 4, 0, 5, 2, 1, 3}));
    Outcome r = Do({"import", "CANTABOX.TPS", "--csv", "songs.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Path("CANTABOX.TPS") + ": " + std::to_string(songs.size()) +
                         " songs added to a new catalog\n");

    // The plain sequence 0, 1, 2 and so on: without --order, export must give the songs in the
    // order in which they were imported.
    std::vector<std::size_t> recordOrder(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) recordOrder[i] = i;
    r = Do({"export", "CANTABOX.TPS"});
    ASSERT_EQ(r.exit, 0) << r.err;
    ExpectRows(r.out, songs, recordOrder, "record order");

    struct Order {
        std::string name;
        std::vector<int> components;
    };
    // An order can be named by its short word, by the key's full label or by the label without its
    // prefix, in another case. The numbers are columns of kColumns: {3, 4, 1} sorts by media, then
    // file number, then title.
    const Order orders[] = {
        {"artist", {0, 1}},           {"title", {1, 0}},
        {"album", {2, 0, 1}},         {"media", {3, 4, 1}},
        {"CBX:SONGSBYTITLE", {1, 0}}, {"songsbymedia", {3, 4, 1}},
    };
    for (const Order& o : orders) {
        r = Do({"export", "CANTABOX.TPS", "--order", o.name});
        ASSERT_EQ(r.exit, 0) << o.name << ": " << r.err;
        // The expected order is worked out from the source songs, so this checks both the keys
        // that import built and the way export walks them.
        ExpectRows(r.out, songs, SortedOrder(songs, o.components), "order " + o.name);
    }

    r = Do({"check", "CANTABOX.TPS"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // A problem would add a line of its own; a sound file gives a single one.
    EXPECT_EQ(r.outLines().size(), 1u) << r.out;
    EXPECT_NE(r.out.find("sound"), std::string::npos);
}

TEST_F(TpsToolTest, JsonExportHoldsEverySongAndImportsBackToTheSameCatalog) {
    const std::vector<Song> songs = MakeCatalog("FIRST", 400, 99);
    Outcome r = Do({"export", "FIRST", "--format", "json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    tpstool::JsonValue list;
    std::string error;
    std::size_t line = 0;
    ASSERT_TRUE(tpstool::ParseJson(r.out, list, error, line)) << error << " line " << line;
    ASSERT_EQ(list.kind, tpstool::JsonValue::Kind::kArray);
    // Fatal, because the loop below indexes the list by song.
    ASSERT_EQ(list.items.size(), songs.size());
    long previous = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const auto& members = list.items[i].members;
        // The record number and the seven columns. The number comes first, so column c of kColumns
        // is member c + 1.
        ASSERT_EQ(members.size(), 8u);
        EXPECT_EQ(members[0].first, "record_number");
        ASSERT_EQ(members[0].second.kind, tpstool::JsonValue::Kind::kNumber);
        const long number = std::stol(members[0].second.text);
        // Numbers must be above zero and rising, but gaps are allowed: a record's number need not
        // be its position.
        EXPECT_GT(number, previous);
        previous = number;
        const auto want = Row(songs[i]);
        for (std::size_t c = 0; c < 7; ++c) {
            EXPECT_EQ(members[c + 1].first, kColumns[c]);
            const auto& v = members[c + 1].second;
            // Column 5 is the release date. A missing one is null in JSON, while the other fields,
            // when empty, are empty strings.
            if (c == 5 && want[c].empty()) {
                EXPECT_EQ(v.kind, tpstool::JsonValue::Kind::kNull) << "song " << i;
            } else {
                EXPECT_EQ(v.kind, tpstool::JsonValue::Kind::kString);
                EXPECT_EQ(v.text, want[c]) << "song " << i << " column " << kColumns[c];
            }
        }
    }
    WriteText(Path("first.json"), r.out);
    // The exported list goes back in unchanged, so import has to accept the "record_number"
    // members that export writes.
    r = Do({"import", "SECOND", "--json", "first.json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Outcome a = Do({"export", "FIRST", "--order", "album"});
    const Outcome b = Do({"export", "SECOND", "--order", "album"});
    ASSERT_EQ(a.exit, 0);
    ASSERT_EQ(b.exit, 0);
    // Comparing by album covers more than the fields: songs with equal keys come out in record
    // order, so both catalogs must hold their duplicates in the same sequence.
    EXPECT_EQ(a.out, b.out);
}

TEST_F(TpsToolTest, ImportAddsToAnExistingCatalogAndKeepsDuplicates) {
    const std::vector<Song> first = MakeCatalog("CAT", 30, 5);
    // The same file again: every song twice, the copies after the originals.
    const Outcome r = Do({"import", "CAT", "--csv", "CAT.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Path("CAT.TPS") + ": 30 songs added\n");
    // The expected list is the songs twice over. In a sorted export a copy must stand right after
    // its original, since equal keys are ordered by record number.
    std::vector<Song> both = first;
    both.insert(both.end(), first.begin(), first.end());
    const Outcome e = Do({"export", "CAT", "--order", "artist"});
    ASSERT_EQ(e.exit, 0);
    ExpectRows(e.out, both, SortedOrder(both, {0, 1}), "twice");
    EXPECT_EQ(Do({"check", "CAT"}).exit, 0);
}

TEST_F(TpsToolTest, ImportFromStandardInput) {
    // The columns are swapped on purpose: title first here, artist first in the export. The file
    // number must keep its zeros and the missing notes leave an empty last field.
    const std::string csv =
        "title,artist,album,media,file_number,release_date,notes\n"
        "Wenderlo,ADDA,Wenderlo,CD,0012,2000-02-29,\n";
    // A dash as source means standard input, which Tool fills with this text.
    Outcome r = Do({"import", "CAT", "--csv", "-"}, &csv);
    ASSERT_EQ(r.exit, 0) << r.err;
    r = Do({"export", "CAT"});
    EXPECT_EQ(r.out,
              "artist,title,album,media,file_number,release_date,notes\r\n"
              "ADDA,Wenderlo,Wenderlo,CD,0012,2000-02-29,\r\n");
}

// ---- Refused imports -------------------------------------------------------------------------

const char kHeader[] = "artist,title,album,media,file_number,release_date,notes\n";

// The name steers the test: a case whose name starts with "json" is written to a JSON file and
// imported with --json, any other is put after the CSV header. It is also the visible part of the
// test's name.
struct Refusal {
    std::string name;
    std::string text;    // the CSV after the header, or the whole JSON
    std::string wanted;  // one line of standard error, the source's name before it
};

// Lets googletest print a case by name in its messages; it is found through the namespace of its
// argument.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// Adds the parameter to the catalog fixture, so each case runs as a test of its own with a
// directory of its own.
class ImportRefusalTest : public TpsToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImportRefusalTest, RefusedWithLineAndReasonAndTheFileUnchanged) {
    const Refusal& c = GetParam();
    // True for names that begin with "json" and for no others, as the search is confined to
    // position 0.
    const bool json = c.name.rfind("json", 0) == 0;
    // Twenty songs, so that there is something to lose: the byte comparison at the end would mean
    // little on an empty file.
    MakeCatalog("CAT", 20, 17);
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    const std::string source = json ? "bad.json" : "bad.csv";
    WriteText(Path(source), json ? c.text : kHeader + c.text);

    // Refusal has to be the same whether the target exists or not; NEW is there to show that a
    // refused import leaves no half-made catalog.
    for (const std::string target : {"CAT", "NEW"}) {
        const Outcome r = Do({"import", target, json ? "--json" : "--csv", source});
        // Code 1 stands for a refused source. A file or system error would be 3.
        EXPECT_EQ(r.exit, 1) << r.err;
        // `wanted` starts with the line number, so the source's name and a colon complete it:
        // "bad.csv:3: artist is ...".
        EXPECT_TRUE(Contains(r.errLines(), source + ":" + c.wanted)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadRaw(Path("CAT.TPS")), before);
    struct stat st {};
    EXPECT_NE(::stat(Path("NEW.TPS").c_str(), &st), 0) << "a refused import made the file";
}

// Twenty-one characters, the shortest artist that no longer fits.
const std::string k21(21, 'a');
// A row that import accepts; put before a bad one, it shows that the reported line follows the
// text.
const std::string kRow = "ADDA,Wenderlo,Wenderlo,CD,1,1974-04-06,notes\n";

// The limits are tried one step outside: 21 characters for 20, 11 for 10, 1001 for 1000, and the
// days before 1801-01-01 and after 2099-12-31. The unclosed quote is reported where it opens, not
// at the end of the file where it shows. A row with six fields for seven names the column it
// lacks, and one with eight gives the two counts.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRefusalTest,
    ::testing::Values(
        Refusal{"artist_too_long", kRow + k21 + ",t,a,m,1,,\n",
                "3: artist is 21 characters long, at most 20 fit"},
        Refusal{"title_too_long_in_accents",
                kRow + "a," + "\xC3\xA9\xC3\xA9" + std::string(19, 'x') + ",a,m,1,,\n",
                "3: title is 21 characters long, at most 20 fit"},
        Refusal{"file_number_too_long", "a,t,al,m,12345678901,,\n",
                "2: file_number is 11 characters long, at most 10 fit"},
        Refusal{"notes_too_long", "a,t,al,m,1,," + std::string(1001, 'n') + "\n",
                "2: notes is 1001 characters long, at most 1000 fit"},
        Refusal{"character_lacking", kRow + kRow + "\xCE\xA9mega,t,al,m,1,,\n",
                "4: artist holds the character U+03A9, which Windows-1252 lacks"},
        Refusal{"not_utf8", "a,t\xFF,al,m,1,,\n", "2: title is not valid UTF-8"},
        Refusal{"february_29_in_a_common_year", "a,t,al,m,1,2001-02-29,\n",
                "2: release_date \"2001-02-29\" is not a date"},
        Refusal{"february_29_1900", "a,t,al,m,1,1900-02-29,\n",
                "2: release_date \"1900-02-29\" is not a date"},
        Refusal{"before_1801", "a,t,al,m,1,1800-12-31,\n",
                "2: release_date \"1800-12-31\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"after_2099", "a,t,al,m,1,2100-01-01,\n",
                "2: release_date \"2100-01-01\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"date_in_another_form", "a,t,al,m,1,04/06/1974,\n",
                "2: release_date \"04/06/1974\" is not a date of the form YYYY-MM-DD"},
        Refusal{"missing_field", kRow + "a,t,al,m,1,\n",
                "3: missing column notes (6 fields where the header has 7)"},
        Refusal{"extra_field", "a,t,al,m,1,,n,extra\n", "2: 8 fields where the header has 7"},
        Refusal{"line_of_a_row_after_a_multiline_note",
                "a,t,al,m,1,,\"one\ntwo\nthree\"\n" + k21 + ",t,al,m,1,,\n",
                "5: artist is 21 characters long, at most 20 fit"},
        Refusal{"unclosed_quote", kRow + "a,\"t,al,m,1,,\n",
                "3: a quoted field opened on line 3 is never closed"},
        Refusal{"json_missing_key",
                "[\n {\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\",\n"
                "  \"file_number\": \"\", \"notes\": \"\"}\n]\n",
                "2: missing key release_date"},
        Refusal{"json_unknown_key",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\", \"rating\": 5}]",
                "1: unknown key \"rating\""},
        Refusal{"json_number_for_a_text",
                "[\n{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\",\n"
                "\"file_number\": 12, \"release_date\": null, \"notes\": \"\"}]",
                "3: file_number is a number where a text belongs"},
        Refusal{"json_date_out_of_range",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": \"1800-01-01\", \"notes\": \"\"}]",
                "1: release_date \"1800-01-01\" lies outside 1801-01-01 to 2099-12-31"},
        Refusal{"json_too_long",
                "[{\"artist\": \"a\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\"},\n"
                "{\"artist\": \"" +
                    k21 +
                    "\", \"title\": \"t\", \"album\": \"\", \"media\": \"\", "
                    "\"file_number\": \"\", \"release_date\": null, \"notes\": \"\"}]",
                "2: artist is 21 characters long, at most 20 fit"},
        Refusal{"json_syntax", "[\n{\"artist\": \"a\",\n}\n]",
                "3: expected a quoted name in an object"},
        Refusal{"json_not_a_list", "{\"artist\": \"a\"}",
                "1: the file holds an object where a list of songs belongs"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(TpsToolTest, EveryBadRowIsReportedAndNothingImported) {
    const std::string csv = std::string(kHeader) + kRow + k21 + ",t,a,m,1,,\n" + kRow +
                            "a,t,a,m,1,2001-02-30,\n" + kRow;
    WriteText(Path("bad.csv"), csv);
    const Outcome r = Do({"import", "CAT", "--csv", "bad.csv"});
    EXPECT_EQ(r.exit, 1);
    const std::vector<std::string> wanted = {
        "bad.csv:3: artist is 21 characters long, at most 20 fit",
        "bad.csv:5: release_date \"2001-02-30\" is not a date",
        "tpstool: nothing imported: 2 rows refused"};
    // Compares the whole of standard error, so no further message may appear and the count in the
    // summary must agree with the lines above it.
    EXPECT_EQ(r.errLines(), wanted);
    EXPECT_NE(::access(Path("CAT.TPS").c_str(), F_OK), 0);
}

TEST_F(TpsToolTest, HeaderRowProblems) {
    struct Case {
        std::string header;
        std::vector<std::string> wanted;
    };
    const Case cases[] = {
        {"album,media,file_number,release_date,notes\n",
         {"h.csv:1: neither an artist nor a title column"}},
        {"artist,title,album,media,file_number,release_date,notes,rating\n",
         {"h.csv:1: unknown column \"rating\""}},
        {"artist,title,album,media,file_number,release_date,notes,artist\n",
         {"h.csv:1: column artist appears twice"}},
        {"Artist,title,album,media,file_number,release_date,notes\n",
         {"h.csv:1: unknown column \"Artist\""}},
        {"", {"h.csv:1: no header row"}},
    };
    for (const Case& c : cases) {
        WriteText(Path("h.csv"), c.header);
        const Outcome r = Do({"import", "CAT", "--csv", "h.csv"});
        EXPECT_EQ(r.exit, 1) << c.header;
        std::vector<std::string> lines = r.errLines();
        ASSERT_FALSE(lines.empty());
        // What is left are the messages about the header, which must match exactly. The assertion
        // above keeps this from running on an empty list.
        lines.pop_back();  // the summary
        EXPECT_EQ(lines, c.wanted) << c.header;
    }
}

// A spreadsheet with only some of the columns: the others are empty fields.
TEST_F(TpsToolTest, ColumnsLeftOutAreEmptyFields) {
    struct Case {
        std::string csv;
        std::vector<std::string> row;  // as export writes it
    };
    // An artist or a title alone is enough for a header. The third case leaves out the title and
    // the fourth puts the columns in a new order; in both the values must land under their own
    // names.
    const Case cases[] = {
        {"title,artist\nWenderlo,ADDA\n", {"ADDA", "Wenderlo", "", "", "", "", ""}},
        {"title\nSolo\n", {"", "Solo", "", "", "", "", ""}},
        {"artist,release_date\nADDA,1974-04-06\n", {"ADDA", "", "", "", "", "1974-04-06", ""}},
        {"notes,artist,media\nlive,X,\"7\"\" Single\"\n",
         {"X", "", "", "7\" Single", "", "", "live"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // PART0, PART1 and so on: a catalog for each case, as import adds to one that exists.
        const std::string name = "PART" + std::to_string(n++);
        WriteText(Path(name + ".csv"), c.csv);
        Outcome r = Do({"import", name, "--csv", name + ".csv"});
        ASSERT_EQ(r.exit, 0) << c.csv << r.err;
        r = Do({"export", name});
        const auto rows = ParseCsv(r.out);
        // The header and the one song; a fatal check, since row 1 is read next.
        ASSERT_EQ(rows.size(), 2u) << c.csv;
        EXPECT_EQ(rows[1], c.row) << c.csv;
    }
}

TEST_F(TpsToolTest, EdgesThatAreAccepted) {
    // Values right at their limits, the counterpart to the refusals: 20 characters of artist, 10
    // of file number, 1000 of notes, the first and last accepted dates and the 29th of February
    // 2000, a leap year that 1900 is not.
    const std::string csv = std::string(kHeader) +
                            // 20 accented letters: 40 bytes of UTF-8, 20 of the record.
                            std::string() +
                            [] {
                                // Built in a loop because the letter takes two bytes in UTF-8, so
                                // std::string's count-and-character constructor cannot repeat it.
                                std::string s;
                                for (int i = 0; i < 20; ++i) s += "\xC3\xA9";
                                return s;
                            }() +
                            ",t,a,m,1234567890,1801-01-01,\n"
                            "b,t,a,m,1,2099-12-31," +
                            std::string(1000, 'n') +
                            "\n"
                            "c,t,a,m,1,2000-02-29,trailing blanks are padding   \n"
                            "d   ,,,,,,\n";
    WriteText(Path("edge.csv"), csv);
    Outcome r = Do({"import", "CAT", "--csv", "edge.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    r = Do({"export", "CAT"});
    const auto rows = ParseCsv(r.out);
    // Four songs and the header; a value wrongly refused would have failed the import above
    // already.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][4], "1234567890");
    EXPECT_EQ(rows[1][5], "1801-01-01");
    EXPECT_EQ(rows[2][5], "2099-12-31");
    EXPECT_EQ(rows[2][6], std::string(1000, 'n'));
    EXPECT_EQ(rows[3][6], "trailing blanks are padding");
    // The artist's trailing blanks are padding, just as in the notes, so "d" comes back without
    // them.
    EXPECT_EQ(rows[4], (std::vector<std::string>{"d", "", "", "", "", "", ""}));
}

TEST_F(TpsToolTest, ImportIntoAFileThatIsNotACatalogLeavesItAlone) {
    // A file with a table UNNAMED of another layout.
    std::vector<std::uint8_t> fields =
        tps::FieldTableBuilder().Text(0, "X:NAME", tps::field_type::kString, 8).Build();
    std::vector<std::uint8_t> buffer(8, ' ');
    tps::FileDeclaration other;
    const std::string name = Path("OTHER.TPS");
    // The attribute allows the file to be made. The table carries the name the catalog would look
    // for, so the layout alone tells that this is something else.
    other.name = name;
    other.attributes = tps::file_attribute::kCreate;
    other.recordLength = 8;
    other.fieldTable = fields;
    other.recordBuffer = buffer;
    tps::files::Create(other);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    // The test's own hold on the file is given up before its bytes are read and the program is run
    // on it.
    tps::DiscardOpenFile(other);
    const std::vector<std::uint8_t> before = ReadRaw(name);

    WriteText(Path("ok.csv"), std::string(kHeader) + kRow);
    const Outcome r = Do({"import", "OTHER", "--csv", "ok.csv"});
    EXPECT_EQ(r.exit, 3);
    // The engine's text and number are passed on, with the program's own words in front: the table
    // was found, but its definition is not the catalog's.
    EXPECT_EQ(r.err, "tpstool: " + name + ": not a catalog: Invalid Record Declaration (47)\n");
    EXPECT_EQ(ReadRaw(name), before);
}

TEST_F(TpsToolTest, ImportWaitsForALockHeldByAnotherProgramThenGivesUp) {
    MakeCatalog("CAT", 10, 3);
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    // `ready` runs from child to parent and `done` the other way. The parent starts the import
    // after the first has spoken and writes to the second once the import has ended.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Another program: opens the catalog and locks it until told to stop.
        static std::string path = Path("CAT.TPS");
        // Works on the copy of the catalog's declaration that belongs to the child's process, so
        // the parent's is not touched.
        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        if (rt::ErrorCode() == 0) tps::files::Lock(file);
        // Reported in either case, so that a failed lock ends the test at the comparison below
        // instead of leaving it waiting.
        const char ok = rt::ErrorCode() == 0 ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        char c;
        // Blocks here, lock in hand, until the parent writes its byte.
        if (::read(done[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    WriteText(Path("more.csv"), std::string(kHeader) + kRow);
    const Outcome r = Do({"import", "CAT", "--csv", "more.csv"});
    const char stop = 's';
    EXPECT_EQ(::write(done[1], &stop, 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(r.exit, 3) << r.err;
    // The message must name the catalog; which of the engine's errors follows is left open.
    EXPECT_NE(r.err.find("tpstool: " + Path("CAT.TPS") + ": "), std::string::npos) << r.err;
    EXPECT_EQ(ReadRaw(Path("CAT.TPS")), before);
    // Run after the holder's end, so it shows both that the catalog is sound and that nobody is
    // shut out any more.
    EXPECT_EQ(Do({"check", "CAT"}).exit, 0);
}

// ---- Check finds damage ----------------------------------------------------------------------

class CheckDamageTest : public TpsToolTest {
  protected:
    // Three hundred songs from a fixed seed. The tests below rely on that count in the messages
    // they expect, and on the seed giving at least one note long enough for three memo blocks.
    void SetUp() override { songs_ = MakeCatalog("CAT", 300, 77); }
    std::string Catalog() const { return Path("CAT.TPS"); }
    Outcome Check() { return Do({"check", "CAT"}); }
    std::vector<Song> songs_;
};

TEST_F(CheckDamageTest, SoundCatalogPasses) {
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 0) << r.out;
    // A prefix test: the counts inside the parentheses depend on the data and are left open.
    EXPECT_EQ(r.out.rfind(Catalog() + ": sound (", 0), 0u) << r.out;
}

TEST_F(CheckDamageTest, DroppedIndexEntry) {
    std::uint32_t number = 0;
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        // Key 1 is the second of the catalog's keys, counting from 0, and the expected messages
        // name it: CBX:SONGSBYTITLE.
        const auto entries = RecordsWithPrefix(f, tps::TypePrefix(t, 1));
        ASSERT_EQ(entries.size(), 300u);
        const tps::StoredRecord& victim = entries[123];
        // The record number is taken from the entry first, because the report must name the record
        // that has lost it.
        number = tps::NumberValue(*tps::IndexRecordNumber(victim));
        tps::tree::remove(f, victim.Key());
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    // One missing entry shows twice: the stored count no longer agrees with the entries, and the
    // record is not found in the key.
    const std::vector<std::string> wanted = {
        "table UNNAMED: key CBX:SONGSBYTITLE: the entry count says 300, the key holds 299 entries",
        "table UNNAMED: key CBX:SONGSBYTITLE: record " + std::to_string(number) + " has no entry"};
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, ChangedCounts) {
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        // Two counters are falsified, that of the data records and that of key 3, while the
        // records and entries themselves stay as they were.
        for (std::uint8_t which : {tps::kStatisticsOfData, std::uint8_t{3}}) {
            const tps::StoredRecord key = tps::MakeStatisticsRecord(t, which);
            const tps::TreePosition at = tps::tree::find(f, key.Key());
            ASSERT_TRUE(at);
            tps::StoredRecord changed = tps::CopyRecord(at.record());
            // The value 301 is off by one and 7 is far off; check has to report both against the
            // 300 it counts itself.
            tps::SetStatisticsCounter(changed, 0, which == 3 ? 7 : 301);
            Replace(f, std::move(changed));
        }
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::vector<std::string> wanted = {
        "table UNNAMED: the record count says 301, the table holds 300 data records",
        "table UNNAMED: key CBX:SONGSBYMEDIA: the entry count says 7, the key holds 300 entries"};
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, RemovedMemoBlocks) {
    struct Case {
        int block;  // removed
        std::string problem;
    };
    // The blocks of a memo are numbered from 0 without gaps. Taking out the middle one and the
    // first gives two different complaints.
    const Case cases[] = {{1, "block 2 follows block 0"},
                          {0, "block 1 comes first, block 0 is missing"}};
    for (const Case& c : cases) {
        // M1 and M0 are fresh catalogs made from the CSV that SetUp left, so the damage of one
        // case does not reach the other.
        ASSERT_EQ(Do({"import", "M" + std::to_string(c.block), "--csv", "CAT.csv"}).exit, 0);
        std::uint32_t number = 0;
        ChangeFile(Path("M" + std::to_string(c.block) + ".TPS"),
                   [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
                       const auto blocks = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeMemo));
                       // The first memo of three blocks or more.
                       for (const tps::StoredRecord& b : blocks) {
                           // Looks for a block with number 2: its memo then has blocks 0, 1 and 2,
                           // and removing either of the first two leaves a later one behind.
                           if (tps::MemoBlockNumber(b) != 2) continue;
                           number = tps::NumberValue(tps::MemoRecordNumber(b));
                           break;
                       }
                       // A zero means that no note was long enough, and the test would prove
                       // nothing.
                       ASSERT_NE(number, 0u);
                       // Made for the sake of its key, which is what find and remove need.
                       const tps::StoredRecord victim = tps::MakeMemoBlock(
                           t, tps::NumberFromValue(number), 0, static_cast<std::uint16_t>(c.block));
                       ASSERT_TRUE(tps::tree::find(f, victim.Key()));
                       tps::tree::remove(f, victim.Key());
                   });
        const Outcome r = Do({"check", "M" + std::to_string(c.block)});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.outLines(),
                  std::vector<std::string>{"table UNNAMED: memo CBX:NOTES of record " +
                                           std::to_string(number) + ": " + c.problem});
    }
}

TEST_F(CheckDamageTest, EntriesWithoutTheirRecord) {
    std::uint32_t number = 0;
    bool hasNotes = false;
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        const auto data = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeData));
        const auto memos = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeMemo));
        for (const tps::StoredRecord& d : data) {
            // Looks for the first record that has notes as well, so that its removal leaves both
            // kinds of orphans: entries in the keys and memo blocks.
            number = tps::NumberValue(tps::DataRecordNumber(d));
            hasNotes = std::any_of(memos.begin(), memos.end(), [&](const tps::StoredRecord& m) {
                return tps::NumberValue(tps::MemoRecordNumber(m)) == number;
            });
            if (hasNotes) {
                tps::tree::remove(f, d.Key());
                break;
            }
        }
    });
    // Set inside the callback, so it is checked out here; without a record that has notes nothing
    // was removed.
    ASSERT_TRUE(hasNotes);
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::string n = std::to_string(number);
    // Six lines in this order: the count of records, an entry without a record in each of the four
    // keys, and the memo. The keys' own counts still agree, because their entries were left alone.
    std::vector<std::string> wanted = {
        "table UNNAMED: the record count says 300, the table holds 299 data records"};
    for (const char* key :
         {"CBX:SONGSBYARTIST", "CBX:SONGSBYTITLE", "CBX:SONGSBYALBUM", "CBX:SONGSBYMEDIA"})
        wanted.push_back(std::string("table UNNAMED: key ") + key + ": an entry for record " + n +
                         ", which has no data record");
    wanted.push_back("table UNNAMED: memo CBX:NOTES of record " + n + " belongs to no data record");
    EXPECT_EQ(r.outLines(), wanted);
}

TEST_F(CheckDamageTest, RecordChangedWithoutItsEntries) {
    std::uint32_t number = 0;
    ChangeFile(Catalog(), [&](tps::PhysicalFile& f, const tps::TableNumber& t) {
        const auto data = RecordsWithPrefix(f, tps::TypePrefix(t, tps::kTypeData));
        // Any record would do; the edit is made on a copy, which then replaces the stored one.
        tps::StoredRecord changed = tps::CopyRecord(data[42]);
        number = tps::NumberValue(tps::DataRecordNumber(changed));
        // A new album: the album key's entry no longer fits the record.
        std::memcpy(changed.DataPart().data() + 40, "Zz changed album    ", 20);
        // The text went to offset 40, behind 20 bytes of artist and 20 of title, and fills the 20
        // bytes of the album. No other key contains the album, so just one is out of step.
        Replace(f, std::move(changed));
    });
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 1);
    const std::string n = std::to_string(number);
    // Seen from both sides: the record looks for an entry with its new album and finds none, and
    // the entry that is there leads to a record with another album.
    const std::vector<std::string> wanted = {
        "table UNNAMED: key CBX:SONGSBYALBUM: record " + n + " has no entry",
        "table UNNAMED: key CBX:SONGSBYALBUM: the entry for record " + n +
            " does not match the record"};
    std::vector<std::string> lines = r.outLines();
    // Sorted, so that the order in which check looks at the two sides does not matter. `wanted` is
    // written in sorted order: "record" before "the".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, wanted);
}

TEST_F(CheckDamageTest, AppendedRecordsAreToleratedUntilBuildThenComplete) {
    // Records appended without entries lower every key's build mark; check accepts what the
    // mark excuses, and build completes the keys.
    {
        // Static, so the string outlives this block, while the declaration that takes it as its
        // name belongs to the whole process.
        static std::string path = Catalog();
        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        for (int i = 0; i < 3; ++i) {
            cantabox::CatalogRecord record(cantabox::Catalog().record());
            record.Clear();
            record.SetArtist("Appended " + std::to_string(i));
            tps::files::Append(file);
            ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        }
        tps::files::Close(file);
        // Leaves nothing of the file open in this process before the program works on it.
        tps::DiscardOpenFile(file);
    }
    Outcome r = Check();
    EXPECT_EQ(r.exit, 0) << r.out;
    r = Do({"info", "CAT"});
    // The key still has its 300 entries for 303 records, and a build mark other than 0 says that
    // it is incomplete.
    EXPECT_NE(r.out.find("CBX:SONGSBYARTIST    300 entries; build mark 302"), std::string::npos)
        << r.out;
    r = Do({"build", "CAT"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Catalog() + ": table UNNAMED: keys built\n");
    r = Do({"info", "CAT"});
    // The build adds the three missing entries and resets the mark to 0; from here on check has
    // nothing to excuse.
    EXPECT_NE(r.out.find("CBX:SONGSBYARTIST    303 entries; build mark 0"), std::string::npos)
        << r.out;
    EXPECT_EQ(Check().exit, 0);
    r = Do({"pack", "CAT"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Check().exit, 0);
}

// Flipped bytes in the first page: each is found, by the verifier or the logical checks.
TEST_F(CheckDamageTest, FlippedBytesInAPageAreFound) {
    // The intact bytes are the start for each case, so a case sees its own flip and no earlier
    // one.
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    const std::size_t page = 512;  // the first page
    struct Case {
        const char* what;
        std::size_t at;
    };
    // Positions from the start of the page: the first six are fields of its header, the last two
    // lie in its first record.
    const Case cases[] = {
        {"home offset", 1},
        {"stored size", 5},
        {"uncompressed size", 7},
        {"size bound", 9},
        {"record count", 10},
        {"level", 12},
        {"first record's framing", 13},
        {"first record's key", 16},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = sound;
        // An exclusive or with a value other than zero is certain to change the byte, and by
        // several bits at once.
        bytes[page + c.at] ^= 0x5A;
        WriteRaw(Catalog(), bytes);
        const Outcome r = Check();
        // A damaged page is a finding of check (1), not a file it cannot open (3).
        EXPECT_EQ(r.exit, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_FALSE(r.outLines().empty()) << c.what;
    }
    WriteRaw(Catalog(), sound);
    // The restored file passes, so the failures above come from the flips and not from the
    // rewriting.
    EXPECT_EQ(Check().exit, 0);
}

// Any byte of the page area flipped: check reports or passes, info and export work or stop
// with a file error; none of them crashes.
TEST_F(CheckDamageTest, RandomFlipsNeverCrash) {
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    // A fixed seed: the position in a failure message can be reached again.
    std::mt19937 random(4242);
    int found = 0;
    for (int i = 0; i < kRandomFlips; ++i) {
        std::vector<std::uint8_t> bytes = sound;
        // Offsets from 512 to the last byte. The file's header is spared, as damage there is a
        // matter of its own and may make check end with 3.
        const std::size_t at = 512 + random() % (bytes.size() - 512);
        // The mask lies between 1 and 255 and is never 0, so the byte really differs from the
        // sound one.
        bytes[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
        WriteRaw(Catalog(), bytes);
        const Outcome r = Check();
        // A crash would show as 128 or more. Code 0 is allowed because a flip may hit bytes that
        // carry no data.
        ASSERT_TRUE(r.exit == 0 || r.exit == 1) << "byte " << at << ": exit " << r.exit << "\n"
                                                << r.err;
        if (r.exit == 1) ++found;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", "CAT"},
              std::vector<std::string>{"export", "CAT", "--order", "title"}}) {
            const Outcome o = Do(args);
            // Info and export do not judge a file, so they either finish or stop with a file
            // error; code 1 is not theirs here.
            ASSERT_TRUE(o.exit == 0 || o.exit == 3)
                << args[0] << ", byte " << at << ": exit " << o.exit << "\n"
                << o.err;
            if (o.exit == 3) {
                EXPECT_EQ(o.err.rfind("tpstool: " + Catalog() + ": ", 0), 0u) << o.err;
            }
        }
    }
    // Guards against a check that passes everything: some of the flips must have been found.
    EXPECT_GT(found, 0);
}

// Section tables of a damaged header hold any 32-bit addresses: info names each section as it
// stands, counted without overflow, and calls one that runs backwards or is no whole number of
// pages damaged.
TEST_F(CheckDamageTest, InfoShowsDamagedSectionTablesAsTheyStand) {
    struct Case {
        // The section's number, which is also its page size in units of 256 bytes: a page of
        // section 58 is 58 units long.
        int k;
        std::uint32_t start, end;
        std::string line;
    };
    // Addresses are shown as signed 32-bit numbers, so 0x80000000 is -2147483648. The second
    // section spans 4294967295 units, more than a signed 32-bit difference can hold. The fourth
    // spans 116 units from there, which is two pages of 58, and its last unit is -2147483648 + 115
    // = -2147483533. The end in the header is exclusive, the one shown inclusive.
    const Case cases[] = {
        {58, 1, 0x80000000u, "  58 x 256 bytes: damaged, from 1 to -2147483648"},
        {59, 0x80000000u, 0x7FFFFFFFu, "  59 x 256 bytes: damaged, from -2147483648 to 2147483647"},
        {59, 0, 0x7FFFFFFFu, "  59 x 256 bytes: damaged, from 0 to 2147483647"},
        {58, 0x80000000u, 0x80000000u + 58 * 2,
         "  58 x 256 bytes: 2 pages at -2147483648..-2147483533"},
        {59, 0x7FFFFFFFu - 59, 0x7FFFFFFFu, "  59 x 256 bytes: 1 page at 2147483588..2147483646"},
    };
    const std::vector<std::uint8_t> sound = ReadRaw(Catalog());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::uint8_t> bytes = sound;
        for (int i = 0; i < 4; ++i) {
            // Low byte first. Starts lie from 0x20 and ends from 0x110, four bytes per section:
            // the 240 bytes between them hold 60 sections, 0 to 59, and the ends stop at 0x200,
            // the end of the header.
            bytes[0x20 + 4 * c.k + i] = static_cast<std::uint8_t>(c.start >> (8 * i));
            bytes[0x110 + 4 * c.k + i] = static_cast<std::uint8_t>(c.end >> (8 * i));
        }
        WriteRaw(Catalog(), bytes);
        const Outcome r = Do({"info", "CAT"});
        // The rest of the file may or may not be readable with such a table; what counts is that
        // info ends in an orderly way.
        EXPECT_TRUE(r.exit == 0 || r.exit == 3) << r.exit << "\n" << r.err;
        std::vector<std::string> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // Exactly once: the section is listed neither twice nor under another description.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << r.out;
    }
}

TEST_F(CheckDamageTest, DamagedHeaderIsAFileError) {
    std::vector<std::uint8_t> bytes = ReadRaw(Catalog());
    // Without its signature the file is not taken for a TPS file at all, so check has nothing to
    // examine and ends with 3, where damage inside would give 1.
    bytes[0x0E] ^= 0xFF;  // the signature
    WriteRaw(Catalog(), bytes);
    const Outcome r = Check();
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "tpstool: " + Catalog() + ": Invalid Data File (36)\n");
}

// ---- Tables without a compiled declaration -------------------------------------------------

// A table PARTS beside the catalog: a group, an array, numbers of several kinds, a field over
// another, a key without duplicates, a descending key and a memo.
class PartsTable {
  public:
    // The object points to its own members (keys to the file, lists to keys and memo), so it has
    // to stay where it was made; a copy would point into the original.
    explicit PartsTable(const std::string& name) : name_(name) {
        // Offsets inside a group count from its start. The record fills 49 bytes without a gap:
        // the group 0 to 11, then 12, 24, 30 (three shorts), 36, 44 and the flag byte at 48.
        // P:WHEN lies over P:NUM and adds nothing to the length.
        fields_ = tps::FieldTableBuilder()
                      .Group(0, "P:ID")
                      .Field(0, "P:NUM", tps::field_type::kLong)
                      .Text(4, "P:CODE", tps::field_type::kString, 8, "@s8")
                      .End()
                      .Text(12, "P:NAME", tps::field_type::kCString, 12)
                      .Text(24, "P:TAG", tps::field_type::kPString, 6)
                      .Field(30, "P:SIZES", tps::field_type::kShort, {3})
                      .Field(36, "P:WEIGHT", tps::field_type::kReal)
                      .Decimal(44, "P:PRICE", 4, 2)
                      .Field(48, "P:FLAGS", tps::field_type::kByte)
                      .Field(0, "P:WHEN", tps::field_type::kDate)
                      .Build();
        keys_[0].label = "P:BYNUM";
        // No attributes: the key is unique and respects case. The second key is the opposite in
        // both.
        keys_[0].attributes = 0;
        keys_[0].components = kByNum;
        keys_[1].label = "P:BYNAME";
        keys_[1].attributes = tps::key_attribute::kDuplicates | tps::key_attribute::kNoCase;
        keys_[1].components = kByName;
        for (int i = 0; i < 2; ++i) {
            keys_[i].file = &file_;
            keyList_[i] = &keys_[i];
        }
        memo_.label = "P:REMARK";
        memo_.size = 200;
        memoList_[0] = &memo_;
        // Forty-nine bytes, the same length as declared below; Add fills this buffer in place
        // before each record is written.
        record_.assign(49, 0);
        file_.name = name_;
        file_.attributes = tps::file_attribute::kCreate;
        file_.recordLength = 49;
        file_.fieldTable = fields_;
        file_.keys = keyList_;
        file_.memos = memoList_;
        file_.recordBuffer = record_;
    }
    // Tests return early on a failed assertion, so the file is let go here and not left open.
    ~PartsTable() { tps::DiscardOpenFile(file_); }

    tps::FileDeclaration& file() { return file_; }

    void Add(std::int32_t num, const std::string& code, const std::string& name,
             const std::string& tag, std::array<std::int16_t, 3> sizes, double weight,
             const std::array<std::uint8_t, 4>& price, std::uint8_t flags,
             const std::string& remark) {
        // Cleared first, so that nothing of the previous record remains behind shorter texts and
        // the CSTRING ends in a zero.
        std::fill(record_.begin(), record_.end(), 0);
        std::memcpy(&record_[0], &num, 4);
        std::string c = code;
        // A plain string has no end mark and is padded with blanks to its 8 bytes.
        c.resize(8, ' ');
        std::memcpy(&record_[4], c.data(), 8);
        // At most 11 of the 12 bytes, which leaves the last one zero as the terminator.
        std::memcpy(&record_[12], name.data(), std::min<std::size_t>(name.size(), 11));
        // This kind of text starts with its length in one byte, and 5 bytes remain for the
        // characters; a longer tag would run into the sizes.
        record_[24] = static_cast<std::uint8_t>(tag.size());
        std::memcpy(&record_[25], tag.data(), tag.size());
        std::memcpy(&record_[30], sizes.data(), 6);
        std::memcpy(&record_[36], &weight, 8);
        // The price is given as stored, two digits to a byte with two decimals: 00 12 34 56 is
        // 1234.56 and 10 00 00 05 is -0.05, the leading 1 being the minus sign.
        std::memcpy(&record_[44], price.data(), 4);
        record_[48] = flags;
        // A memo is padded with blanks as well. The remark must not be longer than the memo's 200
        // bytes.
        std::fill(memo_.buffer, memo_.buffer + memo_.size, ' ');
        std::memcpy(memo_.buffer, remark.data(), remark.size());
        tps::files::Add(file_);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }

  private:
    // Fields are counted from 1 in declaration order, the group included: 1 is P:ID, so 2 is
    // P:NUM.
    static constexpr std::int32_t kByNum[] = {2};
    // 4 is P:NAME and 7 is P:WEIGHT; the minus sign makes the weight descending, so of two equal
    // names the heavier part comes first.
    static constexpr std::int32_t kByName[] = {4, -7};
    std::string name_;
    std::vector<std::uint8_t> fields_;
    tps::KeyDeclaration keys_[2];
    tps::KeyDeclaration* keyList_[2];
    tps::MemoDeclaration memo_;
    tps::MemoDeclaration* memoList_[1];
    std::vector<std::uint8_t> record_;
    tps::FileDeclaration file_;
};

class ForeignTableTest : public TpsToolTest {
  protected:
    void SetUp() override {
        // The catalog comes first, in the same file, so that the file holds one table with a
        // compiled declaration and one without.
        MakeCatalog("MIXED", 5, 8);
        // The part after the backslash and the exclamation mark names a table inside the file;
        // without it the declaration would mean the file's unnamed table.
        PartsTable parts(Path("MIXED.TPS") + "\\!PARTS");
        tps::files::Create(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        tps::files::Open(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        parts.Add(7, "A-7", "widget", "new", {1, -2, 3}, 2.5, {0x00, 0x12, 0x34, 0x56}, 1,
                  "first remark");
        // Chosen for the edges: a negative number, an empty tag and remark, a small negative price
        // and the largest byte. The third record adds the limits of a short, a large weight, and
        // an accent and quotes in the remark.
        parts.Add(-3, "B", "Gadget", "", {0, 0, 0}, -0.125, {0x10, 0x00, 0x00, 0x05}, 255, "");
        parts.Add(12, "C-12", "widget", "old", {32767, -32768, 0}, 1e10, {0x00, 0x00, 0x00, 0x00},
                  0, "na\xEFve \"quoted\"");
        tps::files::Close(parts.file());
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
    }
};

TEST_F(ForeignTableTest, InfoShowsBothTables) {
    const Outcome r = Do({"info", "MIXED"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The catalog's table is recognised by its layout, so info says so, while PARTS is shown from
    // its stored definition.
    EXPECT_NE(r.out.find("  UNNAMED: table number 1, 5 records, the catalog's definition\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  PARTS: table number "), std::string::npos) << r.out;
    // Ten fields: the group itself counts as one, the array as one, and the date over P:NUM as
    // one.
    EXPECT_NE(r.out.find(", 3 records\n    record length 49, 10 fields, 1 memo, 2 keys"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("P:BYNUM              3 entries; build mark 0; P:NUM; unique"),
              std::string::npos)
        << r.out;
    // The descending component carries its minus sign, as in the declaration.
    EXPECT_NE(r.out.find("P:BYNAME             3 entries; build mark 0; P:NAME, -P:WEIGHT; "
                         "duplicates, case ignored"),
              std::string::npos)
        << r.out;
}

TEST_F(ForeignTableTest, CheckReadsItFromItsStoredDefinition) {
    const Outcome r = Do({"check", "MIXED"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sound ("), std::string::npos);
    // Five songs and three parts. Both tables are checked, the second with no declaration compiled
    // into the program.
    EXPECT_NE(r.out.find("2 tables, 8 data records"), std::string::npos) << r.out;
}

TEST_F(ForeignTableTest, ExportByItsStoredNamesInKeyOrder) {
    // Table and key are found without regard to case and without the prefix "P:".
    Outcome r = Do({"export", "MIXED", "--table", "parts", "--order", "BYNAME"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The group's name and the date laid over P:NUM have no column; the array gives one column for
    // each of its three elements.
    const std::string header =
        "NUM,CODE,NAME,TAG,SIZES[1],SIZES[2],SIZES[3],WEIGHT,PRICE,FLAGS,REMARK\r\n";
    // "Gadget" sorts before "widget", and the two widgets follow by falling weight, 10000000000
    // before 2.5. The remark's accented byte comes out as UTF-8, its quotes doubled.
    EXPECT_EQ(r.out, header +
                         "-3,B,Gadget,,0,0,0,-0.125,-0.05,255,\r\n"
                         "12,C-12,widget,old,32767,-32768,0,10000000000,0.00,0,"
                         "\"naïve \"\"quoted\"\"\"\r\n"
                         "7,A-7,widget,new,1,-2,3,2.5,1234.56,1,first remark\r\n");
    // A key can also be given by number. The part with -3 is first in either key, by number as by
    // name.
    r = Do({"export", "MIXED", "--table", "PARTS", "--order", "1", "--format", "json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    tpstool::JsonValue list;
    std::string error;
    std::size_t line = 0;
    ASSERT_TRUE(tpstool::ParseJson(r.out, list, error, line)) << error;
    ASSERT_EQ(list.items.size(), 3u);
    const auto& first = list.items[0].members;
    // The record number and the eleven columns of the CSV, so the price is member 9 and the remark
    // member 11.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[1].first, "NUM");
    EXPECT_EQ(first[1].second.kind, tpstool::JsonValue::Kind::kNumber);
    // The parser keeps a number's digits as text, so the comparison does not depend on rounding.
    EXPECT_EQ(first[1].second.text, "-3");
    EXPECT_EQ(first[9].second.text, "-0.05");
    EXPECT_EQ(first[11].first, "REMARK");
    // An empty remark is an empty string here, not null.
    EXPECT_EQ(first[11].second.kind, tpstool::JsonValue::Kind::kString);
    // Without --table: the catalog, UNNAMED.
    r = Do({"export", "MIXED"});
    EXPECT_EQ(r.out.rfind("artist,title,album,media,file_number,release_date,notes\r\n", 0), 0u);
}

TEST_F(ForeignTableTest, BuildAndPackEveryTable) {
    Outcome r = Do({"build", "MIXED"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Without --table every table is built, and each one is reported on a line of its own.
    EXPECT_EQ(r.out, Path("MIXED.TPS") + ": table PARTS: keys built\n" + Path("MIXED.TPS") +
                         ": table UNNAMED: keys built\n");
    // With --table the work is confined to one table; the whole file must still be sound
    // afterwards.
    r = Do({"pack", "MIXED", "--table", "PARTS"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Do({"check", "MIXED"}).exit, 0);
}

TEST_F(ForeignTableTest, UnknownTableOrKey) {
    Outcome r = Do({"export", "MIXED", "--table", "NONE"});
    // A name the file does not know is a usage error (2), not a file error: the file itself could
    // be read. For a key the message lists the ones there are.
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("the file has no table NONE"), std::string::npos) << r.err;
    r = Do({"export", "MIXED", "--table", "PARTS", "--order", "artist"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("the table has no key artist (its keys: P:BYNUM, P:BYNAME)"),
              std::string::npos)
        << r.err;
}

// A catalog on a read-only file system: the engine's Access Denied comes with the reason. The
// program runs in a mount namespace of its own where the test's directory is bound read-only.
TEST_F(TpsToolTest, ReadOnlyFileSystemIsNamed) {
    MakeCatalog("CAT", 5, 12);
    WriteText(Path("one.csv"), "artist,title\nADDA,Wenderlo\n");
    const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
    // A directory outside the one that becomes read-only. Standard error and temporary files have
    // to go somewhere that can still be written.
    TempDir outputs;
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const std::string cat = Path("CAT.TPS");
    const Case cases[] = {
        {{"import", "CAT", "--csv", "one.csv"},
         "tpstool: " + cat + ": Access Denied (5): the file system is read-only"},
        {{"build", "CAT"},
         "tpstool: " + cat + ": table UNNAMED: Access Denied (5): the file system is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string errPath = outputs.file("err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Opened before the mounts change; the descriptors stay valid whatever happens to the
            // paths.
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            if (err < 0 || null < 0) ::_exit(121);
            // Needs a privilege that test machines often lack. Code 99 tells the parent to skip
            // the test, not to fail it.
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(99);
            const std::string dir = dir_.path();
            // Three steps in this order. The tree is made private first, so that nothing spreads
            // out of the new namespace. The directory is then bound onto itself to become a mount
            // of its own. Linux ignores the read-only flag on a plain bind, so a remount has to
            // set it.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                    0)
                ::_exit(99);
            // After the mounts, since a directory entered earlier would still be the writable one
            // underneath.
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            ::setenv("TMPDIR", outputs.path().c_str(), 1);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ExecTool(c.args);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // Skips the whole test, so on such a machine the remaining case is not tried either.
        if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no read-only mount can be made here";
        EXPECT_EQ(WEXITSTATUS(status), 3);
        const std::vector<std::string> lines = Outcome::Lines(ReadText(errPath));
        // Just the first line is compared, and an empty output counts as an empty line, so a
        // silent failure shows as a mismatch.
        EXPECT_EQ(lines.empty() ? std::string() : lines.front(), c.firstLine) << ReadText(errPath);
        EXPECT_EQ(ReadRaw(cat), before);
    }
}

// The system's errors that reach the engine without a text of their own get plain words; the
// engine's texts stay; the code follows either.
TEST(ErrorWordsTest, EveryCodeReadsInWordsWithItsNumber) {
    struct Case {
        int code;
        std::string text;
    };
    // Called directly, without running the program. The first three are codes for which the tool
    // has words of its own; 2, 5 and 36 keep the engine's text, and a number that nobody knows
    // still gives a readable line.
    const Case cases[] = {
        {112,
         "no room to write: the disk is full, the disk quota is used up or the file has reached "
         "the largest size allowed (112)"},
        {31, "the system failed to read or write the file (an input/output error) (31)"},
        {206, "the file name is too long (206)"},
        {2, "File Not Found (2)"},
        {5, "Access Denied (5)"},
        {36, "Invalid Data File (36)"},
        {1234, "Unknown Error Posted : 1234 (1234)"},
    };
    for (const Case& c : cases) EXPECT_EQ(tpstool::EngineErrorText(c.code), c.text) << c.code;
}

// ---- Exporting a catalog in use ---------------------------------------------------------------

// An export whose standard output is a pipe that the test reads at its own pace.
class PipedExport {
  public:
    PipedExport(const std::string& cwd, const std::vector<std::string>& args) {
        int fds[2];
        // If no pipe can be made, both members keep -1: Read then gets nothing and Finish answers
        // -1.
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The temporary directory is the one that Tool makes for a run, so a run through Tool
            // has to come first.
            if (::chdir(cwd.c_str()) != 0) ::_exit(120);
            ::setenv("TMPDIR", (cwd + "/.tmp").c_str(), 1);
            // Kept in a file so that the test can show it when the export fails.
            const int err =
                ::open((cwd + "/.export-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            ::close(fds[0]);
            ExecTool(args);
        }
        ::close(fds[1]);
        // The parent has closed its writing end by now. Were it still open, the reads would wait
        // for more after the program has ended.
        fd_ = fds[0];
    }
    // Reads at least `bytes` more (fewer at the end).
    void Read(std::size_t bytes) {
        char buffer[4096];
        // Counts from what has been read so far, so successive calls go on where the last one
        // stopped.
        const std::size_t goal = out_.size() + bytes;
        while (out_.size() < goal) {
            // Blocks are up to 4096 bytes, so slightly more than asked for may arrive. Between
            // calls nobody reads, the pipe fills up and the export waits in its write.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Reads the rest and answers the exit code.
    int Finish() {
        // A goal that is not reached, so this reads to the end of the output; half of the maximum
        // leaves room for adding what is there already.
        Read(SIZE_MAX / 2);
        ::close(fd_);
        int status = 0;
        // Waited for after the pipe has been emptied: a program still blocked on a full pipe would
        // not end.
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& out() const { return out_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

// An export that has started (its first rows are out) while another program commits a song
// that sorts last. Without --snapshot the song shows, as --help says: the export passes over
// it later. With --snapshot it does not: the export shows the state it started from. Either
// way the export never holds the other program up: its 2-second LOGOUT succeeds while the
// export waits for its output to be read.
TEST_F(TpsToolTest, SnapshotExportShowsOneStateAndHoldsNobodyUp) {
    std::string csv = "artist,title,notes\n";
    // Over 600000 bytes of export, far more than a pipe buffers, so the program is still in the
    // middle of its work when the song is added.
    constexpr int kSongs = 3000;
    for (int i = 0; i < kSongs; ++i)
        csv += "Artist " + std::to_string(1000 + i) + ",Song " + std::to_string(i) + "," +
               std::string(200, static_cast<char>('a' + i % 26)) + "\n";
    WriteText(Path("songs.csv"), csv);
    ASSERT_EQ(Do({"import", "CAT", "--csv", "songs.csv"}).exit, 0);

    static std::string path;
    path = Path("CAT.TPS");
    // Both rounds use the same catalog. The song committed in the first is part of what the second
    // starts from, which is why each has an artist of its own.
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "with --snapshot" : "without --snapshot");
        const std::string artist = snapshot ? "Zz Second" : "Zz First";
        std::vector<std::string> args = {"export", "CAT", "--order", "artist"};
        if (snapshot) args.push_back("--snapshot");
        PipedExport exporter(dir_.path(), args);
        // Waits for the first rows. With --snapshot the copy has been taken by then, so the song
        // added below is certainly later.
        exporter.Read(4096);
        ASSERT_GE(exporter.out().size(), 4096u);

        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        // The commit has to get through while the export stands still; had it kept a lock, the two
        // seconds would run out here.
        tps::files::Logout(2, {&file});
        EXPECT_EQ(rt::ErrorCode(), 0) << "LOGOUT waited for the export: " << rt::ErrorText();
        cantabox::CatalogRecord record(cantabox::Catalog().record());
        record.Clear();
        record.SetArtist(artist);
        tps::files::Add(file);
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        tps::files::Commit();
        EXPECT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
        tps::files::Close(file);
        tps::DiscardOpenFile(file);

        // Reading goes on after the commit, so the end of the export is produced with the new song
        // already in the file.
        ASSERT_EQ(exporter.Finish(), 0) << ReadText(Path(".export-err"));
        const auto rows = ParseCsv(exporter.out());
        const bool shown =
            std::any_of(rows.begin(), rows.end(),
                        [&](const std::vector<std::string>& r) { return r[0] == artist; });
        // What the catalog held at the start of the round: 3000 songs, and in the second round
        // also the one from the first.
        const std::size_t before = static_cast<std::size_t>(kSongs) + (snapshot ? 1 : 0);
        if (snapshot) {
            EXPECT_FALSE(shown) << "the snapshot shows a song committed after it was taken";
            EXPECT_EQ(rows.size(), 1 + before);
        } else {
            EXPECT_TRUE(shown) << "the song committed ahead of the export is missing";
            // The header, the 3000 songs and the new one: 3002 rows. The snapshot round expects
            // 3002 as well, made up of the header and the 3001 songs it began with.
            EXPECT_EQ(rows.size(), 1 + before + 1);
        }
    }
    // rmdir refuses a directory that is not empty, so success means that no temporary file
    // remained.
    EXPECT_EQ(::rmdir(Path(".tmp").c_str()), 0) << "a snapshot was left behind";
}

// ---- What a user meets: unreadable sources, full disks, damaged files, odd targets ---------

// One run of the program on a fresh copy of a small catalog CAT.TPS: its exit code, the first
// line of its standard error (or of its standard output when the error is to be empty), and,
// where nothing was to be written, CAT.TPS byte for byte as it was before the run.
struct UserCase {
    // Takes what every case needs. The rest is set by the functions below, each of which returns
    // the case itself, so that they can be chained in the table.
    UserCase(std::string name, std::vector<std::string> args, int exit, std::string firstLine)
        : name(std::move(name)),
          args(std::move(args)),
          exit(exit),
          firstLine(std::move(firstLine)) {}
    UserCase& Arrange(std::function<void()> f) {
        // Runs after the catalog has been put back and before its bytes are noted, so damage made
        // here is part of the state that must not change.
        arrange = std::move(f);
        return *this;
    }
    // Only the start of the first line is known (a count that depends on the damage).
    UserCase& FirstLinePrefix() {
        // The text given is then compared with as many characters of the line as it has.
        prefixOnly = true;
        return *this;
    }
    UserCase& OnOutput() {
        onOutput = true;
        return *this;
    }
    UserCase& MayChange() {
        // For cases that are meant to write. Without this call the catalog has to keep every byte.
        catalogUnchanged = false;
        return *this;
    }
    UserCase& Input(std::string path) {
        setup.inputPath = std::move(path);
        return *this;
    }
    UserCase& OutputTo(std::string path) {
        // The text is not read back then, so such a case can check standard error alone.
        setup.outputPath = std::move(path);
        return *this;
    }
    UserCase& FileSizeLimit(long bytes) {
        setup.fileSizeLimit = bytes;
        return *this;
    }
    UserCase& NotMade(std::string path) {
        // A path the run must not leave behind, for instance a new catalog whose import failed.
        notMade = std::move(path);
        return *this;
    }
    // The file size limit at the catalog's size before the run: it may not grow.
    UserCase& NoGrowth() {
        // Just a mark: the limit is worked out in Run, because the catalog's size is not known
        // when the table is written.
        noGrowth = true;
        return *this;
    }
    // Another file that must keep every byte.
    UserCase& Keeps(std::string path) {
        // May be called more than once; each path is added to the list.
        kept.push_back(std::move(path));
        return *this;
    }
    UserCase& LastLine(std::string line) {
        lastLine = std::move(line);
        return *this;
    }

    std::string name;
    std::vector<std::string> args;
    int exit;
    std::string firstLine;          // of standard error; of standard output when `onOutput`
    // May be empty; then the catalog is used as it was restored.
    std::function<void()> arrange;  // makes what the case needs beside the catalog
    bool onOutput = false;
    bool catalogUnchanged = true;
    RunSetup setup;
    std::string notMade;   // a path that must not exist afterwards
    // An empty text means that the last line is not looked at.
    std::string lastLine;  // when not empty: the last line of the same stream
    bool noGrowth = false;
    bool prefixOnly = false;
    std::vector<std::string> kept;
};

class UserCaseTest : public TpsToolTest {
  protected:
    void Run(const std::vector<UserCase>& cases) {
        // A test may have made CAT.TPS itself; otherwise it is made here with the same songs.
        if (::access(Path("CAT.TPS").c_str(), F_OK) != 0) MakeCatalog("CAT", 20, 31);
        const std::vector<std::uint8_t> base = ReadRaw(Path("CAT.TPS"));
        for (const UserCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Back to the sound catalog, whatever the case before did to it. Other files stay, so
            // a case can use what an earlier one arranged.
            WriteRaw(Path("CAT.TPS"), base);
            if (c.arrange) c.arrange();
            // Noted after the arrangement: "unchanged" means as the damage left it, which shows
            // that a refused command does not try to repair either.
            const std::vector<std::uint8_t> before = ReadRaw(Path("CAT.TPS"));
            std::vector<std::vector<std::uint8_t>> keptBefore;
            for (const std::string& p : c.kept) keptBefore.push_back(ReadRaw(p));
            RunSetup setup = c.setup;
            // The file may be rewritten within its size but not get any longer, as on a disk that
            // has just run full.
            if (c.noGrowth) setup.fileSizeLimit = static_cast<long>(before.size());
            const Outcome r = Tool(dir_.path(), c.args, setup);
            EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
            const std::vector<std::string> lines = c.onOutput ? r.outLines() : r.errLines();
            const std::string first = lines.empty() ? std::string() : lines.front();
            // Compared line by line and not as a whole, because the engine's own report may
            // follow.
            EXPECT_EQ(c.prefixOnly ? first.substr(0, c.firstLine.size()) : first, c.firstLine)
                << r.out << r.err;
            if (!c.lastLine.empty()) {
                EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.lastLine) << r.err;
            }
            if (c.catalogUnchanged) {
                EXPECT_TRUE(ReadRaw(Path("CAT.TPS")) == before) << "the catalog changed";
            }
            // Tool makes the directory for each run and this takes it away again; it works on an
            // empty directory alone, so a forgotten snapshot is noticed.
            EXPECT_EQ(::rmdir(Path(".tmp").c_str()), 0) << "a snapshot was left behind";
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                EXPECT_TRUE(ReadRaw(c.kept[i]) == keptBefore[i]) << c.kept[i] << " changed";
            }
            if (!c.notMade.empty()) {
                EXPECT_NE(::access(c.notMade.c_str(), F_OK), 0) << c.notMade << " was made";
            }
        }
    }
};

TEST_F(UserCaseTest, EachEndsWithItsExitCodeAndMessage) {
    ::mkdir(Path("dir").c_str(), 0755);
    const std::string csv = std::string("artist,title\n") + "ADDA,Wenderlo\n";
    WriteText(Path("one.csv"), csv);
    // Four hundred songs do not fit into the room that a catalog of 20 has, so the import must try
    // to make the file longer.
    WriteText(Path("many.csv"), SongsCsv(MakeSongs(400, 5), {0, 1, 2, 3, 4, 5, 6}));
    MakeCatalog("CAT", 20, 31);
    const std::string cat = Path("CAT.TPS");
    // Needed in the messages about a wiped header, which count the bytes behind the first 512.
    const std::size_t catSize = ReadRaw(cat).size();
    auto wipeHeader = [&] {
        std::vector<std::uint8_t> bytes = ReadRaw(cat);
        // Zeros over the header alone; the pages behind it stay, which is what sets this case
        // apart from an empty file.
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
        WriteRaw(cat, bytes);
    };
    const std::string wiped = "tpstool: " + cat +
                              ": Invalid Data File (36): its header is uninitialised (the first "
                              "512 bytes are zeros), yet " +
                              std::to_string(catSize - 512) +
                              " bytes follow that no header describes";
    auto damagePage = [&] {
        std::vector<std::uint8_t> bytes = ReadRaw(cat);
        // The first page starts right behind the 512 bytes of the header. The export meets the
        // damage while it reads.
        bytes[512 + 7] ^= 0x5A;  // the first page's uncompressed size
        WriteRaw(cat, bytes);
    };
    auto damageCount = [&] {
        ChangeFile(cat, [](tps::PhysicalFile& f, const tps::TableNumber& t) {
            const tps::StoredRecord key = tps::MakeStatisticsRecord(t, tps::kStatisticsOfData);
            const tps::TreePosition at = tps::tree::find(f, key.Key());
            ASSERT_TRUE(at);
            tps::StoredRecord changed = tps::CopyRecord(at.record());
            // One more than the 20 songs there are. That is a single contradiction in an otherwise
            // readable file, hence "1 problem" in the message.
            tps::SetStatisticsCounter(changed, 0, 21);
            Replace(f, std::move(changed));
        });
    };
    const std::string damaged = "tpstool: " + cat +
                                ": the file is damaged (1 problem); tpstool check " + cat +
                                " tells where";
    const std::string empty = Path("E.TPS"), zeros = Path("Z.TPS");
    WriteRaw(empty, {});
    // Exactly a header's length of zeros, with nothing behind it. Unlike the wiped catalog it
    // counts as an empty file, and info ends with 0.
    WriteRaw(zeros, std::vector<std::uint8_t>(512, 0));
    // The header a new file's first commit writes before its pages: the empty file's.
    const std::string claimed = Path("C.TPS");
    {
        std::vector<std::uint8_t> header(512, 0);
        // Numbers are stored low byte first, so 0x200 has its 02 in the second byte of the field.
        header[0x05] = 0x02;                 // block size 0x200
        header[0x07] = header[0x0B] = 0x02;  // committed end and shadow end 0x200
        const std::uint8_t signature[] = {0x74, 0x4F, 0x70, 0x53};
        std::copy(std::begin(signature), std::end(signature), header.begin() + 0x0E);
        WriteRaw(claimed, header);
    }
    const std::string emptyText = "the file is empty: it holds no header and no table yet";
    const std::string zerosText =
        "its header is uninitialised (512 bytes, all zeros): it holds no table yet";
    const std::string noRoom =
        "no room to write: the disk is full, the disk quota is used up or the file has reached "
        "the largest size allowed (112); nothing imported";
    // The cases run in this order in one directory, and some lean on it: the FIFO is made by the
    // info case and used again by the build case after it. The same state can give different
    // codes: info and check of an empty file end with 0, because they have something true to say,
    // while commands that need a table end with 3. Exact texts matter, down to "1 song", "1
    // problem" and "1 row".
    const std::vector<UserCase> cases = {
        // Sources that cannot be read are file errors naming the source and the system's reason.
        UserCase("a directory as source", {"import", "CAT", "--csv", "dir"}, 3,
                 "tpstool: dir: Is a directory"),
        UserCase("a directory as source of a new catalog", {"import", "NEW", "--json", "dir"}, 3,
                 "tpstool: dir: Is a directory")
            .NotMade(Path("NEW.TPS")),
        UserCase("a source the system refuses to read",
                 {"import", "CAT", "--csv", "/proc/self/mem"}, 3,
                 "tpstool: /proc/self/mem: Input/output error"),
        UserCase("standard input from a directory", {"import", "CAT", "--csv", "-"}, 3,
                 "tpstool: standard input: Is a directory")
            .Input(Path("dir")),

        // A full disk (here the file size limit) in plain words, with the engine's code; the
        // catalog as it was, a new one not left behind.
        UserCase("no room to grow the catalog", {"import", "CAT", "--csv", "many.csv"}, 3,
                 "tpstool: " + Path("CAT.TPS") + ": " + noRoom)
            .NoGrowth(),
        UserCase("no room for a new catalog", {"import", "NEW", "--csv", "many.csv"}, 3,
                 "tpstool: " + Path("NEW.TPS") + ": " + noRoom)
            .FileSizeLimit(4096)
            .NotMade(Path("NEW.TPS")),

        // A header of zeros: with pages after it no command takes it for a TPS file (nor
        // writes to it); without anything after it the file is empty and said to be so, and
        // the commands that write leave it alone.
        UserCase("info of a wiped header", {"info", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("info shows what it sees", {"info", "CAT"}, 3,
                 "file                  " + cat + ", " + std::to_string(catSize) + " bytes")
            .Arrange(wipeHeader)
            .OnOutput()
            .LastLine("header                its header is uninitialised (the first 512 bytes "
                      "are zeros), yet " +
                      std::to_string(catSize - 512) + " bytes follow that no header describes"),
        UserCase("check of a wiped header", {"check", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("export of a wiped header", {"export", "CAT"}, 3, wiped).Arrange(wipeHeader),
        UserCase("build of a wiped header", {"build", "CAT"}, 3, wiped + "; nothing built")
            .Arrange(wipeHeader),
        UserCase("pack of a wiped header", {"pack", "CAT"}, 3, wiped + "; nothing packed")
            .Arrange(wipeHeader),
        UserCase("import into a wiped header", {"import", "CAT", "--csv", "one.csv"}, 3,
                 wiped + "; nothing imported")
            .Arrange(wipeHeader),
        UserCase("info of an empty file", {"info", "E"}, 0,
                 "file                  " + empty + ", 0 bytes")
            .OnOutput()
            .LastLine("header                " + emptyText),
        UserCase("check of an empty file", {"check", "E"}, 0,
                 empty + ": nothing to check: " + emptyText)
            .OnOutput(),
        UserCase("build of an empty file", {"build", "E"}, 3,
                 "tpstool: " + empty + ": nothing to build: " + emptyText)
            .Keeps(empty),
        UserCase("pack of an empty file", {"pack", "E"}, 3,
                 "tpstool: " + empty + ": nothing to pack: " + emptyText)
            .Keeps(empty),
        UserCase("export of an empty file", {"export", "E"}, 3,
                 "tpstool: " + empty + ": nothing to export: " + emptyText),
        UserCase("import into an empty file", {"import", "E", "--csv", "one.csv"}, 3,
                 "tpstool: " + empty + ": not a catalog: " + emptyText + "; nothing imported")
            .Keeps(empty),
        UserCase("info of a header of zeros", {"info", "Z"}, 0,
                 "file                  " + zeros + ", 512 bytes")
            .OnOutput()
            .LastLine("header                " + zerosText),
        UserCase("info of a header that records no commit", {"info", "C"}, 0,
                 "file                  " + claimed + ", 512 bytes")
            .OnOutput()
            .LastLine("header                its header records no commit: it holds no table yet"),
        UserCase("build of a header that records no commit", {"build", "C"}, 3,
                 "tpstool: " + claimed +
                     ": nothing to build: its header records no commit: it holds no table yet")
            .Keeps(claimed),
        UserCase("pack of a header of zeros", {"pack", "Z"}, 3,
                 "tpstool: " + zeros + ": nothing to pack: " + zerosText)
            .Keeps(zeros),
        UserCase("import into a header of zeros", {"import", "Z", "--json", "one.json"}, 3,
                 "tpstool: " + zeros + ": not a catalog: " + zerosText + "; nothing imported")
            .Arrange([&] { WriteText(Path("one.json"), "[]"); })
            .Keeps(zeros),

        // Damaged files: the first line says so and where to look; the engine's own report
        // may follow. Commands that write check the whole file first and write nothing.
        UserCase("export stops on a damaged page", {"export", "CAT", "--order", "title"}, 3,
                 "tpstool: " + cat + ": the file is damaged; tpstool check " + cat + " tells where")
            .Arrange(damagePage)
            .LastLine("tpstool: the engine reported: Internal error : tpsbt line 1607"),
        UserCase("import into a damaged catalog", {"import", "CAT", "--csv", "one.csv"}, 3,
                 damaged + "; nothing imported")
            .Arrange(damageCount),
        UserCase("build of a damaged catalog", {"build", "CAT"}, 3, damaged + "; nothing built")
            .Arrange(damageCount),
        UserCase("pack of a damaged catalog", {"pack", "CAT"}, 3, damaged + "; nothing packed")
            .Arrange(damageCount),
        UserCase("import into a catalog with a damaged page", {"import", "CAT", "--csv", "one.csv"},
                 3, "tpstool: " + cat + ": the file is damaged (")
            .Arrange(damagePage)
            .FirstLinePrefix(),

        // A snapshot: the export of the copy, and a copy that cannot be written.
        UserCase("export of a snapshot", {"export", "CAT", "--snapshot"}, 0,
                 "artist,title,album,media,file_number,release_date,notes\r")
            .OnOutput(),
        UserCase("no room for the snapshot", {"export", "CAT", "--snapshot"}, 3,
                 "tpstool: " + cat + ": the copy cannot be written: File too large")
            .FileSizeLimit(1024),

        // Output that cannot be written is a file error for every command.
        UserCase("info to a full device", {"info", "CAT"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("check to a full device", {"check", "CAT"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("export to a full device", {"export", "CAT", "--format", "json"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        UserCase("help to a full device", {"import", "--help"}, 3,
                 "tpstool: standard output: cannot be written")
            .OutputTo("/dev/full"),
        // Counts in the singular.
        UserCase("one song added", {"import", "CAT", "--csv", "one.csv"}, 0,
                 Path("CAT.TPS") + ": 1 song added")
            .OnOutput()
            .MayChange(),
        UserCase("one problem found", {"check", "CAT"}, 1,
                 "tpstool: " + Path("CAT.TPS") + ": 1 problem found")
            .Arrange(damageCount),
        UserCase("a header row with two problems is one row refused",
                 {"import", "CAT", "--csv", "two.csv"}, 1, "two.csv:1: unknown column \"Artist\"")
            .Arrange([&] { WriteText(Path("two.csv"), "Artist,title,title\nx,y,z\n"); })
            .LastLine("tpstool: nothing imported: 1 row refused"),
        // FILE that is no regular file: said so, never extended with ".TPS", never made.
        UserCase("a directory as FILE of info", {"info", "dir"}, 3, "tpstool: dir: is a directory"),
        UserCase("a directory as FILE of check", {"check", "dir"}, 3,
                 "tpstool: dir: is a directory"),
        UserCase("a directory as FILE of import", {"import", "dir", "--csv", "one.csv"}, 3,
                 "tpstool: dir: is a directory")
            .NotMade(Path("dir.TPS")),
        UserCase("a directory named with .TPS", {"export", "box.TPS"}, 3,
                 "tpstool: box.TPS: is a directory")
            .Arrange([&] { ::mkdir(Path("box.TPS").c_str(), 0755); }),
        UserCase("a FIFO as FILE", {"info", "fifo"}, 3, "tpstool: fifo: not a regular file")
            .Arrange([&] { ::mkfifo(Path("fifo").c_str(), 0644); }),
        UserCase("a FIFO as FILE of build", {"build", "fifo"}, 3,
                 "tpstool: fifo: not a regular file"),
        UserCase("a device as FILE of import", {"import", "/dev/null", "--csv", "one.csv"}, 3,
                 "tpstool: /dev/null: not a regular file")
            .NotMade("/dev/null.TPS"),
    };
    Run(cases);
}

// ---- Usage, help and file errors -------------------------------------------------------------

TEST_F(TpsToolTest, HelpForTheProgramAndEveryCommand) {
    Outcome r = Do({"--help"});
    EXPECT_EQ(r.exit, 0);
    // Looks for the words of the exit code table one by one, so the layout between them may
    // change.
    for (const char* text :
         {"exit codes", "0  done", "1  problems found", "2  usage", "3  file error"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    for (const char* command : {"info", "check", "export", "import", "build", "pack"}) {
        r = Do({command, "--help"});
        EXPECT_EQ(r.exit, 0) << command;
        // The help must start with the command's own usage line, not with that of the program.
        EXPECT_EQ(r.out.rfind(std::string("usage: tpstool ") + command, 0), 0u) << r.out;
    }
}

TEST_F(TpsToolTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // These are refused before the file matters: "a" and "x" do not exist, yet the code is 2 and
    // not 3. The first case, with no arguments at all, checks the code alone.
    const Case cases[] = {
        {{}, ""},
        {{"frob"}, "tpstool: unknown command frob\n"},
        {{"info"}, "tpstool info: name one FILE\n"},
        {{"info", "a", "b"}, "tpstool info: name one FILE\n"},
        {{"check", "a", "--fast"}, "tpstool check: unknown option --fast\n"},
        {{"export", "a", "--format", "xml"}, "tpstool export: --format is csv or json, not xml\n"},
        {{"export", "a", "--order"}, "tpstool export: --order needs a value\n"},
        {{"export", "a", "--table", "x", "--table", "y"},
         "tpstool export: --table is given twice\n"},
        {{"import", "a"}, "tpstool import: give either --csv SOURCE or --json SOURCE\n"},
        {{"import", "a", "--csv", "x", "--json", "y"},
         "tpstool import: give either --csv SOURCE or --json SOURCE\n"},
        {{"build", "a", "--oem=yes"}, "tpstool build: --oem takes no value\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 2) << Joined(c.args);
        if (!c.err.empty()) {
            // Compares the start, as a line pointing to the help follows the message.
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << Joined(c.args);
        }
    }
}

TEST_F(TpsToolTest, FileErrorsGiveTheEngineText) {
    // A kilobyte of letters: longer than a header and clearly without its signature, so it gives
    // the same error as a damaged header.
    WriteText(Path("junk.TPS"), std::string(1024, 'j'));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A catalog named without an extension is looked for with ".TPS", and the message shows the
    // full path that was tried. A missing source is named as typed, with the system's words
    // instead of the engine's.
    const Case cases[] = {
        {{"info", "missing"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"check", "missing.TPS"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"export", "missing"}, "tpstool: " + Path("missing.TPS") + ": File Not Found (2)\n"},
        {{"info", "junk"}, "tpstool: " + Path("junk.TPS") + ": Invalid Data File (36)\n"},
        {{"import", "CAT", "--csv", "nothere.csv"},
         "tpstool: nothere.csv: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 3) << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
    }
}

// ---- Progress --------------------------------------------------------------------------------

// Runs the program with standard error on a terminal and answers what the terminal showed.
std::string OnTerminal(const std::string& cwd, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    // The text returned on failure contains no progress bar, so the caller's search fails and
    // shows it.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        // Standard input and output go to /dev/null, so what the terminal shows is standard error
        // alone.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(slave, 2);
        ExecTool(args);
    }
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // The parent closed its copy of the terminal's other end before the loop. Otherwise that
        // end would still count as open and the read would wait on after the program has ended.
        if (n <= 0) break;  // EIO once the program has ended
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return shown;
}

TEST_F(TpsToolTest, ProgressBarOnlyOnATerminal) {
    // Enough songs for the bar to appear and reach its end; the count is repeated in the expected
    // text.
    const std::vector<Song> songs = MakeSongs(1500, 21);
    WriteText(Path("many.csv"), SongsCsv(songs, {0, 1, 2, 3, 4, 5, 6}));
    const std::string shown = OnTerminal(dir_.path(), {"import", "CAT", "--csv", "many.csv"});
    EXPECT_NE(shown.find("import ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%  1500/1500"), std::string::npos) << shown;
    // These use the catalog that the import above has just made.
    EXPECT_NE(OnTerminal(dir_.path(), {"check", "CAT"}).find("check ["), std::string::npos);
    EXPECT_NE(OnTerminal(dir_.path(), {"export", "CAT"}).find("export ["), std::string::npos);
    // Standard error to a file: no bar.
    const Outcome r = Do({"export", "CAT"});
    EXPECT_EQ(r.exit, 0);
    // The same command as before, so the bar depends on the terminal and on nothing else; a log
    // file would otherwise be filled with its steps.
    EXPECT_EQ(r.err, "");
}

// ---- Encrypted files ------------------------------------------------------------------------

// Runs the program on a terminal of its own (its controlling terminal; standard input from
// /dev/null, standard output and error to files) and types `typed` once it asks. Answers what
// the terminal showed; `arguments` gets the process's arguments as the system showed them while
// it waited for the answer.
struct TerminalRun {
    // Keeps its exit code of -1 when no terminal could be made.
    Outcome outcome;
    std::string shown, arguments;
};

TerminalRun TypedOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                            const std::string& typed) {
    TerminalRun run;
    const std::string outPath = cwd + "/.tty-out", errPath = cwd + "/.tty-err";
    int master = -1;
    // Starts a child in a new session, with the new terminal as its controlling terminal and as
    // its three standard streams. The streams are then replaced, so the program has to open the
    // terminal itself to ask.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(120);
        // The terminal stays open in the program (not as a standard stream) until it ends.
        if (::dup(0) < 0) ::_exit(123);
        // The duplicate made above keeps the terminal open while its last standard streams are
        // replaced. Without it the parent's read could fail in the gap before the program opens
        // the terminal, and the run would end too soon.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(121);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ExecTool(args);
    }
    char buffer[4096];
    bool typedIn = false;
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        // Collected first and searched afterwards, because the question may arrive in several
        // pieces.
        run.shown.append(buffer, static_cast<std::size_t>(n));
        // Answered once. The question stays in the collected text, and later output would
        // otherwise set off a second answer.
        if (!typedIn && run.shown.find("Owner text: ") != std::string::npos) {
            // Read now, while the program waits for its answer; once it has ended the entry no
            // longer shows its arguments.
            run.arguments = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
            // The system separates the arguments with zero bytes. With blanks the command line can
            // be searched as one text.
            std::replace(run.arguments.begin(), run.arguments.end(), '\0', ' ');
            const std::string line = typed + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
            typedIn = true;
        }
    }
    // The end of the terminal would hang up a program that is still running.
    int status = 0;
    // Before the master is closed, because closing it sends a hangup to the program, which could
    // then end by a signal instead of its own code.
    if (::waitpid(pid, &status, 0) == pid)
        run.outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(master);
    run.outcome.out = ReadText(outPath);
    run.outcome.err = ReadText(errPath);
    return run;
}

class EncryptedFileTest : public TpsToolTest {
  protected:
    // The text in the "wrong" file differs from this one in its last character alone, so a near
    // miss has to be refused too.
    static constexpr const char* kOwner = "Tr0ub4dor&3";
    // Two songs without line breaks in their notes, so the lines of an export can be counted.
    static constexpr const char* kSongs =
        "artist,title,album,media,file_number,release_date,notes\n"
        "Zyxwvutsrq Quintet,Glassharp Nocturne,Ombrelune,CD,A-17,1999-04-01,kept in the attic\n"
        "Plain Singer,Second Song,Other Album,LP,B-2,,\n";

    void SetUp() override {
        // The same songs go into a plain and an enciphered catalog; the plain one's export is the
        // measure for the other.
        WriteText(Path("songs.csv"), kSongs);
        WriteText(Path("owner"), std::string(kOwner) + "\n");
        WriteText(Path("wrong"), "Tr0ub4dor&4\n");
        ASSERT_EQ(Do({"import", "PLAIN", "--csv", "songs.csv"}).exit, 0);
        const Outcome made =
            Do({"import", "SECRET", "--csv", "songs.csv", "--owner-file", "owner"});
        ASSERT_EQ(made.exit, 0) << made.err;
        plainExport_ = Do({"export", "PLAIN"}).out;
        // Makes sure that the measure holds songs: two empty exports would be equal as well.
        ASSERT_NE(plainExport_.find("Glassharp Nocturne"), std::string::npos);
    }

    // Neither the program's output nor its messages show the owner text.
    static void ExpectNoOwnerIn(const Outcome& r) {
        // Called for successful and failed runs alike, since an error message is the likelier
        // place for a text to slip out.
        EXPECT_EQ(r.out.find(kOwner), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(kOwner), std::string::npos) << r.err;
    }

    std::string plainExport_;
};

TEST_F(EncryptedFileTest, TheRightOwnerTextReadsAndWritesWhatAPlainCatalogHolds) {
    // The songs are stored enciphered: the plain catalog shows them in its bytes, this one not.
    const std::vector<std::uint8_t> plain = ReadRaw(Path("PLAIN.TPS"));
    const std::vector<std::uint8_t> secret = ReadRaw(Path("SECRET.TPS"));
    // Part of an artist's name. That it is found in the plain file shows that the storage leaves
    // it readable; its absence from the other is then due to the cipher.
    const std::string needle = "Zyxwvutsrq";
    EXPECT_NE(std::search(plain.begin(), plain.end(), needle.begin(), needle.end()), plain.end());
    EXPECT_EQ(std::search(secret.begin(), secret.end(), needle.begin(), needle.end()),
              secret.end());

    const Outcome exported = Do({"export", "SECRET", "--owner-file", "owner"});
    EXPECT_EQ(exported.exit, 0) << exported.err;
    // Byte for byte the same as the plain export, so deciphering loses nothing.
    EXPECT_EQ(exported.out, plainExport_);
    ExpectNoOwnerIn(exported);
    // The option's value may also follow an equals sign.
    const Outcome json = Do({"export", "SECRET", "--format", "json", "--owner-file=owner"});
    EXPECT_EQ(json.exit, 0);
    EXPECT_EQ(json.out, Do({"export", "PLAIN", "--format", "json"}).out);

    const Outcome check = Do({"check", "SECRET", "--owner-file", "owner"});
    EXPECT_EQ(check.exit, 0) << check.err;
    EXPECT_EQ(check.out, Path("SECRET.TPS") + ": sound (1 page, 1 table, 2 data records)\n");
    EXPECT_EQ(Do({"info", "SECRET", "--owner-file", "owner"}).exit, 0);
    // The snapshot is a copy of an enciphered file, so it has to be opened with the owner text
    // too.
    EXPECT_EQ(Do({"export", "SECRET", "--snapshot", "--owner-file", "owner"}).out, plainExport_);

    // Writes keep the file enciphered and readable with the same text.
    const Outcome added = Do({"import", "SECRET", "--csv", "songs.csv", "--owner-file", "owner"});
    EXPECT_EQ(added.exit, 0) << added.err;
    EXPECT_EQ(Do({"build", "SECRET", "--owner-file", "owner"}).exit, 0);
    EXPECT_EQ(Do({"pack", "SECRET", "--owner-file", "owner"}).exit, 0);
    const Outcome again = Do({"export", "SECRET", "--owner-file", "owner"});
    // The header, the two songs and the two added once more: five lines.
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
    const std::vector<std::uint8_t> after = ReadRaw(Path("SECRET.TPS"));
    // Import, build and pack have each written to the file, and none of them may have left a
    // record in plain bytes.
    EXPECT_EQ(std::search(after.begin(), after.end(), needle.begin(), needle.end()), after.end());
    ExpectNoOwnerIn(again);
}

TEST_F(EncryptedFileTest, AWrongOrMissingOwnerTextIsTheEnginesErrorAndWritesNothing) {
    const std::vector<std::uint8_t> before = ReadRaw(Path("SECRET.TPS"));
    // The hint about the owner text is added when one was given. Without one, the engine's bare
    // error stands, as for a file that is no TPS file.
    const std::string wrong =
        "tpstool: " + Path("SECRET.TPS") +
        ": Invalid Data File (36): the owner text is not this file's, or it is no TPS file\n";
    const std::string missing = "tpstool: " + Path("SECRET.TPS") + ": Invalid Data File (36)\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Reading and writing commands both. Those that write add what was not done: "nothing
    // imported", "nothing built", "nothing packed".
    const Case cases[] = {
        {{"export", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"export", "SECRET", "--snapshot", "--owner-file", "wrong"}, wrong},
        {{"info", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"check", "SECRET", "--owner-file", "wrong"}, wrong},
        {{"export", "SECRET"}, missing},
        {{"check", "SECRET"}, missing},
        {{"import", "SECRET", "--csv", "songs.csv", "--owner-file", "wrong"},
         "tpstool: " + Path("SECRET.TPS") +
             ": Invalid Data File (36): the owner text is not this file's, or it is no TPS "
             "file; nothing imported\n"},
        {{"build", "SECRET", "--owner-file", "wrong"},
         "tpstool: " + Path("SECRET.TPS") +
             ": Invalid Data File (36): the owner text is not this file's, or it is no TPS "
             "file; nothing built\n"},
        {{"pack", "SECRET"},
         "tpstool: " + Path("SECRET.TPS") + ": Invalid Data File (36); nothing packed\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, 3) << Joined(c.args);
        // Never a deciphered guess at the records; info names the file and its size.
        EXPECT_EQ(r.out, c.args[0] == "info" ? "file                  " + Path("SECRET.TPS") +
                                                   ", " + std::to_string(before.size()) + " bytes\n"
                                             : "")
            << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
        ExpectNoOwnerIn(r);
    }
    // Compared once after the whole list: not one of the attempts, the writing ones included,
    // changed a byte.
    EXPECT_EQ(ReadRaw(Path("SECRET.TPS")), before);
    // An owner text given for a plain file deciphers its header into no header either.
    const Outcome plain = Do({"export", "PLAIN", "--owner-file", "owner"});
    EXPECT_EQ(plain.exit, 3);
    EXPECT_EQ(plain.out, "");
}

TEST_F(EncryptedFileTest, TheOwnerTextAskedOnTheTerminalIsNeitherEchoedNorAnArgument) {
    const TerminalRun right = TypedOnTerminal(dir_.path(), {"export", "SECRET", "--owner"}, kOwner);
    EXPECT_EQ(right.outcome.exit, 0) << right.outcome.err;
    EXPECT_EQ(right.outcome.out, plainExport_);
    EXPECT_NE(right.arguments.find("export SECRET --owner"), std::string::npos) << right.arguments;
    // Checked while the program was waiting for the answer, when other users of the system could
    // have listed its arguments.
    EXPECT_EQ(right.arguments.find(kOwner), std::string::npos) << right.arguments;
    EXPECT_NE(right.shown.find("Owner text: "), std::string::npos) << right.shown;
    // The question is seen on the terminal, but not the typed answer, so the echo was off while it
    // was typed.
    EXPECT_EQ(right.shown.find(kOwner), std::string::npos) << right.shown;
    ExpectNoOwnerIn(right.outcome);

    const TerminalRun wrong =
        TypedOnTerminal(dir_.path(), {"export", "SECRET", "--owner"}, "Tr0ub4dor&4");
    EXPECT_EQ(wrong.outcome.exit, 3);
    EXPECT_EQ(wrong.outcome.out, "");
    // Searches for the beginning that the two texts share, so an echo of part of the answer would
    // be noticed as well.
    EXPECT_EQ(wrong.shown.find("Tr0ub4dor"), std::string::npos) << wrong.shown;
    EXPECT_NE(wrong.outcome.err.find("Invalid Data File (36)"), std::string::npos);

    // A new catalog made with a text typed in reads back with the same text from a file.
    const TerminalRun made =
        TypedOnTerminal(dir_.path(), {"import", "TYPED", "--csv", "songs.csv", "--owner"}, kOwner);
    EXPECT_EQ(made.outcome.exit, 0) << made.outcome.err;
    // The typed text and the one read from a file must give the same key, although both end in a
    // line feed that is not part of it.
    EXPECT_EQ(Do({"export", "TYPED", "--owner-file", "owner"}).out, plainExport_);
}

TEST_F(EncryptedFileTest, UnusableOwnerOptions) {
    // A lone line end: the file is not empty, but the text in it is.
    WriteText(Path("empty"), "\n");
    WriteText(Path("twolines"), "one\ntwo\n");
    // The length is given because the literal contains a zero byte; without it the string would
    // stop after "ab".
    WriteText(Path("zero"), std::string("ab\0cd", 5));
    WriteText(Path("crlf"), std::string(kOwner) + "\r\n");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;
    };
    // Mistakes in the options are usage errors (2) and point to the help. A file that cannot be
    // used is a file error (3) and is named as it was typed.
    const Case cases[] = {
        {{"export", "SECRET", "--owner", "--owner-file", "owner"},
         2,
         "tpstool export: give either --owner or --owner-file\nTry 'tpstool export --help'.\n"},
        {{"export", "SECRET", "--owner-file"},
         2,
         "tpstool export: --owner-file needs a value\nTry 'tpstool export --help'.\n"},
        {{"export", "SECRET", "--owner=x"},
         2,
         "tpstool export: --owner takes no value\nTry 'tpstool export --help'.\n"},
        {{"check", "SECRET", "--owner-file", "nothere"},
         3,
         "tpstool: nothere: No such file or directory\n"},
        {{"check", "SECRET", "--owner-file", "empty"},
         3,
         "tpstool: empty: the owner text is empty\n"},
        {{"check", "SECRET", "--owner-file", "twolines"},
         3,
         "tpstool: twolines: the owner text must be one line without zero bytes\n"},
        {{"check", "SECRET", "--owner-file", "zero"},
         3,
         "tpstool: zero: the owner text must be one line without zero bytes\n"},
        {{"check", "SECRET", "--owner-file", "."}, 3, "tpstool: .: Is a directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = Do(c.args);
        EXPECT_EQ(r.exit, c.exit) << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
    }
    // A line end written by another system is not part of the text.
    EXPECT_EQ(Do({"export", "SECRET", "--owner-file", "crlf"}).out, plainExport_);
    // Without a terminal to ask on, --owner asks nobody: standard input is not read for it.
    RunSetup detached;
    // The correct text is offered on standard input. The program must not take it from there, even
    // though it would open the file.
    const std::string typed = std::string(kOwner) + "\n";
    detached.input = &typed;
    detached.noTerminal = true;
    const Outcome asked = Tool(dir_.path(), {"export", "SECRET", "--owner"}, detached);
    // Counts as a usage error, since the remedy is another option, which the message names.
    EXPECT_EQ(asked.exit, 2);
    EXPECT_EQ(asked.err,
              "tpstool export: no terminal to ask for the owner text on; name a file with "
              "--owner-file\nTry 'tpstool export --help'.\n");
    EXPECT_EQ(asked.out, "");
    // Every command's help names both options.
    for (const char* command : {"info", "check", "export", "import", "build", "pack"}) {
        const Outcome help = Do({command, "--help"});
        EXPECT_NE(help.out.find("--owner-file F"), std::string::npos) << command;
        // The line end is part of the search: it fixes where the help text breaks.
        EXPECT_NE(help.out.find("never given on the\n"), std::string::npos) << command;
    }
    EXPECT_NE(Do({"--help"}).out.find("--owner "), std::string::npos);
}

// ---- The definition reader -------------------------------------------------------------------

TEST(DefinitionReaderTest, TheCatalogsStreamParsesIntoItsItems) {
    cantabox::CatalogDeclaration catalog;
    tps::TableDescriptors d;
    // The catalog's compiled declaration is expanded, written as a definition stream and parsed
    // back, all in memory without a file.
    ASSERT_EQ(tps::ExpandDeclaration(catalog.file(), d), 0);
    const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);
    tps::StoredDefinition def;
    std::string problem;
    ASSERT_EQ(tps::ParseDefinition(stream, def, problem), 0) << problem;
    EXPECT_EQ(def.version, 1);
    // Four texts of 20 bytes, one of 10 and four bytes for the date.
    EXPECT_EQ(def.recordLength, 94u);
    ASSERT_EQ(def.fields.size(), 6u);
    EXPECT_EQ(def.fields[4].name, "CBX:FILENUMBER");
    // Behind the four texts of 20 bytes.
    EXPECT_EQ(def.fields[4].offset, 80u);
    EXPECT_EQ(def.fields[4].textSize, 10u);
    // The date is stored as a plain long, which is why nothing in the definition itself marks it
    // as a date.
    EXPECT_EQ(def.fields[5].type, tps::field_type::kLong);
    ASSERT_EQ(def.memos.size(), 1u);
    EXPECT_FALSE(def.memos[0].externalName.has_value());
    EXPECT_EQ(def.memos[0].label, "CBX:NOTES");
    EXPECT_EQ(def.memos[0].size, 1000u);
    ASSERT_EQ(def.keys.size(), 4u);
    EXPECT_EQ(def.keys[3].label, "CBX:SONGSBYMEDIA");
    EXPECT_EQ(def.keys[3].flags, 0x05);
    ASSERT_EQ(def.keys[3].components.size(), 3u);
    // Components count fields from 0, unlike a declaration's key list, which starts at 1. Field 4
    // is the file number, the second part of the media key.
    EXPECT_EQ(def.keys[3].components[1].field, 4u);
}

// Declarations made from stored definitions write the same definition again.
TEST(DefinitionReaderTest, MadeDeclarationsGiveTheStoredDefinitionBack) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> fields;
    };
    using B = tps::FieldTableBuilder;
    namespace ft = tps::field_type;
    // Offsets are relative to the enclosing group. In the array of groups one element is 2 + 2 x 4
    // = 10 bytes, so three end at 30, where Z begins. The overlays and the group that follows a
    // group are there because nothing but the offsets and lengths tells where one ends and the
    // next starts.
    const Case cases[] = {
        {"flat", B().Text(0, "A", ft::kString, 5).Field(5, "B", ft::kLong).Build()},
        {"nested groups", B().Group(0, "G")
                              .Field(0, "G1", ft::kShort)
                              .Group(2, "H")
                              .Field(0, "H1", ft::kByte)
                              .Field(1, "H2", ft::kByte)
                              .End()
                              .Field(4, "G2", ft::kLong)
                              .End()
                              .Field(8, "AFTER", ft::kReal)
                              .Build()},
        {"arrays of groups", B().Group(0, "G", {3})
                                 .Field(0, "X", ft::kShort)
                                 .Text(2, "Y", ft::kCString, 4, "", {2})
                                 .End()
                                 .Field(30, "Z", ft::kULong)
                                 .Build()},
        {"overlays", B().Field(0, "L", ft::kLong)
                         .Field(0, "D", ft::kDate)
                         .Group(0, "OVER")
                         .Field(0, "T", ft::kTime)
                         .End()
                         .Decimal(4, "M", 5, 2)
                         .Build()},
        {"a group right after a group", B().Group(0, "G1")
                                            .Field(0, "A", ft::kLong)
                                            .End()
                                            .Group(4, "G2")
                                            .Field(0, "B", ft::kLong)
                                            .End()
                                            .Build()},
        {"pictures and decimals", B().Text(0, "S", ft::kPString, 9, "@s8")
                                      .Decimal(9, "D", 3, 0)
                                      .PDecimal(9, "P", 3)
                                      .Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than any layout above needs, the longest ending at byte 34, so one record length
        // does for all.
        std::vector<std::uint8_t> buffer(64, 0);
        tps::FileDeclaration original;
        original.name = "T";
        original.recordLength = 64;
        original.fieldTable = c.fields;
        original.recordBuffer = buffer;
        tps::TableDescriptors d;
        ASSERT_EQ(tps::ExpandDeclaration(original, d), 0);
        const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);

        tps::StoredDefinition def;
        std::string problem;
        ASSERT_EQ(tps::ParseDefinition(stream, def, problem), 0) << problem;
        std::unique_ptr<tps::DefinitionDeclaration> made;
        // A declaration built from what was parsed must be usable in place of the compiled one.
        ASSERT_EQ(tps::DefinitionDeclaration::Make(def, "T", 0, made, problem), 0) << problem;
        tps::TableDescriptors again;
        ASSERT_EQ(tps::ExpandDeclaration(made->file(), again), 0);
        // Compares the two streams, not the parsed parts: whatever the reader dropped or the
        // declaration changed would make them differ.
        EXPECT_EQ(tps::DefinitionStream(again), stream);
    }
}

TEST(DefinitionReaderTest, DamagedStreamsAreRefusedWithTheirReason) {
    cantabox::CatalogDeclaration catalog;
    tps::TableDescriptors d;
    ASSERT_EQ(tps::ExpandDeclaration(catalog.file(), d), 0);
    const std::vector<std::uint8_t> stream = tps::DefinitionStream(d);
    // Every shorter stream ends inside an item.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        tps::StoredDefinition def;
        std::string problem;
        const std::span<const std::uint8_t> part(stream.data(), n);
        // Fatal, so that the first length that goes wrong is shown and not hundreds after it.
        ASSERT_EQ(tps::ParseDefinition(part, def, problem), tps::kInvalidRecordDeclaration) << n;
        EXPECT_NE(problem.find("ends inside"), std::string::npos) << n << ": " << problem;
    }
    struct Case {
        std::size_t at;
        std::uint8_t value;
        std::string problem;
    };
    // The position in the message is the one reached after reading the item: the version takes
    // bytes 0 and 1 and is reported at byte 2, the type code at byte 10 is reported at byte 11.
    const Case cases[] = {
        {0, 9, "definition: version 9 (at byte 2)"},
        {10, 0x77, "definition: field 1 has the type code 0x77, which no field has (at byte 11)"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one wrong byte is the only difference from a valid
        // stream.
        std::vector<std::uint8_t> bad = stream;
        bad[c.at] = c.value;
        tps::StoredDefinition def;
        std::string problem;
        EXPECT_EQ(tps::ParseDefinition(bad, def, problem), tps::kInvalidRecordDeclaration);
        EXPECT_EQ(problem, c.problem);
    }
    std::vector<std::uint8_t> longer = stream;
    // Even a zero too many is refused: the last item has to end exactly where the stream does.
    longer.push_back(0);
    tps::StoredDefinition def;
    std::string problem;
    EXPECT_EQ(tps::ParseDefinition(longer, def, problem), tps::kInvalidRecordDeclaration);
    EXPECT_EQ(problem, "definition: 1 byte after the last item (at byte 313)");
}

}  // namespace
