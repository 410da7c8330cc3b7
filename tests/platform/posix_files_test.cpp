// What only POSIX systems show of the atomic write: links, modes, open handles.
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <thread>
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

// What a crash or power cut in the middle of a save would leave is what a reader sees
// meanwhile: with the file written in place, a cut or mixed file. (On Windows a reader's
// open file keeps it from being replaced: the write waits, then says it is held.)
TEST(PosixAtomicWrite, ReaderNeverSeesAHalfWrittenFile)
{
    test::TempDir dir;
    const fs::path file = dir / "summary.json";
    const std::string a(256 * 1024, 'a'), b(300 * 1024, 'b');
    write_file_atomically(file, a);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader([&] {
        while (!done) {
            std::FILE* in = open_file(file, "rb");
            if (!in)
                continue;
            std::string seen;
            char buffer[64 * 1024];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                seen.append(buffer, got);
            std::fclose(in);
            ++reads;
            if (seen != a && seen != b)
                ++torn;
        }
    });
    for (int round = 0; round < 100 || reads < 20; ++round)
        write_file_atomically(file, round % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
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
