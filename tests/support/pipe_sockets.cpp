#include "support/pipe_sockets.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/pipe_names.h"
#include "player_wire.h"
#include "standin/base/steady_time.h"

namespace {

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The caller's error number tells why the call failed, not how the close went.
void CloseKeepingErrno(int descriptor) {
    const int error = errno;
    close(descriptor);
    errno = error;
}

// A SEQPACKET socket (close-on-exec, with `flags`) that `join` (connect or bind) has put at
// `path`, or -1.
int SocketAt(const std::string& path, int flags, int (*join)(int, const sockaddr*, socklen_t)) {
    sockaddr_un address;
    if (!AddressOf(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0);
    if (descriptor < 0)
        return -1;
    if (join(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        CloseKeepingErrno(descriptor);
        return -1;
    }
    return descriptor;
}

enum class Received { Message, End, Nothing };

// The next whole message, however long; End when the peer has closed (or reset) the connection,
// Nothing when no message came by `deadline` or receiving failed.
Received NextMessage(int descriptor, SteadyTime deadline, std::string& message) {
    for (;;) {
        pollfd waited{descriptor, POLLIN, 0};
        const int ready = poll(&waited, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Received::Nothing;
        // The message's size first, then the message itself.
        const ssize_t size = recv(descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (size <= 0)
            return size == 0 || errno == ECONNRESET ? Received::End : Received::Nothing;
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
        const int descriptor = ConnectSeqpacket(path);
        if (descriptor >= 0) {
            close(descriptor);
            return true;
        }
        if (SteadyClock::now() >= deadline || (server && HasEnded(*server)))
            return false;
        poll(nullptr, 0, 5);
    }
}

int ConnectSeqpacket(const std::string& path) {
    return SocketAt(path, 0, connect);
}

int ConnectSeqpacketNoWait(const std::string& path) {
    return SocketAt(path, SOCK_NONBLOCK, connect);
}

int BindSeqpacket(const std::string& path) {
    return SocketAt(path, 0, bind);
}

int ListenSeqpacket(const std::string& path, int backlog) {
    const int descriptor = BindSeqpacket(path);
    if (descriptor < 0)
        return -1;
    if (listen(descriptor, backlog) != 0) {
        CloseKeepingErrno(descriptor);
        return -1;
    }
    return descriptor;
}

bool SendMessage(int descriptor, std::string_view bytes) {
    for (;;) {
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

int ConnectWithin(std::chrono::milliseconds timeout) {
    const bool atOnce = timeout.count() <= 0;
    if (atOnce)
        return ConnectSeqpacketNoWait(E2ePipePath());
    sockaddr_un address;
    if (!AddressOf(E2ePipePath(), address))
        return -1;
    const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // A blocking connect waits for room in the listener's queue as long as a send may wait.
    const timeval bound{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    if (setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0 ||
        connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        CloseKeepingErrno(descriptor);
        return -1;
    }
    return descriptor;
}

std::optional<std::string> AskOnce(std::chrono::milliseconds timeout) {
    const int client = ConnectWithin(timeout);
    if (client < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    if (SendMessage(client, RequestBytes()))
        answer = ReceiveMessage(client, timeout);
    close(client);
    return answer;
}
