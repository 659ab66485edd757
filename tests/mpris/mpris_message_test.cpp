// What a player's messages do to what is known of it: each MPRIS property's values, of every type
// players send and of types and sizes they should not, taken in by a player that is known to play
// its song at 1:00 of 5:00. A value that cannot be read or is out of range leaves what was known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "standin/limits.h"
#include "standin/sources/mpris/mpris_message.h"

namespace {

using namespace std::chrono_literals;

using Value = std::variant<std::int64_t, std::uint64_t, std::int32_t, double, std::string,
                           std::vector<std::string>>;

// These five helpers fix the alternative a table's value is held as, and with it the D-Bus type it
// is sent as: X(0) goes out as an "x", I(0) as an "i", though both are zero.
Value X(std::int64_t value) {
    return value;
}
Value T(std::uint64_t value) {
    return value;
}
Value I(std::int32_t value) {
    return value;
}
Value D(double value) {
    return value;
}
Value S(const char* value) {
    return std::string(value);
}

int AppendVariant(sd_bus_message* message, const Value& value) {
    struct Append {
        sd_bus_message* message;
        int operator()(std::int64_t v) const { return sd_bus_message_append(message, "v", "x", v); }
        int operator()(std::uint64_t v) const {
            return sd_bus_message_append(message, "v", "t", v);
        }
        int operator()(std::int32_t v) const { return sd_bus_message_append(message, "v", "i", v); }
        int operator()(double v) const { return sd_bus_message_append(message, "v", "d", v); }
        int operator()(const std::string& v) const {
            return sd_bus_message_append(message, "v", "s", v.c_str());
        }
        int operator()(const std::vector<std::string>& v) const {
            int made = sd_bus_message_open_container(message, 'v', "as");
            if (made >= 0)
                made = sd_bus_message_open_container(message, 'a', "s");
            for (const std::string& text : v)
                if (made >= 0)
                    made = sd_bus_message_append_basic(message, 's', text.c_str());
            if (made >= 0)
                made = sd_bus_message_close_container(message);
            return made >= 0 ? sd_bus_message_close_container(message) : made;
        }
    };
    return std::visit(Append{message}, value);
}

// Messages are made on a bus that is started (sd-bus makes none on a bus that is not) on one end
// of a socket pair, and never sent.
class MprisMessage : public testing::Test {
  protected:
    // Each step needs the one before it, so the first failure ends the set-up; TearDown then
    // releases only what was made.
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_GE(sd_bus_new(&bus), 0);
        ASSERT_GE(sd_bus_set_fd(bus, ends[0], ends[0]), 0);
        // The bus closes this descriptor itself from here on; were it kept, TearDown would close
        // it a second time.
        ends[0] = -1; // the bus's now
        ASSERT_GE(sd_bus_start(bus), 0);
    }
    void TearDown() override {
        // Still set only when a test left its loop early, at a failed ASSERT. It goes before the
        // bus it was made on.
        if (message)
            sd_bus_message_unref(message);
        if (bus)
            sd_bus_close_unref(bus);
        // Closes the far end, and the near one too if the bus never took it.
        for (int end : ends)
            if (end >= 0)
                close(end);
    }

    // The PropertiesChanged made so far, its changed properties closed: with no properties
    // invalidated, sealed, and read up to its properties.
    sd_bus_message* SealedAfterInterface() {
        EXPECT_GE(sd_bus_message_append(message, "as", 0), 0);
        EXPECT_GE(sd_bus_message_seal(message, 1, 0), 0);
        EXPECT_GE(sd_bus_message_rewind(message, 1), 0);
        const char* interface = nullptr;
        EXPECT_GE(sd_bus_message_read_basic(message, 's', &interface), 0);
        return message;
    }

