// The floor of a status run: the system calls that asking the player takes, and nothing else.
// It connects to the socket named by its one argument, sends the request, reads the record with a
// blocking read and writes the record's title and a line end in one write, then exits. No C
// library, no start-up code, no checks of the record, no time-out: no client of the player's pipe
// can do less, so the tool's status run is measured beside it. Built -nostdlib -static, like
// write-exit.
// Exit status: 0 once the title is written; 1 when a call fails; 2 for a wrong argument (none, or
// a path too long for the address).
#include <stddef.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include "player_wire.h"
#include "raw_system_call.h"

namespace {

[[noreturn]] void ExitWith(long status) {
    SystemCall3(SYS_exit_group, status, 0, 0);
    __builtin_unreachable();
}

} // namespace

// The kernel's initial stack: the argument count, then the arguments.
extern "C" [[noreturn]] void FloorMain(long* stack) {
    char** arguments = reinterpret_cast<char**>(stack + 1);
    if (stack[0] != 2) {
        ExitWith(2);
    }
    // Built here, not by UnixAddressOf, which needs the C++ library. Zeroed, as the kernel's copy
    // of the path wants its NUL.
    static sockaddr_un address;
    address.sun_family = AF_UNIX;
    unsigned long length = 0;
    for (; arguments[1][length] != '\0'; ++length) {
        if (length == sizeof address.sun_path - 1) {
            ExitWith(2);
        }
        address.sun_path[length] = arguments[1][length];
    }
    const long pipe = SystemCall3(SYS_socket, AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (pipe < 0 ||
        SystemCall3(SYS_connect, pipe, reinterpret_cast<long>(&address),
                    static_cast<long>(offsetof(sockaddr_un, sun_path) + length + 1)) != 0) {
        ExitWith(1);
    }
    if (SystemCall3(SYS_write, pipe, reinterpret_cast<long>(RawInfoRequestBytes),
                    RawInfoRequestSize) != RawInfoRequestSize) {
        ExitWith(1);
    }
    static char record[PlayerRecordSize + 2];
    if (SystemCall3(SYS_read, pipe, reinterpret_cast<long>(record), PlayerRecordSize) !=
        PlayerRecordSize) {
        ExitWith(1);
    }
    char* title = record + FirstTagAt;
    long end = 0;
    while (end < static_cast<long>(FirstTagRoom) && title[end] != '\0') {
        ++end;
    }
    title[end] = '\r';
    title[end + 1] = '\n';
    const long written = SystemCall3(SYS_write, 1, reinterpret_cast<long>(title), end + 2);
    ExitWith(written == end + 2 ? 0 : 1);
}

// The entry: hand the initial stack to FloorMain with the stack aligned as calls expect.
__asm__(".globl _start\n"
        "_start:\n"
        "    mov %rsp, %rdi\n"
        "    and $-16, %rsp\n"
        "    call FloorMain\n");
