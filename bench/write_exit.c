/* The physical limit of a one-line tool: the idle line in one write(2), then exit_group(2), and
   nothing else: no C library, no start-up code, no loader. Built -nostdlib -static. The line is
   the tool's, spelled again here: the tool holds it in C++ code, which C cannot include. */
#include <sys/syscall.h>

#include "raw_system_call.h"

void _start(void) {
    static const char line[] = "i'm not playing anything..\r\n";
    const long written = SystemCall3(SYS_write, 1, (long)line, sizeof line - 1);
    SystemCall3(SYS_exit_group, written == (long)(sizeof line - 1) ? 0 : 1, 0, 0);
    __builtin_unreachable();
}
