// What only POSIX systems show of the atomic write: links, modes, open handles.
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;

TEST(PosixAtomicWrite, LinkIsRefusedAndWhatItPointsAtIsNeverWritten)
{
    test::TempDir dir;
    test::write_file(dir / "outside" / "decoy", "decoy");
    fs::create_directories(dir / "config");
    fs::create_symlink(dir / "outside" / "decoy", dir / "config" / "config.ini");
    fs::create_symlink(dir / "outside" / "nothing", dir / "config" / "dangling.ini");
    for (const char* name : { "config.ini", "dangling.ini" }) {
        try {
            write_file_atomically(dir / "config" / name, "[General]\r\n");
            ADD_FAILURE() << name << " written";
        } catch (const FileWriteError& failure) {
            EXPECT_EQ(failure.problem(), WriteProblem::link) << name;
            EXPECT_NE(std::string(failure.what()).find("是一个链接"), std::string::npos) << failure.what();
        }
        EXPECT_TRUE(fs::is_symlink(dir / "config" / name)) << name;
    }
    EXPECT_EQ(test::read_file(dir / "outside" / "decoy"), "decoy");
    EXPECT_FALSE(fs::exists(dir / "outside" / "nothing"));
}

TEST(PosixAtomicWrite, NewFileTakesTheOldOnesModeAndTheOldOneIsNeverTouched)
{
    test::TempDir dir;
    const fs::path file = dir / "config.ini";
    test::write_file(file, "old bytes");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const int old = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    write_file_atomically(file, "new");
    char seen[32] = {};
    EXPECT_EQ(::pread(old, seen, sizeof seen, 0), 9);
    EXPECT_STREQ(seen, "old bytes");
    ::close(old);
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
