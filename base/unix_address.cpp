#include "base/unix_address.h"

#include <cstddef>

namespace {

// The name at sun_path[at], then `ends` more bytes (the NUL of a path, none for an abstract name).
std::optional<UnixAddress> AddressWith(std::string_view name, std::size_t at, std::size_t ends) {
    UnixAddress made;
    if (name.empty() || name.find('\0') != std::string_view::npos ||
        at + name.size() + ends > sizeof made.address.sun_path)
        return std::nullopt;
    made.address.sun_family = AF_UNIX;
    name.copy(made.address.sun_path + at, name.size());
    made.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() + ends);
    return made;
}

} // namespace

std::optional<UnixAddress> UnixAddressOf(std::string_view path) {
    return AddressWith(path, 0, 1);
}

std::optional<UnixAddress> AbstractUnixAddressOf(std::string_view name) {
    return AddressWith(name, 1, 0);
}
