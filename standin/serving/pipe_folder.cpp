#include "standin/serving/pipe_folder.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/standin_failure.h"
#include "platform/pipe_names.h"

namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The mode is set apart from mkdir, which the umask would cut.
void MakeFolderIfMissing(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return;
        throw CannotServe(SystemError("cannot make the folder", path));
    }
    if (chmod(path.c_str(), mode) != 0)
        throw CannotServe(SystemError("cannot set the mode of the folder", path));
}

// Root as this process sees it: 0, or in a user namespace that maps this user alone (as a
// sandboxed user service runs in) the overflow uid, which every unmapped owner shows as.
uid_t RootSeenHere() {
    struct stat status {};
    return stat("/", &status) == 0 ? status.st_uid : 0;
}

// Whoever may rename the base folder's entries could put a folder of their own in place of ours.
void CheckBaseFolder(const std::string& base) {
    struct stat status {};
    if (stat(base.c_str(), &status) != 0)
        throw CannotServe(SystemError("cannot look at", base));
    if (!S_ISDIR(status.st_mode))
        throw CannotServe(base + " is not a folder");
    if (status.st_uid != 0 && status.st_uid != RootSeenHere() && status.st_uid != geteuid())
        throw CannotServe(base + " belongs to another user (uid " + std::to_string(status.st_uid) +
                          ")");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        throw CannotServe(base + " is writable by others and not sticky (mode " +
                          OctalMode(status.st_mode) + ")");
}

void CheckPipeFolder(const std::string& folder) {
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        throw CannotServe(SystemError("cannot look at", folder));
    if (S_ISLNK(status.st_mode))
        throw CannotServe(folder + " is a symbolic link, not a folder of its own");
    if (!S_ISDIR(status.st_mode))
        throw CannotServe(folder + " is not a folder");
    if (status.st_uid != geteuid())
        throw CannotServe(folder + " belongs to another user (uid " +
                          std::to_string(status.st_uid) + ")");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw CannotServe(folder + " is open to others (mode " + OctalMode(status.st_mode) +
                          "; it must be 0700)");
}

} // namespace

void PreparePipeFolder() {
    char path[PipeSocketPathSize];
    if (!PipeFolderPath(path))
        throw CannotServe("the pipe folder's path is too long for a socket");
    const std::string folder = path;
    const std::string base = folder.substr(0, folder.rfind('/'));
    if (!base.empty()) {
        // Shared by every user's pipe folder, as /tmp is: anyone may make an entry, and only its
        // owner may remove or rename it.
        MakeFolderIfMissing(base, 01777);
        CheckBaseFolder(base);
    }
    MakeFolderIfMissing(folder, 0700);
    CheckPipeFolder(folder);
}
