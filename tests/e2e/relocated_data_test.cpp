// The relocated data of the running tool (its PT_GNU_RELRO range: the GOT, .init_array,
// .data.rel.ro) is read-only by the time it talks to the player, whether a dynamic loader
// protected it or, in a static program, the tool's own start-up did.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <elf.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "served_run.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/wait_until.h"

namespace {

struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// The PT_GNU_RELRO range of the program file, as addresses relative to its first segment.
bool RelroOfFile(const std::string& path, Range& relro) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return false;
        if (segment.p_type == PT_GNU_RELRO) {
            relro = {segment.p_vaddr, segment.p_vaddr + segment.p_memsz};
            return true;
        }
    }
    return false;
}

struct Mapping {
    Range range;
    std::string permissions;
    unsigned long offset = 0;
    std::string path;
};

std::vector<Mapping> MappingsOf(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<Mapping> found;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        Mapping mapping;
        std::string addresses, device, inode;
        fields >> addresses >> mapping.permissions >> std::hex >> mapping.offset >> device >>
            inode >> mapping.path;
        const auto dash = addresses.find('-');
        mapping.range = {std::stoul(addresses.substr(0, dash), nullptr, 16),
                         std::stoul(addresses.substr(dash + 1), nullptr, 16)};
        found.push_back(mapping);
    }
    return found;
}

// True once the tool waits in poll(2) for the player's answer: its start-up is long behind it.
bool WaitsForAnswer(pid_t pid) {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return call >> number && number == SYS_poll;
}

TEST(RelocatedDataTest, ReadOnlyWhileTheToolWaitsForThePlayer) {
    const std::string& tool = Tool();
    Range relro;
    ASSERT_TRUE(RelroOfFile(tool, relro)) << tool << " has no PT_GNU_RELRO segment";
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));

    TestPlayer player({PlayerAnswer::Silence, ""});
    Spawned spawned = Spawn({tool});
    WaitUntil([&] { return WaitsForAnswer(spawned.pid); }, std::chrono::seconds(5),
              std::chrono::milliseconds(1));
    ASSERT_TRUE(WaitsForAnswer(spawned.pid)) << "the tool never came to wait for the player";

    const std::vector<Mapping> mappings = MappingsOf(spawned.pid);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(tool.c_str(), resolved), nullptr);
    std::uintptr_t image = 0;
    for (const Mapping& mapping : mappings)
        if (mapping.path == resolved && mapping.offset == 0)
            image = mapping.range.start;
    ASSERT_NE(image, 0u) << "the tool's image is not among its mappings";
    // Page by page, as a loader protects it: the range's last, partial page stays writable.
    const Range pages{(image + relro.start) & ~(pageSize - 1),
                      (image + relro.end) & ~(pageSize - 1)};
    ASSERT_LT(pages.start, pages.end) << "the range holds no whole page";
    int covered = 0;
    for (const Mapping& mapping : mappings) {
        if (mapping.range.end <= pages.start || mapping.range.start >= pages.end)
            continue;
        ++covered;
        EXPECT_EQ(mapping.permissions.find('w'), std::string::npos)
            << std::hex << mapping.range.start << "-" << mapping.range.end << " "
            << mapping.permissions << " lies in the relocated data " << pages.start << "-"
            << pages.end;
    }
    EXPECT_GT(covered, 0);
    Stop(spawned, SIGTERM, std::chrono::seconds(5));
    player.Finish();
}

} // namespace
