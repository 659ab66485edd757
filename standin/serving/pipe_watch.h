// Watching the pipe, so that a socket, lock or folder removed or replaced while the player runs (a
// cleaner, a careless rm), or the folder opened to others, is noticed at once and served again,
// with no polling: inotify tells of each change in the pipe's folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/owned_fd.h"
#include "base/said_once.h"
#include "standin/serving/player_socket.h"

struct PipeWatch {
    OwnedFd changes; // the inotify descriptor, readable when a change came
    std::string folder;
    std::string base;
    int folderWatch = -1;
    // The base folder is shared, as /tmp is: watching it always would wake the player at every
    // file made there. It is watched only while the pipe cannot be served, for the moment it can.
    int baseWatch = -1;
    std::optional<SteadyTime> lookAgainAt; // a change came: the pipe is looked at then
    SaidOnce servedNothing;                // one line per loss of the pipe, not one per change
    std::function<void()> whenServed;      // called once, when the pipe is first served
    // Its registrations: the inotify descriptor, and the look once the changes have settled.
    LoopWatch changed;
    LoopTimer settled;
};

// Watches the folder of the socket, `whenServed` to be called once the pipe is first served.
// Throws a StandinFailure with ExitCannotServe when it cannot.
PipeWatch WatchPipe(const PlayerSocket& socket, std::function<void()> whenServed);
// Serves the pipe at the start, once the source has its first picture: as it was locked, refused
// as at start (throwing as ListenOnPlayerPipe does) when something is at the socket's path; or,
// where its lock or folder was taken from it while the start waited, as a heal does.
void ServePipeFirst(PipeWatch& watch, PlayerSocket& socket);
// Takes the changes that came; the pipe is looked at once they settle (PipeHealPause).
void TakePipeChanges(PipeWatch& watch, SteadyTime now);
// Looks at the pipe: where its folder is not this user's alone (or not a folder), stops serving;
// where its socket or lock is no longer the player's, makes the folder and claims them again
// under the same checks as at start, with one line on stderr. What stands in the way is said
// once, nothing is served meanwhile, and the pipe is looked at again at the next change. Throws a
// StandinFailure with ExitCannotServe when another player has taken the lock meanwhile.
void HealPipe(PipeWatch& watch, PlayerSocket& socket);
// Registers the watch with `loop`: its inotify descriptor polled, woken to heal the pipe once the
// changes have settled, and `healed` called after each heal (which may replace the listener).
void RegisterPipeWatch(EventLoop& loop, PipeWatch& watch, PlayerSocket& socket,
                       std::function<void()> healed);
