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

#include "base/backoff.h"
#include "base/duration_text.h"
#include "base/owned_fd.h"
#include "base/said_once.h"
#include "standin/record/kept_record.h"
#include "standin/record/kept_song_message.h"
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

struct MpdSourceState {
    MpdSettings settings;
    MpdConnection connection;
    std::optional<MpdPicture> picture; // nothing until MPD has told, and while not connected
    SaidOnce failure;                  // since MPD was last heard
    SaidOnce cut;                      // since a picture came whole
    KeptRecord kept;                   // the picture's records, for the replies
    KeptSongMessage message;           // the picture's song message, for its followers
    MpdLine line;                      // the line taken, its room kept for the next
    bool tagTypesRefused = false;      // by an MPD older than 0.21: it sends every tag
    bool firstLookDone = false;        // MPD told its picture, or a try failed
    SteadyTime retryAt{};              // the first try is due at once
    SteadyTime triedAt{};
    Backoff backoff{MpdRetryFirst, MpdRetryLongest};
};

std::string Why(const MpdSourceState& mpd, const std::string& what) {
    return mpd.settings.place.shown + ": " + what;
}

void Fail(MpdSourceState& mpd, const std::string& why, SteadyTime now) {
    mpd.failure.Say(why, mpd.settings.warn);
    mpd.firstLookDone = true;
    mpd.connection = MpdConnection{};
    mpd.picture.reset();
    mpd.retryAt = now + mpd.backoff.Failed();
}

void FailOfAsync(MpdSourceState& mpd, SteadyTime now) {
    const char* message = mpd_async_get_error_message(mpd.connection.async.get());
    Fail(mpd, Why(mpd, message ? message : "the connection failed"), now);
}

bool Send(MpdSourceState& mpd, const char* command, const char* argument = nullptr) {
    return mpd_async_send_command(mpd.connection.async.get(), command, argument, nullptr);
}

// At a connection's first picture, MPD is told to send only the tags the picture shows, so that
// others (lyrics, comments), however long, are never sent: in the same list, for no answer more
// to wait for.
bool AskTagTypes(MpdSourceState& mpd) {
    mpd.connection.listPart = -2;
    return Send(mpd, "tagtypes", "clear") &&
           mpd_async_send_command(mpd.connection.async.get(), "tagtypes", "enable",
                                  mpd_tag_name(MPD_TAG_TITLE), mpd_tag_name(MPD_TAG_ARTIST),
                                  mpd_tag_name(MPD_TAG_ALBUM), mpd_tag_name(MPD_TAG_NAME), nullptr);
}

// The state and the song in one command list, then the news of the player and of the queue
// (which holds the song's tags, a stream's song on air among them).
void AskPictureThenNews(MpdSourceState& mpd, SteadyTime now, bool first = false) {
    mpd.connection.status.reset(mpd_status_begin());
    mpd.connection.song.reset();
    mpd.connection.listPart = 0;
    mpd.connection.pictureCut = false;
    if (!mpd.connection.status || !Send(mpd, "command_list_ok_begin") ||
        (first && !mpd.tagTypesRefused && !AskTagTypes(mpd)) || !Send(mpd, "status") ||
        !Send(mpd, "currentsong") || !Send(mpd, "command_list_end") ||
        !mpd_async_send_command(mpd.connection.async.get(), "idle", "player", "playlist", nullptr))
        return Fail(mpd, Why(mpd, "cannot ask"), now);
    mpd.connection.awaited.push_back(Answer::Picture);
    mpd.connection.awaited.push_back(Answer::Idle);
    mpd.connection.due = now + MpdAnswerBound;
}

bool WaitsForNewsAlone(const MpdSourceState& mpd) {
    return mpd.connection.phase == Phase::Talking && mpd.connection.awaited.size() == 1 &&
           mpd.connection.awaited.front() == Answer::Idle && !mpd.connection.noidleSent;
}

void Greeted(MpdSourceState& mpd, const char* line, SteadyTime now) {
    if (std::strncmp(line, "OK MPD ", 7) != 0)
        return Fail(mpd, Why(mpd, "it does not greet as MPD does"), now);
    mpd.connection.phase = Phase::Talking;
    if (mpd.settings.password) {
        if (!Send(mpd, "password", mpd.settings.password->c_str()))
            return Fail(mpd, Why(mpd, "cannot ask"), now);
        mpd.connection.awaited.push_back(Answer::Password);
    }
    AskPictureThenNews(mpd, now, true);
}

