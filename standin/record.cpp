/*
 * Lays a song report out as the fixed-size bytes of a PlayerStatus and tells which texts do not
 * fit. One table of field places drives both RecordBytes and CutWarnings, so the warnings agree
 * with the cuts made. ClockText turns seconds into clock text by itself.
 */
#include "standin/record.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "query/player_status.h"

namespace {

// Ties a text of the report to its place in the record; the name is the one used in warnings.
struct FieldPlace {
    const char* name;
    std::string SongReport::*text;
    std::size_t offset;
    std::size_t size; // with the NUL
};

constexpr std::array<FieldPlace, 5> FieldPlaces{{
    {"path", &SongReport::path, offsetof(PlayerStatus, filePath), sizeof PlayerStatus::filePath},
    {"title", &SongReport::title, offsetof(PlayerStatus, firstTag), sizeof PlayerStatus::firstTag},
    {"artist", &SongReport::artist, offsetof(PlayerStatus, secondTag),
     sizeof PlayerStatus::secondTag},
    {"length", &SongReport::lengthText, offsetof(PlayerStatus, lengthText),
     sizeof PlayerStatus::lengthText},
    {"position", &SongReport::positionText, offsetof(PlayerStatus, positionText),
     sizeof PlayerStatus::positionText},
}};

// Holds for 0 to 99 only; a larger value would give a first character beyond '9'.
std::string TwoDigits(std::int64_t value) {
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

} // namespace

std::string RecordBytes(const SongReport& report) {
    // Starting from zeros ends each text with a NUL and leaves the unused bytes zero.
    std::string record(sizeof(PlayerStatus), '\0');
    for (const FieldPlace& place : FieldPlaces) {
        const std::string& text = report.*place.text;
        // Keeps one byte back for the NUL.
        const std::size_t kept = std::min(text.size(), place.size - 1);
        std::memcpy(record.data() + place.offset, text.data(), kept);
    }
    // The record's path separates its parts with backslashes.
    std::replace(record.begin(), record.begin() + sizeof PlayerStatus::filePath, '/', '\\');
    return record;
}

std::vector<std::string> CutWarnings(const SongReport& report) {
    std::vector<std::string> warnings;
    for (const FieldPlace& place : FieldPlaces) {
        const std::size_t length = (report.*place.text).size();
        // The size counts the NUL, so a text exactly as long as the field already loses its last
        // byte.
        if (length >= place.size)
            warnings.push_back("the " + std::string(place.name) + " has " + std::to_string(length) +
                               " characters; only the first " + std::to_string(place.size - 1) +
                               " are sent");
    }
    return warnings;
}

// Hours appear only from 60 minutes on: 125 gives "2:05", while 3725 is 62 minutes and 5 seconds
// and gives "1:02:05". Negative input counts as 0 and gives "0:00", which also keeps TwoDigits
// within its range.
std::string ClockText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60)
        return std::to_string(minutes) + ":" + TwoDigits(seconds % 60);
    return std::to_string(minutes / 60) + ":" + TwoDigits(minutes % 60) + ":" +
           TwoDigits(seconds % 60);
}
