// Waiting for the player's socket to appear, told by inotify and never by polling: the pipe's
// folder is watched, or while it is missing the nearest folder above it that exists (its base),
// for the one name on the way down to the socket. inotify tells of every name made in the folder
// watched, so anything made there wakes the follower (in a shared base such as /tmp, often); only
// that one name makes it look further, and only while no player serves is anything watched.
#pragma once

#include "platform/pipe_names.h"

struct SocketWatch {
    int inotify = -1; // above the standard handles
    int watch = -1;   // on `watched`, or none
    char socketPath[PipeSocketPathSize]{};
    char watched[PipeSocketPathSize]{}; // the folder watched
    char awaited[PipeSocketPathSize]{}; // the name in it that matters: the socket's or a folder's
};

// The socket's path and the inotify descriptor; false (errno set) when there is none.
bool OpenSocketWatch(SocketWatch& watch);
// Watches the deepest folder on the socket's path that exists; false (errno set) when it cannot.
bool ArmSocketWatch(SocketWatch& watch);
// Stops watching: while a player serves, nothing made in its folder matters.
void DisarmSocketWatch(SocketWatch& watch);
// Reads what inotify tells, following the folders as they come and go; true when the socket may
// be there now, to be tried.
bool TakeSocketWatchEvents(SocketWatch& watch);
// True while the watch is on the pipe's folder itself (false while it is missing).
bool WatchesPipeFolder(const SocketWatch& watch);
