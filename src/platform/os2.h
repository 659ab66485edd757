// Our stand-in for the few OS/2 Control Program calls the tool makes, with their names, argument
// orders and meanings, so that the code above reads as it would on OS/2.
//
// Handles are the process's file descriptors: 0, 1 and 2 are the standard handles; a handle that
// DosOpen gives for a named pipe is never one of those.
//
// Return codes are OS/2 error numbers:
//   NO_ERROR              0  success
//   ERROR_PATH_NOT_FOUND  3  no such pipe, nobody serving it, or a name that is not a pipe's
//   ERROR_ACCESS_DENIED   5  the pipe is served by another user
//   ERROR_INVALID_HANDLE  6  a closed or unknown handle (EBADF)
//   ERROR_WRITE_FAULT    29  an I/O error on the device (EIO)
//   ERROR_GEN_FAILURE    31  any other failure
//   ERROR_HANDLE_DISK_FULL 39  the file reached the size limit set for the process (EFBIG;
//                            SIGXFSZ never kills the process)
//   ERROR_INVALID_PARAMETER 87  open flags this layer does not serve (it only opens what exists)
//   ERROR_BROKEN_PIPE   109  the reading end is gone (EPIPE; SIGPIPE never kills the process)
//   ERROR_DISK_FULL     112  the device is full (ENOSPC, EDQUOT)
//   ERROR_PIPE_BUSY     231  every place in the pipe's queue is taken
#pragma once

#include <stdint.h>

using ULONG = uint32_t;
using APIRET = ULONG;
using HFILE = ULONG;
using PHFILE = HFILE*;
using PULONG = ULONG*;
using PVOID = void*;
using PCVOID = const void*;
using PCSZ = const char*;
struct EAOP2; // extended attributes: this layer takes none
using PEAOP2 = EAOP2*;

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_HANDLE_DISK_FULL = 39;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_BROKEN_PIPE = 109;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_PIPE_BUSY = 231;

constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;

constexpr ULONG FILE_EXISTED = 0x0001; // the action code of an open of something that exists

constexpr ULONG EXIT_PROCESS = 1;

constexpr HFILE STANDARD_OUTPUT = 1;
constexpr HFILE STANDARD_ERROR = 2;

// Opens an existing named pipe, "\PIPE\name" ('/' for '\', any case), for reading and writing.
// Never creates one and never waits for it.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
// On a pipe: one message. On a standard handle: all the bytes, or the failure.
APIRET DosWrite(HFILE hFile, PCVOID pBuffer, ULONG cbWrite, PULONG pcbActual);
// On a pipe: one message, at most cbRead bytes of it, waiting at most PipeReadBoundMs for it.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosClose(HFILE hFile);
[[noreturn]] void DosExit(ULONG action, ULONG result);

// The process start-up: makes the standard handles behave as the calls above expect.
void StartProcess();

// A player that takes the request and never answers must not hang the scripts that call the tool.
constexpr int PipeReadBoundMs = 2000;