    // A PropertiesChanged of the Player interface telling `key` (a property, or a Metadata key
    // told with the known title) as `value`, sealed and ready to be read after its interface.
    sd_bus_message* PropertiesChanged(const std::string& key, const Value& value) {
        EXPECT_GE(sd_bus_message_new_signal(bus, &message, "/org/mpris/MediaPlayer2",
                                            "org.freedesktop.DBus.Properties", "PropertiesChanged"),
                  0);
        const bool metadata = key.find(':') != std::string::npos;
        EXPECT_GE(sd_bus_message_append(message, "s", "org.mpris.MediaPlayer2.Player"), 0);
        EXPECT_GE(sd_bus_message_open_container(message, 'a', "{sv}"), 0);
        EXPECT_GE(sd_bus_message_open_container(message, 'e', "sv"), 0);
        if (metadata) {
            EXPECT_GE(sd_bus_message_append(message, "s", "Metadata"), 0);
            EXPECT_GE(sd_bus_message_open_container(message, 'v', "a{sv}"), 0);
            EXPECT_GE(sd_bus_message_open_container(message, 'a', "{sv}"), 0);
            EXPECT_GE(sd_bus_message_append(message, "{sv}", "xesam:title", "s", "Song"), 0);
            EXPECT_GE(sd_bus_message_open_container(message, 'e', "sv"), 0);
            EXPECT_GE(sd_bus_message_append(message, "s", key.c_str()), 0);
            EXPECT_GE(AppendVariant(message, value), 0);
            EXPECT_GE(sd_bus_message_close_container(message), 0);
            EXPECT_GE(sd_bus_message_close_container(message), 0);
            EXPECT_GE(sd_bus_message_close_container(message), 0);
        } else {
            EXPECT_GE(sd_bus_message_append(message, "s", key.c_str()), 0);
            EXPECT_GE(AppendVariant(message, value), 0);
        }
        EXPECT_GE(sd_bus_message_close_container(message), 0);
        EXPECT_GE(sd_bus_message_close_container(message), 0);
        return SealedAfterInterface();
    }

    // A value in a variant, as a Get answers it.
    sd_bus_message* Answer(const Value& value) {
        EXPECT_GE(sd_bus_message_new_signal(bus, &message, "/org/mpris/MediaPlayer2",
                                            "org.mpris.MediaPlayer2.Player", "Answer"),
                  0);
        EXPECT_GE(AppendVariant(message, value), 0);
        EXPECT_GE(sd_bus_message_seal(message, 1, 0), 0);
        EXPECT_GE(sd_bus_message_rewind(message, 1), 0);
        return message;
    }

    // A PropertiesChanged of the root interface telling the Identity as `value` between other
    // properties, ready to be read after its interface.
    sd_bus_message* IdentityChanged(const Value& value) {
        EXPECT_GE(sd_bus_message_new_signal(bus, &message, "/org/mpris/MediaPlayer2",
                                            "org.freedesktop.DBus.Properties", "PropertiesChanged"),
                  0);
        EXPECT_GE(sd_bus_message_append(message, "s", "org.mpris.MediaPlayer2"), 0);
        EXPECT_GE(sd_bus_message_open_container(message, 'a', "{sv}"), 0);
        EXPECT_GE(sd_bus_message_append(message, "{sv}", "Fullscreen", "b", 1), 0);
        EXPECT_GE(sd_bus_message_open_container(message, 'e', "sv"), 0);
        EXPECT_GE(sd_bus_message_append(message, "s", "Identity"), 0);
        EXPECT_GE(AppendVariant(message, value), 0);
        EXPECT_GE(sd_bus_message_close_container(message), 0);
        EXPECT_GE(sd_bus_message_append(message, "{sv}", "DesktopEntry", "s", "other"), 0);
        EXPECT_GE(sd_bus_message_close_container(message), 0);
        return SealedAfterInterface();
    }

    // -1 marks an end this fixture does not have to close.
    int ends[2] = {-1, -1};
    sd_bus* bus = nullptr;
    // The one message alive at a time; the builders hand out this same pointer, and the fixture
    // keeps the reference.
    sd_bus_message* message = nullptr;
};

// A fixed moment in place of the real clock. The known player, the news and the summary all use
// it, so no playing time passes between them and the expected texts are exact.
const SteadyTime Start = SteadyTime{} + 1000s;

