/* The physical limit of a one-line tool: the idle line in one write(2), then exit_group(2), and
   nothing else: no C library, no start-up code, no loader. Built -nostdlib -static. */
#include "raw_system_call.h"

enum { SysWrite = 1, SysExitGroup = 231 };

void _start(void) {
    static const char line[] = "i'm not playing anything..\r\n";
    const long written = SystemCall3(SysWrite, 1, (long)line, sizeof line - 1);
    SystemCall3(SysExitGroup, written == (long)(sizeof line - 1) ? 0 : 1, 0, 0);
    __builtin_unreachable();
}
