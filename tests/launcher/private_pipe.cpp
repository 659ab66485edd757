// Runs one test in a pipe folder of its own: the test copies of the programs all meet on one
// compiled-in folder, so two tests that ran beside each other would serve and ask one pipe. In a
// mount namespace of the test's own, a fresh tmpfs on that folder is seen by the test and every
// process it starts, and by nothing outside.
//
// Usage: nowplaying-private-pipe PROGRAM [ARGUMENT...]
//        nowplaying-private-pipe --check
// With --check it only tries, and says why it cannot (exit status 1); the build asks it so, once,
// to learn whether the tests may run beside each other. Where the build found that they may not,
// PROGRAM is run as it is. Exit status: PROGRAM's; 1 when the folder cannot be had although the
// build counted on it; 127 when PROGRAM cannot be run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef NOWPLAYING_E2E_FOLDER
#error "NOWPLAYING_E2E_FOLDER must name the folder that holds the test copies' pipe folder"
#endif
#ifndef NOWPLAYING_PRIVATE_PIPES
#define NOWPLAYING_PRIVATE_PIPES 1
#endif

namespace {

constexpr const char* Folder = NOWPLAYING_E2E_FOLDER;

// The reason of the step that failed, for the one line that says so.
std::string Failed(const std::string& step) {
    return step + ": " + std::strerror(errno);
}

// Every missing folder on the way, made as /tmp is: users other than the caller (a test's
// `nobody`) make their pipe folders there too.
std::string MakeFolders() {
    std::string path;
    for (std::size_t at = 1; at != std::string::npos;) {
        at = std::string(Folder).find('/', at + 1);
        path = std::string(Folder).substr(0, at);
        if (mkdir(path.c_str(), 01777) == 0)
            chmod(path.c_str(), 01777); // the umask took the bits mkdir was given
        else if (errno != EEXIST)
            return Failed("mkdir " + path);
    }
    return "";
}

std::string WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Failed(std::string("open ") + path);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const std::string failure = written ? "" : Failed(std::string("write ") + path);
    close(fd);
    return failure;
}

// Root has a mount namespace of its own for the asking. Any other user first enters a user
// namespace that maps that user's own ids to themselves, so the test runs as the same user; a
// mount namespace owned by it receives no mount from outside as shared, and sends none back.
std::string EnterMountNamespace() {
    if (geteuid() == 0)
        return unshare(CLONE_NEWNS) == 0 ? "" : Failed("unshare(CLONE_NEWNS)");
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return Failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    std::string failure = WriteFile("/proc/self/setgroups", "deny");
    if (failure.empty())
        failure = WriteFile("/proc/self/uid_map", uid + " " + uid + " 1\n");
    if (failure.empty())
        failure = WriteFile("/proc/self/gid_map", gid + " " + gid + " 1\n");
    return failure;
}

// Mounts made here stay here: without this, a mount on a shared mount (as systemd makes /) would
// show in every namespace of its peer group, the machine's own among them.
std::string KeepMountsPrivate() {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return "";
    if (errno == EINVAL)
        return "/ is no mount point (a chroot?), so its mounts cannot be made private";
    return Failed("making the mounts private");
}

std::string MountPrivateFolder() {
    if (mount("tmpfs", Folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return Failed(std::string("mount tmpfs on ") + Folder);
    return "";
}

std::string EnterPrivateFolder() {
    std::string failure = MakeFolders();
    if (failure.empty())
        failure = EnterMountNamespace();
    if (failure.empty())
        failure = KeepMountsPrivate();
    if (failure.empty())
        failure = MountPrivateFolder();
    return failure;
}

int Check() {
    const std::string failure = EnterPrivateFolder();
    if (failure.empty())
        return 0;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: nowplaying-private-pipe PROGRAM [ARGUMENT...] | --check\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--check") == 0)
        return Check();
    if (NOWPLAYING_PRIVATE_PIPES) {
        const std::string failure = EnterPrivateFolder();
        if (!failure.empty()) {
            std::fprintf(stderr,
                         "nowplaying-private-pipe: no pipe folder of the test's own (%s): "
                         "configure the build here again to run the tests one at a time\n",
                         failure.c_str());
            return 1;
        }
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "nowplaying-private-pipe: cannot run %s: %s\n", argv[1],
                 std::strerror(errno));
    return 127;
}
