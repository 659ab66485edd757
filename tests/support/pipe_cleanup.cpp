#include "support/pipe_cleanup.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/pipe_sockets.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        Fail("mkdir " + path);
}

std::string FolderPath() {
    const std::string folder = E2ePipeFolder();
    if (folder.empty() || E2ePipePath().empty())
        throw std::runtime_error("the player's socket path does not fit");
    return folder;
}

// Makes `path` and whatever is missing above it as /tmp is.
void MakeSharedFolder(const std::string& path) {
    if (path.empty() || access(path.c_str(), F_OK) == 0)
        return;
    MakeSharedFolder(path.substr(0, path.rfind('/')));
    MakeFolder(path, 01777);
    chmod(path.c_str(), 01777); // the umask took the bits mkdir was given
}

void MakePipeFolder() {
    const std::string folder = FolderPath();
    MakeSharedFolder(folder.substr(0, folder.rfind('/')));
    MakeFolder(folder, 0700);
}

} // namespace

void ClearPlayerPipe() {
    MakePipeFolder();
    const std::string path = E2ePipePath();
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        Fail("unlink " + path);
}

bool TidyPipeFolder() {
    const std::string folder = FolderPath();
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the folder's place is itself removed
    // below.
    if (lstat(folder.c_str(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return unlink(folder.c_str()) == 0;
    bool tidy = true;
    if (status.st_uid != geteuid())
        tidy = chown(folder.c_str(), geteuid(), getegid()) == 0;
    // The call stands before `&& tidy` so that it runs even after an earlier step has failed; the
    // loop below does the same.
    tidy = chmod(folder.c_str(), 0700) == 0 && tidy;
    for (const std::string& left : {E2ePipePath(), E2ePipePath() + ".lock"})
        tidy = (unlink(left.c_str()) == 0 || errno == ENOENT) && tidy;
    return tidy;
}
