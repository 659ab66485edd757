#include "standin/sources/mpd/mpd_place.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <mpd/client.h>

#include "base/standin_failure.h"
#include "base/unix_address.h"

namespace {

constexpr unsigned MpdDefaultPort = 6600;

struct SettingsFree {
    void operator()(mpd_settings* settings) const { mpd_settings_free(settings); }
};
struct AddressesFree {
    void operator()(addrinfo* addresses) const { freeaddrinfo(addresses); }
};

// A socket path, or an abstract socket's name after its '@'.
MpdEndpoint UnixEndpoint(const std::string& host, const std::string& shown) {
    const bool abstract = host[0] == '@';
    if (abstract && host.size() == 1)
        throw CannotServe(shown + ": the abstract socket has no name");
    const std::optional<UnixAddress> address =
        abstract ? AbstractUnixAddressOf(std::string_view(host).substr(1)) : UnixAddressOf(host);
    if (!address)
        throw CannotServe(shown + ": the socket path is too long");
    MpdEndpoint endpoint;
    std::memcpy(&endpoint.address, &address->address, sizeof address->address);
    // The size matters as much as the bytes: for an abstract socket it tells where the name ends,
    // as no zero byte does.
    endpoint.size = address->size;
    return endpoint;
}

// An empty result means that the lookup itself failed, which lets TcpEndpoints try another way or
// word its own message. Addresses that were found but cannot be used throw instead.
std::vector<MpdEndpoint> Resolved(const std::string& host, unsigned port, int flags,
                                  const std::string& shown) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int failure = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Owned before the failure test, so that the list is freed on every way out; freeaddrinfo is
    // not called for a null list.
    const std::unique_ptr<addrinfo, AddressesFree> held(found);
    if (failure != 0)
        return {};
    std::vector<MpdEndpoint> endpoints;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        // A longer address would make the copy below run past the endpoint's storage.
        if (each->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        MpdEndpoint endpoint;
        std::memcpy(&endpoint.address, each->ai_addr, each->ai_addrlen);
        endpoint.size = each->ai_addrlen;
        endpoints.push_back(endpoint);
    }
    if (endpoints.empty())
        throw CannotServe(shown + ": no address of the host can be used");
    return endpoints;
}

MpdEndpoint Loopback(int family, unsigned port) {
    MpdEndpoint endpoint;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Socket addresses hold the port in network byte order: 6600 is 0x19C8, stored as the
        // bytes 19 C8.
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::memcpy(&endpoint.address, &address, sizeof address);
        endpoint.size = sizeof address;
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        std::memcpy(&endpoint.address, &address, sizeof address);
        endpoint.size = sizeof address;
    }
    return endpoint;
}

std::vector<MpdEndpoint> TcpEndpoints(const std::string& host, unsigned port,
                                      const std::string& shown) {
    // MPD listens on both loopback addresses by default; neither needs a lookup.
    if (host == "localhost")
        return {Loopback(AF_INET, port), Loopback(AF_INET6, port)};
    // AI_NUMERICHOST accepts only a written-out address and asks no name server. A host name fails
    // here and goes on to the real lookup below.
    std::vector<MpdEndpoint> numeric = Resolved(host, port, AI_NUMERICHOST, shown);
    if (!numeric.empty())
        return numeric;
    std::vector<MpdEndpoint> named = Resolved(host, port, 0, shown);
    if (named.empty())
        throw CannotServe(shown + ": the host name cannot be found");
    return named;
}

} // namespace

MpdPlace FindMpd(const MpdAddress& address) {
    // libmpdclient's own reading of MPD_HOST and MPD_PORT and of its defaults, when no address
    // is given; it connects nowhere.
    const std::unique_ptr<mpd_settings, SettingsFree> settings(mpd_settings_new(
        address.host.empty() ? nullptr : address.host.c_str(), address.port, 0, nullptr, nullptr));
    if (!settings)
        throw CannotServe("MPD: out of memory");
    const char* host = mpd_settings_get_host(settings.get());
    const std::string name = host ? host : "localhost";
    const bool local = name[0] == '/' || name[0] == '@';
    unsigned port = mpd_settings_get_port(settings.get());
    // TCP needs a real port to connect to; a socket path has no use for one, so its port is left
    // alone.
    if (!local && port == 0)
        port = MpdDefaultPort;
    MpdPlace place;
    place.shown = "MPD at " + MpdAddressText(name, local ? 0 : port);
    // Copied into the place, since the string belongs to settings, which is freed on return.
    if (const char* password = mpd_settings_get_password(settings.get()))
        place.password = password;
    if (!local) {
        place.endpoints = TcpEndpoints(name, port, place.shown);
        return place;
    }
    place.endpoints.push_back(UnixEndpoint(name, place.shown));
    // Given nothing, MPD's clients try its usual socket, then localhost with MPD_PORT or 6600.
    const char* mpdHost = std::getenv("MPD_HOST");
    // An empty MPD_HOST counts as unset. When a socket was named, by --mpd or by MPD_HOST, it
    // stays the only endpoint and localhost is not added behind it.
    if (address.host.empty() && (!mpdHost || !*mpdHost)) {
        const std::unique_ptr<mpd_settings, SettingsFree> tcp(
            mpd_settings_new("localhost", 0, 0, nullptr, nullptr));
        const unsigned tcpPort = tcp ? mpd_settings_get_port(tcp.get()) : 0;
        for (const MpdEndpoint& endpoint :
             TcpEndpoints("localhost", tcpPort ? tcpPort : MpdDefaultPort, place.shown))
            place.endpoints.push_back(endpoint);
    }
    return place;
}

int StartConnection(const MpdEndpoint& endpoint, bool& underWay) {
    underWay = false;
    const int descriptor =
        socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.size) ==
        0)
        return descriptor;
    // A Unix socket whose queue is full says EAGAIN; it is not waited for, as MPD is then stuck.
    if (errno == EINPROGRESS) {
        underWay = true;
        return descriptor;
    }
    // close may change errno, and the caller is to read the one connect left.
    const int failure = errno;
    close(descriptor);
    errno = failure;
    return -1;
}

int ConnectionError(int descriptor) {
    int failure = 0;
    socklen_t size = sizeof failure;
    // Reading SO_ERROR also clears it, so a failure is told only once. When getsockopt itself
    // fails, its own errno stands in as the answer.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
        return errno;
    return failure;
}
