// The Linux system calls under the layer's pipe and handle calls. They go through the one
// C-library entry syscall(2): in a dynamically linked build every distinct library function a
// program imports costs a symbol lookup when it starts, which for a tool that makes a dozen calls
// once is more than the calls themselves; in the static build they keep the C library's share of
// the program small. Two things go around it: the start-up's signal dispositions, set with
// signal(3) (process.cpp), since the kernel's sigaction structure differs from one architecture
// to another; and what the kernel hands the process at its start, read with getauxval(3), which
// needs no call at all.
#pragma once

#include <stddef.h>

#include <errno.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

inline int SystemCallResult(long result) {
    return static_cast<int>(result);
}

inline int SysSocket(int domain, int type, int protocol) {
    return SystemCallResult(syscall(SYS_socket, domain, type, protocol));
}
inline int SysConnect(int descriptor, const void* address, unsigned size) {
    return SystemCallResult(syscall(SYS_connect, descriptor, address, size));
}
inline int SysGetSockOpt(int descriptor, int level, int name, void* value, void* size) {
    return SystemCallResult(syscall(SYS_getsockopt, descriptor, level, name, value, size));
}
inline int SysFcntl(int descriptor, int command, long argument) {
    return SystemCallResult(syscall(SYS_fcntl, descriptor, command, argument));
}
inline long SysSend(int descriptor, const void* buffer, size_t count, int flags) {
    return syscall(SYS_sendto, descriptor, buffer, count, flags, nullptr, 0);
}
inline long SysWrite(int descriptor, const void* buffer, size_t count) {
    return syscall(SYS_write, descriptor, buffer, count);
}
inline long SysRead(int descriptor, void* buffer, size_t count) {
    return syscall(SYS_read, descriptor, buffer, count);
}
inline int SysPoll(void* descriptors, unsigned long count, int timeoutMs) {
    return SystemCallResult(syscall(SYS_poll, descriptors, count, timeoutMs));
}
inline int SysClose(int descriptor) {
    return SystemCallResult(syscall(SYS_close, descriptor));
}
inline int SysProtectReadOnly(void* start, size_t size) {
    return SystemCallResult(syscall(SYS_mprotect, start, size, PROT_READ));
}
// The effective user id. The kernel hands it to every process at its start, in the auxiliary
// vector, and the tool never changes it: asking again would cost a call for nothing.
inline unsigned EffectiveUserId() {
    errno = 0;
    const unsigned long given = getauxval(AT_EUID);
    return errno == 0 ? static_cast<unsigned>(given) : static_cast<unsigned>(syscall(SYS_geteuid));
}
[[noreturn]] inline void SysExitGroup(int status) {
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
