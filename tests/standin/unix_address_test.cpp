// The address of a Unix socket: a path or an abstract name that fits is copied whole with the size
// the calls take; anything else gives nothing, never a cut name. The kernel takes what is built.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "base/owned_fd.h"
#include "base/unix_address.h"
#include "support/scratch_folder.h"

namespace {

constexpr std::size_t PathRoom = sizeof sockaddr_un{}.sun_path;
constexpr socklen_t NameAt = offsetof(sockaddr_un, sun_path);

TEST(UnixAddress, APathOrANameThatFitsIsCopiedWholeAndTheRestGiveNothing) {
    const struct {
        const char* name;
        std::string given;
        bool abstract;
        bool fits;
    } cases[] = {
        {"ShortPath", "/run/user/1000/pipe", false, true},
        {"PathThatFitsExactly", "/" + std::string(PathRoom - 2, 'p'), false, true},
        {"PathOneByteTooLong", "/" + std::string(PathRoom - 1, 'p'), false, false},
        {"EmptyPath", "", false, false},
        {"PathWithANul", std::string("/run/a\0b", 8), false, false},
        {"AbstractName", "mpd", true, true},
        {"AbstractNameThatFitsExactly", std::string(PathRoom - 1, 'a'), true, true},
        {"AbstractNameOneByteTooLong", std::string(PathRoom, 'a'), true, false},
        {"EmptyAbstractName", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UnixAddress> made =
            c.abstract ? AbstractUnixAddressOf(c.given) : UnixAddressOf(c.given);
        ASSERT_EQ(made.has_value(), c.fits);
        if (!made)
            continue;
        EXPECT_EQ(made->address.sun_family, AF_UNIX);
        EXPECT_EQ(made->get(), reinterpret_cast<const sockaddr*>(&made->address));
        // A path ends with its NUL; an abstract name starts after one and ends with its last byte.
        const std::size_t at = c.abstract ? 1 : 0;
        EXPECT_EQ(made->size, NameAt + at + c.given.size() + (c.abstract ? 0 : 1));
        if (c.abstract) {
            EXPECT_EQ(made->address.sun_path[0], '\0');
        }
        EXPECT_EQ(std::string(made->address.sun_path + at, c.given.size()), c.given);
        if (!c.abstract) {
            EXPECT_EQ(made->address.sun_path[c.given.size()], '\0');
        }
    }
}

// What the kernel names a socket bound at `address`, as its own address of the same size.
std::optional<std::string> BoundName(const UnixAddress& address) {
    const OwnedFd bound(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!bound || bind(bound.get(), address.get(), address.size) != 0)
        return std::nullopt;
    sockaddr_un named{};
    socklen_t size = sizeof named;
    if (getsockname(bound.get(), reinterpret_cast<sockaddr*>(&named), &size) != 0 ||
        size != address.size)
        return std::nullopt;
    return std::string(named.sun_path, size - NameAt);
}

TEST(UnixAddress, TheKernelBindsAPathThatFitsExactlyAndAnAbstractNameAsGiven) {
    const std::string folder = MakeScratchFolder("unix-address");
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/";
    ASSERT_LT(path.size(), PathRoom - 1);
    path.append(PathRoom - 1 - path.size(), 's');
    const std::optional<UnixAddress> atPath = UnixAddressOf(path);
    ASSERT_TRUE(atPath);
    EXPECT_EQ(BoundName(*atPath), path + '\0');
    unlink(path.c_str());
    RemoveScratchFolder(folder);

    const std::string name = "nowplaying-unix-address-test-" + std::to_string(getpid());
    const std::optional<UnixAddress> abstract = AbstractUnixAddressOf(name);
    ASSERT_TRUE(abstract);
    EXPECT_EQ(BoundName(*abstract), '\0' + name);
}

} // namespace
