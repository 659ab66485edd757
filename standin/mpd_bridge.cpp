#include "standin/mpd_bridge.h"

#include <chrono>
#include <cstdint>

#include <mpd/client.h>

namespace {

using Clock = std::chrono::steady_clock;

struct MpdStatusFree {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};
struct MpdSongFree {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};
using StatusHeld = std::unique_ptr<mpd_status, MpdStatusFree>;
using SongHeld = std::unique_ptr<mpd_song, MpdSongFree>;

// The timeout for the next call while the request's bound has not passed; nothing once it has
// (libmpdclient takes no 0). It is whole seconds: libmpdclient 2.20 keeps the part of a timeout
// below a second as microseconds, so 999 ms would wait less than 1 ms. A call may thus run on
// past the bound by less than a second; a frozen or gone MPD still ends the request at its first.
std::optional<unsigned> MillisecondsLeft(Clock::time_point deadline) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return std::nullopt;
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(left).count()) * 1000u;
}

// Where the connection went, as libmpdclient resolved it; MPD_HOST's password is not part of it.
std::string WhereOf(const mpd_connection& connection) {
    const mpd_settings* settings = mpd_connection_get_settings(&connection);
    const char* host = settings ? mpd_settings_get_host(settings) : nullptr;
    if (!host)
        return "MPD";
    return "MPD at " + MpdAddressText(host, mpd_settings_get_port(settings));
}

std::string FailureOf(const mpd_connection& connection) {
    const char* message = mpd_connection_get_error_message(&connection);
    return WhereOf(connection) + ": " + (message ? message : "failed");
}

// The connection failed its last call unless it reports success.
bool Failed(const mpd_connection& connection) {
    return mpd_connection_get_error(&connection) != MPD_ERROR_SUCCESS;
}

std::string OutOfTime(const mpd_connection& connection) {
    return WhereOf(connection) + ": no answer within " + std::to_string(MpdRequestBoundMs) + " ms";
}

// Gives the connection what is left of the request's time for its next call.
bool SetTimeLeft(mpd_connection& connection, Clock::time_point deadline, std::string& failure) {
    const std::optional<unsigned> left = MillisecondsLeft(deadline);
    if (!left) {
        failure = OutOfTime(connection);
        return false;
    }
    mpd_connection_set_timeout(&connection, *left);
    return true;
}

// Opens the connection and sends the password; a failure is told in `failure`.
bool Connect(MpdBridge& bridge, Clock::time_point deadline, std::string& failure) {
    const std::optional<unsigned> left = MillisecondsLeft(deadline);
    if (!left)
        return false; // the failure that used the time up is told
    // A NULL host and port 0 let libmpdclient take MPD_HOST, MPD_PORT and its usual places.
    const char* host = bridge.address.host.empty() ? nullptr : bridge.address.host.c_str();
    bridge.connection.reset(mpd_connection_new(host, bridge.address.port, *left));
    if (!bridge.connection) {
        failure = "MPD: out of memory";
        return false;
    }
    if (!Failed(*bridge.connection) && bridge.password) {
        if (!SetTimeLeft(*bridge.connection, deadline, failure)) {
            bridge.connection.reset();
            return false;
        }
        mpd_run_password(bridge.connection.get(), bridge.password->c_str());
    }
    if (Failed(*bridge.connection)) {
        failure = FailureOf(*bridge.connection);
        bridge.connection.reset();
        return false;
    }
    return true;
}

// The status and the current song; a failure is told in `failure`.
std::optional<SongReport> AskPlayer(mpd_connection& connection, Clock::time_point deadline,
                                    std::string& failure) {
    if (!SetTimeLeft(connection, deadline, failure))
        return std::nullopt;
    const StatusHeld status(mpd_run_status(&connection));
    if (!status) {
        failure = FailureOf(connection);
        return std::nullopt;
    }
    const mpd_state state = mpd_status_get_state(status.get());
    if (state != MPD_STATE_PLAY && state != MPD_STATE_PAUSE)
        return SongReport{};
    if (!SetTimeLeft(connection, deadline, failure))
        return std::nullopt;
    const SongHeld song(mpd_run_current_song(&connection));
    if (!song && Failed(connection)) {
        failure = FailureOf(connection);
        return std::nullopt;
    }
    return ReportOfPlayer(*status, song.get());
}

} // namespace

void MpdConnectionFree::operator()(mpd_connection* connection) const {
    mpd_connection_free(connection);
}

SongReport MpdSongNow(MpdBridge& bridge) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(MpdRequestBoundMs);
    std::string failure;
    if (bridge.connection) {
        if (const std::optional<SongReport> report =
                AskPlayer(*bridge.connection, deadline, failure))
            return *report;
        // MPD closes a connection left idle for a while: one fresh try before giving up.
        bridge.connection.reset();
    }
    if (Connect(bridge, deadline, failure)) {
        if (const std::optional<SongReport> report =
                AskPlayer(*bridge.connection, deadline, failure))
            return *report;
        bridge.connection.reset();
    }
    if (bridge.warn)
        bridge.warn(failure);
    return SongReport{};
}
