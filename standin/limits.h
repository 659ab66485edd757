// The stand-in's limits, each with the reason for its number: how many clients it holds, how
// long it holds them, how long its sources give their players to answer (their time-outs), how
// they back off, and the sizes it takes in. Counts are named Most..., durations ...Bound (the
// longest something may take), ...Pause (a wait before the next try) or ...Interval, all of them
// std::chrono::milliseconds.
#pragma once

#include <chrono>
#include <cstddef>

#include <limits.h>

// ---- clients

// Each client holds a descriptor, and a process may usually hold 1024 of them (ulimit -n): this
// many clients leave room for the player's own (the standard handles, the listener, the signals,
// the folder's watch, the lock, a source's connection to its player). Past it, of the clients
// with no request waiting, the one silent longest is let go (evicted), so that a tool, which
// speaks at once, is still served and never let go while it waits.
constexpr int MostClients = 1000;
// Clients that connect while the player has had no turn to take them wait in the listener's
// queue; a tool that finds it full takes the pipe for busy and prints the idle line while a song
// plays. So the queue holds as many as the player serves at once. (The kernel cuts it to
// net.core.somaxconn, 4096 by default.)
constexpr int PlayerSocketBacklog = MostClients;
// Clients taken from the listener's queue in one turn, so that a burst does not hold up those
// already held; the rest are taken in the turns after.
constexpr int MostAcceptsPerTurn = 64;
// After a failed accept for want of descriptors or memory with no client held that frees one (one
// to let go, or one waiting for its reply, which may be let go once answered), the listener rests
// this long before the next try: the kernel gives no event for a descriptor freed elsewhere.
constexpr std::chrono::milliseconds AcceptPause{100};

// A client that stays silent this long, or is held this long in all, is let go (its time-outs),
// so that idle connections do not pile up. A tool speaks as soon as it connects and hangs up once
// answered.
constexpr std::chrono::milliseconds ClientSilenceBound{1000};
constexpr std::chrono::milliseconds ClientHoldBound{10000};

// Followers (clients that sent the follow request) are held apart from the tools, for as long as
// they stay: never let go for silence or their hold time, never evicted to make room for a tool.
// A desktop runs a follower per bar module and screen, a handful; this many leaves room for them
// all many times over while keeping, beside MostClients, most of a process's usual 1024
// descriptors for the tools. A follower past it is refused: it is hung up on at once.
constexpr int MostFollowers = 256;
// Followers stay for good and are never let go for a tool: under a low descriptor limit (ulimit
// -n 40) they could take every descriptor, and no tool would be served. So the followers' bound
// is also the limit less this many, kept for the stand-in's own (the standard handles, the
// listener, the signals, the folder's watch, the lock, a source's connection: ten at most, and a
// library may open one or two more) and for the tools, which hold one each while they are served
// and are gone a few milliseconds later: 16 of them connecting at the same instant find room,
// where status bars start their runs a second apart. With 1024 descriptors the bound stays
// MostFollowers; with 40, it is 8.
constexpr int DescriptorsKeptFromFollowers = 32;
// While only followers ask, a source that re-reads its player (MPD's elapsed time, an MPRIS
// player's position) does so at most this often, where a request re-reads after MpdRereadBound
// or MprisRereadBound. Players tell their seeks and MPD its every change, so the picture runs
// exact between reads; a re-read only mends a position that ran on or jumped without a word (a
// stream that stalls, a player that seeks silently), right again within a minute. Each re-read
// wakes the stand-in for the answer beside its wake at each shown second: a follower of a playing
// song costs it 60 wake-ups a minute for the ticks and one for the re-read. A request that comes
// meanwhile re-reads at its own bound, and the followers have the fresh picture too.
constexpr std::chrono::milliseconds FollowersRereadInterval{60000};

// ---- sources

// The stand-in makes its socket, and says it is ready, once its source has its first picture of
// its player (see Source::firstLookDone), or after this long at most: a player answers within
// milliseconds, so a tool or a status bar started with the stand-in shows the song from its first
// run, while a stuck player holds up the start no longer than a tool's own 2 s wait would be held.
constexpr std::chrono::milliseconds FirstPictureBound{1000};

// The largest fixed reply (the --record file): a status record is 666 bytes; this leaves room for
// any test of a client's reading of long replies, and keeps a mistaken file from being held in
// memory.
constexpr std::size_t MostFixedReplyBytes = 65536;
// The largest --mpd-password-file: a password is one short line; this keeps a file named by
// mistake from being read whole.
constexpr std::size_t MostPasswordFileBytes = 4096;

// ---- the running position

// The slowest rate at which a position runs on: a second of the song for each 1000 s (17 minutes),
// a hundred times slower than any player offers (their MinimumRate is a tenth or a quarter). A
// slower rate, which only a mistake or a broken player tells, is taken as halted: the position
// stands, and no wake waits days for its next second.
constexpr double LeastMovingRate = 0.001;
// The fastest: players offer a few times as fast at most. A player's faster rate is not taken;
// the position's rules run a faster one at this rate.
constexpr double MostMovingRate = 1000;

// ---- MPD