// Only what KnownSongOfMpd uses: MPD's other lines (Last-Modified, Added) would each have
// libmpdclient read the time zone.
bool SongPairWanted(const char* name) {
    for (const char* wanted : {"Title", "Artist", "Album", "Name", "duration", "Time"})
        if (std::strcmp(name, wanted) == 0)
            return true;
    return false;
}

void TakePicturePair(MpdSourceState& mpd, const mpd_pair& pair) {
    if (mpd.connection.listPart == 0) {
        mpd_status_feed(mpd.connection.status.get(), &pair);
    } else if (mpd.connection.listPart == 1) {
        if (std::strcmp(pair.name, "file") == 0)
            mpd.connection.song.reset(mpd_song_begin(&pair));
        else if (mpd.connection.song && SongPairWanted(pair.name))
            mpd_song_feed(mpd.connection.song.get(), &pair);
    }
}

void AnswerEnded(MpdSourceState& mpd, SteadyTime now) {
    const Answer ended = mpd.connection.awaited.front();
    mpd.connection.awaited.pop_front();
    if (ended == Answer::Picture) {
        MpdPicture picture =
            PictureOfPlayer(*mpd.connection.status, mpd.connection.song.get(), now);
        if (mpd.picture && std::exchange(mpd.connection.rereading, false))
            TakeReread(picture, *mpd.picture, now);
        KeepSong(mpd.kept, picture.known);
        KeepSongMessage(mpd.message, picture.known);
        mpd.picture = picture;
        mpd.connection.status.reset();
        mpd.connection.song.reset();
        if (!mpd.connection.pictureCut)
            mpd.cut.Mended();
        mpd.failure.Mended();
        mpd.firstLookDone = true;
        mpd.backoff.Succeeded();
    } else if (ended == Answer::Idle) {
        // Ended by the noidle of a request's re-read, with no change named.
        mpd.connection.rereading = mpd.connection.noidleSent && !mpd.connection.newsTold;
        mpd.connection.noidleSent = mpd.connection.newsTold = false;
        AskPictureThenNews(mpd, now);
    }
    mpd.connection.due = now + MpdAnswerBound;
}

// Said once while MPD's pictures come with a line cut, for a song that plays on is read again.
void SayCut(MpdSourceState& mpd, const char* name) {
    const bool named = name && SongPairWanted(name);
    mpd.connection.pictureCut = true;
    mpd.cut.Say(Why(mpd, (named ? "the song's " + std::string(name) : "a line") +
                             " is longer than " + std::to_string(MostMpdLineBytes) + " bytes: cut"),
                mpd.settings.warn);
}

// The list was refused with the tag types: the next connection, made at once, asks without them.
bool TagTypesRefused(MpdSourceState& mpd, SteadyTime now) {
    mpd.tagTypesRefused = true;
    mpd.connection = MpdConnection{};
    mpd.retryAt = now;
    return false;
}

