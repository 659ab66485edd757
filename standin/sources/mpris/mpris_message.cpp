#include "standin/sources/mpris/mpris_message.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/character_cut.h"
#include "standin/limits.h"

namespace {

// Players send times as int64 (as MPRIS says), but also as uint64, int32, uint32 or double; and
// the rate as a double, or as a whole number.
bool IsNumberType(char type) {
    return std::strchr("xtiudnqy", type) != nullptr && type != '\0';
}

// The basic value at the message's place, of C++ type Value, as a double.
template <typename Value> std::optional<double> ReadAs(sd_bus_message* message, char type) {
    Value value{};
    if (sd_bus_message_read_basic(message, type, &value) < 0)
        return std::nullopt;
    const double number = static_cast<double>(value);
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> ReadNumber(sd_bus_message* message, char type) {
    switch (type) {
    case 'x':
        return ReadAs<std::int64_t>(message, type);
    case 't':
        return ReadAs<std::uint64_t>(message, type);
    case 'i':
        return ReadAs<std::int32_t>(message, type);
    case 'u':
        return ReadAs<std::uint32_t>(message, type);
    case 'n':
        return ReadAs<std::int16_t>(message, type);
    case 'q':
        return ReadAs<std::uint16_t>(message, type);
    case 'y':
        return ReadAs<std::uint8_t>(message, type);
    default:
        return ReadAs<double>(message, type);
    }
}

// A time of 0 to MprisTimeBound; nothing for any other number.
std::optional<std::int64_t> AsMicroseconds(std::optional<double> number) {
    constexpr double most = std::chrono::duration<double, std::micro>(MprisTimeBound).count();
    if (!number || !(*number >= 0 && *number <= most))
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

std::optional<double> AsRate(std::optional<double> number) {
    if (!number || !(*number >= 0 && *number <= MostMovingRate))
        return std::nullopt;
    return number;
}

// Reads the variant at the message's place with `read`, given the variant's contents' type, or
// passes over a variant whose contents `read` does not take (it then returns 0). False when the
// message is amiss.
template <typename Read> bool ReadVariant(sd_bus_message* message, Read read) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v' || !contents)
        return false;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0)
        return false;
    int taken = read(contents);
    if (taken == 0)
        taken = sd_bus_message_skip(message, contents) < 0 ? -1 : 1;
    return taken > 0 && sd_bus_message_exit_container(message) >= 0;
}

// The first `room` bytes of the text, cut between characters; `cut` set when it is longer. Its
// length is looked at no further than the room.
std::string KeptText(const char* value, std::size_t room, bool& cut) {
    const std::string_view text(value, strnlen(value, room + 1));
    const std::string_view kept = CutAtCharacter(text, room);
    cut = cut || kept.size() < text.size();
    return std::string(kept);
}

// 1 when read, 0 when of another type (not read), -1 when amiss. The text is kept to `room`
// bytes.
int ReadText(sd_bus_message* message, const char* contents, std::string& text, std::size_t room,
             bool& cut) {
    if (std::strcmp(contents, "s") != 0)
        return 0;
    const char* value = nullptr;
    if (sd_bus_message_read_basic(message, 's', &value) < 0)
        return -1;
    text = KeptText(value, room, cut);
    return 1;
}

int ReadText(sd_bus_message* message, const char* contents, std::string& text, bool& cut) {
    return ReadText(message, contents, text, MostMprisTextBytes, cut);
}

// A list of artists as MPRIS says, or one artist as a plain string; all of them together kept to
// MostMprisTextBytes.
int ReadArtists(sd_bus_message* message, const char* contents, std::vector<std::string>& artists,
                bool& cut) {
    if (std::strcmp(contents, "s") == 0) {
        artists.emplace_back();
        return ReadText(message, contents, artists.back(), cut);
    }
    if (std::strcmp(contents, "as") != 0)
        return 0;
    if (sd_bus_message_enter_container(message, 'a', "s") < 0)
        return -1;
    const char* artist = nullptr;
    std::size_t room = MostMprisTextBytes;
    int read = 0;
    while ((read = sd_bus_message_read_basic(message, 's', &artist)) > 0) {
        if (!*artist)
            continue; // names nobody
        if (room == 0) {
            cut = true;
            continue;
        }
        std::string kept = KeptText(artist, room, cut);
        room = kept.empty() ? 0 : room - kept.size(); // no whole character fits
        if (!kept.empty())
            artists.push_back(std::move(kept));
    }
    return read < 0 || sd_bus_message_exit_container(message) < 0 ? -1 : 1;
}

int ReadTime(sd_bus_message* message, const char* contents,
             std::optional<std::int64_t>& microseconds) {
    if (std::strlen(contents) != 1 || !IsNumberType(contents[0]))
        return 0;
    microseconds = AsMicroseconds(ReadNumber(message, contents[0]));
    return 1;
}

// Reads an a{sv} at the message's place, giving each key to `take`, which reads the value
// (a variant) or returns 0 to have it passed over.
template <typename Take> bool ReadDictionary(sd_bus_message* message, Take take) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read_basic(message, 's', &key) < 0)
            return false;
        const bool read = ReadVariant(
            message, [&](const char* contents) { return take(std::string_view(key), contents); });
        if (!read || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return entered == 0 && sd_bus_message_exit_container(message) >= 0;
}

