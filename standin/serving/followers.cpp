#include "standin/serving/followers.h"

#include <algorithm>
#include <cerrno>
#include <string>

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
// read holds one record in the kernel and the newest here, never a queue of old ones.
void HoldOneRecordAtMost(int socket, std::size_t recordSize) {
    const int size = static_cast<int>(std::min<std::size_t>(recordSize, 1 << 20));
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// True while the follower has not read all it was sent.
bool HasUnread(const Follower& follower) {
    int unread = 0;
    return ioctl(follower.socket.get(), SIOCOUTQ, &unread) == 0 && unread > 0;
}

void SendGiven(Follower& follower) {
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

void Give(Follower& follower, const std::string& record) {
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

void ForgetTheGone(HeldFollowers& followers) {
    std::erase_if(followers.held, [](const Follower& follower) { return follower.gone; });
}

bool OneIsGone(const HeldFollowers& followers) {
    return std::any_of(followers.held.begin(), followers.held.end(),
                       [](const Follower& follower) { return follower.gone; });
}

// The record as it is now, given to each follower; and when it next changes by the clock.
void LookAtRecord(HeldFollowers& followers, const Source& source, SteadyTime now) {
    GiveRecord(followers, ReplyNowOrIdle(source, now, Asker::Followers));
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

void TakeFollower(HeldFollowers& followers, OwnedFd socket, const Source& source, SteadyTime now) {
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
    const std::string record = ReplyNowOrIdle(source, now, Asker::Followers);
    HoldOneRecordAtMost(socket.get(), record.size());
    followers.held.push_back(Follower{std::move(socket), {}, false, false, false});
    Give(followers.held.back(), record);
    followers.nextChange = source.nextChange(now);
}

void GiveRecord(HeldFollowers& followers, const std::string& record) {
    for (Follower& follower : followers.held)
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

LoopPart FollowersPart(HeldFollowers& followers, const Source& source) {
    LoopPart part;
    part.descriptors = [&followers] {
        std::vector<PollEntry> entries;
        for (Follower& follower : followers.held) {
            if (follower.gone)
                continue;
            // With no events asked, poll still tells a hang-up.
            const short events = static_cast<short>((follower.hearsNothing ? 0 : POLLIN) |
                                                    (follower.waitsForRoom ? POLLOUT : 0));
            entries.push_back(
                {follower.socket.get(), events, [&follower](short revents, SteadyTime) {
                     TakeFollowerEvents(follower, revents);
                 }});
        }
        return entries;
    };
    part.nextWake = [&followers] { return NextFollowersWake(followers); };
    part.onWake = [&followers, &source](SteadyTime now) {
        ForgetTheGone(followers);
        if (followers.held.empty()) {
            followers.sourceTookNews = false;
            return;
        }
        if (followers.sourceTookNews || (followers.nextChange && now >= *followers.nextChange))
            LookAtRecord(followers, source, now);
        ForgetTheGone(followers);
    };
    return part;
}

LoopPart NotingNews(LoopPart& source, HeldFollowers& followers) {
    LoopPart part;
    part.descriptors = [&source, &followers] {
        std::vector<PollEntry> entries = source.descriptors();
        for (PollEntry& entry : entries)
            entry.onReady = [&followers, handler = std::move(entry.onReady)](short revents,
                                                                             SteadyTime now) {
                followers.sourceTookNews = true;
                handler(revents, now);
            };
        return entries;
    };
    part.nextWake = [&source] { return source.nextWake(); };
    part.onWake = [&source, &followers](SteadyTime now) {
        followers.sourceTookNews = true;
        source.onWake(now);
    };
    return part;
}
