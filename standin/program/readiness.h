// Telling a service manager that the player serves: systemd's Type=notify waits for it.
#pragma once

// Says READY=1 to the manager named by NOTIFY_SOCKET, once the pipe's socket listens. Does nothing
// when no manager asks for it, or in a build without libsystemd; a failure to tell is not the
// player's to act on, since the manager then stops it itself.
void SayReady();
