// The rules that turn what a source knows of its song into the record, each held against the line
// the tool itself composes from that record.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "player_wire.h"
#include "query/player_exchange.h"
#include "query/query_driver.h"
#include "standin/record/song_text.h"
#include "standin/record/status_record.h"
#include "support/case_name.h"
#include "text/text_chain.h"

namespace {

// The tool's line for the record, without its line end; nothing when it prints the idle line.
std::optional<std::string> ToolLineOf(const std::string& record) {
    // These globals belong to the tool's code and outlive the call. Zeroing the buffer first keeps
    // bytes of an earlier case from showing behind a shorter record, and the copy is capped at the
    // buffer's size.
    std::memset(&statusBuffer, 0, sizeof statusBuffer);
    std::memcpy(&statusBuffer, record.data(), std::min(record.size(), sizeof statusBuffer));
    // The line and the time text also keep their values between calls, so both are set here to the
    // same start whatever case ran before. Without this a result could depend on the order of the
    // tests.
    AssignChain(StatusLine, RawInfoRequest);
    TimeText = ShortText{};
    if (!ComposeStatusLine())
        return std::nullopt;
    // Copied by length into a string of its own, so the result stays as it is when the next call
    // composes another line.
    return std::string(reinterpret_cast<const char*>(TextStart(StatusLine)),
                       static_cast<std::size_t>(TextLength(StatusLine)));
}

// Walks from lead byte to lead byte: the lead gives the character's length, and each byte after it
// must have the form 10xxxxxx. For E6 97 A5 the lead gives 3, two bytes are checked and the index
// moves on by 3. An empty text is valid.
bool IsValidUtf8(const std::string& text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Refuses a continuation byte in the lead's place (0x80 to 0xBF), the leads C0 and C1,
        // which could only start overlong forms, and leads past F4, which would lie beyond
        // U+10FFFF. The length check must come before the loop below, which reads up to index +
        // length - 1.
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || index + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next)
            if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80)
                return false;
        index += length;
    }
    return true;
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of a multibyte character are negative and would all
        // count as below 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Gives the text `times` times in a row, and an empty string for zero or less. The cases use it to
// reach an exact number of bytes with characters of a known width.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int count = 0; count < times; ++count)
        out += text;
    return out;
}

// The arguments are ordered by how often a case sets them, not as the fields are: in KnownSong the
// length and position come before the kind, and the stream name is last. A case that leaves out
// the times expects (0:07/1:00) in its line.
KnownSong Song(std::string path, std::string title, std::string artist, PathKind kind,
               std::string streamName = "", std::string length = "1:00",
               std::string position = "0:07") {
    return KnownSong{std::move(path),      std::move(title),    std::move(artist),
                     std::move(length),    std::move(position), kind,
                     std::move(streamName)};
}

// The title field carries 31 bytes and its NUL. A cut at 31 would fall inside the eleventh
// character, so 10 characters, 30 bytes, are what a case may expect from it.
const std::string Japanese = Repeated("\xE6\x97\xA5", 14); // 14 characters, 42 bytes
// The artist field carries 101 bytes and its NUL. That is odd and these characters take two bytes
// each, so the cut moves back to 100 bytes, 50 characters.
const std::string Accented = Repeated("\xC3\xA9", 150);    // 150 characters, 300 bytes

