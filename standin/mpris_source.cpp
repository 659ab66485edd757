/*
 * Answers a request by asking the session bus with blocking calls: MprisSongNow lists the bus
 * names, PlayersToAsk puts the matching ones in order of preference, and AskPlayer fetches the
 * properties of one after another until one is playing. SongOf and ReportOfMprisSong turn those
 * properties into the report. One deadline, fixed when the request starts, is handed down, so the
 * timeouts shrink as time is used up. The connection and the busFailureTold flag in MprisSource
 * last from one request to the next.
 */
#include "standin/mpris_source.h"

#include "standin/player_url.h"

#include <algorithm>
#include <map>

#include <sdbus-c++/sdbus-c++.h>

namespace {

using Clock = std::chrono::steady_clock;
using Properties = std::map<std::string, sdbus::Variant>;

constexpr std::string_view PlayerPrefix = "org.mpris.MediaPlayer2.";
const std::string PlayerPath = "/org/mpris/MediaPlayer2";
const std::string PlayerInterface = "org.mpris.MediaPlayer2.Player";
const std::string PropertiesInterface = "org.freedesktop.DBus.Properties";

bool Matches(std::string_view busName, std::string_view wanted) {
    if (busName.substr(0, PlayerPrefix.size()) != PlayerPrefix)
        return false;
    const std::string_view rest = busName.substr(PlayerPrefix.size());
    if (wanted.empty())
        return !rest.empty();
    if (rest.substr(0, wanted.size()) != wanted)
        return false;
    // The name must end where the wanted one ends, or go on with a dot: "abc" takes the players
    // abc and abc.instance7, but not abcd.
    return rest.size() == wanted.size() || rest[wanted.size()] == '.';
}

// Players send times as int64 (as MPRIS says), but also as uint64, int32, uint32 or double.
std::optional<std::int64_t> Microseconds(const sdbus::Variant& value) {
    const std::string type = value.peekValueType();
    if (type == "x")
        return value.get<std::int64_t>();
    // Held at INT64_MAX, since a larger value has no int64 form and could turn negative in the
    // cast.
    if (type == "t")
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
    if (type == "i")
        return value.get<std::int32_t>();
    if (type == "u")
        return value.get<std::uint32_t>();
    if (type == "d") {
        const double micro = value.get<double>();
        // The upper limit stays under 2^63, about 9.22e18, from where on the cast to int64 would
        // be undefined.
        if (!(micro >= 0 && micro < 9.0e18)) // also refuses NaN
            return std::nullopt;
        return static_cast<std::int64_t>(micro);
    }
    return std::nullopt;
}

std::string TextOf(const sdbus::Variant& value) {
    // The type is looked at first because get throws when the variant holds another one; such a
    // value counts as no text.
    const std::string type = value.peekValueType();
    if (type == "s")
        return value.get<std::string>();
    return "";
}

// A list of artists as MPRIS says, or one artist as a plain string.
std::vector<std::string> ArtistsOf(const sdbus::Variant& value) {
    const std::string type = value.peekValueType();
    if (type == "as")
        return value.get<std::vector<std::string>>();
    if (type == "s")
        return {value.get<std::string>()};
    return {};
}

// The pointer leads into the map itself, so it must not outlive it.
const sdbus::Variant* Find(const Properties& properties, const std::string& key) {
    const auto found = properties.find(key);
    return found == properties.end() ? nullptr : &found->second;
}

MprisSong SongOf(const Properties& player) {
    MprisSong song;
    const sdbus::Variant* metadata = Find(player, "Metadata");
    // Metadata of another type leaves the tags empty, but Position is still read below.
    if (metadata && metadata->peekValueType() == "a{sv}") {
        const Properties tags = metadata->get<Properties>();
        if (const sdbus::Variant* title = Find(tags, "xesam:title"))
            song.title = TextOf(*title);
        if (const sdbus::Variant* artists = Find(tags, "xesam:artist"))
            song.artists = ArtistsOf(*artists);
        if (const sdbus::Variant* url = Find(tags, "xesam:url"))
            song.url = TextOf(*url);
        if (const sdbus::Variant* length = Find(tags, "mpris:length"))
            song.lengthMicroseconds = Microseconds(*length);
    }
    if (const sdbus::Variant* position = Find(player, "Position"))
        song.positionMicroseconds = Microseconds(*position).value_or(0);
    return song;
}

std::chrono::microseconds TimeLeft(Clock::time_point deadline, std::chrono::milliseconds most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // The floor of 1 microsecond matters once the deadline has passed, as sd-bus takes a timeout
    // of zero for its own long default. With a most of 500 ms, 800 ms left gives 500 ms and 200 ms
    // left gives 200 ms.
    return std::clamp<std::chrono::microseconds>(left, std::chrono::microseconds(1), most);
}

// An sdbus::Error is not caught here: it goes up to MprisSongNow, which takes it for the loss of
// the bus.
std::vector<std::string> BusNames(sdbus::IConnection& connection, Clock::time_point deadline) {
    const auto bus =
        sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::vector<std::string> names;
    bus->callMethod("ListNames")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(TimeLeft(deadline, MprisRequestBound))
        .storeResultsTo(names);
    return names;
}

// The player's properties; nothing when it does not answer in time or answers amiss.
std::optional<Properties> AskPlayer(sdbus::IConnection& connection, const std::string& busName,
                                    Clock::time_point deadline) {
    // One player's failure stays its own: the error becomes nullopt, the connection is kept and
    // the caller goes on to the next name.
    try {
        const auto player = sdbus::createProxy(connection, busName, PlayerPath);
        Properties properties;
        player->callMethod("GetAll")
            .onInterface(PropertiesInterface)
            .withTimeout(TimeLeft(deadline, MprisPlayerBound))
            .withArguments(PlayerInterface)
            .storeResultsTo(properties);
        return properties;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

// Dropping the connection is what makes the next request connect anew. It happens at each failure,
// the warning only at the first, until MprisSongNow clears the flag after the bus has answered.
void TellBusFailure(MprisSource& source, const std::string& why) {
    source.connection.reset();
    if (source.busFailureTold)
        return;
    source.busFailureTold = true;
    if (source.warn)
        source.warn("the session bus cannot be reached: " + why);
}

} // namespace

// Defined here, where IConnection is a complete type; the header only declares it, and a delete
// there could not run its destructor.
void BusConnectionFree::operator()(sdbus::IConnection* connection) const {
    delete connection;
}

std::vector<std::string> PlayersToAsk(std::vector<std::string> busNames,
                                      const std::vector<std::string>& wanted) {
    std::sort(busNames.begin(), busNames.end());
    std::vector<std::string> players;
    const auto take = [&](std::string_view name) {
        // Each call appends one NAME's matches, so wanted {"b", "a"} over the players a, b and b.x
        // gives b, b.x, a. A player that matches two wanted names keeps its first place.
        for (const std::string& busName : busNames)
            if (Matches(busName, name) &&
                std::find(players.begin(), players.end(), busName) == players.end())
                players.push_back(busName);
    };
    if (wanted.empty())
        take("");
    for (const std::string& name : wanted)
        take(name);
    return players;
}

SongReport ReportOfMprisSong(const MprisSong& song) {
    SongReport report;
    report.title = song.title;
    for (const std::string& artist : song.artists) {
        // Skipped before the separator is added, so {"A", "", "B"} gives "A, B".
        if (artist.empty())
            continue;
        if (!report.artist.empty())
            report.artist += ", ";
        report.artist += artist;
    }
    UrlPlace place = PlaceOfUrl(song.url);
    report.path = std::move(place.path);
    report.pathKind = place.kind;
    report.lengthText = ClockText(song.lengthMicroseconds.value_or(0) / 1000000);
    report.positionText = ClockText(song.positionMicroseconds / 1000000);
    return report;
}

SongReport MprisSongNow(MprisSource& source) {
    const Clock::time_point deadline = Clock::now() + MprisRequestBound;
    std::vector<std::string> busNames;
    try {
        // The library returns a unique_ptr with the default deleter, so ownership is released into
        // the one that uses BusConnectionFree.
        if (!source.connection)
            source.connection.reset(sdbus::createSessionBusConnection().release());
        busNames = BusNames(*source.connection, deadline);
    } catch (const sdbus::Error& error) {
        TellBusFailure(source, error.getMessage());
        return SongReport{};
    }
    source.busFailureTold = false;
    std::optional<SongReport> paused;
    for (const std::string& busName : PlayersToAsk(std::move(busNames), source.names)) {
        // Checked before each player, so a slow one cannot make the request run on through all the
        // rest; a paused song already found is still given.
        if (Clock::now() >= deadline)
            break;
        const std::optional<Properties> player = AskPlayer(*source.connection, busName, deadline);
        if (!player)
            continue;
        const sdbus::Variant* status = Find(*player, "PlaybackStatus");
        const std::string state = status ? TextOf(*status) : "";
        // A playing player ends the search at once, even after a paused one was found. The first
        // paused song is only kept in hand, since a later player may still be playing.
        if (state == "Playing")
            return ReportOfMprisSong(SongOf(*player));
        if (state == "Paused" && !paused)
            paused = ReportOfMprisSong(SongOf(*player));
    }
    return paused.value_or(SongReport{});
}
