// The follower's song lines against the stand-in's test copy over the real socket: each form
// (a template, a width, each bar's escaping and JSON) of the song the stand-in's options give,
// texts far longer than the record holds, the idle line in each form, scrolling, and every bad
// template or value refused before anything runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>

#include "follow/display_width.h"
#include "follow_run.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/programs.h"
#include "support/scratch_folder.h"
#include "support/status_record.h"
#include "support/wait_until.h"

namespace {

std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const std::string Japanese200 = Repeated("日本語の歌", 40);
const std::string Family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

std::vector<std::string> PausedSong(const std::string& artist, const std::string& title) {
    return {"--artist", artist,       "--title", title,     "--length",
            "3:25",     "--position", "1:02",    "--paused"};
}

class FollowSong : public testing::Test {
  protected:
    void SetUp() override { ClearPlayerPipe(); }
    void TearDown() override {
        Stop(player, SIGTERM, 5s);
        EXPECT_TRUE(TidyPipeFolder());
    }
    // The first line the follower prints with `arguments` for the stand-in's song.
    std::string FirstLine(const std::vector<std::string>& standin,
                          const std::vector<std::string>& arguments) {
        EXPECT_TRUE(StartStandin(player, standin));
        Spawned follower = StartFollow(arguments);
        EXPECT_TRUE(AwaitLines(follower, out, 1)) << out;
        const RunResult run = Stop(follower, SIGTERM, 5s);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        return out;
    }

