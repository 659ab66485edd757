#include "standin/sources/mpd/mpd_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>

#include <poll.h>

#include <mpd/async.h>
#include <mpd/client.h>
#include <mpd/parser.h>

#include "standin/base/backoff.h"
#include "standin/base/duration_text.h"
#include "standin/base/owned_fd.h"
#include "standin/base/said_once.h"
#include "standin/sources/mpd/mpd_lines.h"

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

// What one connection to MPD holds, from its try to its loss: made anew at each try and dropped
// whole at a failure.
struct MpdConnection {
    Phase phase = Phase::Resting;
    OwnedFd connecting;
    std::size_t endpoint = 0; // the one tried now
    std::unique_ptr<mpd_async, AsyncFree> async;
    std::unique_ptr<mpd_parser, ParserFree> parser;
    MpdLines lines;
    std::deque<Answer> awaited;
    bool noidleSent = false;
    bool newsTold = false;  // the idle's answer named a change
    bool rereading = false; // the picture awaited was asked with no news: a re-read
    SteadyTime due{};       // when the answer awaited (other than news) is overdue
    // The picture's answer as it comes: the status, then the song.
    std::unique_ptr<mpd_status, StatusFree> status;
    std::unique_ptr<mpd_song, SongFree> song;
    int listPart = 0;        // the status is part 0, the song part 1; the tag types come before
    bool pictureCut = false; // a line of the picture's answer was cut
};

struct MpdFollower {
    MpdSettings settings;
    MpdConnection connection;
    std::optional<MpdPicture> picture; // nothing until MPD has told, and while not connected
    SaidOnce failure;                  // since MPD was last heard
    SaidOnce cut;                      // since a picture came whole
    bool tagTypesRefused = false;      // by an MPD older than 0.21: it sends every tag
    bool heardOnce = false;            // MPD told its picture, or a try failed
    SteadyTime retryAt{};              // the first try is due at once
    SteadyTime triedAt{};
    Backoff backoff{MpdRetryFirst, MpdRetryLongest};
};

std::string Why(const MpdFollower& follower, const std::string& what) {
    return follower.settings.place.shown + ": " + what;
}

void Fail(MpdFollower& follower, const std::string& why, SteadyTime now) {
    follower.failure.Say(why, follower.settings.warn);
    follower.heardOnce = true;
    follower.connection = MpdConnection{};
    follower.picture.reset();
    follower.retryAt = now + follower.backoff.Failed();
}

void FailOfAsync(MpdFollower& follower, SteadyTime now) {
    const char* message = mpd_async_get_error_message(follower.connection.async.get());
    Fail(follower, Why(follower, message ? message : "the connection failed"), now);
}

bool Send(MpdFollower& follower, const char* command, const char* argument = nullptr) {
    return mpd_async_send_command(follower.connection.async.get(), command, argument, nullptr);
}

// At a connection's first picture, MPD is told to send only the tags the picture shows, so that
// others (lyrics, comments), however long, are never sent: in the same list, for no answer more
// to wait for.
bool AskTagTypes(MpdFollower& follower) {
    follower.connection.listPart = -2;
    return Send(follower, "tagtypes", "clear") &&
           mpd_async_send_command(follower.connection.async.get(), "tagtypes", "enable",
                                  mpd_tag_name(MPD_TAG_TITLE), mpd_tag_name(MPD_TAG_ARTIST),
                                  mpd_tag_name(MPD_TAG_NAME), nullptr);
}

// The state and the song in one command list, then the news of the player and of the queue
// (which holds the song's tags, a stream's song on air among them).
void AskPictureThenNews(MpdFollower& follower, SteadyTime now, bool first = false) {
    follower.connection.status.reset(mpd_status_begin());
    follower.connection.song.reset();
    follower.connection.listPart = 0;
    follower.connection.pictureCut = false;
    if (!follower.connection.status || !Send(follower, "command_list_ok_begin") ||
        (first && !follower.tagTypesRefused && !AskTagTypes(follower)) ||
        !Send(follower, "status") || !Send(follower, "currentsong") ||
        !Send(follower, "command_list_end") ||
        !mpd_async_send_command(follower.connection.async.get(), "idle", "player", "playlist",
                                nullptr))
        return Fail(follower, Why(follower, "cannot ask"), now);
    follower.connection.awaited.push_back(Answer::Picture);
    follower.connection.awaited.push_back(Answer::Idle);
    follower.connection.due = now + MpdAnswerBound;
}

