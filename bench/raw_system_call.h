/* One x86-64 Linux system call of up to three arguments, with no C library: for the bench's
   programs that measure what a process costs without one. C and C++ alike. */
#pragma once

#if !defined(__x86_64__)
#error "the bench's no-library programs speak to the x86-64 Linux kernel only"
#endif

static inline long SystemCall3(long number, long first, long second, long third) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(first), "S"(second), "d"(third)
                     : "rcx", "r11", "memory");
    return result;
}