    Spawned player;
    std::string out;
};

struct SongCase {
    const char* name;
    std::vector<std::string> standin;
    std::vector<std::string> follower;
    std::string line;
};
void PrintTo(const SongCase& tested, std::ostream* os) {
    *os << tested.name;
}
const SongCase SongCases[] = {
    {"EveryField",
     PausedSong("Band", "Song"),
     {"--format", "{icon} {state} [{artist} - ]{title}[ ({album})] {position}[/{length}] "
                  "{player} {song}"},
     "\xE2\x8F\xB8 paused Band - Song 1:02/3:25 wavo-standin Band: Song\n"},
    {"IconsOfOnesOwn",
     PausedSong("Band", "Song"),
     {"--format={icon}{title}", "--paused", "||", "--playing", ">"},
     "||Song\n"},
    {"ThePlayingState",
     {"--title", "Song", "--length", "3:25"},
     {"--format", "{state} {icon}"},
     "playing \xE2\x96\xB6\n"},
    {"TheToolsLineCutToAWidth",
     PausedSong("Band", "Song"),
     {"--width", "16"},
     "-[ playing \"Ban\xE2\x80\xA6\n"},
    {"TheToolsLineUncutPastTheRecord",
     PausedSong("Band", Japanese200),
     {"--escape", "none"},
     "-[ playing \"Band: " + Japanese200 + "\" (1:02/3:25)\n"},
    {"JapaneseTitleWhole",
     PausedSong("Band", Japanese200),
     {"--format", "{title}"},
     Japanese200 + "\n"},
    {"JapaneseTitleCutToColumns",
     PausedSong("Band", Japanese200),
     {"--format", "{title}", "--width", "9"},
     "日本語の\xE2\x80\xA6\n"},
    {"EmojiSequenceKeptWhole",
     PausedSong("Band", "ab" + Family + "cd"),
     {"--format", "{title}", "--width", "5"},
     "ab" + Family + "\xE2\x80\xA6\n"},
    {"CombiningMarkCountsNone",
     PausedSong("Band", "Cafe\xCC\x81 Society"),
     {"--format", "{title}", "--width", "6"},
     "Cafe\xCC\x81 \xE2\x80\xA6\n"},
    {"MarkupEscapedForPango",
     PausedSong("Band", "<b>R&B</b> 'x'"),
     {"--format", "{title}", "--escape", "pango"},
     "&lt;b&gt;R&amp;B&lt;/b&gt; &#39;x&#39;\n"},
    {"BarTagsAsText",
     PausedSong("%{F#f00}", "#[bg=red]"),
     {"--format", "{artist} {title}"},
     "%{F#f00} #[bg=red]\n"},
    {"EscapedForAJsonString",
     PausedSong("Band", "say \"hi\" \\o/"),
     {"--format", "{title}", "--escape", "json"},
     "say \\\"hi\\\" \\\\o/\n"},
    {"ControlCharactersAsPictures",
     PausedSong("Band", "a\tb\x1b[31m"),
     {"--format", "{title}"},
     "a\xE2\x90\x89"
     "b\xE2\x90\x9B[31m\n"},
};
class FollowSongForms : public FollowSong, public testing::WithParamInterface<SongCase> {};
TEST_P(FollowSongForms, PrintTheSongAsAsked) {
    EXPECT_EQ(FirstLine(GetParam().standin, GetParam().follower), GetParam().line);
}
INSTANTIATE_TEST_SUITE_P(Song, FollowSongForms, testing::ValuesIn(SongCases), CaseName<SongCase>);

TEST_F(FollowSong, WaybarObjectInItsKeys) {
    const nlohmann::json object = nlohmann::json::parse(FirstLine(
        PausedSong("Band", "<b>R&B</b>"), {"--json", "waybar", "--format", "{icon} {title}"}));
    EXPECT_EQ(object["text"], "\xE2\x8F\xB8 &lt;b&gt;R&amp;B&lt;/b&gt;");
    EXPECT_EQ(object["alt"], "paused");
    EXPECT_EQ(object["class"], "paused");
    EXPECT_EQ(object["tooltip"], "&lt;b&gt;R&amp;B&lt;/b&gt;\nBand\nwavo-standin paused 1:02/3:25");
    EXPECT_EQ(object["percentage"], 30);
}

TEST_F(FollowSong, I3blocksObjectWithItsStatesColor) {
    const nlohmann::json object = nlohmann::json::parse(
        FirstLine(PausedSong("Band", Japanese200),
                  {"--json", "i3blocks", "--width", "20", "--paused-color", "#888888"}));
    EXPECT_EQ(object["full_text"], "-[ playing \"Band: \xE2\x80\xA6");
    EXPECT_EQ(object["short_text"], "Band: 日本語の歌日\xE2\x80\xA6");
    EXPECT_EQ(object["color"], "#888888");
}

// The --record file's song, its bytes that are not UTF-8 among them (served as they are), reaches
// the bar as U+FFFD, each line valid UTF-8 and each object valid JSON.
TEST_F(FollowSong, TheRecordFilesSongWithBytesThatAreNotUtf8) {
    const std::string scratch = MakeScratchFolder("follow-song-test");
    ASSERT_NE(scratch, "");
    const std::string file = scratch + "/record.bin";
    {
        const std::string record =
            RecordOf({"C:\\music\\a.mp3", "Title \xff\xc0", "Art\"ist", "3:25", "1:02"});
        std::ofstream(file, std::ios::binary) << record;
    }
    EXPECT_EQ(
        FirstLine({"--record", file},
                  {"--format", "{state}|{artist}|{title}|{file}|{position}|{length}|{player}"}),
        "playing|Art\"ist|Title \xEF\xBF\xBD\xEF\xBF\xBD|a.mp3|1:02|3:25|wavo-standin\n");
    out.clear();
    Stop(player, SIGTERM, 5s);
    const nlohmann::json object =
        nlohmann::json::parse(FirstLine({"--record", file}, {"--json", "waybar"}));
    EXPECT_EQ(object["text"], "-[ playing &quot;Art&quot;ist: Title \xEF\xBF\xBD\xEF\xBF\xBD&quot; "
                              "(1:02/3:25)");
    RemoveScratchFolder(scratch);
}

// With no player, the idle line in the form asked for, escaped and cut as a song's text.
TEST_F(FollowSong, IdleInEachFormWhileNoPlayerServes) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--format", "{title}"}, "i'm not playing anything..\n"},
        {{"--format", "{title}", "--idle", "<off>", "--escape", "pango"}, "&lt;off&gt;\n"},
        {{"--json", "waybar"},
         "{\"text\":\"i&#39;m not playing anything..\",\"alt\":\"idle\",\"class\":\"idle\","
         "\"tooltip\":\"\",\"percentage\":0}\n"},
        {{"--json", "i3blocks", "--width", "10"},
         "{\"full_text\":\"i'm not p\xE2\x80\xA6\",\"short_text\":\"i'm not p\xE2\x80\xA6\"}\n"},
    };
    for (const Case& c : cases) {
        std::string lines;
        Spawned follower = StartFollow(c.arguments);
        ASSERT_TRUE(AwaitLines(follower, lines, 1)) << lines;
        EXPECT_EQ(lines, c.line);
        Stop(follower, SIGTERM, 5s);
    }
}