bool WaitsForNewsAlone(const MpdFollower& follower) {
    return follower.connection.phase == Phase::Talking && follower.connection.awaited.size() == 1 &&
           follower.connection.awaited.front() == Answer::Idle && !follower.connection.noidleSent;
}

void Greeted(MpdFollower& follower, const char* line, SteadyTime now) {
    if (std::strncmp(line, "OK MPD ", 7) != 0)
        return Fail(follower, Why(follower, "it does not greet as MPD does"), now);
    follower.connection.phase = Phase::Talking;
    if (follower.settings.password) {
        if (!Send(follower, "password", follower.settings.password->c_str()))
            return Fail(follower, Why(follower, "cannot ask"), now);
        follower.connection.awaited.push_back(Answer::Password);
    }
    AskPictureThenNews(follower, now, true);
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
    if (follower.connection.listPart == 0) {
        mpd_status_feed(follower.connection.status.get(), &pair);
    } else if (follower.connection.listPart == 1) {
        if (std::strcmp(pair.name, "file") == 0)
            follower.connection.song.reset(mpd_song_begin(&pair));
        else if (follower.connection.song && SongPairWanted(pair.name))
            mpd_song_feed(follower.connection.song.get(), &pair);
    }
}

void AnswerEnded(MpdFollower& follower, SteadyTime now) {
    const Answer ended = follower.connection.awaited.front();
    follower.connection.awaited.pop_front();
    if (ended == Answer::Picture) {
        MpdPicture picture =
            PictureOfPlayer(*follower.connection.status, follower.connection.song.get(), now);
        if (follower.picture && std::exchange(follower.connection.rereading, false))
            TakeReread(picture, *follower.picture, now);
        follower.picture = picture;
        follower.connection.status.reset();
        follower.connection.song.reset();
        if (!follower.connection.pictureCut)
            follower.cut.Mended();
        follower.failure.Mended();
        follower.heardOnce = true;
        follower.backoff.Succeeded();
    } else if (ended == Answer::Idle) {
        // Ended by the noidle of a request's re-read, with no change named.
        follower.connection.rereading =
            follower.connection.noidleSent && !follower.connection.newsTold;
        follower.connection.noidleSent = follower.connection.newsTold = false;
        AskPictureThenNews(follower, now);
    }
    follower.connection.due = now + MpdAnswerBound;
}

// Said once while MPD's pictures come with a line cut, for a song that plays on is read again.
void SayCut(MpdFollower& follower, const char* name) {
    const bool named = name && SongPairWanted(name);
    follower.connection.pictureCut = true;
    follower.cut.Say(Why(follower, (named ? "the song's " + std::string(name) : "a line") +
                                       " is longer than " + std::to_string(MostMpdLineBytes) +
                                       " bytes: cut"),
                     follower.settings.warn);
}

// The list was refused with the tag types: the next connection, made at once, asks without them.
bool TagTypesRefused(MpdFollower& follower, SteadyTime now) {
    follower.tagTypesRefused = true;
    follower.connection = MpdConnection{};
    follower.retryAt = now;
    return false;
}

