#include "support/pipe_sockets.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "base/unix_address.h"
#include "platform/pipe_names.h"
#include "player_wire.h"

namespace {

// The address of the socket at `path`; nothing, with errno ENAMETOOLONG, when it does not fit.
std::optional<UnixAddress> AddressOf(const std::string& path) {
    std::optional<UnixAddress> address = UnixAddressOf(path);
    if (!address)
        errno = ENAMETOOLONG;
    return address;
}

// None, closing `descriptor`: the caller's error number tells why the call failed, not how the
// close went.
OwnedFd CloseKeepingErrno(OwnedFd& descriptor) {
    // Closing may itself change errno, so it is saved before and put back after.
    const int error = errno;
    descriptor.reset();
    errno = error;
    return OwnedFd();
}

// A SEQPACKET socket (close-on-exec, with `flags`) that `join` (connect or bind) has put at
// `path`, or none.
OwnedFd SocketAt(const std::string& path, int flags, int (*join)(int, const sockaddr*, socklen_t)) {
    const std::optional<UnixAddress> address = AddressOf(path);
    if (!address)
        return OwnedFd();
    OwnedFd descriptor(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0));
    if (!descriptor)
        return OwnedFd();
    if (join(descriptor.get(), address->get(), address->size) != 0)
        return CloseKeepingErrno(descriptor);
    return descriptor;
}

enum class Received { Message, End, Nothing };

// The next whole message, however long; End when the peer has closed (or reset) the connection,
// Nothing when no message came by `deadline` or receiving failed.
Received NextMessage(int descriptor, SteadyTime deadline, std::string& message) {
    // The time left is worked out anew in each round, so interruptions do not lengthen the wait.
    for (;;) {
        pollfd waited{descriptor, POLLIN, 0};
        const int ready = poll(&waited, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Received::Nothing;
        // The message's size first, then the message itself.
        const ssize_t size = recv(descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        // Nothing to take after all, so it waits again for what is left of the time.
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A size of 0 is read as the peer's close.
        if (size <= 0)
            return size == 0 || errno == ECONNRESET ? Received::End : Received::Nothing;
        // MSG_TRUNC gave the message's real length and MSG_PEEK left it queued, so the buffer fits
        // it exactly. SEQPACKET drops what does not fit into a receive, so a fixed buffer could
        // lose the end of a long message.
        message.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = recv(descriptor, message.data(), message.size(), MSG_DONTWAIT);
        return got == size ? Received::Message : Received::Nothing;
    }
}

} // namespace

std::string E2ePipeFolder() {
    char path[PipeSocketPathSize];
    return PipeFolderPath(path) ? path : "";
}

std::string E2ePipePath() {
    char path[PipeSocketPathSize];
    return PipeSocketPath(PlayerPipePath, path) ? path : "";
}

bool WaitForSocket(const std::string& path, std::chrono::milliseconds timeout,
                   const Spawned* server) {
    const SteadyTime deadline = SteadyClock::now() + timeout;
    for (;;) {
        // Each try makes a real connection that closes at once, so the server may see clients that
        // come and go without asking. The try comes before the deadline check, so even a timeout
        // of zero gets one.
        if (ConnectSeqpacket(path))
            return true;
        if (SteadyClock::now() >= deadline || (server && HasEnded(*server)))
            return false;
        // With no descriptors to watch, poll is a sleep of 5 ms.
        poll(nullptr, 0, 5);
    }
}

OwnedFd ConnectSeqpacket(const std::string& path) {
    return SocketAt(path, 0, connect);
}

OwnedFd ConnectSeqpacketNoWait(const std::string& path) {
    return SocketAt(path, SOCK_NONBLOCK, connect);
}

OwnedFd BindSeqpacket(const std::string& path) {
    return SocketAt(path, 0, bind);
}

OwnedFd ListenSeqpacket(const std::string& path, int backlog) {
    OwnedFd descriptor = BindSeqpacket(path);
    if (descriptor && listen(descriptor.get(), backlog) != 0)
        return CloseKeepingErrno(descriptor);
    return descriptor;
}

bool SendMessage(int descriptor, std::string_view bytes) {
    for (;;) {
        // MSG_NOSIGNAL turns a peer that has gone into an error here; otherwise SIGPIPE could end
        // the test program.
        const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == bytes.size();
        if (errno != EINTR)
            return false;
    }
}

std::optional<std::string> ReceiveMessage(int descriptor, std::chrono::milliseconds timeout) {
    std::string message;
    if (NextMessage(descriptor, SteadyClock::now() + timeout, message) != Received::Message)
        return std::nullopt;
    return message;
}

std::optional<std::vector<std::string>> ReceiveUntilClosed(int descriptor,
                                                           std::chrono::milliseconds timeout) {
    // One deadline covers all messages together. If it passes before the peer closes, the messages
    // already received are dropped and nothing is returned.
    const SteadyTime deadline = SteadyClock::now() + timeout;
    std::vector<std::string> messages;
    for (;;) {
        std::string message;
        switch (NextMessage(descriptor, deadline, message)) {
        case Received::Message:
            messages.push_back(std::move(message));
            break;
        case Received::End:
            return messages;
        case Received::Nothing:
            return std::nullopt;
        }
    }
}

std::string RequestBytes() {
    return std::string(RawInfoRequestBytes, RawInfoRequestSize);
}

OwnedFd ConnectWithin(std::chrono::milliseconds timeout) {
    // A send timeout of zero would mean waiting without end, so zero or less takes a non-blocking
    // connect instead. The descriptor then stays non-blocking.
    const bool atOnce = timeout.count() <= 0;
    if (atOnce)
        return ConnectSeqpacketNoWait(E2ePipePath());
    const std::optional<UnixAddress> address = AddressOf(E2ePipePath());
    if (!address)
        return OwnedFd();
    OwnedFd descriptor(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!descriptor)
        return OwnedFd();
    // A blocking connect waits for room in the listener's queue as long as a send may wait.
    const timeval bound{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    // The timeout is split into seconds and microseconds: 1500 ms gives 1 and 500000. It must be
    // set before connect to bound it, and it stays on the socket for later sends.
    if (setsockopt(descriptor.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0 ||
        connect(descriptor.get(), address->get(), address->size) != 0)
        return CloseKeepingErrno(descriptor);
    return descriptor;
}

// Connecting and receiving each get the whole timeout, so a call can last longer than one timeout.
std::optional<std::string> AskOnce(std::chrono::milliseconds timeout) {
    const OwnedFd client = ConnectWithin(timeout);
    if (!client)
        return std::nullopt;
    std::optional<std::string> answer;
    if (SendMessage(client.get(), RequestBytes()))
        answer = ReceiveMessage(client.get(), timeout);
    return answer;
}
