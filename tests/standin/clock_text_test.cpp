// Times as the record and the command line write them, both ways.
#include <gtest/gtest.h>

#include "standin/record/clock_text.h"

namespace {

// The first field may pass 59 when no hours precede it, so 61:05 is 61 * 60 + 5 = 3665, yet
// 1:60:00 is refused; six digits pass there, seven do not.
TEST(StandinClockTime, ReadsMinutesAndHoursAndRefusesTheRest) {
    const struct {
        const char* text;
        // Empty where the text must be refused, which keeps a refusal apart from the valid zero of
        // 0:00.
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

TEST(StandinClockTime, WritesHoursOnlyFromAnHourOn) {
    EXPECT_EQ(ClockText(0), "0:00");
    EXPECT_EQ(ClockText(7), "0:07");
    EXPECT_EQ(ClockText(3599), "59:59");
    EXPECT_EQ(ClockText(3600), "1:00:00");
    EXPECT_EQ(ClockText(3723), "1:02:03");
    // 360000 seconds are 100 hours: the hours widen to three digits and never turn into days.
    EXPECT_EQ(ClockText(36000 * 10), "100:00:00");
}

} // namespace
