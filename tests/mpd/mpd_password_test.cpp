// The --mpd-password-file: the password read from it, and the files refused.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "standin/limits.h"
#include "standin/sources/mpd/mpd_password.h"
#include "support/scratch_folder.h"
#include "support/standin_refusal.h"

namespace {

// ---- the password file

class MpdPasswordFile : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test's body, which with an empty folder would write to
        // /password at the root.
        folder = MakeScratchFolder("mpd-password-test");
        ASSERT_NE(folder, "");
    }
    void TearDown() override { RemoveScratchFolder(folder); }

    // The name is fixed and the file truncated, so each call replaces the file of the call before.
    std::string Write(const std::string& bytes, mode_t mode = 0600) {
        const std::string file = folder + "/password";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // anyone reads the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Set apart from creating the file, because the umask could take bits away: 0644 under a
        // umask of 077 would become 0600, with nothing to warn of.
        EXPECT_EQ(chmod(file.c_str(), mode), 0);
        return file;
    }

    // The refusal's message, or "accepted".
    static std::string RefusalOfFile(const std::string& file) {
        return RefusalOf([&file] { ReadMpdPassword(file); });
    }

    std::string folder;
};

TEST_F(MpdPasswordFile, TheFirstLineWithoutItsEnd) {
    // Only the line's end goes, be it "\n" or "\r\n"; the blank before it in "se cret \n" is part
    // of the password.
    const struct {
        std::string bytes;
        std::string password;
    } cases[] = {
        {"secret", "secret"},
        {"secret\n", "secret"},
        {"secret\r\n", "secret"},
        {"se cret \nsecond line\n", "se cret "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const MpdPassword password = ReadMpdPassword(Write(c.bytes));
        EXPECT_EQ(password.text, c.password);
        EXPECT_TRUE(password.warnings.empty());
    }
}

TEST_F(MpdPasswordFile, OthersMayReadItIsWarnedOfWithoutThePassword) {
    const MpdPassword password = ReadMpdPassword(Write("secret\n", 0644));
    EXPECT_EQ(password.text, "secret");
    ASSERT_EQ(password.warnings.size(), 1u);
    EXPECT_NE(password.warnings[0].find("others than its owner may read it"), std::string::npos);
    EXPECT_EQ(password.warnings[0].find("secret"), std::string::npos);
}

TEST_F(MpdPasswordFile, UnusableOnesAreRefused) {
    const std::string prefix = "--mpd-password-file ";
    EXPECT_EQ(RefusalOfFile(Write("")), prefix + folder + "/password: its first line is empty");
    // A password on the second line doesn't help: the first line alone counts.
    EXPECT_EQ(RefusalOfFile(Write("\nsecret\n")),
              prefix + folder + "/password: its first line is empty");
    // The 4096 in the text is literal while the size follows MostPasswordFileBytes, so the two
    // must be kept in step.
    EXPECT_EQ(RefusalOfFile(Write(std::string(MostPasswordFileBytes + 1, 'x'))),
              prefix + folder + "/password: larger than 4096 bytes");
    EXPECT_EQ(RefusalOfFile(folder), prefix + folder + ": not a regular file");
    EXPECT_EQ(RefusalOfFile(folder + "/missing"),
              prefix + folder + "/missing: No such file or directory");
}

} // namespace
