// Times as the record and the command line write them: "M:SS" below an hour, "H:MM:SS" from an
// hour on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Room for the longest clock text, the hours of the largest number of seconds, and its end.
inline constexpr std::size_t ClockTextRoom = 32;
// The clock text of `seconds`; a negative time is written as 0:00.
std::string ClockText(std::int64_t seconds);
// The same, written into `text` with no allocation; gives its size.
std::size_t ClockTextInto(std::int64_t seconds, char (&text)[ClockTextRoom]);
// "M:SS" or "H:MM:SS" (minutes and seconds as two digits below 60, the first number any size up
// to six digits) as seconds; nothing for anything else.
std::optional<std::int64_t> ParseClockTime(std::string_view text);