// Playing "Song" at 1:00 of 5:00, at the normal rate, heard at Start.
MprisPlayer KnownPlayer() {
    // The times are in microseconds: 300000000 is 300 s, or 5:00, and 60000000 is 1:00. The rate
    // is left at its default, which the rows show as "x1".
    MprisPlayer player;
    player.busName = "org.mpris.MediaPlayer2.peer";
    player.answered = true;
    player.status = PlaybackStatus::Playing;
    player.song.title = "Song";
    player.song.lengthMicroseconds = 300000000;
    player.song.positionMicroseconds = 60000000;
    player.positionAt = Start;
    player.heard = Start;
    return player;
}

const char* StatusName(PlaybackStatus status) {
    switch (status) {
    case PlaybackStatus::Playing:
        return "Playing";
    case PlaybackStatus::Paused:
        return "Paused";
    case PlaybackStatus::Stopped:
        return "Stopped";
    default:
        return "Unknown";
    }
}

// "Playing x1 Song 1:00/5:00": what the tool would be shown of the player at Start.
std::string Summary(const MprisPlayer& player) {
    // Works on a copy, with the position reckoned for Start. Since no time has passed by then,
    // even a rate of 1000 still shows 1:00.
    MprisSong song = player.song;
    song.positionMicroseconds = PositionAt(player, Start);
    const KnownSong known = KnownSongOfMpris(song);
    std::ostringstream out;
    // The stream writes a whole rate without decimals, so 2.0 shows as "x2" and 1.5 as "x1.5".
    out << StatusName(player.status) << " x" << player.rate << " " << known.title << " "
        << known.positionText << "/" << known.lengthText;
    return out.str();
}

// The ends of what a sender can put in each type. Uint64Most does not fit a signed 64-bit integer,
// and Infinity fits no integer at all, so they must be refused before any conversion.
constexpr std::int64_t Int64Most = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t Uint64Most = std::numeric_limits<std::uint64_t>::max();
constexpr double Infinity = std::numeric_limits<double>::infinity();
// MprisTimeBound, 999:59:59, in microseconds.
constexpr std::int64_t MostTime = 3599999000000;

