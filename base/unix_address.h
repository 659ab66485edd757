// The address of a Unix socket, as bind(2) and connect(2) take it, for the stand-in, its tests
// and its bench alike: a path too long for the address is refused, never cut.
#pragma once

#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

struct UnixAddress {
    sockaddr_un address{};
    socklen_t size = 0; // what the calls are given: the name's bytes only, NUL included

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// The address of the socket at `path`; nothing when the path is empty, holds a NUL or does not
// fit sun_path with its NUL.
std::optional<UnixAddress> UnixAddressOf(std::string_view path);
// The address of the abstract socket `name` (the bytes after the leading NUL, none of the
// filesystem's); nothing when it is empty or too long.
std::optional<UnixAddress> AbstractUnixAddressOf(std::string_view name);
