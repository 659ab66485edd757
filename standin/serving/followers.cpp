#include "standin/serving/followers.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <utility>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "base/said_once.h"
#include "base/stderr_lines.h"
#include "standin/limits.h"
#include "standin/serving/source_reply.h"

namespace {

std::size_t HeldCount(const HeldFollowers& followers) {
    return static_cast<std::size_t>(
        std::count_if(followers.held.begin(), followers.held.end(),
                      [](const Follower& follower) { return !follower.gone; }));
}

// A send buffer just big enough for one record: the socket then polls writable (a quarter of the
// buffer free) only once the follower has read what it was sent, so that a follower that does not
// read holds one record in the kernel and the newest here, never a queue of old ones. A song
// message's size changes with its song: the buffer is made anew for each size sent.
void HoldOneRecordAtMost(Follower& follower, std::size_t recordSize) {
    if (follower.heldSize == recordSize)
        return;
    const int size = static_cast<int>(std::min<std::size_t>(recordSize, 1 << 20));
    setsockopt(follower.socket.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    follower.heldSize = recordSize;
}

// True while the follower has not read all it was sent.
bool HasUnread(const Follower& follower) {
    int unread = 0;
    return ioctl(follower.socket.get(), SIOCOUTQ, &unread) == 0 && unread > 0;
}

void SendGiven(Follower& follower) {
    HoldOneRecordAtMost(follower, follower.given.size());
    for (;;) {
        if (send(follower.socket.get(), follower.given.data(), follower.given.size(),
                 MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            follower.waitsForRoom = false;
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            follower.waitsForRoom = true;
            return;
        }
        if (errno != EINTR)
            break;
    }
    follower.gone = true; // hung up (EPIPE, ECONNRESET), or the record cannot go to it
}

void Give(Follower& follower, std::string_view record) {
    if (follower.gone || follower.given == record)
        return;
    follower.given = record;
    if (follower.waitsForRoom || HasUnread(follower)) {
        follower.waitsForRoom = true;
        return;
    }
    SendGiven(follower);
}

// What a follower sends after its request means nothing: it is read and dropped, so that it
// cannot fill the socket. The end of its sending is no hang-up; a hang-up ends the socket both
// ways.
void DropWhatItSent(Follower& follower) {
    unsigned char message[16];
    const ssize_t size =
        recv(follower.socket.get(), message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
    if (size == 0)
        follower.hearsNothing = true;
    else if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        follower.gone = true;
}

// The registration follows what the follower waits for; the followers' timer, what is due.
void FollowFollower(Follower& follower) {
    // With no events asked, poll still tells a hang-up.
    follower.watch.descriptor = follower.gone ? -1 : follower.socket.get();
    follower.watch.events = static_cast<short>((follower.hearsNothing ? 0 : POLLIN) |
                                               (follower.waitsForRoom ? POLLOUT : 0));
}

void FollowFollowersChanges(HeldFollowers& followers) {
    for (Follower& follower : followers.held)
        FollowFollower(follower);
    followers.timer.due = NextFollowersWake(followers);
}

void ForgetTheGone(HeldFollowers& followers) {
    for (auto at = followers.held.begin(); at != followers.held.end();) {
        const auto next = std::next(at);
        if (at->gone) {
            if (followers.loop)
                Cancel(*followers.loop, at->watch);
            at->socket.reset();
            followers.spare.splice(followers.spare.end(), followers.held, at);
        }
        at = next;
    }
}

// A place for a newcomer: a spare one, or else a new one at the end of the list.
Follower& TakePlace(HeldFollowers& followers, OwnedFd socket, Following following) {
    if (followers.spare.empty())
        followers.held.emplace_back();
    else
        followers.held.splice(followers.held.end(), followers.spare, followers.spare.begin());
    Follower& follower = followers.held.back();
    follower.socket = std::move(socket);
    follower.following = following;
    follower.given.clear();
    follower.heldSize = 0;
    follower.waitsForRoom = false;
    follower.hearsNothing = false;
    follower.gone = false;
    return follower;
}

void RegisterFollower(HeldFollowers& followers, Follower& follower) {
    if (!followers.loop)
        return;
    follower.watch.onReady = [&followers, &follower](short revents, SteadyTime) {
        TakeFollowerEvents(follower, revents);
        FollowFollower(follower);
        if (follower.gone)
            followers.timer.due = AtOnce;
    };
    Register(*followers.loop, follower.watch);
}

bool OneIsGone(const HeldFollowers& followers) {
    return std::any_of(followers.held.begin(), followers.held.end(),
                       [](const Follower& follower) { return follower.gone; });
}

bool OneFollows(const HeldFollowers& followers, Following following) {
    return std::any_of(followers.held.begin(), followers.held.end(),
                       [following](const Follower& follower) {
                           return !follower.gone && follower.following == following;
                       });
}

// The record and the song message as they are now, each asked of the source only if one follows
// it, given to each follower; and when they next change by the clock.
void LookAtRecord(HeldFollowers& followers, const Source& source, SteadyTime now) {
    if (OneFollows(followers, Following::Record))
        GiveRecord(followers, ReplyNowOrIdle(source, now, Asker::Followers), Following::Record);
    if (OneFollows(followers, Following::Song))
        GiveRecord(followers, SongNowOrNone(source, now), Following::Song);
    followers.nextChange = source.nextChange(now);
    followers.sourceTookNews = false;
}

} // namespace

std::size_t MostFollowersWithin(std::optional<std::size_t> descriptorLimit) {
    constexpr auto most = static_cast<std::size_t>(MostFollowers);
    if (!descriptorLimit)
        return most;
    const auto kept = static_cast<std::size_t>(DescriptorsKeptFromFollowers);
    return std::min(most, *descriptorLimit > kept ? *descriptorLimit - kept : 0);
}

std::optional<std::size_t> FollowersDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void TakeFollower(HeldFollowers& followers, OwnedFd socket, Following following,
                  const Source& source, SteadyTime now) {
    static SaidOnce refused;
    // Read at each newcomer: the limit may be changed while the stand-in runs (prlimit).
    const std::size_t bound = MostFollowersWithin(FollowersDescriptorLimit());
    if (HeldCount(followers) >= bound) {
        refused.Say("more than " + std::to_string(bound) +
                        " followers at once: a newer one is refused",
                    SayOnStderr);
        return; // its socket closes here
    }
    refused.Mended();
    const std::string_view record = following == Following::Song
                                        ? SongNowOrNone(source, now)
                                        : ReplyNowOrIdle(source, now, Asker::Followers);
    Follower& follower = TakePlace(followers, std::move(socket), following);
    Give(follower, record);
    followers.nextChange = source.nextChange(now);
    RegisterFollower(followers, follower);
    FollowFollowersChanges(followers);
}

void GiveRecord(HeldFollowers& followers, std::string_view record, Following following) {
    for (Follower& follower : followers.held)
        if (follower.following == following)
            Give(follower, record);
}

void TakeFollowerEvents(Follower& follower, short events) {
    if (follower.gone)
        return;
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        follower.gone = true;
        return;
    }
    if ((events & POLLIN) != 0)
        DropWhatItSent(follower);
    if ((events & POLLOUT) != 0 && follower.waitsForRoom && !follower.gone)
        SendGiven(follower);
}

std::optional<SteadyTime> NextFollowersWake(const HeldFollowers& followers) {
    if (followers.held.empty())
        return std::nullopt;
    if (followers.sourceTookNews || OneIsGone(followers))
        return AtOnce;
    return followers.nextChange;
}

void WakeFollowers(HeldFollowers& followers, const Source& source, SteadyTime now) {
    ForgetTheGone(followers);
    if (followers.held.empty()) {
        followers.sourceTookNews = false;
    } else {
        if (followers.sourceTookNews || (followers.nextChange && now >= *followers.nextChange))
            LookAtRecord(followers, source, now);
        ForgetTheGone(followers);
    }
    FollowFollowersChanges(followers);
}

void NoteSourceNews(HeldFollowers& followers) {
    followers.sourceTookNews = true;
    if (!followers.held.empty())
        followers.timer.due = AtOnce;
}

void RegisterFollowers(EventLoop& loop, HeldFollowers& followers, const Source& source) {
    followers.loop = &loop;
    followers.timer.onDue = [&followers, &source](SteadyTime now) {
        WakeFollowers(followers, source, now);
    };
    Register(loop, followers.timer);
    for (Follower& follower : followers.held)
        RegisterFollower(followers, follower);
    FollowFollowersChanges(followers);
}
