// MPD's input cut into lines: pieces as the socket gives them, the bound of a line kept exactly.
#include <gtest/gtest.h>

#include "standin/limits.h"
#include "standin/sources/mpd/mpd_lines.h"

namespace {

// Each case feeds its pieces to an MpdLines in order, then compares every line NextLine hands out
// with the expected sizes and cut flags.
struct LinesCase {
    const char* name;
    std::vector<std::string> pieces;                 // as they come
    std::vector<std::pair<std::size_t, bool>> lines; // each whole line's size, and whether cut
};

void PrintTo(const LinesCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdLinesCases : public testing::TestWithParam<LinesCase> {};

TEST_P(MpdLinesCases, EachWholeLineWithinTheBound) {
    MpdLines lines;
    // All pieces go in before the first line is taken out, so finished lines have to be kept and
    // come out in the order they arrived.
    for (const std::string& piece : GetParam().pieces)
        TakeBytes(lines, piece);
    std::vector<std::pair<std::size_t, bool>> taken;
    MpdLine line;
    // NextLine gives false once no finished line is left: of "OK\nTitle: so" only the 2 bytes of
    // OK are counted.
    while (NextLine(lines, line)) {
        EXPECT_EQ(line.text.find('\n'), std::string::npos);
        taken.emplace_back(line.text.size(), line.cut);
    }
    EXPECT_EQ(taken, GetParam().lines);
}

// As long as a line may be. One byte more and the line comes out at this same size, so only the
// cut flag tells them apart.
const std::string Bound(MostMpdLineBytes, 'x');

INSTANTIATE_TEST_SUITE_P(
    Pieces, MpdLinesCases,
    testing::Values(
        LinesCase{"SeveralInOnePiece",
                  {"OK MPD 0.23\nstate: play\n\nOK\n"},
                  {{11, false}, {11, false}, {0, false}, {2, false}}},
        LinesCase{"AcrossPieces", {"sta", "te: pl", "ay\nO", "K", "\n"}, {{11, false}, {2, false}}},
        LinesCase{"APartialLineWaits", {"OK\nTitle: so"}, {{2, false}}},
        LinesCase{"AtTheBoundWhole", {Bound, "\n"}, {{MostMpdLineBytes, false}}},
        LinesCase{"PastTheBoundCut", {Bound, "y\nOK\n"}, {{MostMpdLineBytes, true}, {2, false}}},
        LinesCase{"FarPastItInPieces",
                  {Bound, Bound, Bound, "\n", "OK\n"},
                  {{MostMpdLineBytes, true}, {2, false}}}),
    [](const testing::TestParamInfo<LinesCase>& c) { return std::string(c.param.name); });

} // namespace