// One line of MPD's; false once the connection has failed.
bool TakeLine(MpdSourceState& mpd, MpdLine& line, SteadyTime now) {
    if (mpd.connection.phase == Phase::Greeting) {
        Greeted(mpd, line.text.c_str(), now);
        return mpd.connection.phase != Phase::Resting;
    }
    if (mpd.connection.awaited.empty()) {
        Fail(mpd, Why(mpd, "it said what it was not asked"), now);
        return false;
    }
    const mpd_parser_result result = mpd_parser_feed(mpd.connection.parser.get(), line.text.data());
    if (line.cut)
        SayCut(mpd, result == MPD_PARSER_PAIR ? mpd_parser_get_name(mpd.connection.parser.get())
                                              : nullptr);
    switch (result) {
    case MPD_PARSER_MALFORMED:
        Fail(mpd, Why(mpd, "a malformed answer"), now);
        return false;
    case MPD_PARSER_ERROR: {
        if (mpd.connection.awaited.front() == Answer::Picture && mpd.connection.listPart < 0)
            return TagTypesRefused(mpd, now);
        const char* message = mpd_parser_get_message(mpd.connection.parser.get());
        Fail(mpd, Why(mpd, message ? message : "an error"), now);
        return false;
    }
    case MPD_PARSER_PAIR:
        if (mpd.connection.awaited.front() == Answer::Idle)
            mpd.connection.newsTold = true; // "changed: ..."
        if (mpd.connection.awaited.front() == Answer::Picture) {
            const mpd_pair pair{mpd_parser_get_name(mpd.connection.parser.get()),
                                mpd_parser_get_value(mpd.connection.parser.get())};
            TakePicturePair(mpd, pair);
        }
        return true;
    case MPD_PARSER_SUCCESS:
        if (mpd_parser_is_discrete(mpd.connection.parser.get())) {
            // "list_OK": the next command's answer follows
            if (mpd.connection.awaited.front() == Answer::Picture)
                ++mpd.connection.listPart;
        } else {
            AnswerEnded(mpd, now);
        }
        return mpd.connection.phase != Phase::Resting;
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

void Talk(MpdSourceState& mpd, short revents, SteadyTime now) {
    if (!mpd_async_io(mpd.connection.async.get(), EventsOf(revents)))
        return FailOfAsync(mpd, now);
    TakeInput(mpd.connection);
    while (NextLine(mpd.connection.lines, mpd.line))
        if (!TakeLine(mpd, mpd.line, now))
            return;
    if (mpd_async_get_error(mpd.connection.async.get()) != MPD_ERROR_SUCCESS)
        return FailOfAsync(mpd, now);
    // What the answers called for goes out now, not after one more poll: the socket has room.
    if ((mpd_async_events(mpd.connection.async.get()) & MPD_ASYNC_EVENT_WRITE) &&
        !mpd_async_io(mpd.connection.async.get(), MPD_ASYNC_EVENT_WRITE))
        FailOfAsync(mpd, now);
}

void Connected(MpdSourceState& mpd, int descriptor, SteadyTime now) {
    mpd.connection.async.reset(mpd_async_new(descriptor));
    mpd.connection.parser.reset(mpd_parser_new());
    if (!mpd.connection.async || !mpd.connection.parser) {
        if (!mpd.connection.async)
            close(descriptor);
        return Fail(mpd, Why(mpd, "out of memory"), now);
    }
    mpd_async_set_keepalive(mpd.connection.async.get(),
                            true); // a host gone is noticed while idle
    mpd.connection.phase = Phase::Greeting;
    mpd.connection.due = now + MpdAnswerBound;
}

// Tries the endpoints from the one at `mpd.connection.endpoint` on.
void TryEndpoints(MpdSourceState& mpd, SteadyTime now) {
    int failure = 0;
    const std::vector<MpdEndpoint>& endpoints = mpd.settings.place.endpoints;
    for (; mpd.connection.endpoint < endpoints.size(); ++mpd.connection.endpoint) {
        bool underWay = false;
        const int descriptor = StartConnection(endpoints[mpd.connection.endpoint], underWay);
        if (descriptor >= 0 && !underWay)
            return Connected(mpd, descriptor, now);
        if (descriptor >= 0) {
            mpd.connection.connecting.reset(descriptor);
            mpd.connection.phase = Phase::Connecting;
            mpd.connection.due = now + MpdAnswerBound;
            return;
        }
        failure = errno;
    }
    Fail(mpd, Why(mpd, std::strerror(failure)), now);
}

void ConnectionReady(MpdSourceState& mpd, SteadyTime now) {
    const int failure = ConnectionError(mpd.connection.connecting.get());
    if (failure == 0)
        return Connected(mpd, mpd.connection.connecting.release(), now);
    mpd.connection.connecting.reset();
    if (++mpd.connection.endpoint < mpd.settings.place.endpoints.size())
        return TryEndpoints(mpd, now);
    Fail(mpd, Why(mpd, std::strerror(failure)), now);
}

SourceWatch WatchOf(MpdSourceState& mpd) {
    if (mpd.connection.phase == Phase::Connecting)
        return {mpd.connection.connecting.get(), POLLOUT};
    if (mpd.connection.phase == Phase::Resting)
        return {};
    const int wanted = mpd_async_events(mpd.connection.async.get());
    short events = 0;
    if (wanted & MPD_ASYNC_EVENT_READ)
        events |= POLLIN;
    if (wanted & MPD_ASYNC_EVENT_WRITE)
        events |= POLLOUT;
    return {mpd_async_get_fd(mpd.connection.async.get()), events};
}

// The events on the descriptor WatchOf gave, as the phase it gave it for takes them.
void TakeEvents(MpdSourceState& mpd, short revents, SteadyTime now) {
    if (mpd.connection.phase == Phase::Connecting)
        ConnectionReady(mpd, now);
    else if (mpd.connection.phase != Phase::Resting)
        Talk(mpd, revents, now);
}

std::optional<SteadyTime> WakeOf(const MpdSourceState& mpd) {
    if (mpd.connection.phase == Phase::Resting)
        return mpd.retryAt;
    if (WaitsForNewsAlone(mpd))
        return std::nullopt;
    return mpd.connection.due;
}

void Wake(MpdSourceState& mpd, SteadyTime now) {
    if (mpd.connection.phase == Phase::Resting) {
        if (now >= mpd.retryAt) {
            mpd.triedAt = now;
            mpd.connection.endpoint = 0;
            TryEndpoints(mpd, now);
        }
        return;
    }
    if (!WaitsForNewsAlone(mpd) && now >= mpd.connection.due) {
        Fail(mpd, Why(mpd, "no answer within " + DurationText(MpdAnswerBound)), now);
    }
}

// Starts what a request calls for, once its reply is made: a picture of a playing MPD grown
// old is asked for anew; a lost connection is tried again soon.
void AfterRequest(MpdSourceState& mpd, SteadyTime now, Asker asker) {
    if (mpd.connection.phase == Phase::Resting) {
        mpd.retryAt = std::min(mpd.retryAt, mpd.triedAt + MpdRetryWhileAsked);
        return;
    }
    const auto rereadAge = asker == Asker::Request ? MpdRereadBound : FollowersRereadInterval;
    if (!WaitsForNewsAlone(mpd) || !mpd.picture || !mpd.picture->playing ||
        now - mpd.picture->heardAt < rereadAge)
        return;
    // MPD answers the idle at once, and its answer has the picture asked for anew.
    if (!Send(mpd, "noidle"))
        return Fail(mpd, Why(mpd, "cannot ask"), now);
    mpd.connection.noidleSent = true;
    mpd.connection.due = now + MpdAnswerBound;
}

// The reply comes first: a re-read that cannot be asked for drops the picture for the requests
// after, not for this one.
std::string_view ReplyOf(MpdSourceState& mpd, SteadyTime now, Asker asker) {
    static const std::string idle = IdleRecord();
    char text[ClockTextRoom];
    const std::string_view reply =
        mpd.picture ? KeptRecordAt(mpd.kept, PositionTextInto(*mpd.picture, now, text)) : idle;
    AfterRequest(mpd, now, asker);
    return reply;
}

// The song message, by the same rule, from the message kept while the picture stands.
std::string_view SongMessageOf(MpdSourceState& mpd, SteadyTime now) {
    const std::string_view message =
        mpd.picture ? KeptSongMessageAt(mpd.message, PositionMsAt(*mpd.picture, now))
                    : NoSongMessage();
    AfterRequest(mpd, now, Asker::Followers);
    return message;
}

} // namespace

Source MpdSource(MpdSettings settings) {
    auto mpd = std::make_shared<MpdSourceState>();
    mpd->settings = std::move(settings);
    Source source;
    source.part.watch = [mpd] { return WatchOf(*mpd); };
    source.part.onReady = [mpd](short revents, SteadyTime now) { TakeEvents(*mpd, revents, now); };
    source.part.nextWake = [mpd] { return WakeOf(*mpd); };
    source.part.onWake = [mpd](SteadyTime now) { Wake(*mpd, now); };
    source.replyNow = [mpd](SteadyTime now, Asker asker) { return ReplyOf(*mpd, now, asker); };
    source.songNow = [mpd](SteadyTime now) { return SongMessageOf(*mpd, now); };
    source.firstLookDone = [mpd] { return mpd->firstLookDone; };
    source.nextChange = [mpd](SteadyTime now) {
        return mpd->picture ? NextChangeAt(*mpd->picture, now) : std::nullopt;
    };
    return source;
}
