// DosOpen, DosWrite, DosRead and DosClose on Linux. A named pipe is a Unix-domain socket of type
// SOCK_SEQPACKET, so that one write is one message, as on a message-mode pipe.
#include <errno.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/error_codes.h"
#include "platform/os2.h"
#include "platform/pipe_names.h"
#include "platform/system_calls.h"

namespace {

// Handles 0, 1 and 2 are the standard ones; every other handle came from DosOpen, which only
// opens pipes.
bool IsPipeHandle(HFILE handle) {
    return handle > STANDARD_ERROR;
}

int Descriptor(HFILE handle) {
    return static_cast<int>(handle);
}

APIRET ConnectError(int error) {
    switch (error) {
    case EAGAIN: // the listener's queue is full
        return ERROR_PIPE_BUSY;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default: // ENOENT, ECONNREFUSED, ENOTDIR, ...: nobody serves that pipe
        return ERROR_PATH_NOT_FOUND;
    }
}

// A pipe handle must never be a standard handle, even when one of those was closed at start:
// otherwise what the tool writes to standard output would go down the pipe.
int AboveStandardHandles(int descriptor) {
    if (descriptor > static_cast<int>(STANDARD_ERROR))
        return descriptor;
    const int moved = SysFcntl(descriptor, F_DUPFD_CLOEXEC, static_cast<int>(STANDARD_ERROR) + 1);
    SysClose(descriptor);
    return moved;
}

bool ServedBySameUser(int descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return SysGetSockOpt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == EffectiveUserId();
}

bool WaitFor(int descriptor, short events) {
    pollfd waited{descriptor, events, 0};
    for (;;) {
        const int ready = SysPoll(&waited, 1, PipeReadBoundMs);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

APIRET SendMessage(int descriptor, PCVOID buffer, ULONG count, PULONG actual) {
    for (;;) {
        const long sent = SysSend(descriptor, buffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            *actual = static_cast<ULONG>(sent);
            return NO_ERROR;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !WaitFor(descriptor, POLLOUT))
            return Os2ErrorFromErrno(errno == EAGAIN ? ETIMEDOUT : errno);
    }
}

APIRET WriteAll(int descriptor, PCVOID buffer, ULONG count, PULONG actual) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    ULONG written = 0;
    while (written < count) {
        const long done = SysWrite(descriptor, bytes + written, count - written);
        if (done > 0) {
            written += static_cast<ULONG>(done);
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        // A non-blocking standard handle: wait until it takes more, so nothing is lost.
        if (done < 0 && errno == EAGAIN) {
            pollfd waited{descriptor, POLLOUT, 0};
            if (SysPoll(&waited, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        *actual = written;
        return done == 0 ? ERROR_WRITE_FAULT : Os2ErrorFromErrno(errno);
    }
    *actual = written;
    return NO_ERROR;
}

} // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG, ULONG, ULONG fsOpenFlags,
               ULONG, PEAOP2) {
    if (fsOpenFlags != (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    static_assert(sizeof address.sun_path == PipeSocketPathSize);
    if (!PipeSocketPath(pszFileName, address.sun_path))
        return ERROR_PATH_NOT_FOUND;

    int descriptor = SysSocket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return Os2ErrorFromErrno(errno);
    descriptor = AboveStandardHandles(descriptor);
    if (descriptor < 0)
        return Os2ErrorFromErrno(errno);
    if (SysConnect(descriptor, &address, sizeof address) != 0) {
        const APIRET code = ConnectError(errno);
        SysClose(descriptor);
        return code;
    }
    // The tool must never print what a stranger serves.
    if (!ServedBySameUser(descriptor)) {
        SysClose(descriptor);
        return ERROR_ACCESS_DENIED;
    }
    *phf = static_cast<HFILE>(descriptor);
    *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosWrite(HFILE hFile, PCVOID pBuffer, ULONG cbWrite, PULONG pcbActual) {
    *pcbActual = 0;
    if (IsPipeHandle(hFile))
        return SendMessage(Descriptor(hFile), pBuffer, cbWrite, pcbActual);
    return WriteAll(Descriptor(hFile), pBuffer, cbWrite, pcbActual);
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    *pcbActual = 0;
    const int descriptor = Descriptor(hFile);
    if (IsPipeHandle(hFile) && !WaitFor(descriptor, POLLIN))
        return NO_ERROR; // no answer in time: nothing delivered
    for (;;) {
        // On a SEQPACKET socket one read takes one message; the rest of a longer one is dropped.
        const long got = SysRead(descriptor, pBuffer, cbRead);
        if (got >= 0) {
            *pcbActual = static_cast<ULONG>(got);
            return NO_ERROR;
        }
        if (errno != EINTR)
            return Os2ErrorFromErrno(errno);
    }
}

APIRET DosClose(HFILE hFile) {
    return SysClose(Descriptor(hFile)) == 0 ? NO_ERROR : Os2ErrorFromErrno(errno);
}
