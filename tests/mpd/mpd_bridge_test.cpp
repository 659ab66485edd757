// The bridge's pieces on their own: the report it makes of MPD's status and song (fed as MPD
// sends them), the --mpd address, the password file and the options that go with --mpd.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <mpd/client.h>

#include "standin/limits.h"
#include "standin/sources/mpd/mpd_address.h"
#include "standin/sources/mpd/mpd_password.h"
#include "standin/sources/mpd/mpd_picture.h"
#include "support/case_name.h"
#include "support/scratch_folder.h"
#include "support/standin_refusal.h"

namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Lets a unique_ptr own a status: libmpdclient allocates it, so it has to go back through the
// library's own free function, not delete.
struct StatusFree {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};
// The same ownership for songs. unique_ptr does not call its deleter on null, so the null that
// SongOf gives for no song needs no check here.
struct SongFree {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};

// Builds a status without a connection, by feeding libmpdclient the name and value pairs it would
// otherwise read from MPD's answer. The caller owns the result.
std::unique_ptr<mpd_status, StatusFree> StatusOf(const Pairs& pairs) {
    std::unique_ptr<mpd_status, StatusFree> status(mpd_status_begin());
    for (const auto& [name, value] : pairs) {
        // The pair only points into the strings of `pairs`, which stay alive throughout the feed.
        const mpd_pair pair{name.c_str(), value.c_str()};
        mpd_status_feed(status.get(), &pair);
    }
    return status;
}

// The first pair is the song's "file".
std::unique_ptr<mpd_song, SongFree> SongOf(const Pairs& pairs) {
    // Null is how "no current song" reaches the code under test.
    if (pairs.empty())
        return nullptr;
    // libmpdclient begins a song from its "file" pair, so that pair has to come first in the list.
    const mpd_pair file{pairs[0].first.c_str(), pairs[0].second.c_str()};
    std::unique_ptr<mpd_song, SongFree> song(mpd_song_begin(&file));
    // Index 0 was used up by mpd_song_begin. The rest go in one by one in their given order, so a
    // tag that occurs twice keeps its first value first.
    for (std::size_t index = 1; index < pairs.size(); ++index) {
        const mpd_pair pair{pairs[index].first.c_str(), pairs[index].second.c_str()};
        mpd_song_feed(song.get(), &pair);
    }
    return song;
}

// ---- the report of what MPD plays

struct ReportCase {
    const char* name;
    // What MPD would answer about the player. A pair left out is one MPD did not send, such as the
    // duration of a stream.
    Pairs status;
    Pairs song; // empty: no current song
    // The texts expected. Members left off the end of a row keep their defaults, and {} alone
    // stands for the idle report.
    KnownSong report;
};

// googletest finds this by argument lookup and shows the case's name on a failure; without it, the
// struct would be dumped as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdReport : public testing::TestWithParam<ReportCase> {};

// Runs one row through both builders and the conversion, then compares field by field, so that a
// failure names the text that differs.
TEST_P(MpdReport, StatusAndSongMakeTheRecordTexts) {
    const ReportCase& c = GetParam();
    const auto status = StatusOf(c.status);
    const auto song = SongOf(c.song);
    // song.get() is null for a row without song pairs; the conversion must then give the idle
    // report even though the state is "play".
    const KnownSong report = KnownSongOfMpd(*status, song.get());
    EXPECT_EQ(report.path, c.report.path);
    EXPECT_EQ(report.title, c.report.title);
    EXPECT_EQ(report.artist, c.report.artist);
    EXPECT_EQ(report.lengthText, c.report.lengthText);
    EXPECT_EQ(report.positionText, c.report.positionText);
    EXPECT_EQ(report.streamName, c.report.streamName);
    // An idle report has no path, so the kind of path is left unchecked there.
    if (!c.report.path.empty()) {
        EXPECT_EQ(report.pathKind, c.report.pathKind);
    }
}

// Short names that keep the rows of the table below readable.
constexpr PathKind File = PathKind::LinuxPath;
constexpr PathKind Stream = PathKind::StreamUrl;