// While it plays, a text wider than its width scrolls a character a step, every step exactly
// the width; paused, it rests at its start and prints nothing more.
TEST_F(FollowSong, ALongTitleScrollsWhilePlayingAndRestsWhilePaused) {
    ASSERT_TRUE(StartStandin(player, {"--title", "日本語 ab" + Family + " Bohemian Rhapsody"}));
    Spawned follower =
        StartFollow({"--format", "{title}", "--width", "8", "--scroll", "--scroll-step", "100"});
    ASSERT_TRUE(AwaitLines(follower, out, 12)) << out;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end = 0; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(out.substr(start, end - start));
    EXPECT_EQ(lines[0], "日本語 a");
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(DisplayWidth(lines[i]), 8u) << i << ": " << lines[i];
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "a step prints only a change";
    Stop(player, SIGTERM, 5s);
    ASSERT_TRUE(StartStandin(player, PausedSong("Band", "日本語 ab Bohemian Rhapsody")));
    // The idle line, then the paused song at its start; nothing after while it stays paused.
    const int before = LineCount(out);
    ASSERT_TRUE(AwaitLines(follower, out, before + 2)) << out;
    EXPECT_EQ(out.substr(out.size() - std::string("日本語 a\n").size()), "日本語 a\n");
    const RunResult run = Stop(follower, SIGTERM, 5s);
    EXPECT_EQ(run.out, "") << "nothing moves while paused";
}

// Whether the process sleeps in poll(2) with a time-out: a timer of its own will wake it.
bool WaitsWithATimeout(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fds, count, timeout;
    file >> number >> fds >> count >> timeout;
    const bool forever = timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
    return (number == std::to_string(SYS_poll) && !forever) ||
           (number == std::to_string(SYS_ppoll) && timeout != "0x0");
}