// One line of MPD's; false once the connection has failed.
bool TakeLine(MpdFollower& follower, MpdLine& line, SteadyTime now) {
    if (follower.connection.phase == Phase::Greeting) {
        Greeted(follower, line.text.c_str(), now);
        return follower.connection.phase != Phase::Resting;
    }
    if (follower.connection.awaited.empty()) {
        Fail(follower, Why(follower, "it said what it was not asked"), now);
        return false;
    }
    const mpd_parser_result result =
        mpd_parser_feed(follower.connection.parser.get(), line.text.data());
    if (line.cut)
        SayCut(follower, result == MPD_PARSER_PAIR
                             ? mpd_parser_get_name(follower.connection.parser.get())
                             : nullptr);
    switch (result) {
    case MPD_PARSER_MALFORMED:
        Fail(follower, Why(follower, "a malformed answer"), now);
        return false;
    case MPD_PARSER_ERROR: {
        if (follower.connection.awaited.front() == Answer::Picture &&
            follower.connection.listPart < 0)
            return TagTypesRefused(follower, now);
        const char* message = mpd_parser_get_message(follower.connection.parser.get());
        Fail(follower, Why(follower, message ? message : "an error"), now);
        return false;
    }
    case MPD_PARSER_PAIR:
        if (follower.connection.awaited.front() == Answer::Idle)
            follower.connection.newsTold = true; // "changed: ..."
        if (follower.connection.awaited.front() == Answer::Picture) {
            const mpd_pair pair{mpd_parser_get_name(follower.connection.parser.get()),
                                mpd_parser_get_value(follower.connection.parser.get())};
            TakePicturePair(follower, pair);
        }
        return true;
    case MPD_PARSER_SUCCESS:
        if (mpd_parser_is_discrete(follower.connection.parser.get())) {
            // "list_OK": the next command's answer follows
            if (follower.connection.awaited.front() == Answer::Picture)
                ++follower.connection.listPart;
        } else {
            AnswerEnded(follower, now);
        }
        return follower.connection.phase != Phase::Resting;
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

// What the connection's input holds, taken raw: see mpd_lines.h.
void TakeInput(MpdConnection& connection) {
    char chunk[4096];
    while (const std::size_t got = mpd_async_recv_raw(connection.async.get(), chunk, sizeof chunk))
        TakeBytes(connection.lines, std::string_view(chunk, got));
}

void Talk(MpdFollower& follower, short revents, SteadyTime now) {
    if (!mpd_async_io(follower.connection.async.get(), EventsOf(revents)))
        return FailOfAsync(follower, now);
    TakeInput(follower.connection);
    MpdLine line;
    while (NextLine(follower.connection.lines, line))
        if (!TakeLine(follower, line, now))
            return;
    if (mpd_async_get_error(follower.connection.async.get()) != MPD_ERROR_SUCCESS)
        return FailOfAsync(follower, now);
    // What the answers called for goes out now, not after one more poll: the socket has room.
    if ((mpd_async_events(follower.connection.async.get()) & MPD_ASYNC_EVENT_WRITE) &&
        !mpd_async_io(follower.connection.async.get(), MPD_ASYNC_EVENT_WRITE))
        FailOfAsync(follower, now);
}

void Connected(MpdFollower& follower, int descriptor, SteadyTime now) {
    follower.connection.async.reset(mpd_async_new(descriptor));
    follower.connection.parser.reset(mpd_parser_new());
    if (!follower.connection.async || !follower.connection.parser) {
        if (!follower.connection.async)
            close(descriptor);
        return Fail(follower, Why(follower, "out of memory"), now);
    }
    mpd_async_set_keepalive(follower.connection.async.get(),
                            true); // a host gone is noticed while idle
    follower.connection.phase = Phase::Greeting;
    follower.connection.due = now + MpdAnswerBound;
}

// Tries the endpoints from the one at `follower.connection.endpoint` on.
void TryEndpoints(MpdFollower& follower, SteadyTime now) {
    int failure = 0;
    const std::vector<MpdEndpoint>& endpoints = follower.settings.place.endpoints;
    for (; follower.connection.endpoint < endpoints.size(); ++follower.connection.endpoint) {
        bool underWay = false;
        const int descriptor = StartConnection(endpoints[follower.connection.endpoint], underWay);
        if (descriptor >= 0 && !underWay)
            return Connected(follower, descriptor, now);
        if (descriptor >= 0) {
            follower.connection.connecting.reset(descriptor);
            follower.connection.phase = Phase::Connecting;
            follower.connection.due = now + MpdAnswerBound;
            return;
        }
        failure = errno;
    }
    Fail(follower, Why(follower, std::strerror(failure)), now);
}

void ConnectionReady(MpdFollower& follower, SteadyTime now) {
    const int failure = ConnectionError(follower.connection.connecting.get());
    if (failure == 0)
        return Connected(follower, follower.connection.connecting.release(), now);
    follower.connection.connecting.reset();
    if (++follower.connection.endpoint < follower.settings.place.endpoints.size())
        return TryEndpoints(follower, now);
    Fail(follower, Why(follower, std::strerror(failure)), now);
}

std::vector<PollEntry> EntriesOf(MpdFollower& follower) {
    if (follower.connection.phase == Phase::Connecting)
        return {{follower.connection.connecting.get(), POLLOUT,
                 [&follower](short, SteadyTime now) { ConnectionReady(follower, now); }}};
    if (follower.connection.phase == Phase::Resting)
        return {};
    const int wanted = mpd_async_events(follower.connection.async.get());
    short events = 0;
    if (wanted & MPD_ASYNC_EVENT_READ)
        events |= POLLIN;
    if (wanted & MPD_ASYNC_EVENT_WRITE)
        events |= POLLOUT;
    return {{mpd_async_get_fd(follower.connection.async.get()), events,
             [&follower](short revents, SteadyTime now) { Talk(follower, revents, now); }}};
}

std::optional<SteadyTime> WakeOf(const MpdFollower& follower) {
    if (follower.connection.phase == Phase::Resting)
        return follower.retryAt;
    if (WaitsForNewsAlone(follower))
        return std::nullopt;
    return follower.connection.due;
}

void Wake(MpdFollower& follower, SteadyTime now) {
    if (follower.connection.phase == Phase::Resting) {
        if (now >= follower.retryAt) {
            follower.triedAt = now;
            follower.connection.endpoint = 0;
            TryEndpoints(follower, now);
        }
        return;
    }
    if (!WaitsForNewsAlone(follower) && now >= follower.connection.due) {
        Fail(follower, Why(follower, "no answer within " + DurationText(MpdAnswerBound)), now);
    }
}

// Starts what a request calls for, once its reply is made: a picture of a playing MPD grown
// old is asked for anew; a lost connection is tried again soon.
void AfterRequest(MpdFollower& follower, SteadyTime now, Asker asker) {
    if (follower.connection.phase == Phase::Resting) {
        follower.retryAt = std::min(follower.retryAt, follower.triedAt + MpdRetryWhileAsked);
        return;
    }
    const auto rereadAge = asker == Asker::Request ? MpdRereadBound : FollowersRereadInterval;
    if (!WaitsForNewsAlone(follower) || !follower.picture || !follower.picture->playing ||
        now - follower.picture->heardAt < rereadAge)
        return;
    // MPD answers the idle at once, and its answer has the picture asked for anew.
    if (!Send(follower, "noidle"))
        return Fail(follower, Why(follower, "cannot ask"), now);
    follower.connection.noidleSent = true;
    follower.connection.due = now + MpdAnswerBound;
}

// The reply comes first: a re-read that cannot be asked for drops the picture for the requests
// after, not for this one.
std::string ReplyOf(MpdFollower& follower, SteadyTime now, Asker asker) {
    std::string reply = follower.picture
                            ? MakeStatusRecord(KnownSongAt(*follower.picture, now)).bytes
                            : IdleRecord();
    AfterRequest(follower, now, asker);
    return reply;
}

} // namespace

Source MpdSource(MpdSettings settings) {
    auto follower = std::make_shared<MpdFollower>();
    follower->settings = std::move(settings);
    Source source;
    source.part.descriptors = [follower] { return EntriesOf(*follower); };
    source.part.nextWake = [follower] { return WakeOf(*follower); };
    source.part.onWake = [follower](SteadyTime now) { Wake(*follower, now); };
    source.replyNow = [follower](SteadyTime now, Asker asker) {
        return ReplyOf(*follower, now, asker);
    };
    source.hasHeard = [follower] { return follower->heardOnce; };
    source.nextChange = [follower](SteadyTime now) {
        return follower->picture ? NextChangeAt(*follower->picture, now) : std::nullopt;
    };
    return source;
}