// Each row tells a freshly made known player one thing and compares the whole summary, so it also
// shows that nothing else changed. An unusable position or rate keeps the old one, but an unusable
// length becomes unknown and shows as 0:00, not as the old 5:00. Likewise an unknown status word
// gives "Unknown", while a status that is no text leaves "Playing".
TEST_F(MprisMessage, EachPropertysValuesAsTheyComeOfEveryTypeAndSize) {
    const struct {
        const char* name;
        const char* key;
        Value value;
        // The Summary expected afterwards: a position of 90000000 is 90 s, so 1:30, and MostTime
        // is 3599999 s, so 999:59:59.
        std::string after;
    } cases[] = {
        {"PositionAsInt64", "Position", X(90000000), "Playing x1 Song 1:30/5:00"},
        {"PositionAsUint64", "Position", T(90000000), "Playing x1 Song 1:30/5:00"},
        {"PositionAsInt32", "Position", I(90000000), "Playing x1 Song 1:30/5:00"},
        {"PositionAsDouble", "Position", D(90000000.5), "Playing x1 Song 1:30/5:00"},
        {"PositionZero", "Position", X(0), "Playing x1 Song 0:00/5:00"},
        {"PositionAtTheBound", "Position", X(MostTime), "Playing x1 Song 999:59:59/5:00"},
        {"PositionPastTheBound", "Position", X(MostTime + 1), "Playing x1 Song 1:00/5:00"},
        {"PositionInt64Most", "Position", X(Int64Most), "Playing x1 Song 1:00/5:00"},
        {"PositionUint64Most", "Position", T(Uint64Most), "Playing x1 Song 1:00/5:00"},
        {"PositionNegative", "Position", X(-5000000), "Playing x1 Song 1:00/5:00"},
        {"PositionNotANumber", "Position", D(std::nan("")), "Playing x1 Song 1:00/5:00"},
        {"PositionAsText", "Position", S("90000000"), "Playing x1 Song 1:00/5:00"},
        {"StatusPaused", "PlaybackStatus", S("Paused"), "Paused x1 Song 1:00/5:00"},
        {"StatusStopped", "PlaybackStatus", S("Stopped"), "Stopped x1 Song 1:00/5:00"},
        {"StatusOfAnUnknownWord", "PlaybackStatus", S("Buffering"), "Unknown x1 Song 1:00/5:00"},
        {"StatusAsInteger", "PlaybackStatus", I(1), "Playing x1 Song 1:00/5:00"},
        {"RateAsDouble", "Rate", D(1.5), "Playing x1.5 Song 1:00/5:00"},
        {"RateAsWholeNumber", "Rate", I(2), "Playing x2 Song 1:00/5:00"},
        {"RateHalted", "Rate", D(0), "Playing x0 Song 1:00/5:00"},
        {"RateAtTheMost", "Rate", D(1000), "Playing x1000 Song 1:00/5:00"},
        {"RateNegative", "Rate", D(-1), "Playing x1 Song 1:00/5:00"},
        {"RateTooFast", "Rate", D(1e6), "Playing x1 Song 1:00/5:00"},
        {"RateInfinite", "Rate", D(Infinity), "Playing x1 Song 1:00/5:00"},
        {"RateAsText", "Rate", S("2"), "Playing x1 Song 1:00/5:00"},
        {"MetadataOfAnotherType", "Metadata", S("Song"), "Playing x1 Song 1:00/5:00"},
        {"LengthAsInt64", "mpris:length", X(240000000), "Playing x1 Song 1:00/4:00"},
        {"LengthAsUint64", "mpris:length", T(240000000), "Playing x1 Song 1:00/4:00"},
        {"LengthAsDouble", "mpris:length", D(240000000.0), "Playing x1 Song 1:00/4:00"},
        {"LengthAtTheBound", "mpris:length", X(MostTime), "Playing x1 Song 1:00/999:59:59"},
        {"LengthPastTheBoundIsUnknown", "mpris:length", X(MostTime + 1),
         "Playing x1 Song 1:00/0:00"},
        {"AbsurdLengthIsUnknown", "mpris:length", D(8.9e18), "Playing x1 Song 1:00/0:00"},
        {"LengthZeroIsUnknown", "mpris:length", X(0), "Playing x1 Song 1:00/0:00"},
        {"NegativeLengthIsUnknown", "mpris:length", X(-1), "Playing x1 Song 1:00/0:00"},
        {"LengthAsTextIsUnknown", "mpris:length", S("long"), "Playing x1 Song 1:00/0:00"},
    };
    for (const auto& c : cases) {
        // New for each row, so that no value read from one message reaches the next player.
        PlayerNews news;
        // Must succeed for the unusable values too: the message is well formed, and one bad value
        // in it is no failure to read it.
        ASSERT_TRUE(ReadPlayerProperties(PropertiesChanged(c.key, c.value), news)) << c.name;
        MprisPlayer player = KnownPlayer();
        TakeNews(player, news, Start);
        EXPECT_EQ(Summary(player), c.after) << c.name;
        // Released here because the next row's message takes its place; the null keeps TearDown
        // from releasing it again.
        sd_bus_message_unref(message);
        message = nullptr;
    }
}