// A file's tags as MPD sends them, with the length both as "duration" in fractions and as "Time"
// in whole seconds. 205 seconds are 3 minutes and 25 seconds, hence "3:25" in the rows that use
// it. The position tests further down share this song.
const Pairs TaggedSongPairs{{"file", "Album/01 Song.flac"},
                            {"Title", "Song"},
                            {"Artist", "Band"},
                            {"duration", "205.300"},
                            {"Time", "205"}};

// Times are cut to whole seconds, not rounded: 62.900 shows as "1:02" and 0.400 as "0:00". An
// unknown length is "0:00". In the status pair "time", "10:240" holds the position and then the
// length, so 240 seconds give "4:00". From an hour on, the hours lead: 3725 is 3600 + 2 * 60 + 5,
// thus "1:02:05". The "Name" tag becomes the station's name for a URL alone, and "odd/a:b//c.flac"
// stays a file although it holds a colon and two slashes.
INSTANTIATE_TEST_SUITE_P(
    States, MpdReport,
    testing::Values(
        ReportCase{"Playing",
                   {{"state", "play"}, {"elapsed", "62.900"}, {"duration", "205.300"}},
                   TaggedSongPairs,
                   {"Album/01 Song.flac", "Song", "Band", "3:25", "1:02", File}},
        ReportCase{"Paused",
                   {{"state", "pause"}, {"elapsed", "0.400"}, {"duration", "205.300"}},
                   TaggedSongPairs,
                   {"Album/01 Song.flac", "Song", "Band", "3:25", "0:00", File}},
        ReportCase{"StoppedWithASongIsIdle", {{"state", "stop"}}, TaggedSongPairs, {}},
        ReportCase{"NoSongIsIdle", {{"state", "play"}, {"elapsed", "1.000"}}, {}, {}},
        ReportCase{"StreamWithoutLength",
                   {{"state", "play"}, {"elapsed", "75.000"}},
                   {{"file", "http://radio.example/live"}, {"Title", "Band - Song"}},
                   {"http://radio.example/live", "Band - Song", "", "0:00", "1:15", Stream}},
        ReportCase{
            "StreamWithItsStationsName",
            {{"state", "play"}, {"elapsed", "3.000"}},
            {{"file", "http://127.0.0.1:8000/"}, {"Name", "Test Radio"}, {"Title", "Song On Air"}},
            {"http://127.0.0.1:8000/", "Song On Air", "", "0:00", "0:03", Stream, "Test Radio"}},
        ReportCase{"FileWithANameTagIsNoStation",
                   {{"state", "play"}, {"elapsed", "1.000"}},
                   {{"file", "a.flac"}, {"Name", "Not A Station"}, {"Title", "T"}},
                   {"a.flac", "T", "", "0:00", "0:01", File}},
        ReportCase{"FileWhoseNameLooksLikeNoURL",
                   {{"state", "play"}, {"elapsed", "1.000"}},
                   {{"file", "odd/a:b//c.flac"}},
                   {"odd/a:b//c.flac", "", "", "0:00", "0:01", File}},
        ReportCase{"LengthFromTheStatusWhenTheSongHasNone",
                   {{"state", "play"}, {"elapsed", "10.000"}, {"time", "10:240"}},
                   {{"file", "x.ogg"}},
                   {"x.ogg", "", "", "4:00", "0:10", File}},
        ReportCase{"HoursAsHMMSS",
                   {{"state", "play"}, {"elapsed", "3725.000"}},
                   {{"file", "long/mix.mp3"}, {"Artist", "DJ"}, {"duration", "7200.000"}},
                   {"long/mix.mp3", "", "DJ", "2:00:00", "1:02:05", File}},
        ReportCase{"FirstOfSeveralTags",
                   {{"state", "play"}, {"elapsed", "5.000"}},
                   {{"file", "a.flac"},
                    {"Title", "One"},
                    {"Title", "Two"},
                    {"Artist", "X"},
                    {"Artist", "Y"},
                    {"duration", "60.000"}},
                   {"a.flac", "One", "X", "1:00", "0:05", File}}),
    CaseName<ReportCase>);

// ---- the report at the moment of a request

