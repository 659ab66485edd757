// The test's clean-up of the pipe folder that the test copies of the programs serve and use, as a
// test needs it before it starts a player or the tool and after it.
#pragma once

// Makes the pipe folder when missing (its base shared by every user's test runs, as /tmp is, mode
// 01777; the folder itself private, 0700) and removes whatever is at the player's socket path, so
// the tool finds no pipe. Throws std::runtime_error when it cannot.
void ClearPlayerPipe();

// Puts a pipe folder that a test has changed back as the stand-in wants it (this user's, mode
// 0700), or takes away a file in its place, and removes the player's socket and the lock a
// killed player leaves beside it. Leaves a missing folder missing. False when it could not.
bool TidyPipeFolder();
