// Taking a text out of a NUL-terminated run in a fixed-size byte area.
#include "support/letters.h"
#include "support/text_values.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct NulCase {
    const char* name;
    std::string area; // the whole area, NULs included
    std::string expected;
};

TEST(FromNulText, EndsAtTheFirstNulOrTheAreaOrTheCapacity) {
    const std::string high = "\x80\xE4\xC4\xFF\x7F";
    const NulCase cases[] = {
        {"first byte NUL", std::string("\0abc", 4), ""},
        {"empty area", "", ""},
        {"ends at the first of several NULs", std::string("abc\0de\0f", 8), "abc"},
        {"10 bytes without a NUL", "0123456789", "0123456789"},
        {"high bytes taken unchanged", high + std::string(1, '\0') + "x", high},
        {"300 bytes before the NUL", Letters(300) + std::string(1, '\0'), Letters(255)},
        {"300 bytes and no NUL", Letters(300), Letters(255)},
        {"255 bytes and no NUL", Letters(255), Letters(255)},
        {"256 bytes and no NUL", Letters(256), Letters(255)},
        {"NUL at byte 255", Letters(254) + std::string(1, '\0') + "tail", Letters(254)},
        {"NUL at byte 256", Letters(255) + std::string(1, '\0'), Letters(255)},
        {"one byte, not NUL", "\\", "\\"},
    };
    for (const NulCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortText made = FromNulText(c.area.data(), c.area.size());
        EXPECT_EQ(Bytes(made), c.expected);
    }
}

TEST(FromNulText, SizeLimitsTheScanWithinALargerBuffer) {
    // The bytes after the area's size are NUL-free: a scan past the size would take them.
    const std::string buffer = Letters(40);
    for (std::size_t size : {0u, 1u, 7u, 39u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Bytes(FromNulText(buffer.data(), size)), buffer.substr(0, size));
    }
}

// An area whose last byte is the last readable byte before an inaccessible page: a read past the
// area faults instead of passing unnoticed.
class GuardedArea : public ::testing::Test {
  protected:
    void SetUp() override {
        pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* mapped =
            mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        pages = static_cast<std::uint8_t*>(mapped);
        ASSERT_EQ(mprotect(pages + pageSize, pageSize, PROT_NONE), 0);
    }
    void TearDown() override {
        if (pages)
            munmap(pages, 2 * pageSize);
    }
    // Fills the `size` bytes just before the guard page and gives their start.
    std::uint8_t* AreaAtGuard(const std::string& bytes) {
        std::uint8_t* start = pages + pageSize - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }
    std::size_t pageSize = 0;
    std::uint8_t* pages = nullptr;
};

TEST_F(GuardedArea, AreaWithoutNulIsReadExactlyToItsEnd) {
    for (std::size_t size : {0u, 1u, 10u, 254u, 255u, 256u, 300u, 4096u}) {
        if (size > pageSize)
            continue;
        SCOPED_TRACE(size);
        const std::string bytes = Letters(size, 'a');
        const ShortText made = FromNulText(AreaAtGuard(bytes), size);
        EXPECT_EQ(Bytes(made), bytes.substr(0, 255));
    }
}

TEST_F(GuardedArea, NulAsTheLastByteOfTheArea) {
    const std::string bytes = Letters(20) + std::string(1, '\0');
    EXPECT_EQ(Bytes(FromNulText(AreaAtGuard(bytes), bytes.size())), Letters(20));
}

using GuardedAreaDeathTest = GuardedArea;

// The fixture is only worth something if touching the guard page really ends the process.
TEST_F(GuardedAreaDeathTest, ReadingPastTheAreaFaults) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes the fault over and files a report, which fails the sanitizer run.
    GTEST_SKIP() << "the fault would be reported by AddressSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const volatile std::uint8_t* past = AreaAtGuard("0123456789") + 10;
    EXPECT_DEATH({ [[maybe_unused]] std::uint8_t b = *past; }, "");
}

} // namespace