// A text of any size is kept to its bound where it is read, cut between characters, and the cut
// is told; one within the bound is kept whole. The artists are bounded together, however many.
TEST_F(MprisMessage, TextsOfAnySizeAreKeptToTheirBound) {
    const std::size_t most = MostMprisTextBytes;
    std::string wide; // "é" after "a": a cut at an even count of bytes falls inside a character
    for (wide = "a"; wide.size() < 4 * most;)
        wide += "\xC3\xA9";
    const std::string huge(20 * 1024 * 1024, 't');
    const std::vector<std::string> manyArtists(100000, std::string(100, 'n'));
    const std::vector<std::string> manyEmpty(100000, "");
    const std::vector<std::string> wideArtists(2 * most, "\xC3\xA9");
    const struct {
        const char* name;
        const char* key;
        Value value;
        std::size_t kept; // bytes of the text, or of the artists together
        bool cut;
    } cases[] = {
        {"TitleAtTheBound", "xesam:title", std::string(most, 't'), most, false},
        {"TitleOfTwentyMegabytes", "xesam:title", huge, most, true},
        {"TitleCutBetweenCharacters", "xesam:title", wide, most - 1, true},
        {"UrlOfTwentyMegabytes", "xesam:url", "file:///" + huge, most, true},
        {"ArtistOfTwentyMegabytes", "xesam:artist", huge, most, true},
        {"ArtistsByTheHundredThousand", "xesam:artist", manyArtists, most, true},
        {"EmptyArtistsByTheHundredThousand", "xesam:artist", manyEmpty, 0, false},
        {"ArtistsOfWideCharacters", "xesam:artist", wideArtists, most, true},
        {"ArtistsWithinTheBound", "xesam:artist", std::vector<std::string>{"a", "b"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerNews news;
        ASSERT_TRUE(ReadPlayerProperties(PropertiesChanged(c.key, c.value), news));
        ASSERT_TRUE(news.song);
        const MprisSong& song = *news.song;
        std::size_t kept = 0;
        std::string text;
        if (std::string(c.key) == "xesam:artist") {
            EXPECT_LE(song.artists.size(), most);
            for (const std::string& artist : song.artists)
                kept += artist.size();
            text = song.artists.empty() ? "" : song.artists.back();
        } else {
            text = std::string(c.key) == "xesam:title" ? song.title : song.url;
            kept = text.size();
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(news.textCut, c.cut);
        if (!text.empty()) {
            EXPECT_NE(static_cast<unsigned char>(text.back()), 0xC3) << "a character split";
        }
        sd_bus_message_unref(message);
        message = nullptr;
    }
}

// As a Get of Position answers it; a Seeked's time is read by the same rule.
TEST_F(MprisMessage, APositionAnsweredOutOfRangeIsNotRead) {
    const struct {
        const char* name;
        Value value;
        std::int64_t read; // -1: not read
    } cases[] = {
        {"Int64", X(90000000), 90000000},
        {"Double", D(90000000.0), 90000000},
        {"AtTheBound", X(MostTime), MostTime},
        {"PastTheBound", X(MostTime + 1), -1},
        {"Int64Most", X(Int64Most), -1},
        {"Negative", X(-1), -1},
        {"AsText", S("5"), -1},
    };
    for (const auto& c : cases) {
        std::int64_t microseconds = -1;
        const bool read = ReadPositionVariant(Answer(c.value), microseconds);
        EXPECT_EQ(read, c.read >= 0) << c.name;
        if (read) {
            EXPECT_EQ(microseconds, c.read) << c.name;
        }
        sd_bus_message_unref(message);
        message = nullptr;
    }
}

// The player's Identity, as a Get answers it and as PropertiesChanged tells it: a text kept to
// the player's bound, cut between characters; any other type is not read, and leaves the name the
// bus name gives.
TEST_F(MprisMessage, AnIdentityIsATextKeptToThePlayersBound) {
    std::string wide = "a"; // "é" after "a": the bound, an odd count, falls inside a character
    while (wide.size() < 2 * MostSongPlayerBytes)
        wide += "\xC3\xA9";
    const std::string huge(1024 * 1024, 'n');
    const struct {
        const char* name;
        Value value;
        std::optional<std::string> read;
    } cases[] = {
        {"AProductsName", S("VLC media player"), "VLC media player"},
        {"Empty", S(""), ""},
        {"AtTheBound", std::string(MostSongPlayerBytes, 'n'),
         std::string(MostSongPlayerBytes, 'n')},
        {"OfAMegabyte", huge, std::string(MostSongPlayerBytes, 'n')},
        {"CutBetweenCharacters", wide, wide.substr(0, MostSongPlayerBytes)},
        {"AsANumber", I(5), std::nullopt},
        {"AsAList", std::vector<std::string>{"mpv"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answered = "before";
        EXPECT_EQ(ReadIdentityVariant(Answer(c.value), answered), c.read.has_value());
        if (c.read) {
            EXPECT_EQ(answered, *c.read);
        }
        sd_bus_message_unref(message);
        std::optional<std::string> told;
        EXPECT_TRUE(ReadIdentityProperty(IdentityChanged(c.value), told));
        EXPECT_EQ(told, c.read);
        sd_bus_message_unref(message);
        message = nullptr;
    }
}

} // namespace