bool ReadMetadata(sd_bus_message* message, MprisSong& song, bool& cut) {
    return ReadDictionary(message, [&](std::string_view key, const char* contents) {
        if (key == "xesam:title")
            return ReadText(message, contents, song.title, cut);
        if (key == "xesam:artist") {
            song.artists.clear(); // the last told, when a player tells it twice
            return ReadArtists(message, contents, song.artists, cut);
        }
        if (key == "xesam:album")
            return ReadText(message, contents, song.album, cut);
        if (key == "xesam:url")
            return ReadText(message, contents, song.url, cut);
        if (key == "mpris:length") {
            // A length of none, out of range or unread is unknown.
            const int read = ReadTime(message, contents, song.lengthMicroseconds);
            if (song.lengthMicroseconds && *song.lengthMicroseconds == 0)
                song.lengthMicroseconds.reset();
            return read;
        }
        return 0;
    });
}

} // namespace

bool ReadPlayerProperties(sd_bus_message* message, PlayerNews& news) {
    return ReadDictionary(message, [&](std::string_view key, const char* contents) {
        // A value of another type, or out of range, is passed over: the news leaves it untold.
        if (key == "PlaybackStatus") {
            std::string status;
            bool unused = false;
            const int read = ReadText(message, contents, status, unused);
            if (read > 0)
                news.status = StatusOfText(status);
            return read;
        }
        if (key == "Metadata") {
            if (std::strcmp(contents, "a{sv}") != 0)
                return 0;
            news.song = MprisSong{};
            return ReadMetadata(message, *news.song, news.textCut) ? 1 : -1;
        }
        if (key == "Rate") {
            if (std::strlen(contents) != 1 || !IsNumberType(contents[0]))
                return 0;
            news.rate = AsRate(ReadNumber(message, contents[0]));
            return 1;
        }
        if (key == "Position")
            return ReadTime(message, contents, news.positionMicroseconds);
        return 0;
    });
}

bool ReadMicroseconds(sd_bus_message* message, std::int64_t& microseconds) {
    char type = 0;
    if (sd_bus_message_peek_type(message, &type, nullptr) <= 0 || !IsNumberType(type))
        return false;
    const std::optional<std::int64_t> read = AsMicroseconds(ReadNumber(message, type));
    microseconds = read.value_or(0);
    return read.has_value();
}

bool ReadPositionVariant(sd_bus_message* message, std::int64_t& microseconds) {
    bool read = false;
    const bool whole = ReadVariant(message, [&](const char*) {
        read = ReadMicroseconds(message, microseconds);
        return read ? 1 : 0;
    });
    return whole && read;
}

bool ReadIdentityVariant(sd_bus_message* message, std::string& identity) {
    bool read = false;
    const bool whole = ReadVariant(message, [&](const char* contents) {
        bool unused = false;
        const int taken = ReadText(message, contents, identity, MostSongPlayerBytes, unused);
        read = taken > 0;
        return taken;
    });
    return whole && read;
}

bool ReadIdentityProperty(sd_bus_message* message, std::optional<std::string>& identity) {
    return ReadDictionary(message, [&](std::string_view key, const char* contents) {
        if (key != "Identity")
            return 0;
        std::string text;
        bool unused = false;
        const int read = ReadText(message, contents, text, MostSongPlayerBytes, unused);
        if (read > 0)
            identity = std::move(text);
        return read;
    });
}
