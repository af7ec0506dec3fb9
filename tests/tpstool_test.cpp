// tpstool export and import of whole catalogs: round trips in every order and in JSON, imports
// into an existing catalog and from standard input, and the snapshot export of a catalog in use.
#include <gtest/gtest.h>

#include "tests/support/tpstool_fixture.h"

namespace tpstool_fixture {
namespace {

// ---- The round trip --------------------------------------------------------------------------

TEST_F(TpsToolTest, RoundTripOfAGeneratedCatalogInEveryOrder) {
    const std::vector<Song> songs = MakeSongs(kRoundTripSongs, 1234);
    // The columns in another order than export writes them.
    WriteText(Path("songs.csv"), SongsCsv(songs, {6, 4, 0, 5, 2, 1, 3}));
    Outcome r = Do({"import", "CANTABOX.TPS", "--csv", "songs.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Path("CANTABOX.TPS") + ": " + std::to_string(songs.size()) +
                         " songs added to a new catalog\n");

    std::vector<std::size_t> recordOrder(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) recordOrder[i] = i;
    r = Do({"export", "CANTABOX.TPS"});
    ASSERT_EQ(r.exit, 0) << r.err;
    ExpectRows(r.out, songs, recordOrder, "record order");

    struct Order {
        std::string name;
        std::vector<int> components;
    };
    const Order orders[] = {
        {"artist", {0, 1}},           {"title", {1, 0}},
        {"album", {2, 0, 1}},         {"media", {3, 4, 1}},
        {"CBX:SONGSBYTITLE", {1, 0}}, {"songsbymedia", {3, 4, 1}},
    };
    for (const Order& o : orders) {
        r = Do({"export", "CANTABOX.TPS", "--order", o.name});
        ASSERT_EQ(r.exit, 0) << o.name << ": " << r.err;
        ExpectRows(r.out, songs, SortedOrder(songs, o.components), "order " + o.name);
    }

    r = Do({"check", "CANTABOX.TPS"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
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
    ASSERT_EQ(list.items.size(), songs.size());
    long previous = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const auto& members = list.items[i].members;
        ASSERT_EQ(members.size(), 8u);
        EXPECT_EQ(members[0].first, "record_number");
        ASSERT_EQ(members[0].second.kind, tpstool::JsonValue::Kind::kNumber);
        const long number = std::stol(members[0].second.text);
        EXPECT_GT(number, previous);
        previous = number;
        const auto want = Row(songs[i]);
        for (std::size_t c = 0; c < 7; ++c) {
            EXPECT_EQ(members[c + 1].first, kColumns[c]);
            const auto& v = members[c + 1].second;
            if (c == 5 && want[c].empty()) {
                EXPECT_EQ(v.kind, tpstool::JsonValue::Kind::kNull) << "song " << i;
            } else {
                EXPECT_EQ(v.kind, tpstool::JsonValue::Kind::kString);
                EXPECT_EQ(v.text, want[c]) << "song " << i << " column " << kColumns[c];
            }
        }
    }
    WriteText(Path("first.json"), r.out);
    r = Do({"import", "SECOND", "--json", "first.json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Outcome a = Do({"export", "FIRST", "--order", "album"});
    const Outcome b = Do({"export", "SECOND", "--order", "album"});
    ASSERT_EQ(a.exit, 0);
    ASSERT_EQ(b.exit, 0);
    EXPECT_EQ(a.out, b.out);
}

TEST_F(TpsToolTest, ImportAddsToAnExistingCatalogAndKeepsDuplicates) {
    const std::vector<Song> first = MakeCatalog("CAT", 30, 5);
    // The same file again: every song twice, the copies after the originals.
    const Outcome r = Do({"import", "CAT", "--csv", "CAT.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Path("CAT.TPS") + ": 30 songs added\n");
    std::vector<Song> both = first;
    both.insert(both.end(), first.begin(), first.end());
    const Outcome e = Do({"export", "CAT", "--order", "artist"});
    ASSERT_EQ(e.exit, 0);
    ExpectRows(e.out, both, SortedOrder(both, {0, 1}), "twice");
    EXPECT_EQ(Do({"check", "CAT"}).exit, 0);
}

TEST_F(TpsToolTest, ImportFromStandardInput) {
    const std::string csv =
        "title,artist,album,media,file_number,release_date,notes\n"
        "Wenderlo,ADDA,Wenderlo,CD,0012,2000-02-29,\n";
    Outcome r = Do({"import", "CAT", "--csv", "-"}, &csv);
    ASSERT_EQ(r.exit, 0) << r.err;
    r = Do({"export", "CAT"});
    EXPECT_EQ(r.out,
              "artist,title,album,media,file_number,release_date,notes\r\n"
              "ADDA,Wenderlo,Wenderlo,CD,0012,2000-02-29,\r\n");
}

// ---- Exporting a catalog in use ---------------------------------------------------------------

// An export whose standard output is a pipe that the test reads at its own pace.
class PipedExport {
  public:
    PipedExport(const std::string& cwd, const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(120);
            ::setenv("TMPDIR", (cwd + "/.tmp").c_str(), 1);
            const int err =
                ::open((cwd + "/.export-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            ::close(fds[0]);
            ExecTool(args);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    // Reads at least `bytes` more (fewer at the end).
    void Read(std::size_t bytes) {
        char buffer[4096];
        const std::size_t goal = out_.size() + bytes;
        while (out_.size() < goal) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Reads the rest and answers the exit code.
    int Finish() {
        Read(SIZE_MAX / 2);
        ::close(fd_);
        int status = 0;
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
    constexpr int kSongs = 3000;
    for (int i = 0; i < kSongs; ++i)
        csv += "Artist " + std::to_string(1000 + i) + ",Song " + std::to_string(i) + "," +
               std::string(200, static_cast<char>('a' + i % 26)) + "\n";
    WriteText(Path("songs.csv"), csv);
    ASSERT_EQ(Do({"import", "CAT", "--csv", "songs.csv"}).exit, 0);

    static std::string path;
    path = Path("CAT.TPS");
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "with --snapshot" : "without --snapshot");
        const std::string artist = snapshot ? "Zz Second" : "Zz First";
        std::vector<std::string> args = {"export", "CAT", "--order", "artist"};
        if (snapshot) args.push_back("--snapshot");
        PipedExport exporter(dir_.path(), args);
        exporter.Read(4096);
        ASSERT_GE(exporter.out().size(), 4096u);

        tps::FileDeclaration& file = cantabox::Catalog().file();
        file.name = path;
        tps::files::Open(file);
        ASSERT_EQ(rt::ErrorCode(), 0) << rt::ErrorText();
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

        ASSERT_EQ(exporter.Finish(), 0) << ReadText(Path(".export-err"));
        const auto rows = ParseCsv(exporter.out());
        const bool shown =
            std::any_of(rows.begin(), rows.end(),
                        [&](const std::vector<std::string>& r) { return r[0] == artist; });
        const std::size_t before = static_cast<std::size_t>(kSongs) + (snapshot ? 1 : 0);
        if (snapshot) {
            EXPECT_FALSE(shown) << "the snapshot shows a song committed after it was taken";
            EXPECT_EQ(rows.size(), 1 + before);
        } else {
            EXPECT_TRUE(shown) << "the song committed ahead of the export is missing";
            EXPECT_EQ(rows.size(), 1 + before + 1);
        }
    }
    EXPECT_EQ(::rmdir(Path(".tmp").c_str()), 0) << "a snapshot was left behind";
}

}  // namespace
}  // namespace tpstool_fixture