TEST(MpdPicture, ThePositionRunsOnWhilePlayingNeverPastTheLength) {
    const auto song = SongOf(TaggedSongPairs); // 205.3 s long
    // The moment the status counts as heard. Later moments are passed in as heard + since, so
    // nothing sleeps and the 900-second rows cost no time.
    const SteadyTime heard = SteadyClock::now();
    // The start is 62.9 s. After 99 ms it is 62.999, still "1:02"; after 100 ms it is 63.000 and
    // turns to "1:03". 141399 ms lead to 204.299, or "3:24", while 900 s would pass the end and
    // stop at the length, "3:25". Adding the fractions before cutting matters: counting on from a
    // whole 62 would still give "1:02" at 100 ms. Paused rows ignore the time gone by.
    const struct {
        const char* state;
        std::chrono::milliseconds since;
        const char* position;
    } cases[] = {
        {"play", 0ms, "1:02"},     {"play", 99ms, "1:02"},     {"play", 100ms, "1:03"},
        {"play", 3600ms, "1:06"},  {"play", 141399ms, "3:24"}, {"play", 900s, "3:25"},
        {"pause", 3600ms, "1:02"}, {"pause", 900s, "1:02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.since.count()) + " ms");
        // Made anew for each row, since the state is part of it; the song is the same throughout.
        const auto status =
            StatusOf({{"state", c.state}, {"elapsed", "62.900"}, {"duration", "205.300"}});
        const MpdPicture picture = PictureOfPlayer(*status, song.get(), heard);
        const KnownSong report = KnownSongAt(picture, heard + c.since);
        EXPECT_EQ(report.positionText, c.position);
        EXPECT_EQ(report.title, "Song");
        EXPECT_EQ(report.lengthText, "3:25");
    }
}

TEST(MpdPicture, AStreamRunsOnWithoutEnd) {
    const auto song = SongOf({{"file", "http://radio.example/live"}, {"Title", "On Air"}});
    // No duration in either the status or the song, so there is no end to hold the position at: 10
    // s plus 3600 s give 3610 s, "1:00:10".
    const auto status = StatusOf({{"state", "play"}, {"elapsed", "10.000"}});
    const SteadyTime heard = SteadyClock::now();
    const MpdPicture picture = PictureOfPlayer(*status, song.get(), heard);
    EXPECT_EQ(KnownSongAt(picture, heard + 3600s).positionText, "1:00:10");
    // The length stays unknown; it must not grow along with the position.
    EXPECT_EQ(KnownSongAt(picture, heard + 3600s).lengthText, "0:00");
}

// ---- the address given to --mpd

struct AddressCase {
    const char* text;
    std::string host;
    // 0 stands for no port in the text.
    unsigned port;
};

TEST(MpdAddress, SocketsHostsAndPorts) {
    // The forms accepted: a socket path, a bare host, a host with a port, and an IPv6 host in
    // brackets, with or without a port. Only the bracketed form loses characters, its brackets; a
    // path keeps its spaces and colons.
    const AddressCase cases[] = {
        {"/run/mpd/socket", "/run/mpd/socket", 0},
        {"localhost", "localhost", 0},
        {"localhost:6601", "localhost", 6601},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[::1]", "::1", 0},
        {"[::1]:6600", "::1", 6600},
        {"/a path/with:colon", "/a path/with:colon", 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const MpdAddress address = MpdAddressFrom(c.text);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
}

TEST(MpdAddress, BadOnesAreRefusedWithoutRepeatingThem) {
    // These cover a port that is empty, zero, too large or not all digits, a host that is missing,
    // and brackets that are absent, unclosed, empty or not followed by a colon. The rest hold an
    // @, which could mark a password.
    for (const char* text :
         {"", "host:", "host:0", "host:65536", "host:66x", "host:123456", ":6600", "::1", "[::1",
          "[]:6600", "[::1]6600", "secret@host", "secret@localhost:6600",
          // libmpdclient would split any of these into a password and a host name to look up.
          "@mpd", "/tmp/x/so@cket", "/secret@path", "[::1]@x", "@"}) {
        SCOPED_TRACE(text);
        try {
            MpdAddressFrom(text);
            // A text that is wrongly accepted is counted as a failure, and the loop goes on to the
            // next.
            ADD_FAILURE() << "accepted";
        } catch (const StandinFailure& refusal) {
            EXPECT_EQ(refusal.status, ExitBadUsage);
            EXPECT_EQ(refusal.message.rfind("--mpd: ", 0), 0u) << refusal.message;
            if (std::string_view(text).find("secret") != std::string_view::npos) {
                // Messages end up on stderr, so a password typed into the address must not be
                // carried there.
                EXPECT_EQ(refusal.message.find("secret"), std::string::npos) << refusal.message;
            }
        }
    }
}

TEST(MpdAddress, MessagesShowIpv6HostsInBrackets) {
    // The reverse of parsing: brackets return around an IPv6 host, a scope such as "%lo" stays
    // inside them, and a port of 0 is not shown.
    const struct {
        const char* host;
        unsigned port;
        const char* shown;
    } cases[] = {
        {"::1", 6600, "[::1]:6600"},
        {"fe80::1%lo", 1, "[fe80::1%lo]:1"},
        {"127.0.0.1", 6600, "127.0.0.1:6600"},
        {"localhost", 0, "localhost"},
        {"/run/mpd/socket", 0, "/run/mpd/socket"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MpdAddressText(c.host, c.port), c.shown) << c.host;
}

// ---- the options that go with --mpd

TEST(MpdOptions, AloneTakesMpdsDefaultsAndJoinedTakesAnAddress) {
    const StandinOptions defaults = ParseArguments({"--mpd"});
    // Fatal on purpose: the checks after it read through the optional.
    ASSERT_TRUE(defaults.mpd);
    EXPECT_EQ(defaults.mpd->host, "");
    EXPECT_EQ(defaults.mpd->port, 0u);
    EXPECT_FALSE(defaults.mpdPasswordFile);

    // The address is joined with '=' while the password file follows as its own argument; only the
    // file's name is recorded here, so "/p" need not exist.
    const StandinOptions given =
        ParseArguments({"--mpd=music.lan:6601", "--mpd-password-file", "/p"});
    ASSERT_TRUE(given.mpd);
    EXPECT_EQ(given.mpd->host, "music.lan");
    EXPECT_EQ(given.mpd->port, 6601u);
    EXPECT_EQ(given.mpdPasswordFile, "/p");

    // The address may also follow as the next argument, as long as that is no option.
    const StandinOptions apart = ParseArguments({"--mpd", "/run/mpd/socket"});
    ASSERT_TRUE(apart.mpd);
    EXPECT_EQ(apart.mpd->host, "/run/mpd/socket");
    // An argument that is itself an option must not be swallowed as the address.
    const StandinOptions beforeOption = ParseArguments({"--mpd", "--mpd-password-file", "/p"});
    ASSERT_TRUE(beforeOption.mpd);
    EXPECT_EQ(beforeOption.mpd->host, "");

    EXPECT_FALSE(ParseArguments({"--paused"}).mpd);
}

TEST(MpdOptions, MisusesAreRefused) {
    struct Misuse {
        std::vector<std::string> arguments;
        std::string message;
    };
    // One row for each way to misuse the options: an empty value, a repeat, a password in the
    // address, a surplus argument, a clash with another option, and a password file without --mpd
    // or without a name. The expected texts are exact.
    const Misuse misuses[] = {
        {{"--mpd="}, "--mpd= needs a value after '='; give --mpd alone for the defaults"},
        {{"--mpd", "--mpd=x"}, "--mpd given twice"},
        {{"--mpd", ""}, "--mpd: the value is empty; give --mpd alone for the defaults"},
        {{"--mpd", "secret@host"},
         "--mpd: a password does not go on the command line; put it in MPD_HOST "
         "(password@host) or in a --mpd-password-file"},
        {{"--mpd", "/run/mpd/socket", "extra"}, "unexpected argument \"extra\" (see --help)"},
        {{"--mpd", "--title", "T"}, "--mpd cannot be combined with --title"},
        {{"--paused", "--mpd"}, "--mpd cannot be combined with --paused"},
        {{"--mpd", "--record", "f"}, "--mpd cannot be combined with --record"},
        {{"--mpd-password-file", "/p"}, "--mpd-password-file goes only with --mpd"},
        {{"--mpd", "--mpd-password-file="}, "--mpd-password-file needs a file name"},
        {{"--mpd", "--mpd-password-file"}, "--mpd-password-file needs a value"},
    };
    for (const Misuse& misuse : misuses) {
        // Prints the whole argument list with a failure, so that the row can be told from the
        // others.
        SCOPED_TRACE(testing::PrintToString(misuse.arguments));
        EXPECT_EQ(RefusalOfArguments(misuse.arguments), misuse.message);
    }
}

TEST(MpdOptions, UsageTellsOfThem) {
    const std::string usage = UsageText();
    EXPECT_NE(usage.find("--mpd [HOST[:PORT]|SOCKET-PATH]"), std::string::npos);
    EXPECT_NE(usage.find("--mpd-password-file FILE"), std::string::npos);
}

// ---- the password file

class MpdPasswordFile : public testing::Test {
  protected:
    void SetUp() override {
        folder = MakeScratchFolder("mpd-password-test");
        // A fatal failure in SetUp keeps the test body from running, so no file is written to a
        // path that lacks its folder.
        ASSERT_NE(folder, "");
    }
    void TearDown() override { RemoveScratchFolder(folder); }

    // Writes the bytes to the one file name the tests share, replacing what was there, and gives
    // its path. A path from an earlier call therefore refers to the newest contents, and each must
    // be read before the next Write.
    std::string Write(const std::string& bytes, mode_t mode = 0600) {
        const std::string file = folder + "/password";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Set outright, because the umask shapes the mode of a new file and truncating an old one
        // leaves its mode as it was.
        EXPECT_EQ(chmod(file.c_str(), mode), 0);
        return file;
    }

    // The refusal's message, or "accepted".
    static std::string RefusalOfFile(const std::string& file) {
        return RefusalOf([&file] { ReadMpdPassword(file); });
    }

    std::string folder;
};

TEST_F(MpdPasswordFile, TheFirstLineWithoutItsEnd) {
    // One line end is taken off, LF or CR LF, and a file without one is as good. Other blanks
    // belong to the password: "se cret " keeps its inner and its trailing space, and the second
    // line is ignored.
    const struct {
        std::string bytes;
        std::string password;
    } cases[] = {
        {"secret", "secret"},
        {"secret\n", "secret"},
        {"secret\r\n", "secret"},
        {"se cret \nsecond line\n", "se cret "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const MpdPassword password = ReadMpdPassword(Write(c.bytes));
        EXPECT_EQ(password.text, c.password);
        // Write's default mode, 0600, lets only the owner read the file, so there is nothing to
        // warn of.
        EXPECT_TRUE(password.warnings.empty());
    }
}

TEST_F(MpdPasswordFile, OthersMayReadItIsWarnedOfWithoutThePassword) {
    // 0644 adds reading for the group and for others. That is worth a warning but no refusal: the
    // password is still returned.
    const MpdPassword password = ReadMpdPassword(Write("secret\n", 0644));
    EXPECT_EQ(password.text, "secret");
    // Must hold before warnings[0] is read.
    ASSERT_EQ(password.warnings.size(), 1u);
    EXPECT_NE(password.warnings[0].find("others than its owner may read it"), std::string::npos);
    EXPECT_EQ(password.warnings[0].find("secret"), std::string::npos);
}

TEST_F(MpdPasswordFile, UnusableOnesAreRefused) {
    const std::string prefix = "--mpd-password-file ";
    EXPECT_EQ(RefusalOfFile(Write("")), prefix + folder + "/password: its first line is empty");
    // A password on the second line is not looked for; the empty first line decides.
    EXPECT_EQ(RefusalOfFile(Write("\nsecret\n")),
              prefix + folder + "/password: its first line is empty");
    // One byte over the limit. The expected text spells out 4096, so a change of
    // MostPasswordFileBytes has to be matched here.
    EXPECT_EQ(RefusalOfFile(Write(std::string(MostPasswordFileBytes + 1, 'x'))),
              prefix + folder + "/password: larger than 4096 bytes");
    // A folder exists but holds no password, so it gets a reason of its own, apart from the
    // system's error text for a missing file below.
    EXPECT_EQ(RefusalOfFile(folder), prefix + folder + ": not a regular file");
    EXPECT_EQ(RefusalOfFile(folder + "/missing"),
              prefix + folder + "/missing: No such file or directory");
}

} // namespace
