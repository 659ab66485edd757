#include "standin/record/song_message.h"

#include <cstdint>
#include <string_view>

#include "standin/limits.h"
#include "standin/record/song_text.h"

static_assert(SongTextsAt + SongTextCount * SongTextCountBytes + 5 * MostSongTagBytes +
                      MostSongLocationBytes + MostSongPlayerBytes <=
                  MostSongMessageBytes,
              "the song message's texts fit the followers' buffer");
static_assert(MostSongLocationBytes < 65536, "a text's count is two bytes");

namespace {

void PutLittleEndian(std::string& message, std::uint64_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        message += static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// Writes `value` over the `count` bytes at `at`, little-endian as PutLittleEndian puts it.
void WriteLittleEndian(std::string& message, std::size_t at, std::uint64_t value,
                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        message[at + i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

void PutText(std::string& message, std::string_view text, std::size_t bound) {
    const std::string clean = CleanText(text);
    const std::string_view cut = CutAtCharacter(clean, bound);
    PutLittleEndian(message, cut.size(), SongTextCountBytes);
    message += cut;
}

// The path's last part, separators at its end passed over; a stream's address names it whole.
std::string_view NameOf(std::string_view path, PathKind kind) {
    if (kind == PathKind::StreamUrl)
        return path;
    const char* separators = kind == PathKind::AnySlash ? "/\\" : "/";
    const std::size_t end = path.find_last_not_of(separators);
    if (end == std::string_view::npos)
        return {};
    path = path.substr(0, end + 1);
    const std::size_t last = path.find_last_of(separators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

bool NamesNothing(const KnownSong& song) {
    return song.path.empty() && song.title.empty() && song.artist.empty() &&
           song.streamName.empty();
}

} // namespace

std::string MakeSongMessage(const KnownSong& song) {
    std::string message(SongMessageMark, SongMarkSize);
    message.reserve(SongTextsAt + 64);
    message.resize(SongTextsAt, '\0');
    PutSongHead(message, song);
    PutText(message, song.title, MostSongTagBytes);
    PutText(message, song.artist, MostSongTagBytes);
    PutText(message, song.album, MostSongTagBytes);
    PutText(message, song.streamName, MostSongTagBytes);
    PutText(message, NameOf(song.path, song.pathKind), MostSongTagBytes);
    PutText(message, song.path, MostSongLocationBytes);
    PutText(message, song.player, MostSongPlayerBytes);
    if (message.size() < LeastSongMessageBytes)
        message.resize(LeastSongMessageBytes, '\0');
    return message;
}

void PutSongHead(std::string& message, const KnownSong& song) {
    const PlayState state = NamesNothing(song) ? PlayState::NoSong : song.state;
    message[SongStateAt] = static_cast<char>(state);
    PutSongPosition(message, song.positionMs);
    WriteLittleEndian(message, SongLengthAt, static_cast<std::uint64_t>(song.lengthMs), 8);
    WriteLittleEndian(message, SongRateAt, song.rateThousandths, 4);
}

void PutSongPosition(std::string& message, std::int64_t positionMs) {
    WriteLittleEndian(message, SongPositionAt, static_cast<std::uint64_t>(positionMs), 8);
}
