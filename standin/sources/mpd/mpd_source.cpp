#include "standin/sources/mpd/mpd_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include <poll.h>

#include <mpd/async.h>
#include <mpd/client.h>
#include <mpd/parser.h>

#include "standin/base/owned_fd.h"

namespace {

struct AsyncFree {
    void operator()(mpd_async* async) const { mpd_async_free(async); }
};
struct ParserFree {
    void operator()(mpd_parser* parser) const { mpd_parser_free(parser); }
};
struct StatusFree {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};
struct SongFree {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};

enum class Phase {
    Resting,    // no connection; the next try is due at `retryAt`
    Connecting, // a TCP connection under way
    Greeting,   // connected; MPD's "OK MPD ..." awaited
    Talking,    // the answers in `awaited` awaited, in order
};

enum class Answer { Password, Picture, Idle };

struct MpdFollower {
    MpdSettings settings;
    Phase phase = Phase::Resting;
    OwnedFd connecting;
    std::size_t endpoint = 0; // the one tried now
    std::unique_ptr<mpd_async, AsyncFree> async;
    std::unique_ptr<mpd_parser, ParserFree> parser;
    std::deque<Answer> awaited;
    bool noidleSent = false;
    SteadyTime due{}; // when the answer awaited (other than news) is overdue
    // The picture's answer as it comes: the status, then the song.
    std::unique_ptr<mpd_status, StatusFree> status;
    std::unique_ptr<mpd_song, SongFree> song;
    int listPart = 0;
    std::optional<MpdPicture> picture; // nothing until MPD has told, and while not connected
    bool failureSaid = false;          // since MPD was last heard
    bool heardOnce = false;            // MPD told its picture, or a try failed
    SteadyTime retryAt{};              // the first try is due at once
    SteadyTime triedAt{};
    SteadyClock::duration retryPause = MpdRetryFirst;
};

std::string Why(const MpdFollower& follower, const std::string& what) {
    return follower.settings.place.shown + ": " + what;
}

void Fail(MpdFollower& follower, const std::string& why, SteadyTime now) {
    if (!follower.failureSaid && follower.settings.warn)
        follower.settings.warn(why);
    follower.failureSaid = true;
    follower.heardOnce = true;
    follower.phase = Phase::Resting;
    follower.connecting.reset();
    follower.async.reset();
    follower.parser.reset();
    follower.awaited.clear();
    follower.noidleSent = false;
    follower.status.reset();
    follower.song.reset();
    follower.picture.reset();
    follower.retryAt = now + follower.retryPause;
    follower.retryPause = std::min(follower.retryPause * 2, MpdRetryLongest);
}

void FailOfAsync(MpdFollower& follower, SteadyTime now) {
    const char* message = mpd_async_get_error_message(follower.async.get());
    Fail(follower, Why(follower, message ? message : "the connection failed"), now);
}

bool Send(MpdFollower& follower, const char* command, const char* argument = nullptr) {
    return mpd_async_send_command(follower.async.get(), command, argument, nullptr);
}

// The state and the song in one command list, then the news of the player and of the queue
// (which holds the song's tags, a stream's song on air among them).
void AskPictureThenNews(MpdFollower& follower, SteadyTime now) {
    follower.status.reset(mpd_status_begin());
    follower.song.reset();
    follower.listPart = 0;
    if (!follower.status || !Send(follower, "command_list_ok_begin") || !Send(follower, "status") ||
        !Send(follower, "currentsong") || !Send(follower, "command_list_end") ||
        !mpd_async_send_command(follower.async.get(), "idle", "player", "playlist", nullptr))
        return Fail(follower, Why(follower, "cannot ask"), now);
    follower.awaited.push_back(Answer::Picture);
    follower.awaited.push_back(Answer::Idle);
    follower.due = now + MpdAnswerBound;
}

bool WaitsForNewsAlone(const MpdFollower& follower) {
    return follower.phase == Phase::Talking && follower.awaited.size() == 1 &&
           follower.awaited.front() == Answer::Idle && !follower.noidleSent;
}

void Greeted(MpdFollower& follower, const char* line, SteadyTime now) {
    if (std::strncmp(line, "OK MPD ", 7) != 0)
        return Fail(follower, Why(follower, "it does not greet as MPD does"), now);
    follower.phase = Phase::Talking;
    if (follower.settings.password) {
        if (!Send(follower, "password", follower.settings.password->c_str()))
            return Fail(follower, Why(follower, "cannot ask"), now);
        follower.awaited.push_back(Answer::Password);
    }
    AskPictureThenNews(follower, now);
}

// Only what KnownSongOfMpd uses: MPD's other lines (Last-Modified, Added) would each have
// libmpdclient read the time zone.
bool SongPairWanted(const char* name) {
    for (const char* wanted : {"Title", "Artist", "Name", "duration", "Time"})
        if (std::strcmp(name, wanted) == 0)
            return true;
    return false;
}

void TakePicturePair(MpdFollower& follower, const mpd_pair& pair) {
    if (follower.listPart == 0) {
        mpd_status_feed(follower.status.get(), &pair);
    } else if (follower.listPart == 1) {
        if (std::strcmp(pair.name, "file") == 0)
            follower.song.reset(mpd_song_begin(&pair));
        else if (follower.song && SongPairWanted(pair.name))
            mpd_song_feed(follower.song.get(), &pair);
    }
}

void AnswerEnded(MpdFollower& follower, SteadyTime now) {
    const Answer ended = follower.awaited.front();
    follower.awaited.pop_front();
    if (ended == Answer::Picture) {
        follower.picture = PictureOfPlayer(*follower.status, follower.song.get(), now);
        follower.status.reset();
        follower.song.reset();
        follower.failureSaid = false;
        follower.heardOnce = true;
        follower.retryPause = MpdRetryFirst;
    } else if (ended == Answer::Idle) {
        follower.noidleSent = false;
        AskPictureThenNews(follower, now);
    }
    follower.due = now + MpdAnswerBound;
}

// One line of MPD's; false once the connection has failed.
bool TakeLine(MpdFollower& follower, char* line, SteadyTime now) {
    if (follower.phase == Phase::Greeting) {
        Greeted(follower, line, now);
        return follower.phase != Phase::Resting;
    }
    if (follower.awaited.empty()) {
        Fail(follower, Why(follower, "it said what it was not asked"), now);
        return false;
    }
    switch (mpd_parser_feed(follower.parser.get(), line)) {
    case MPD_PARSER_MALFORMED:
        Fail(follower, Why(follower, "a malformed answer"), now);
        return false;
    case MPD_PARSER_ERROR: {
        const char* message = mpd_parser_get_message(follower.parser.get());
        Fail(follower, Why(follower, message ? message : "an error"), now);
        return false;
    }
    case MPD_PARSER_PAIR:
        if (follower.awaited.front() == Answer::Picture) {
            const mpd_pair pair{mpd_parser_get_name(follower.parser.get()),
                                mpd_parser_get_value(follower.parser.get())};
            TakePicturePair(follower, pair);
        }
        return true;
    case MPD_PARSER_SUCCESS:
        if (mpd_parser_is_discrete(follower.parser.get()))
            ++follower.listPart; // "list_OK": the next command's answer follows
        else
            AnswerEnded(follower, now);
        return follower.phase != Phase::Resting;
    }
    return true;
}

mpd_async_event EventsOf(short revents) {
    int events = 0;
    if (revents & POLLIN)
        events |= MPD_ASYNC_EVENT_READ;
    if (revents & POLLOUT)
        events |= MPD_ASYNC_EVENT_WRITE;
    if (revents & POLLHUP)
        events |= MPD_ASYNC_EVENT_HUP;
    if (revents & POLLERR)
        events |= MPD_ASYNC_EVENT_ERROR;
    return static_cast<mpd_async_event>(events);
}

void Talk(MpdFollower& follower, short revents, SteadyTime now) {
    if (!mpd_async_io(follower.async.get(), EventsOf(revents)))
        return FailOfAsync(follower, now);
    while (char* line = mpd_async_recv_line(follower.async.get()))
        if (!TakeLine(follower, line, now))
            return;
    if (mpd_async_get_error(follower.async.get()) != MPD_ERROR_SUCCESS)
        return FailOfAsync(follower, now);
    // What the answers called for goes out now, not after one more poll: the socket has room.
    if ((mpd_async_events(follower.async.get()) & MPD_ASYNC_EVENT_WRITE) &&
        !mpd_async_io(follower.async.get(), MPD_ASYNC_EVENT_WRITE))
        FailOfAsync(follower, now);
}

void Connected(MpdFollower& follower, int descriptor, SteadyTime now) {
    follower.async.reset(mpd_async_new(descriptor));
    follower.parser.reset(mpd_parser_new());
    if (!follower.async || !follower.parser) {
        if (!follower.async)
            close(descriptor);
        return Fail(follower, Why(follower, "out of memory"), now);
    }
    mpd_async_set_keepalive(follower.async.get(), true); // a host gone is noticed while idle
    follower.phase = Phase::Greeting;
    follower.due = now + MpdAnswerBound;
}

// Tries the endpoints from the one at `follower.endpoint` on.
void TryEndpoints(MpdFollower& follower, SteadyTime now) {
    int failure = 0;
    const std::vector<MpdEndpoint>& endpoints = follower.settings.place.endpoints;
    for (; follower.endpoint < endpoints.size(); ++follower.endpoint) {
        bool underWay = false;
        const int descriptor = StartConnection(endpoints[follower.endpoint], underWay);
        if (descriptor >= 0 && !underWay)
            return Connected(follower, descriptor, now);
        if (descriptor >= 0) {
            follower.connecting.reset(descriptor);
            follower.phase = Phase::Connecting;
            follower.due = now + MpdAnswerBound;
            return;
        }
        failure = errno;
    }
    Fail(follower, Why(follower, std::strerror(failure)), now);
}

void ConnectionReady(MpdFollower& follower, SteadyTime now) {
    const int failure = ConnectionError(follower.connecting.get());
    if (failure == 0)
        return Connected(follower, follower.connecting.release(), now);
    follower.connecting.reset();
    if (++follower.endpoint < follower.settings.place.endpoints.size())
        return TryEndpoints(follower, now);
    Fail(follower, Why(follower, std::strerror(failure)), now);
}

std::vector<Watch> WatchesOf(MpdFollower& follower) {
    if (follower.phase == Phase::Connecting)
        return {{follower.connecting.get(), POLLOUT,
                 [&follower](short, SteadyTime now) { ConnectionReady(follower, now); }}};
    if (follower.phase == Phase::Resting)
        return {};
    const int wanted = mpd_async_events(follower.async.get());
    short events = 0;
    if (wanted & MPD_ASYNC_EVENT_READ)
        events |= POLLIN;
    if (wanted & MPD_ASYNC_EVENT_WRITE)
        events |= POLLOUT;
    return {{mpd_async_get_fd(follower.async.get()), events,
             [&follower](short revents, SteadyTime now) { Talk(follower, revents, now); }}};
}

std::optional<SteadyTime> WakeOf(const MpdFollower& follower) {
    if (follower.phase == Phase::Resting)
        return follower.retryAt;
    if (WaitsForNewsAlone(follower))
        return std::nullopt;
    return follower.due;
}

void Wake(MpdFollower& follower, SteadyTime now) {
    if (follower.phase == Phase::Resting) {
        if (now >= follower.retryAt) {
            follower.triedAt = now;
            follower.endpoint = 0;
            TryEndpoints(follower, now);
        }
        return;
    }
    if (!WaitsForNewsAlone(follower) && now >= follower.due) {
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(MpdAnswerBound);
        Fail(follower, Why(follower, "no answer within " + std::to_string(bound.count()) + " ms"),
             now);
    }
}

// Starts what a request calls for, to be done after its reply: a picture of a playing MPD grown
// old is asked for anew; a lost connection is tried again soon.
void AfterRequest(MpdFollower& follower, SteadyTime now) {
    if (follower.phase == Phase::Resting) {
        follower.retryAt = std::min(follower.retryAt, follower.triedAt + MpdRetryWhileAsked);
        return;
    }
    if (!WaitsForNewsAlone(follower) || !follower.picture || !follower.picture->playing ||
        now - follower.picture->heardAt < MpdRereadAge)
        return;
    // MPD answers the idle at once, and its answer has the picture asked for anew.
    if (!Send(follower, "noidle"))
        return Fail(follower, Why(follower, "cannot ask"), now);
    follower.noidleSent = true;
    follower.due = now + MpdAnswerBound;
}

std::string ReplyOf(MpdFollower& follower, SteadyTime now) {
    AfterRequest(follower, now);
    if (!follower.picture)
        return IdleRecord();
    return MakeStatusRecord(KnownSongAt(*follower.picture, now)).bytes;
}

} // namespace

Source MpdSource(MpdSettings settings) {
    auto follower = std::make_shared<MpdFollower>();
    follower->settings = std::move(settings);
    Source source;
    source.watches = [follower] { return WatchesOf(*follower); };
    source.nextWake = [follower] { return WakeOf(*follower); };
    source.onWake = [follower](SteadyTime now) { Wake(*follower, now); };
    source.replyNow = [follower](SteadyTime now) { return ReplyOf(*follower, now); };
    source.hasHeard = [follower] { return follower->heardOnce; };
    return source;
}
