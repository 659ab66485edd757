// The floor of a status run: the system calls that asking the player takes, and nothing else.
// It connects to the socket named by its one argument, sends the request, reads the record with a
// blocking read and writes the record's title and a line end in one write, then exits. No C
// library, no start-up code, no checks, no time-out: no client of the player's pipe can do less,
// so the tool's status run is measured beside it. Built -nostdlib -static, like write-exit.
#include "player_wire.h"
#include "raw_system_call.h"

namespace {

enum : long {
    SysRead = 0,
    SysWrite = 1,
    SysSocket = 41,
    SysConnect = 42,
    SysExitGroup = 231,
};
enum : long { LocalFamily = 1, SequencedPackets = 5, CloseOnExec = 02000000 };

[[noreturn]] void ExitWith(long status) {
    SystemCall3(SysExitGroup, status, 0, 0);
    __builtin_unreachable();
}

struct LocalAddress {
    unsigned short family;
    char path[108];
};

} // namespace

// The kernel's initial stack: the argument count, then the arguments.
extern "C" [[noreturn]] void FloorMain(long* stack) {
    char** arguments = reinterpret_cast<char**>(stack + 1);
    if (stack[0] != 2) {
        ExitWith(2);
    }
    static LocalAddress address; // zeroed, as the kernel's copy of the path wants its NUL
    address.family = LocalFamily;
    unsigned long length = 0;
    for (; arguments[1][length] != '\0' && length < sizeof address.path - 1; ++length) {
        address.path[length] = arguments[1][length];
    }
    const long pipe = SystemCall3(SysSocket, LocalFamily, SequencedPackets | CloseOnExec, 0);
    if (pipe < 0 || SystemCall3(SysConnect, pipe, reinterpret_cast<long>(&address),
                                static_cast<long>(sizeof address.family + length + 1)) != 0) {
        ExitWith(1);
    }
    if (SystemCall3(SysWrite, pipe, reinterpret_cast<long>(RawInfoRequestBytes),
                    RawInfoRequestSize) != RawInfoRequestSize) {
        ExitWith(1);
    }
    static char record[PlayerRecordSize + 2];
    if (SystemCall3(SysRead, pipe, reinterpret_cast<long>(record), PlayerRecordSize) !=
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
    const long written = SystemCall3(SysWrite, 1, reinterpret_cast<long>(title), end + 2);
    ExitWith(written == end + 2 ? 0 : 1);
}

// The entry: hand the initial stack to FloorMain with the stack aligned as calls expect.
__asm__(".globl _start\n"
        "_start:\n"
        "    mov %rsp, %rdi\n"
        "    and $-16, %rsp\n"
        "    call FloorMain\n");
