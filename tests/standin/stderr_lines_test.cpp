// The stand-in's lines on stderr: a line said again and again, counted; control characters shown
// escaped; a long line cut to go whole into one write.
#include <gtest/gtest.h>

#include "base/repeated_lines.h"
#include "base/stderr_lines.h"
#include "standin/limits.h"

namespace {

using std::chrono::seconds;

// The line said at second 4 starts a new minute, so the repeats at 5, 63 and 64 are told at 64 as
// three, and those at 100 and 124 at 124 as two. The end tells the one left from 125, and a second
// end has nothing to tell. An end does not forget the line: at 128 it still counts as a repeat.
TEST(RepeatedLines, SaidOnceThenCountedWhenAnotherComesAtMostOnceAMinuteAndAtTheEnd) {
    const SteadyClock::time_point start{seconds(1000)};
    const struct {
        const char* line; // nothing: the end
        int atSecond;
        std::vector<std::string> said;
    } steps[] = {
        {"gone", 0, {"gone"}}, {"gone", 1, {}},
        {"gone", 2, {}},       {"other", 3, {"gone (again 2 times)", "other"}},
        {"gone", 4, {"gone"}}, {"gone", 5, {}},
        {"gone", 63, {}},      {"gone", 64, {"gone (again 3 times)"}},
        {"gone", 100, {}},     {"gone", 124, {"gone (again 2 times)"}},
        {"gone", 125, {}},     {nullptr, 126, {"gone (again 1 time)"}},
        {nullptr, 127, {}},    {"gone", 128, {}},
    };
    // One object carries the count and the times through all steps, so each step depends on those
    // before it.
    RepeatedLines lines;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atSecond);
        const SteadyClock::time_point now = start + seconds(step.atSecond);
        EXPECT_EQ(step.line ? LinesToSay(lines, step.line, now) : LinesLeft(lines), step.said);
    }
}

TEST(RepeatedLines, ControlCharactersAreShownEscaped) {
    EXPECT_EQ(Printable("a\nb\x1b[0m\x7f"), "a\\x0Ab\\x1B[0m\\x7F");
    // Bytes from 0x80 on pass unescaped, so UTF-8 text stays readable.
    EXPECT_EQ(Printable("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(StderrLines, ALongLineIsCutBetweenCharactersToFitOneWrite) {
    NameStderrLines("wavo-standin");
    EXPECT_EQ(StderrLine("gone"), "wavo-standin: gone\n");
    std::string accents;
    for (int i = 0; i < 3000; ++i)
        accents += "\xc3\xa9"; // é, two bytes
    for (const std::string& line : {std::string(5000, 'x'), "x" + accents, accents}) {
        const std::string written = StderrLine(line);
        EXPECT_LE(written.size(), MostStderrLineBytes);
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(written.substr(written.size() - 4), "...\n");
        const std::string kept = written.substr(0, written.size() - 4);
        EXPECT_EQ(kept.rfind("wavo-standin: ", 0), 0u);
        EXPECT_EQ(line.rfind(kept.substr(14), 0), 0u) << "what is kept is the line's start";
        const std::size_t cut = kept.size() - 14;
        ASSERT_LT(cut, line.size());
        EXPECT_NE(static_cast<unsigned char>(line[cut]) & 0xC0, 0x80)
            << "the cut falls inside a character";
    }
}

} // namespace
