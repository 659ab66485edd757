// What the tool sends the player, and what it makes of replies that are not a whole record or
// that never come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "served_run.h"
#include "support/case_name.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"

namespace {

using std::chrono::milliseconds;

TEST(PlayerRequestTest, IsTenBytesInOneMessageAndNothingElse) {
    const ServedRun run =
        RunServedRecord(RecordOf({"C:\\a.mp3", "Title", "Artist", "4:56", "1:23"}));
    ASSERT_TRUE(run.player.accepted);
    ASSERT_EQ(run.player.messages.size(), 1u);
    const std::string& request = run.player.messages[0];
    EXPECT_EQ(request, std::string("*rawinfo\n\r"));
    EXPECT_EQ(request.size(), 10u);
    EXPECT_EQ(request[8], '\x0A');
    EXPECT_EQ(request[9], '\x0D');
}

struct ReplyCase {
    const char* name;
    std::string reply; // one message, as the player sends it
    std::string line;
};

void PrintTo(const ReplyCase& replyCase, std::ostream* os) {
    *os << replyCase.name;
}

std::string Prefix(const std::string& record, std::size_t count) {
    return record.substr(0, count);
}

// A record whose position text fills its field to the record's end, followed by bytes that
// would show in the line if the tool read on past 666.
std::string Oversized() {
    std::string reply = RecordOf({"C:\\big.mp3", "Title", "Artist", "4:56", "0123456789"});
    PutBytes(reply, PlayerRecordSize, std::string(1000 - PlayerRecordSize, 'X'));
    return reply;
}

std::vector<ReplyCase> ReplyCases() {
    const std::string record = RecordOf({"C:\\a\\short.mp3", "", "", "4:56", "1:23"});
    // The second tag starts in the part received and has no NUL there: it ends where the
    // reply ends.
    std::string cutTag = RecordOf({"C:\\a.mp3", "Title", "", "4:56", "1:23"});
    PutBytes(cutTag, SecondTagAt, std::string(102, 'A'));
    return {
        {"Whole", record, "-[ playing \"short.mp3\" (1:23/4:56)\r\n"},
        {"Short600", Prefix(record, 600), "-[ playing \"short.mp3\" (/)\r\n"},
        {"ShortInsideATag", Prefix(cutTag, 560),
         "-[ playing \"" + std::string(16, 'A') + ": Title\" (/)\r\n"},
        {"EndsBeforeTheTags", Prefix(record, 100), "-[ playing \"short.mp3\" (/)\r\n"},
        {"Oversized1000", Oversized(), "-[ playing \"Artist: Title\" (0123456789/4:56)\r\n"},
        {"Empty", "", IdleLine},
        {"OneByte", "C", "-[ playing \"C\" (/)\r\n"},
    };
}

class PlayerReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(PlayerReplyTest, UsesWhatArrivedOfTheRecord) {
    const ServedRun run = RunServedRecord(GetParam().reply);
    ExpectPrinted(run.tool, GetParam().line);
    EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
}

INSTANTIATE_TEST_SUITE_P(Replies, PlayerReplyTest, testing::ValuesIn(ReplyCases()),
                         CaseName<ReplyCase>);

TEST(SilentPlayerTest, IdleLineAfterTheReadBound) {
    const ServedRun run = RunServed({PlayerAnswer::Silence, ""});
    ExpectPrinted(run.tool, IdleLine);
    EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
    // The read waits 2 s for the answer: not much less, and not much more.
    EXPECT_GE(run.tool.elapsed, milliseconds(1900));
    EXPECT_LT(run.tool.elapsed, milliseconds(5000));
}

// A player that hangs up is not waited for: the idle line comes about as quick as a program's
// start, where waiting for the read bound would take hundreds of times as long.
std::vector<ServedRun> RunsServedBy(PlayerAnswer answer, double& slowdown) {
    std::vector<ServedRun> runs;
    slowdown = SlowdownAgainstAProgramStart(3, [&] { runs.push_back(RunServed({answer, ""})); });
    return runs;
}

TEST(HangingUpPlayerTest, AtOnceGivesTheIdleLine) {
    double slowdown = 0;
    for (const ServedRun& run : RunsServedBy(PlayerAnswer::HangUpAtOnce, slowdown)) {
        ExpectPrinted(run.tool, IdleLine);
        EXPECT_TRUE(run.player.accepted);
    }
    EXPECT_LT(slowdown, AtOnceSlowdown) << "the tool waited";
}

TEST(HangingUpPlayerTest, AfterTheRequestGivesTheIdleLine) {
    double slowdown = 0;
    for (const ServedRun& run : RunsServedBy(PlayerAnswer::HangUpAfterRequest, slowdown)) {
        ExpectPrinted(run.tool, IdleLine);
        EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
    }
    EXPECT_LT(slowdown, AtOnceSlowdown) << "the tool waited";
}

} // namespace
