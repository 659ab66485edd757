// A static PIE relocates itself at start (musl's rcrt1.o) but nothing then makes the relocated
// data read-only, as a dynamic loader does: the pointers there (the GOT, .init_array,
// .fini_array, .data.rel.ro) would stay writable for the whole run. So the start-up protects
// the program's PT_GNU_RELRO range itself, page by page, the way a dynamic loader does.
#include "platform/relocated_data.h"

#ifdef NOWPLAYING_STATIC_TOOL_BUILD

#include <link.h>
#include <stdint.h>
#include <sys/auxv.h>

#include "platform/system_calls.h"

// The program's own ELF header, from the linker.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

uintptr_t PageStart(uintptr_t address, uintptr_t pageSize) {
    return address & ~(pageSize - 1);
}

} // namespace

void ProtectRelocatedData() {
    const auto image = reinterpret_cast<uintptr_t>(&__ehdr_start);
    const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(image + __ehdr_start.e_phoff);
    uintptr_t loadBias = image;
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i)
        if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0)
            loadBias = image - segments[i].p_vaddr;
    const uintptr_t pageSize = getauxval(AT_PAGESZ);
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i) {
        if (segments[i].p_type != PT_GNU_RELRO)
            continue;
        // Both ends rounded down to a page, as a dynamic loader does: the linker ends the range
        // on a page boundary, and nothing the program writes precedes it on its first page.
        const uintptr_t start = PageStart(loadBias + segments[i].p_vaddr, pageSize);
        const uintptr_t end =
            PageStart(loadBias + segments[i].p_vaddr + segments[i].p_memsz, pageSize);
        if (end > start)
            SysProtectReadOnly(reinterpret_cast<void*>(start), end - start);
    }
}

#else

void ProtectRelocatedData() {}

#endif
