// The stand-in's song on its own: time texts both ways, the cuts, the clock, the fixed reply.
#include <gtest/gtest.h>

#include <fstream>

#include "player_wire.h"
#include "standin/options.h"
#include "standin/record.h"
#include "standin/song_source.h"
#include "standin/source_choice.h"
#include "support/scratch_folder.h"

namespace {

using std::chrono::seconds;

// 3:25 is 3 * 60 + 25 = 205, and 1:02:03 is 3600 + 120 + 3 = 3723. The leading number may pass 59,
// as in 61:05, but those after it may not and need two digits. Six leading digits are read and
// seven refused.
TEST(StandinClockTime, ReadsMinutesAndHoursAndRefusesTheRest) {
    const struct {
        const char* text;
        // Empty where the text must be refused, which keeps a refusal apart from a valid time of
        // 0.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"0:00", 0},
        {"3:25", 205},
        {"59:59", 3599},
        {"61:05", 3665},
        {"1:02:03", 3723},
        {"0:00:07", 7},
        {"999999:59", 59999999},
        {"3:5", {}},
        {"3:60", {}},
        {"3:005", {}},
        {":25", {}},
        {"3:", {}},
        {"3", {}},
        {"1:60:00", {}},
        {"1:2:03", {}},
        {"1:02:03:04", {}},
        {"-1:00", {}},
        {"+1:00", {}},
        {" 1:00", {}},
        {"1:00 ", {}},
        {"1234567:00", {}},
        {"a:bc", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseClockTime(c.text), c.seconds) << c.text;
}

// The hour appears at 3600 and not at 3599, and the minutes are then padded to two digits. Hours
// are not capped: 360000 seconds are 100 hours.
TEST(StandinClockTime, WritesHoursOnlyFromAnHourOn) {
    EXPECT_EQ(ClockText(0), "0:00");
    EXPECT_EQ(ClockText(7), "0:07");
    EXPECT_EQ(ClockText(3599), "59:59");
    EXPECT_EQ(ClockText(3600), "1:00:00");
    EXPECT_EQ(ClockText(3723), "1:02:03");
    EXPECT_EQ(ClockText(36000 * 10), "100:00:00");
}

TEST(StandinRecord, WarnsOnlyOfTextsThatDoNotFitWithTheirNul) {
    // Each text is one byte shorter than its field, which leaves just enough room for the NUL.
    SongReport fits{std::string(511, 'p'), std::string(31, 't'), std::string(101, 'a'), "123456789",
                    "123456789"};
    EXPECT_TRUE(CutWarnings(fits).empty());
    // Each text is now one byte longer than what fits, so all five are cut, but only four are
    // told.
    SongReport tooLong{std::string(512, 'p'), std::string(32, 't'), std::string(102, 'a'),
                       "1234567890", "1234567890"};
    // The path is not shown when the tags are, so its cut is not told.
    const std::vector<std::string> warnings = CutWarnings(tooLong);
    ASSERT_EQ(warnings.size(), 4u);
    // The index depends on the order in which CutWarnings lists the fields.
    EXPECT_EQ(warnings[2], "the title has 32 bytes; only the first 31 bytes are sent");

    // Cut texts keep their NUL, so none runs on into the next field.
    const std::string record = RecordBytes(tooLong);
    // Asserted first, because substr throws when its start lies past the end of a short record.
    ASSERT_EQ(record.size(), PlayerRecordSize);
    EXPECT_EQ(record.substr(FilePathAt, FilePathRoom), std::string(511, 'p') + '\0');
    EXPECT_EQ(record.substr(FirstTagAt, FirstTagRoom), std::string(31, 't') + '\0');
    EXPECT_EQ(record.substr(SecondTagAt, SecondTagRoom), std::string(101, 'a') + '\0');
    EXPECT_EQ(record.substr(LengthTextAt, LengthTextRoom), std::string("123456789") + '\0');
    EXPECT_EQ(record.substr(PositionTextAt, PositionTextRoom), std::string("123456789") + '\0');
}

TEST(StandinRecord, TurnsOnlyThePathsSlashesIntoBackslashes) {
    const std::string record = RecordBytes({"/a/b\\c.ogg", "x/y", "u/v", "1:00", "0:30"});
    // The converted path has 10 bytes and its NUL makes 11. The backslash already in the path
    // stays as it is.
    EXPECT_EQ(record.substr(0, 11), std::string("\\a\\b\\c.ogg") + '\0');
    EXPECT_EQ(record.substr(FirstTagAt, 4), std::string("x/y") + '\0');
    EXPECT_EQ(record.substr(SecondTagAt, 4), std::string("u/v") + '\0');
}

TEST(StandinSong, PositionAdvancesWhilePlayingUpToTheLength) {
    const StaticSong playing{"p", "t", "a", 125, 120, false};
    // 125 seconds long and put at 120, so it has five seconds left. After 2999 ms only two whole
    // seconds count, which gives 2:02, and after 500 seconds the position stops at the length,
    // 2:05.
    EXPECT_EQ(SongAt(playing, seconds(0)).positionText, "2:00");
    EXPECT_EQ(SongAt(playing, std::chrono::milliseconds(2999)).positionText, "2:02");
    EXPECT_EQ(SongAt(playing, seconds(5)).positionText, "2:05");
    EXPECT_EQ(SongAt(playing, seconds(500)).positionText, "2:05");
    EXPECT_EQ(SongAt(playing, seconds(500)).lengthText, "2:05");

    const StaticSong paused{"p", "t", "a", 125, 120, true};
    EXPECT_EQ(SongAt(paused, seconds(500)).positionText, "2:00");

    // No length known: it plays on and on, into hours.
    const StaticSong stream{"p", "", "", 0, 3590, false};
    EXPECT_EQ(SongAt(stream, seconds(10)).lengthText, "0:00");
    EXPECT_EQ(SongAt(stream, seconds(10)).positionText, "1:00:00");

    // Already past its length: it stays where it was put.
    const StaticSong past{"p", "", "", 60, 90, false};
    EXPECT_EQ(SongAt(past, seconds(10)).positionText, "1:30");
}

TEST(StandinSong, TheRecordFollowsTheClockFromTheStart) {
    const SongSource source{StaticSong{"p", "t", "a", 60, 0, false}, StandinClock::now()};
    // The time is an argument, so three seconds of play are tested without waiting for them.
    const std::string record = ReplyFor(source, source.started + seconds(3));
    EXPECT_EQ(record, RecordBytes({"p", "t", "a", "1:00", "0:03"}));
}

TEST(StandinSong, AFixedReplyIsSentAsItIs) {
    const std::string folder = MakeScratchFolder("standin-record");
    ASSERT_NE(folder, "");
    const std::string file = folder + "/reply";
    // The size is given because the bytes begin with a NUL, at which a plain C string would end.
    const std::string bytes("\0\xff no record", 12);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // source reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    StandinOptions options;
    options.recordFile = file;
    // A song is set as well, so the test shows that the record file wins over it.
    options.song = StaticSong{"p", "t", "a", 60, 0, false};
    const Source source = SourceFromOptions(options);
    EXPECT_EQ(source.replyNow(SteadyClock::now()), bytes);
    // Asked a second time, since the reply must not be used up or change with the clock.
    EXPECT_EQ(source.replyNow(SteadyClock::now()), bytes);
    RemoveScratchFolder(folder);
}

} // namespace
