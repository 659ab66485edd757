#include "standin/record/clock_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// Six digits cap the largest result, 999999:59:59, at 3599999999 seconds: too big for a signed
// 32-bit count, far from overflowing 64 bits.
constexpr std::size_t MostLeadingDigits = 6;

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// Two digits, 00 to 59.
std::optional<std::int64_t> SixtiethPart(std::string_view text) {
    if (text.size() != 2 || !IsDigit(text[0]) || !IsDigit(text[1]) || text[0] > '5')
        return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

std::optional<std::int64_t> LeadingNumber(std::string_view text) {
    if (text.empty() || text.size() > MostLeadingDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (char character : text) {
        if (!IsDigit(character))
            return std::nullopt;
        value = value * 10 + (character - '0');
    }
    return value;
}

} // namespace

std::size_t ClockTextInto(std::int64_t seconds, char (&text)[ClockTextRoom]) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const long long minutes = seconds / 60;
    const int written =
        minutes < 60 ? std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds % 60LL)
                     : std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", minutes / 60,
                                     minutes % 60, seconds % 60LL);
    return static_cast<std::size_t>(written);
}

std::string ClockText(std::int64_t seconds) {
    char text[ClockTextRoom];
    return std::string(text, ClockTextInto(seconds, text));
}

std::optional<std::int64_t> ParseClockTime(std::string_view text) {
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::int64_t> leading = LeadingNumber(text.substr(0, first));
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find(':');
    if (!leading)
        return std::nullopt;
    // With one colon the leading number is minutes and may pass 59: "75:30" gives 4530, which
    // ClockText writes as "1:15:30".
    if (second == std::string_view::npos) {
        const std::optional<std::int64_t> seconds = SixtiethPart(rest);
        if (!seconds)
            return std::nullopt;
        return *leading * 60 + *seconds;
    }
    const std::optional<std::int64_t> minutes = SixtiethPart(rest.substr(0, second));
    // A third colon stays in this piece and fails its two-character check.
    const std::optional<std::int64_t> seconds = SixtiethPart(rest.substr(second + 1));
    if (!minutes || !seconds)
        return std::nullopt;
    return (*leading * 60 + *minutes) * 60 + *seconds;
}