// Scrolling wakes the follower only while a text wider than its width plays: while the text
// fits, while paused and while no player serves, it sleeps with no time-out of its own, and
// while paused or idle nothing wakes it at all. A text that scrolls shows the look can see a
// time-out.
struct WakeCase {
    const char* name;
    std::vector<std::string> standin; // none: no player serves
    bool scrolls;
    bool still; // no player news either: it does not wake at all
};
void PrintTo(const WakeCase& tested, std::ostream* os) {
    *os << tested.name;
}
const WakeCase WakeCases[] = {
    {"FitsWhilePlaying",
     {"--title", "Short", "--length", "3:25", "--position", "1:02"},
     false,
     false},
    {"WiderWhilePaused", PausedSong("Band", "A title far wider than the width"), false, true},
    {"NothingServes", {}, false, true},
    {"WiderWhilePlaying",
     {"--title", "A title far wider than the width", "--length", "3:25", "--position", "1:02"},
     true,
     false},
};
class FollowScrollWakes : public FollowSong, public testing::WithParamInterface<WakeCase> {};
TEST_P(FollowScrollWakes, OnlyATextThatScrollsHasATimer) {
    const WakeCase& tested = GetParam();
    if (!tested.standin.empty()) {
        ASSERT_TRUE(StartStandin(player, tested.standin));
    }
    Spawned follower =
        StartFollow({"--format", "{title}", "--width", "10", "--scroll", "--scroll-step", "100"});
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    if (tested.scrolls) {
        EXPECT_TRUE(WaitUntil([&] { return WaitsWithATimeout(follower.pid); }, 10s, 1ms));
    } else {
        EXPECT_TRUE(WaitUntil([&] { return WaitsWithoutATimeout(follower.pid); }, 10s, 1ms));
        // Over a few steps' time, whenever it is seen asleep it has no time-out.
        for (int look = 0; look < 50; ++look) {
            EXPECT_FALSE(WaitsWithATimeout(follower.pid)) << "look " << look;
            std::this_thread::sleep_for(10ms); // the span the looks are spread over
        }
    }
    if (tested.still) {
        const long before = VoluntarySwitches(follower.pid);
        std::this_thread::sleep_for(1s); // the span the wake-ups are counted over
        EXPECT_EQ(VoluntarySwitches(follower.pid), before);
    }
    Stop(follower, SIGTERM, 5s);
}
INSTANTIATE_TEST_SUITE_P(States, FollowScrollWakes, testing::ValuesIn(WakeCases),
                         CaseName<WakeCase>);

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* said;
};
void PrintTo(const UsageCase& tested, std::ostream* os) {
    *os << tested.name;
}
const UsageCase BadUsages[] = {
    {"UnknownField", {"--format", "{title} {tilte}"}, "--format: at byte 9: an unknown field"},
    {"FieldNotClosed", {"--format={title"}, "--format: at byte 1: a { that no } closes"},
    {"GroupNotClosed", {"--format", "[{album}"}, "--format: at byte 1: a [ that no ] closes"},
    {"ControlInTemplate", {"--format", "a\nb"}, "--format: at byte 2: a control character"},
    {"FormatTwice", {"--format", "a", "--format", "b"}, "--format given twice"},
    {"OtherBar", {"--json", "polybar"}, "--json takes waybar or i3blocks"},
    {"OtherEscape", {"--escape", "html"}, "--escape takes none, pango or json"},
    {"JsonEscapedTwice", {"--json", "i3blocks", "--escape", "json"}, "leave out --escape json"},
    {"ScrollWithoutWidth", {"--scroll"}, "--scroll needs --width"},
    {"NoColumns", {"--width", "0"}, "--width takes a whole number from 1 to 1000"},
    {"TooManyColumns", {"--width", "1001"}, "--width takes a whole number"},
    {"ColumnsAsWord", {"--width", "ten"}, "--width takes a whole number"},
    {"StepTooShort", {"--scroll-step", "10"}, "--scroll-step takes a whole number from 100"},
    {"ColorByName", {"--paused-color", "red"}, "--paused-color takes a color as #RRGGBB"},
    {"IconWithEscape", {"--playing", "\x1b[31m>"}, "--playing takes UTF-8 text"},
    {"IconNotUtf8", {"--stopped", "\xff"}, "--stopped takes UTF-8 text"},
    {"ValueMissing", {"--format"}, "--format needs a value"},
};
class FollowSongBadUsage : public testing::TestWithParam<UsageCase> {};
TEST_P(FollowSongBadUsage, OneLineNamingThePlaceAndStatusTwo) {
    Spawned follower = StartFollow(GetParam().arguments);
    const RunResult run = Finish(follower, LineBound);
    ExpectUsageRefused(run);
    EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
}
INSTANTIATE_TEST_SUITE_P(Usages, FollowSongBadUsage, testing::ValuesIn(BadUsages),
                         CaseName<UsageCase>);

} // namespace
