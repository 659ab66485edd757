// What the tool prints for the records a player serves: the tag form, the file-name form, the
// time text, the cut at 255 characters and the bytes that pass unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "served_run.h"
#include "support/case_name.h"
#include "support/letters.h"
#include "support/pipe_sockets.h"
#include "support/status_record.h"

namespace {

// A record goes in and the bytes expected on standard output come back: the case tables below hold
// such pairs, and StatusLineTest serves each record to one run of the tool. The name becomes part
// of the test's name, so it has to be unique within its table and made of letters, digits and
// underscores.
struct LineCase {
    std::string name;
    // A std::string, not a C string, because NUL bytes end the texts inside a record and have to
    // survive the copy.
    std::string record;
    std::string line; // all of standard output
};

// googletest finds this by the argument's type, so it has to stay in the same namespace as
// LineCase; failure messages then show the name instead of a dump of the record.
void PrintTo(const LineCase& lineCase, std::ostream* os) {
    *os << lineCase.name;
}

// These twelve characters count towards the 255 at which the line is cut, and so do the two of
// Close. End does not: it follows the cut, so the longest output is 257 bytes.
const std::string Open = "-[ playing \"";
const std::string Close = "\" ";
const std::string End = "\r\n";

// The order is that of the record, which the line reverses: the second tag is printed before the
// first, and the position "1:23" before the length "4:56".
RecordTexts Song(std::string path, std::string first, std::string second) {
    return {std::move(path), std::move(first), std::move(second), "4:56", "1:23"};
}

std::string WithJunkAfterEachText() {
    std::string record = RecordOf(Song("C:\\Music\\Song.mp3", "Title", "Artist"));
    // The path has 17 characters and its NUL is at 17, so the junk starts at 18. Each fill stops
    // exactly at its field's end; one byte more would overwrite the start of the next text.
    PutBytes(record, 18, std::string(512 - 18, 'P'));
    PutBytes(record, FirstTagAt + 6, std::string(32 - 6, 'F'));
    PutBytes(record, SecondTagAt + 7, std::string(102 - 7, 'S'));
    PutBytes(record, LengthTextAt + 5, std::string(5, 'L'));
    PutBytes(record, PositionTextAt + 5, std::string(5, 'T'));
    return record;
}

// Both tags must be non-empty for the tag form, and a blank counts as text; otherwise the name is
// what follows the path's last backslash. A text that fills its field has no NUL there and is read
// on into the next field: 32 T's in the first tag come out as the T's followed by "Artist".
std::vector<LineCase> FormCases() {
    const std::string time = "(1:23/4:56)";
    return {
        {"TagForm", RecordOf(Song("C:\\Music\\Song.mp3", "Title", "Artist")),
         Open + "Artist: Title" + Close + time + End},
        {"TagFormWithoutPath", RecordOf(Song("", "Title", "Artist")),
         Open + "Artist: Title" + Close + time + End},
        {"BlankTagsAreTags", RecordOf(Song("C:\\a.mp3", " ", " ")),
         Open + " :  " + Close + time + End},
        {"FileNameForm", RecordOf(Song("C:\\Music\\Song One.mp3", "", "")),
         Open + "Song One.mp3" + Close + time + End},
        {"OnlyFirstTagGivesFileName", RecordOf(Song("D:\\x\\y\\z.ogg", "Title", "")),
         Open + "z.ogg" + Close + time + End},
        {"OnlySecondTagGivesFileName", RecordOf(Song("D:\\x\\y\\z.ogg", "", "Artist")),
         Open + "z.ogg" + Close + time + End},
        {"SlashesDoNotSeparate", RecordOf(Song("/home/me/song.flac", "", "")),
         Open + "/home/me/song.flac" + Close + time + End},
        {"DriveColonDoesNotSeparate", RecordOf(Song("C:song.wav", "", "")),
         Open + "C:song.wav" + Close + time + End},
        {"PathEndingInBackslash", RecordOf(Song("C:\\Music\\", "", "")), Open + Close + time + End},
        {"PathOfOneBackslash", RecordOf(Song("\\", "", "")), Open + Close + time + End},
        {"BytesAfterEachNulMeanNothing", WithJunkAfterEachText(),
         Open + "Artist: Title" + Close + time + End},
        {"FullFirstTagRunsIntoSecond", RecordOf(Song("", std::string(32, 'T'), "Artist")),
         Open + "Artist: " + std::string(32, 'T') + "Artist" + Close + time + End},
        {"FullSecondTagRunsIntoLength", RecordOf(Song("", "Title", std::string(102, 'A'))),
         Open + std::string(102, 'A') + "4:56: Title" + Close + time + End},
        {"HighBytesQuotesAndLineBreaksPassUnchanged",
         RecordOf(Song("", "a\rb\nc\r\n", "\x80\xA0\xFF \"quoted\" '")),
         Open + "\x80\xA0\xFF \"quoted\" ': a\rb\nc\r\n" + Close + time + End},
    };
}

std::string AllHighBytes() {
    std::string bytes;
    // The counter is an int because one of a single byte could not go past 0xFF, and the loop
    // would not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

std::vector<LineCase> ByteCases() {
    // 128 bytes, which make a line of 12 + 128 + 2 + 11 = 153 characters, well clear of the cut.
    const std::string high = AllHighBytes();
    return {
        {"EveryHighByteInAName", RecordOf(Song("C:\\" + high, "", "")),
         Open + high + Close + "(1:23/4:56)" + End},
        {"QuotesCrLfInAName", RecordOf(Song("C:\\\"a\"\r\nb\r", "", "")),
         Open + "\"a\"\r\nb\r" + Close + "(1:23/4:56)" + End},
        {"HighBytesInTimeTexts", RecordOf({"C:\\n", "", "", "\xE9\xFF", "\x80\x81"}),
         Open + "n" + Close + "(\x80\x81/\xE9\xFF)" + End},
    };
}

// A name of `length` letters after a short folder, with the usual 11-character time text.
std::string NameRecord(std::size_t length) {
    // The folder takes 9 characters of the path, of which only the first 255 count. A name longer
    // than 246 letters therefore loses its end there first, but the line has room for just 243
    // after Open, so the expected text is the same.
    return RecordOf(Song("C:\\Music\\" + Letters(length), "", ""));
}

std::string LongestTagsRecord() {
    std::string record = RecordOf(Song("C:\\ignored.mp3", "", ""));
    // Overwrites everything from the first tag to the record's end, the time texts included, so
    // neither tag meets a NUL. With both tags present the path goes unused.
    PutBytes(record, FirstTagAt, NoNulBytes(PlayerRecordSize - FirstTagAt));
    return record;
}

std::string TagFormCutAt255(const std::string& record) {
    // Without a NUL each tag runs to the record's end at 666: 122 bytes from the second tag's
    // start, 154 from the first's. That makes 12 + 122 + 2 + 154 = 290 characters, so the cut
    // leaves 119 bytes of the first tag and no time text.
    const std::string line =
        Open + record.substr(SecondTagAt, 122) + ": " + record.substr(FirstTagAt, 154);
    return line.substr(0, 255) + End;
}

// The name lengths step over each boundary of the line: 12 + 230 + 2 + 11 is exactly 255, and each
// letter more pushes one character off the end, until at 243 only the name is left.
std::vector<LineCase> CutCases() {
    const std::string path300 = Letters(300);
    std::string lastBackslashAt250 = path300;
    lastBackslashAt250[99] = '\\';
    // Index 249 is the 250th character. The path is cut to 255 before the name is looked for, so
    // indexes 250 to 254 remain, a name of five letters; the earlier backslash shows that the last
    // one decides.
    lastBackslashAt250[249] = '\\';
    std::string onlyBackslashAt280 = path300;
    // Beyond the 255 characters that count, so this backslash is not found and the whole cut path
    // is the name.
    onlyBackslashAt280[279] = '\\';
    const std::string longest = LongestTagsRecord();
    const std::string noNul = NoNulBytes(PlayerRecordSize);
    const std::string fullPath = NoNulBytes(512);
    return {
        {"Name230FitsExactly", NameRecord(230), Open + Letters(230) + Close + "(1:23/4:56)" + End},
        {"Name231LosesTheLastParenthesis", NameRecord(231),
         Open + Letters(231) + Close + "(1:23/4:56" + End},
        {"Name241EndsWithTheClosingLiteral", NameRecord(241), Open + Letters(241) + Close + End},
        {"Name242EndsWithTheQuotationMark", NameRecord(242), Open + Letters(242) + "\"" + End},
        {"Name243EndsWithTheName", NameRecord(243), Open + Letters(243) + End},
        {"Name250IsCutInside", NameRecord(250), Open + Letters(243) + End},
        {"LongestTags", longest, TagFormCutAt255(longest)},
        {"RecordWithoutAnyNul", noNul, TagFormCutAt255(noNul)},
        {"Path300WithoutBackslash", RecordOf(Song(path300, "", "")),
         Open + path300.substr(0, 243) + End},
        {"Path300LastBackslashAt250", RecordOf(Song(lastBackslashAt250, "", "")),
         Open + path300.substr(250, 5) + Close + "(1:23/4:56)" + End},
        {"Path300OnlyBackslashAt280", RecordOf(Song(onlyBackslashAt280, "", "")),
         Open + path300.substr(0, 243) + End},
        {"PathFillingItsField", RecordOf(Song(fullPath, "", "")),
         Open + fullPath.substr(0, 243) + End},
    };
}

// Records after which the tool has nothing to name: the idle line, though the pipe was open.
std::vector<LineCase> IdleCases() {
    // One tag without a path is not enough, and times alone name nothing. The leading NUL is built
    // as a std::string because a literal starting with one would be taken as empty.
    return {
        {"AllZero", std::string(PlayerRecordSize, '\0'), IdleLine},
        {"OnlyTimes", RecordOf(Song("", "", "")), IdleLine},
        {"OnlyFirstTag", RecordOf(Song("", "Title", "")), IdleLine},
        {"OnlySecondTag", RecordOf(Song("", "", "Artist")), IdleLine},
        {"PathStartsWithNul", RecordOf(Song(std::string(1, '\0') + "C:\\a.mp3", "", "")), IdleLine},
    };
}

class StatusLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(StatusLineTest, PrintsExactlyTheLine) {
    const ServedRun run = RunServedRecord(GetParam().record);
    ExpectPrinted(run.tool, GetParam().line);
    EXPECT_TRUE(run.player.accepted);
    // Exactly one request: a missing, repeated or altered message fails here even when the line is
    // right.
    EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
}

// The four tables share one test body, so each needs its own prefix to keep the test names apart.
INSTANTIATE_TEST_SUITE_P(Forms, StatusLineTest, testing::ValuesIn(FormCases()), CaseName<LineCase>);
INSTANTIATE_TEST_SUITE_P(Bytes, StatusLineTest, testing::ValuesIn(ByteCases()), CaseName<LineCase>);
INSTANTIATE_TEST_SUITE_P(Cuts, StatusLineTest, testing::ValuesIn(CutCases()), CaseName<LineCase>);
INSTANTIATE_TEST_SUITE_P(NothingToName, StatusLineTest, testing::ValuesIn(IdleCases()),
                         CaseName<LineCase>);

// The tool reads no arguments, environment or standard input: none of them changes the line.
TEST(StatusLineInputsTest, ArgumentsEnvironmentAndInputAreIgnored) {
    const std::string record = RecordOf(Song("C:\\Music\\Song.mp3", "Title", "Artist"));
    // Set before the run, since a process gets its environment when it starts.
    setenv("NOWPLAYING_PIPE", "/pipe/other", 1);
    const ServedRun run = RunServed({PlayerAnswer::Reply, record},
                                    {ToolOutput::Captured, true, {"--help", "/pipe/other", "-v"}});
    // Removed before the checks so that later tests in this process do not run with it.
    unsetenv("NOWPLAYING_PIPE");
    ExpectPrinted(run.tool, Open + "Artist: Title" + Close + "(1:23/4:56)" + End);
    EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
}

struct TimeCase {
    const char* name;
    const char* lengthText; // put as is: ten characters fill the field and run on
    const char* positionText;
    // Parentheses included, position first.
    const char* timeText;
};

void PrintTo(const TimeCase& time, std::ostream* os) {
    *os << time.name;
}

class TimeTextTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, FollowsTheSong) {
    const TimeCase& time = GetParam();
    const ServedRun run = RunServedRecord(
        RecordOf({"C:\\x.mp3", "Title", "Artist", time.lengthText, time.positionText}));
    ExpectPrinted(run.tool, Open + "Artist: Title" + Close + time.timeText + End);
}

// Only a length of exactly "0:00" drops the slash and the length; an empty one, "00:00" or "0:00 "
// with its blank is printed. A ten-character length has no NUL in its field and takes the position
// along: "1234567890" before "1:23" prints as "12345678901:23". A ten-character position stops at
// the record's end, so the longest time text has 1 + 10 + 1 + 20 + 1 = 33 characters.
const TimeCase TimeCases[] = {
    {"NoLength", "0:00", "1:23", "(1:23)"},
    {"Length", "4:56", "1:23", "(1:23/4:56)"},
    {"EmptyLength", "", "1:23", "(1:23/)"},
    {"NoLengthEmptyPosition", "0:00", "", "()"},
    {"EmptyPosition", "4:56", "", "(/4:56)"},
    {"BothEmpty", "", "", "(/)"},
    {"TwoDigitZeroMinutesIsALength", "00:00", "1:23", "(1:23/00:00)"},
    {"TrailingBlankIsALength", "0:00 ", "1:23", "(1:23/0:00 )"},
    {"FullLengthRunsIntoPosition", "1234567890", "1:23", "(1:23/12345678901:23)"},
    {"FullPositionEndsAtRecordEnd", "0:00", "9876543210", "(9876543210)"},
    {"LongestTimeText", "ABCDEFGHIJ", "0123456789", "(0123456789/ABCDEFGHIJ0123456789)"},
};

INSTANTIATE_TEST_SUITE_P(Table, TimeTextTest, testing::ValuesIn(TimeCases), CaseName<TimeCase>);

} // namespace
