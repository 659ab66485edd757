/*
 * Turns the bytes of a song message into a SongFields whose texts are views into those bytes, so
 * the message must outlive the song and stay unchanged. Size, mark and state are checked first,
 * then the numbers are read, then the counted texts. The song is built aside and handed over only
 * once everything held.
 */
#include "follow/song_message.h"

#include <cstdint>

#include "player_wire.h"

namespace {

// Starts from the last byte, the highest: bytes 34 12 (hex) give 0x1234.
std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool ReadTexts(std::string_view message, SongFields& song) {
    std::string_view* const texts[SongTextCount] = {&song.title,   &song.artist, &song.album,
                                                    &song.station, &song.name,   &song.location,
                                                    &song.player};
    std::size_t at = SongTextsAt;
    for (std::string_view* text : texts) {
        // `at` never passes the size, so this subtraction cannot wrap, as `at + count` might for a
        // huge count.
        if (message.size() - at < SongTextCountBytes)
            return false;
        const auto count = static_cast<std::size_t>(LittleEndian(message, at, SongTextCountBytes));
        at += SongTextCountBytes;
        if (message.size() - at < count)
            return false;
        *text = message.substr(at, count);
        at += count;
    }
    if (at >= LeastSongMessageBytes)
        return at == message.size();
    // Texts that end before the least size are accepted only when zeros fill the message up to
    // exactly that size.
    return message.size() == LeastSongMessageBytes &&
           message.find_first_not_of('\0', at) == std::string_view::npos;
}

} // namespace

bool ReadSongMessage(std::string_view message, SongFields& song) {
    song = SongFields{};
    if (message.size() < SongTextsAt || message.size() > MostSongMessageBytes ||
        message.substr(0, SongMarkSize) != std::string_view(SongMessageMark, SongMarkSize))
        return false;
    const auto state = static_cast<unsigned char>(message[SongStateAt]);
    if (state > static_cast<unsigned char>(PlayState::Stopped))
        return false;
    SongFields read;
    read.state = static_cast<PlayState>(state);
    read.positionMs = static_cast<std::int64_t>(LittleEndian(message, SongPositionAt, 8));
    read.lengthMs = static_cast<std::int64_t>(LittleEndian(message, SongLengthAt, 8));
    read.rateThousandths = static_cast<std::uint32_t>(LittleEndian(message, SongRateAt, 4));
    if (!ReadTexts(message, read))
        return false;
    song = read;
    return true;
}
