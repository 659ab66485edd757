// The song message, both ends: the stand-in's message of a song (texts whole to their bounds, cut
// between characters, control characters as pictures, the file's name), the follower's reading
// of it, and of bytes that are no message.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "follow/song_message.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/record/song_message.h"
#include "support/case_name.h"

namespace {

// Checks the song message by a round trip and by bytes spelled out by hand: a KnownSong goes
// through MakeSongMessage, and ReadSongMessage turns the bytes back into SongFields for the tests
// to compare. Titled, AtPath and Changed each vary one thing of the Queen song or of its message,
// so a difference in the result comes from that change. The last part hands ReadSongMessage bytes
// it must refuse, and checks that nothing of an earlier song stays in the fields.
KnownSong Queen() {
    KnownSong song;
    song.path = "/music/Queen/bohemian.flac";
    song.title = "Bohemian Rhapsody";
    song.artist = "Queen";
    song.lengthText = "5:54";
    song.positionText = "1:23";
    song.pathKind = PathKind::LinuxPath;
    song.state = PlayState::Paused;
    song.album = "A Night at the Opera";
    song.player = "mpd";
    song.positionMs = 83'400;
    song.lengthMs = 354'000;
    // A song left at its defaults tells 1000 (the bytes e8 03 in HasItsLayout), so 1500 shows that
    // the rate itself travels.
    song.rateThousandths = 1500;
    return song;
}

SongFields Read(const std::string& message) {
    SongFields song;
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void. After a failure the caller still gets the fields as the reader left them.
    EXPECT_TRUE(ReadSongMessage(message, song));
    return song;
}

TEST(SongMessage, ReadsBackWhatItTells) {
    const std::string message = MakeSongMessage(Queen());
    const SongFields song = Read(message);
    EXPECT_EQ(song.state, PlayState::Paused);
    EXPECT_EQ(song.title, "Bohemian Rhapsody");
    EXPECT_EQ(song.artist, "Queen");
    EXPECT_EQ(song.album, "A Night at the Opera");
    EXPECT_EQ(song.station, "");
    // Queen sets no name: this one is the last part of its path.
    EXPECT_EQ(song.name, "bohemian.flac");
    EXPECT_EQ(song.location, "/music/Queen/bohemian.flac");
    EXPECT_EQ(song.player, "mpd");
    EXPECT_EQ(song.positionMs, 83'400);
    EXPECT_EQ(song.lengthMs, 354'000);
    EXPECT_EQ(song.rateThousandths, 1500u);
}

TEST(SongMessage, HasItsLayout) {
    KnownSong song;
    song.title = "T";
    song.lengthMs = -1;
    song.positionMs = 0x0102;
    const std::string message = MakeSongMessage(song);
    // The mark and the state byte come first, then position and length in eight bytes each, the
    // rate in four, and the texts, each behind a count of two bytes. Numbers go low byte first:
    // 0x0102 is 02 01, the length -1 is eight ff bytes, 1000 is e8 03. The twelve NULs are the
    // counts of the six empty texts after the title. Each literal is given its length because
    // std::string would otherwise end it at its first NUL.
    const std::string expected = std::string("song\x01", 5) +
                                 std::string("\x02\x01\0\0\0\0\0\0", 8) + std::string(8, '\xff') +
                                 std::string("\xe8\x03\0\0", 4) + std::string("\x01\0T", 3) +
                                 std::string(12, '\0');
    ASSERT_EQ(message.size(), LeastSongMessageBytes) << "padded with NULs to a record's size";
    EXPECT_EQ(message.substr(0, expected.size()), expected);
    // Nothing but NULs may follow the 40 bytes spelled out above (5 + 8 + 8 + 4 + 3 + 12).
    EXPECT_EQ(message.find_first_not_of('\0', expected.size()), std::string::npos);
}

struct TextCase {
    const char* name;
    KnownSong song;
    SongText text;
    std::string told;
};
// GoogleTest finds this by the argument's type and prints the case's name in its messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const TextCase& tested, std::ostream* os) {
    *os << tested.name;
}
KnownSong Titled(std::string title) {
    KnownSong song = Queen();
    song.title = std::move(title);
    return song;
}
KnownSong AtPath(std::string path, PathKind kind) {
    KnownSong song = Queen();
    song.path = std::move(path);
    song.pathKind = kind;
    return song;
}
std::string Repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}
// The bounds count bytes, not characters: "日" takes three, so 400 of them are 1200 bytes, of which
// MostSongTagBytes / 3 whole characters remain. A control character becomes its three-byte
// picture, as newline becomes E2 90 8A. That literal is split before the "b", which the compiler
// would otherwise read as one more hex digit of \x8A.
const TextCase TextCases[] = {
    {"LongTitleWholeToItsBound", Titled(std::string(MostSongTagBytes, 'x') + "y"), SongText::Title,
     std::string(MostSongTagBytes, 'x')},
    {"JapaneseCutBetweenCharacters", Titled(Repeated("日", 400)), SongText::Title,
     Repeated("日", MostSongTagBytes / 3)},
    {"ControlsAsPictures", Titled("a\nb\x1b"), SongText::Title,
     "a\xE2\x90\x8A"
     "b\xE2\x90\x9B"},
    {"NotUtf8PassedAsItIs", Titled("caf\xE9"), SongText::Title, "caf\xE9"},
    {"LinuxNameKeepsBackslash", AtPath("/m/a\\b.flac", PathKind::LinuxPath), SongText::Name,
     "a\\b.flac"},
    {"TypedPathEitherSlash", AtPath("C:\\m\\x.mp3", PathKind::AnySlash), SongText::Name, "x.mp3"},
    {"TrailingSeparatorsPassedOver", AtPath("/m/album/", PathKind::LinuxPath), SongText::Name,
     "album"},
    {"StreamNamedWhole", AtPath("http://127.0.0.1:8000/live", PathKind::StreamUrl), SongText::Name,
     "http://127.0.0.1:8000/live"},
    {"LongPathToItsBound",
     AtPath("/" + std::string(MostSongLocationBytes, 'p'), PathKind::LinuxPath), SongText::Location,
     "/" + std::string(MostSongLocationBytes - 1, 'p')},
};
std::string_view TextOf(const SongFields& song, SongText text) {
    switch (text) {
    case SongText::Title:
        return song.title;
    case SongText::Artist:
        return song.artist;
    case SongText::Album:
        return song.album;
    case SongText::Station:
        return song.station;
    case SongText::Name:
        return song.name;
    case SongText::Location:
        return song.location;
    case SongText::Player:
        return song.player;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when SongText grows. A value outside the cases gives an empty view.
    return {};
}
class SongMessageText : public testing::TestWithParam<TextCase> {};
TEST_P(SongMessageText, IsTold) {
    const std::string message = MakeSongMessage(GetParam().song);
    EXPECT_LE(message.size(), MostSongMessageBytes);
    // The fields from Read are a temporary that lives until the comparison is done. TextOf gives
    // only a view of them, so the view must not be kept past this statement.
    EXPECT_EQ(TextOf(Read(message), GetParam().text), GetParam().told);
}
INSTANTIATE_TEST_SUITE_P(Song, SongMessageText, testing::ValuesIn(TextCases), CaseName<TextCase>);

// A player and a state do not make a song: with no title, path or other name, Playing is told as
// NoSong.
TEST(SongMessage, NothingNamedIsNoSong) {
    KnownSong song;
    song.state = PlayState::Playing;
    song.player = "mpd";
    EXPECT_EQ(Read(MakeSongMessage(song)).state, PlayState::NoSong);
}

TEST(SongMessage, EveryTextAtItsBoundFitsTheFollowersBuffer) {
    KnownSong song;
    // The worst case for size: each \x01 is one byte here but three bytes as a picture, so every
    // text reaches its bound after the replacement.
    song.title = song.artist = song.album = song.streamName = Repeated("\x01", MostSongTagBytes);
    song.path = Repeated("\x01", MostSongLocationBytes);
    song.player = Repeated("\x01", MostSongPlayerBytes);
    const std::string message = MakeSongMessage(song);
    EXPECT_LE(message.size(), MostSongMessageBytes);
    // The integer division rounds down to whole pictures: a bound of 100 bytes would hold 33 of
    // them, 99 bytes.
    EXPECT_EQ(Read(message).location.size(), MostSongLocationBytes / 3 * 3);
}

// ---- bytes that are no message

std::string Valid() {
    return MakeSongMessage(Queen());
}
struct RefusedCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const RefusedCase& tested, std::ostream* os) {
    *os << tested.name;
}
std::string Changed(std::size_t at, char byte) {
    std::string message = Valid();
    // The index is not checked, so it must lie within the message.
    message[at] = byte;
    return message;
}
// The least size is the only one that may carry padding, and that padding must be NUL, so even one
// NUL more is refused. PaddingNotNul relies on Queen's texts ending before the record's last byte.
// CountPastTheEnd sets the high byte of the title's count: 17 becomes 0x7f11, or 32529, far past
// the end.
const RefusedCase RefusedCases[] = {
    {"Empty", ""},
    {"HeadOnly", Valid().substr(0, SongTextsAt)},
    {"StatusRecord", std::string(PlayerRecordSize, '\0')},
    {"OtherMark", Changed(0, 'S')},
    {"UnknownState", Changed(SongStateAt, '\x04')},
    {"CountPastTheEnd", Changed(SongTextsAt + 1, '\x7f')},
    {"CutShort", Valid().substr(0, Valid().size() - 1)},
    {"PaddingNotNul", Changed(PlayerRecordSize - 1, 'x')},
    {"PaddedPastTheLeast", Valid() + std::string(1, '\0')},
    {"LongBytesAfterTheLast", MakeSongMessage(Titled(std::string(800, 't'))) + "x"},
    {"LongerThanAnyMessage", "song" + std::string(MostSongMessageBytes, '\0')},
};
class SongMessageRefused : public testing::TestWithParam<RefusedCase> {};
TEST_P(SongMessageRefused, IsNoSong) {
    SongFields song;
    // Filled beforehand, so that a refusal which merely returned false and left the old song
    // standing would fail below.
    song.title = "left over";
    song.state = PlayState::Playing;
    EXPECT_FALSE(ReadSongMessage(GetParam().bytes, song));
    EXPECT_EQ(song.state, PlayState::NoSong);
    EXPECT_EQ(song.title, "");
}
INSTANTIATE_TEST_SUITE_P(Song, SongMessageRefused, testing::ValuesIn(RefusedCases),
                         CaseName<RefusedCase>);

} // namespace
