// Times as the record and the command line write them: "M:SS" below an hour, "H:MM:SS" from an
// hour on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The clock text of `seconds`; a negative time is written as 0:00.
std::string ClockText(std::int64_t seconds);
// "M:SS" or "H:MM:SS" (minutes and seconds as two digits below 60, the first number any size up
// to six digits) as seconds; nothing for anything else.
std::optional<std::int64_t> ParseClockTime(std::string_view text);
