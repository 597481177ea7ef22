// An engine's own file written crash-safe and read whole, on real folders: the new content
// replaces the old as a new file of the user's alone, and a write that fails leaves the old
// file as it was and no temporary file beside it.
#include "engine/base/SafeFile.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vor::engine {
namespace {

namespace fs = std::filesystem;

class SafeFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "vorandel-safefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = t;
        // Open to the unprivileged user of the permission case.
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        path = dir + "/book";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string read() {
        std::string bytes;
        EXPECT_EQ(readWholeFile(path, bytes), ReadResult::Ok);
        return bytes;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    std::string dir, path;
};

TEST_F(SafeFile, ANewContentReplacesTheOldAsAPrivateFile) {
    ASSERT_EQ(writeFileSafely(path, "first"), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // A link in the file's place is replaced, not followed.
    ASSERT_EQ(::rename(path.c_str(), (dir + "/aside").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/aside").c_str(), path.c_str()), 0);

    ASSERT_EQ(writeFileSafely(path, std::string(100000, 'x')), 0);
    EXPECT_EQ(read(), std::string(100000, 'x'));
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    std::string aside;
    EXPECT_EQ(readWholeFile(dir + "/aside", aside), ReadResult::Ok);
    EXPECT_EQ(aside, "first");
    EXPECT_EQ(entries(), 2u); // the file and the one set aside: no temporary file
}

TEST_F(SafeFile, AWriteThatFailsLeavesTheOldFileAndNoTemporaryOne) {
    ASSERT_EQ(writeFileSafely(path, "old"), 0);
    // A folder in the file's place: nothing can be renamed over it.
    const std::string inTheWay = dir + "/folder";
    fs::create_directories(inTheWay + "/inside");
    EXPECT_EQ(writeFileSafely(inTheWay, "new"), EISDIR);
    // A folder that takes no new file, as the user it binds.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const int rc = test::RunUnprivileged([&] { return writeFileSafely(path, "new") == EACCES; });
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(read(), "old");
    EXPECT_EQ(entries(), 2u); // the file and the folder
}

TEST_F(SafeFile, ReadingTellsAMissingFileFromOneThatCannotBeRead) {
    std::string bytes;
    EXPECT_EQ(readWholeFile(dir + "/none", bytes), ReadResult::Missing);
    EXPECT_EQ(readWholeFile(dir + "/none/below", bytes), ReadResult::Missing);
    EXPECT_EQ(readWholeFile(dir, bytes), ReadResult::Failed);
    // A FIFO in its place fails at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(path, bytes), ReadResult::Failed);
}

} // namespace
} // namespace vor::engine