// One song with both results expected of it: the line and the warnings about cut texts. The name
// becomes part of the test's name, so it must be unique in the table and hold only characters that
// GoogleTest accepts there.
struct RuleCase {
    const char* name;
    KnownSong song;
    std::optional<std::string> line; // the tool's line; nothing: the idle line
    std::vector<std::string> cuts;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case's parameter.
// Without it the struct would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class SongRules : public testing::TestWithParam<RuleCase> {};

// Takes each song the whole way: the record is made from it, the tool composes its line from that
// record, and the line and the warnings are compared with the case.
TEST_P(SongRules, TheToolsLineShowsTheSongAsItsPlayerKnowsIt) {
    const RuleCase& c = GetParam();
    const StatusRecord made = MakeStatusRecord(c.song);
    // Stops here on a wrong size, because ToolLineOf would pad a short record with zeros or cut a
    // long one, and the line might still match.
    ASSERT_EQ(made.bytes.size(), PlayerRecordSize);
    const std::optional<std::string> line = ToolLineOf(made.bytes);
    // Both sides are optional, so this also tells an idle line from a line with text: an idle case
    // passes only when the tool composes nothing.
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(made.cuts, c.cuts);
    if (line) {
        // The whole line fits, so the tool's own cut at 255 bytes never splits a character.
        EXPECT_LE(line->size(), 255u);
        EXPECT_TRUE(IsValidUtf8(*line)) << *line;
        EXPECT_FALSE(HasControlCharacter(*line)) << *line;
    }
}

// The numbers of the long names come from the 255 bytes of a line. The opening up to the quote
// takes 12 bytes and the end with both times 13, which leaves 230 for the name. When the length is
// "0:00" only the position is shown, the end takes 8 bytes and 235 are left; with two-byte
// characters that becomes 234, or 117 characters. A title without an artist is not held to the
// title field's 31 bytes, so its 42 bytes show whole.
INSTANTIATE_TEST_SUITE_P(
    Rules, SongRules,
    testing::Values(
        RuleCase{"TagsShowArtistAndTitle",
                 Song("music/a.flac", "Sine Wave", "Tester", PathKind::LinuxPath),
                 "-[ playing \"Tester: Sine Wave\" (0:07/1:00)",
                 {}},
        RuleCase{"LongTitleCutAtACharacter",
                 Song("music/a.flac", Japanese, "Artist", PathKind::LinuxPath),
                 "-[ playing \"Artist: " + Repeated("\xE6\x97\xA5", 10) + "\" (0:07/1:00)",
                 {"the title has 42 bytes; only the first 30 bytes are sent"}},
        RuleCase{"LongArtistCutAtACharacter",
                 Song("a.flac", "T", Accented, PathKind::LinuxPath),
                 "-[ playing \"" + Repeated("\xC3\xA9", 50) + ": T\" (0:07/1:00)",
                 {"the artist has 300 bytes; only the first 100 bytes are sent"}},
        RuleCase{"TitleWithoutArtistShowsTheTitle",
                 Song("music/05 only title.flac", "Only A Title", "", PathKind::LinuxPath),
                 "-[ playing \"Only A Title\" (0:07/1:00)",
                 {}},
        RuleCase{"LongTitleAloneShowsWholeWhereTheLineHasRoom",
                 Song("a.flac", Japanese, "", PathKind::LinuxPath),
                 "-[ playing \"" + Japanese + "\" (0:07/1:00)",
                 {}},
        RuleCase{"ArtistWithoutTitleShowsTheFileName",
                 Song("music/01 song.flac", "", "Tester", PathKind::LinuxPath),
                 "-[ playing \"01 song.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"ArtistAloneWithoutPathShowsTheArtist",
                 Song("", "", "Tester", PathKind::LinuxPath),
                 "-[ playing \"Tester\" (0:07/1:00)",
                 {}},
        RuleCase{"StreamShowsStationAndTitle",
                 Song("http://127.0.0.1:18765/", "Song On Air", "", PathKind::StreamUrl,
                      "Test Radio", "0:00", "0:01"),
                 "-[ playing \"Test Radio: Song On Air\" (0:01)",
                 {}},
        RuleCase{"StreamWithoutTitleShowsTheStation",
                 Song("http://127.0.0.1:18765/", "", "", PathKind::StreamUrl, "Test Radio", "0:00",
                      "0:01"),
                 "-[ playing \"Test Radio\" (0:01)",
                 {}},
        RuleCase{"StreamWithTitleOnlyShowsTheTitle",
                 Song("https://example.org/live", "Song On Air", "", PathKind::StreamUrl, "",
                      "0:00", "0:01"),
                 "-[ playing \"Song On Air\" (0:01)",
                 {}},
        RuleCase{"StreamKnownByNothingButItsAddressShowsTheAddress",
                 Song("http://127.0.0.1:18765/", "", "", PathKind::StreamUrl, "", "0:00", "0:01"),
                 "-[ playing \"http://127.0.0.1:18765/\" (0:01)",
                 {}},
        RuleCase{"StreamWithArtistAndTitleShowsThem",
                 Song("http://h/s", "Song", "Band", PathKind::StreamUrl, "Test Radio"),
                 "-[ playing \"Band: Song\" (0:07/1:00)",
                 {}},
        RuleCase{"LongFolderKeepsTheFileNameWhole",
                 Song("/music/" + std::string(246, 'd') + "/song.flac", "", "", PathKind::AnySlash),
                 "-[ playing \"song.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"TwoLongFoldersKeepTheFileNameWhole",
                 Song(std::string(200, 'a') + "/" + std::string(200, 'b') + "/04 song.flac", "", "",
                      PathKind::LinuxPath),
                 "-[ playing \"04 song.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"LongNameCutSoThatTheTimeTextFits",
                 Song("music/" + std::string(300, 'n'), "", "", PathKind::LinuxPath),
                 "-[ playing \"" + std::string(230, 'n') + "\" (0:07/1:00)",
                 {"the file name has 300 bytes; only the first 230 bytes fit the line"}},
        RuleCase{"LongNameCutAtACharacter",
                 Song("music/" + Accented, "", "", PathKind::LinuxPath, "", "0:00", "0:07"),
                 "-[ playing \"" + Repeated("\xC3\xA9", 117) + "\" (0:07)",
                 {"the file name has 300 bytes; only the first 234 bytes fit the line"}},
        RuleCase{"BackslashInALinuxFileNameShowsAsALookAlike",
                 Song("music/AC\\DC live.flac", "", "", PathKind::LinuxPath),
                 "-[ playing \"AC\xE2\xA7\xB5"
                 "DC live.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"BackslashInATitleShowsAsALookAlike",
                 Song("a.flac", "Either\\Or", "", PathKind::LinuxPath),
                 "-[ playing \"Either\xE2\xA7\xB5Or\" (0:07/1:00)",
                 {}},
        RuleCase{"BackslashSeparatesAPathTypedForThePlayer",
                 Song("C:\\MUSIC\\06 Track.flac", "", "", PathKind::AnySlash),
                 "-[ playing \"06 Track.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"FolderOfItsOwnIsNamedByItsLastPart",
                 Song("music/album/", "", "", PathKind::LinuxPath),
                 "-[ playing \"album\" (0:07/1:00)",
                 {}},
        RuleCase{"CarriageReturnInAFileNameShowsAsItsPicture",
                 Song("music/cr\rQUIT :bye.flac", "", "", PathKind::LinuxPath),
                 "-[ playing \"cr\xE2\x90\x8DQUIT :bye.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"EscapeInAFileNameShowsAsItsPicture",
                 Song("music/esc\033[2J.flac", "", "", PathKind::LinuxPath),
                 "-[ playing \"esc\xE2\x90\x9B[2J.flac\" (0:07/1:00)",
                 {}},
        RuleCase{"ControlsInTagsShowAsTheirPictures",
                 Song("a.flac", "line\nbreak", "tab\tand\x7F", PathKind::LinuxPath),
                 "-[ playing \"tab\xE2\x90\x89"
                 "and\xE2\x90\xA1: line\xE2\x90\x8A"
                 "break\" (0:07/1:00)",
                 {}},
        RuleCase{"LongTimeTextsCutToTheirFields",
                 Song("a.flac", "", "", PathKind::LinuxPath, "", "1234567890", "12345678901"),
                 "-[ playing \"a.flac\" (123456789/123456789)",
                 {"the length has 10 bytes; only the first 9 bytes are sent",
                  "the position has 11 bytes; only the first 9 bytes are sent"}},
        RuleCase{"PathOfSeparatorsAloneGivesWayToTheArtist",
                 Song("///", "", "Tester", PathKind::LinuxPath),
                 "-[ playing \"Tester\" (0:07/1:00)",
                 {}},
        RuleCase{"NothingKnownIsIdle", KnownSong{}, std::nullopt, {}},
        RuleCase{"TimesAloneAreIdle", Song("", "", "", PathKind::LinuxPath), std::nullopt, {}}),
    CaseName<RuleCase>);

// The characters of the text end at bytes 1, 3, 6 and 10, so what is kept is the greatest of
// these, or 0, that is no more than the room. Room for 5 keeps 3 and room for 9 keeps 6; room
// beyond the end keeps the whole text.
TEST(SongText, CutsNeverEndInsideACharacter) {
    const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"; // 1, 2, 3 and 4 bytes
    const struct {
        std::size_t room;
        std::size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},  {5, 3},
                 {6, 6}, {7, 6}, {9, 6}, {10, 10}, {99, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(CutAtCharacter(text, c.room), text.substr(0, c.kept)) << c.room;
}

// Tries each of the 256 byte values as a text of its own. Bytes from 0x80 on are not valid UTF-8
// alone, yet they must come back unchanged: cleaning replaces control characters and does not
// repair encoding.
TEST(SongText, EveryControlCharacterAndNothingElseBecomesItsPicture) {
    for (int byte = 0; byte < 256; ++byte) {
        // Built by count, so byte 0 gives a text of one NUL and not an empty one.
        const std::string text(1, static_cast<char>(byte));
        const std::string clean = CleanText(text);
        if (byte < 0x20 || byte == 0x7F) {
            // Unicode's control pictures stand at 0x2400 plus the control's value, with the one
            // for DEL at 0x2421. The picture is then encoded by hand in three bytes: 0x0D gives
            // 0x240D, which is E2 90 8D.
            const int picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
            const std::string expected{'\xE2', static_cast<char>(0x80 | ((picture >> 6) & 0x3F)),
                                       static_cast<char>(0x80 | (picture & 0x3F))};
            EXPECT_EQ(clean, expected) << byte;
        } else {
            EXPECT_EQ(clean, text) << byte;
        }
    }
}

// The controls with no picture of their own, as UTF-8, become U+FFFD; their neighbours, and bytes
// that are no UTF-8, stay.
TEST(SongText, C1ControlsAndLineSeparatorsBecomeTheReplacementCharacter) {
    const std::string replaced = "\xEF\xBF\xBD";
    for (int low = 0x80; low <= 0x9F; ++low) {
        const std::string control{'\xC2', static_cast<char>(low)};
        EXPECT_EQ(CleanText("a" + control + "b"), "a" + replaced + "b") << low;
    }
    const struct {
        const char* name;
        std::string text;
        std::string clean;
    } cases[] = {
        {"CSI before a colour's code",
         "x\xC2\x9B"
         "31my",
         "x" + replaced + "31my"},
        {"line separator", "one\xE2\x80\xA8two", "one" + replaced + "two"},
        {"paragraph separator", "one\xE2\x80\xA9two", "one" + replaced + "two"},
        {"at the text's end", "\xC2\x85", replaced},
        {"no-break space after them", "\xC2\xA0", "\xC2\xA0"},
        {"the characters around the separators", "\xE2\x80\xA7\xE2\x80\xAA",
         "\xE2\x80\xA7\xE2\x80\xAA"},
        {"a lone continuation byte", "\x9B[31m", "\x9B[31m"},
        {"a lead byte cut short", "a\xC2", "a\xC2"},
        {"a lead byte before ASCII",
         "\xC2"
         "A",
         "\xC2"
         "A"},
        {"a separator cut short", "\xE2\x80", "\xE2\x80"},
        {"beside a C0 control", "\xC2\x9B\x1B", replaced + "\xE2\x90\x9B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanText(c.text), c.clean) << c.name;
    const std::string record =
        MakeStatusRecord({"", "T\xC2\x9Bi", "A\xE2\x80\xA8r", "1:00", "0:30"}).bytes;
    EXPECT_EQ(record.substr(FirstTagAt, 6), "T" + replaced + "i" + std::string(1, '\0'));
    EXPECT_EQ(record.substr(SecondTagAt, 6), "A" + replaced + "r" + std::string(1, '\0'))
        << "in the record";
}

// Holds each field at its exact limit: a text one byte shorter than its field fits with the NUL,
// and one byte more is cut and told, except for the path.
TEST(StandinRecord, WarnsOnlyOfTextsThatDoNotFitWithTheirNul) {
    // The stream name and the kind are left to their defaults, as the five texts are all that
    // matters here.
    KnownSong fits{std::string(511, 'p'), std::string(31, 't'), std::string(101, 'a'), "123456789",
                   "123456789"};
    EXPECT_TRUE(MakeStatusRecord(fits).cuts.empty());
    KnownSong tooLong{std::string(512, 'p'), std::string(32, 't'), std::string(102, 'a'),
                      "1234567890", "1234567890"};
    // The path is not shown when the tags are, so its cut is not told.
    const std::vector<std::string> warnings = MakeStatusRecord(tooLong).cuts;
    // Five texts are too long but four are told. This must be an assertion that stops the test,
    // since the next line reads the third element.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[2], "the title has 32 bytes; only the first 31 bytes are sent");

    // Cut texts keep their NUL, so none runs on into the next field.
    const std::string record = MakeStatusRecord(tooLong).bytes;
    // Must hold before the fields are read, because substr throws when its start lies past the end
    // of the string.
    ASSERT_EQ(record.size(), PlayerRecordSize);
    // The path is still sent, cut to 511 bytes, even though no warning tells of it. Each expected
    // text includes the NUL, so the comparison covers the field to its last byte.
    EXPECT_EQ(record.substr(FilePathAt, FilePathRoom), std::string(511, 'p') + '\0');
    EXPECT_EQ(record.substr(FirstTagAt, FirstTagRoom), std::string(31, 't') + '\0');
    EXPECT_EQ(record.substr(SecondTagAt, SecondTagRoom), std::string(101, 'a') + '\0');
    EXPECT_EQ(record.substr(LengthTextAt, LengthTextRoom), std::string("123456789") + '\0');
    EXPECT_EQ(record.substr(PositionTextAt, PositionTextRoom), std::string("123456789") + '\0');
}

// Slashes in the title and the artist must stay as they are, since there they are text and not
// separators.
TEST(StandinRecord, TurnsOnlyThePathsSlashesIntoBackslashes) {
    const std::string record =
        MakeStatusRecord({"/a/b\\c.ogg", "x/y", "u/v", "1:00", "0:30"}).bytes;
    // The path field begins at the record's first byte. The ten characters and their NUL make the
    // 11 bytes compared, and the backslash that was already in the path stays one.
    EXPECT_EQ(record.substr(0, 11), std::string("\\a\\b\\c.ogg") + '\0');
    EXPECT_EQ(record.substr(FirstTagAt, 4), std::string("x/y") + '\0');
    EXPECT_EQ(record.substr(SecondTagAt, 4), std::string("u/v") + '\0');
}

} // namespace
