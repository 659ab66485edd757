// The sockets of the pipes, as the test copies of the programs use them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "support/process_runner.h"

// The test copies' folder of this user's pipes, and the player's socket in it.
std::string E2ePipeFolder();
std::string E2ePipePath();

// Waits until something accepts connections at `path` (each try connects and closes at once).
// Gives up early when `server` is given and has ended.
bool WaitForSocket(const std::string& path, std::chrono::milliseconds timeout,
                   const Spawned* server = nullptr);

// A connected SEQPACKET socket (close-on-exec), or none.
OwnedFd ConnectSeqpacket(const std::string& path);
// The same without waiting for room in the listener's queue: a non-blocking socket, or none with
// errno EAGAIN when the queue is full.
OwnedFd ConnectSeqpacketNoWait(const std::string& path);
// A SEQPACKET socket bound at `path` (close-on-exec) that does not listen yet, or none: for a
// socket file nobody serves, or a server that listens elsewhere (as another user, say).
OwnedFd BindSeqpacket(const std::string& path);
// A listening SEQPACKET socket bound at `path` (close-on-exec), or none.
OwnedFd ListenSeqpacket(const std::string& path, int backlog = 1);
// Sends the bytes as one message.
bool SendMessage(int descriptor, std::string_view bytes);
// One whole message, however long; nothing when none comes within `timeout` or the peer closed.
std::optional<std::string> ReceiveMessage(int descriptor, std::chrono::milliseconds timeout);
// Every message until the peer closes; nothing when it has not closed within `timeout`. (An empty
// message reads as the end.)
std::optional<std::vector<std::string>> ReceiveUntilClosed(int descriptor,
                                                           std::chrono::milliseconds timeout);
// The 10 bytes of the request the tool sends.
std::string RequestBytes();

// A connection to the player's socket that waits at most `timeout` for room in the player's
// queue (none: a full queue refuses it at once), or none. Sends wait as long at most.
OwnedFd ConnectWithin(std::chrono::milliseconds timeout);
// One connection, one request as the tool sends it, one answer (nothing when none came within
// `timeout`).
std::optional<std::string> AskOnce(std::chrono::milliseconds timeout);
