// The status record the player sends: five NUL-terminated texts at fixed places, 666 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the player tells of its song, as texts; the record cuts each to fit its field.
struct SongReport {
    std::string path; // with '/' or '\' between its parts
    std::string title;
    std::string artist;
    std::string lengthText; // "0:00" when no length is known
    std::string positionText;
};

// The 666 bytes of the record: each text cut to fit its field with its NUL, the path's '/' as '\',
// every other byte zero.
std::string RecordBytes(const SongReport& report);
// One line for each text too long for its field, naming the field and how much it keeps.
std::vector<std::string> CutWarnings(const SongReport& report);
// "M:SS" below an hour, "H:MM:SS" from an hour on.
std::string ClockText(std::int64_t seconds);