// An MPD that takes longer than this to take the connection, to greet or to answer a command
// (`idle` aside, which waits for news) is taken for stuck: the connection is dropped and made
// anew. Well past what a loaded MPD takes (it answers in a millisecond, a busy one within a
// second), and short enough that a frozen one shows as idle soon.
constexpr std::chrono::milliseconds MpdAnswerBound{2000};
// While MPD plays, a request finding the picture older than this has MPD asked again (after the
// reply): MPD tells every change of song, state and position, but not how the elapsed time runs,
// which a stream waiting for its network or a busy output holds back. The tool shows whole
// seconds, so a second is as old as the picture may grow while requests come. A paused or
// stopped MPD is never asked again: nothing runs in it that MPD would not tell.
constexpr std::chrono::milliseconds MpdRereadBound{1000};
// The back-off: after a failure the connection is made again after the first pause, each pause
// twice the last up to the longest; while requests come, at least once a second. MPD is tried by
// itself, with nobody asking: it comes back on its own (a restart, an upgrade), and the picture is
// then ready for the first request.
constexpr std::chrono::milliseconds MpdRetryFirst{250};
constexpr std::chrono::milliseconds MpdRetryLongest{30000};
constexpr std::chrono::milliseconds MpdRetryWhileAsked{1000};
// The longest line of MPD's answers taken whole: a song's tags and its file's URI (a path of at
// most PATH_MAX, 4096 bytes) fit, a title of thousands of bytes among them. libmpdclient's own
// line reading stops at 4 KiB and gives up the connection, so the source takes its lines itself;
// a longer line is cut here (the record holds a title's first bytes only), the rest passed over,
// and said once. It keeps what a broken MPD sends without a newline from being held whole.
constexpr std::size_t MostMpdLineBytes = 16384;

// ---- the MPRIS source

// The shown player's picture is re-read, asynchronously, at a request that finds it older than
// this: the tool shows whole seconds, and a player that tells its seeks is exact between reads;
// one that jumps silently is right again within a second of requests, and however fast requests
// come, the player and the bus are asked at most once a second. Nobody asks: nothing is re-read.
// The age counts from when the answer came, not from when it was asked: a bar that asks each
// second finds it younger than this after the answer's own delay, and so asks the player at most
// every other poll; each re-read wakes the bus daemon twice (the Get, the player's answer).
constexpr std::chrono::milliseconds MprisRereadBound{1000};
// A player that does not answer within this (the call's time-out) is passed over until it speaks
// again.
constexpr std::chrono::milliseconds MprisAnswerBound{500};
// A bus that takes the connection but does not finish its handshake within this is lost.
constexpr std::chrono::milliseconds MprisHandshakeBound{1000};
// The back-off, as MPD's: after a loss the bus is tried again no sooner than the first pause after
// it, each pause twice the last up to the longest. Unlike MPD, only at a request: a session bus is
// lost when its session ends, and comes back only with a new session, whose first request finds
// it.
constexpr std::chrono::milliseconds MprisRetryFirst{500};
constexpr std::chrono::milliseconds MprisRetryLongest{16000};

// The most of a player's text (its title, its URL, its artists together) that is kept: a title of
// thousands of bytes and a file's URI (a path of at most PATH_MAX, 4096 bytes, percent-encoded to
// three times that at worst) fit whole, as MPD's lines do (MostMpdLineBytes), where the record
// itself sends a few hundred bytes. The rest is cut where the text is read, between UTF-8
// characters, and said once: a player that sends a title of megabytes makes the stand-in neither
// hold it nor work it over at each request.
constexpr std::size_t MostMprisTextBytes = 16384;

// Messages taken from the bus connection in one turn, so that a flood of news does not hold up
// the clients; the rest in the next turn, which does not wait.
constexpr int MostMessagesPerTurn = 64;

// Players followed at most: a desktop has a handful; this bounds what a client that takes
// name after name on the bus can make the stand-in hold and ask.
constexpr std::size_t MostMprisPlayers = 256;

// A length or position a player tells beyond this is no time but a mistake (a number of another
// meaning, or one that overflowed): the record's time texts say at most 999:59:59 in their nine
// bytes, and no song lasts 41 days. A length beyond it is unknown; a position, not taken.
constexpr std::chrono::milliseconds MprisTimeBound{3599999000};
// The fastest rate taken from a player is MostMovingRate; one beyond it, or below zero, is not
// taken.

// ---- the followers' song message

// Each text of the song message is cut (between UTF-8 characters, once its control characters
// are pictures) to its bound. A tag holds a title, an artist, an album or a station whole as
// players and tag editors write them (the longest real titles, whole works' names, run to a few
// hundred bytes; 341 Japanese characters fit), well past what a bar's module or tooltip shows,
// while a tag of megabytes is not sent to every follower at each second.
constexpr std::size_t MostSongTagBytes = 1024;
// A path or URL: PATH_MAX, the longest path the system opens.
constexpr std::size_t MostSongLocationBytes = PATH_MAX;
// A player's name: an MPRIS Identity is a product's name, a D-Bus name at most 255 bytes.
constexpr std::size_t MostSongPlayerBytes = 255;

// ---- the pipe

// A change seen in the pipe's folder is let settle this long before the socket is made again: a
// removal in progress (rm -rf empties the folder, then removes it) would fail on a socket made
// inside it halfway. Each change seen meanwhile starts the pause again.
constexpr std::chrono::milliseconds PipeHealPause{50};

// ---- stderr

// The bounds of a line on stderr and of its repeats, which the follower keeps too: in
// base/stderr_limits.h (MostStderrLineBytes, RepeatCountInterval).
#include "base/stderr_limits.h"
