/* The physical limit of a one-line tool: the idle line in one write(2), then exit_group(2), and
   nothing else: no C library, no start-up code, no loader. Built -nostdlib -static. */
#if !defined(__x86_64__)
#error "write-exit speaks to the x86-64 Linux kernel only"
#endif

enum { SysWrite = 1, SysExitGroup = 231 };

static long SystemCall3(long number, long first, long second, long third) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(first), "S"(second), "d"(third)
                     : "rcx", "r11", "memory");
    return result;
}

void _start(void) {
    static const char line[] = "i'm not playing anything..\r\n";
    const long written = SystemCall3(SysWrite, 1, (long)line, sizeof line - 1);
    SystemCall3(SysExitGroup, written == (long)(sizeof line - 1) ? 0 : 1, 0, 0);
    __builtin_unreachable();
}
