// What only Windows shows of the atomic write: a file another program holds open, as Excel
// holds the files it shows, and the read-only attribute.
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

WriteProblem problem_writing(const fs::path& path)
{
    try {
        write_file_atomically(path, "new");
    } catch (const FileWriteError& failure) {
        return failure.problem();
    }
    return WriteProblem::other;
}

} // namespace

TEST(WindowsAtomicWrite, FileHeldOpenByAnotherProgramIsHeld)
{
    test::TempDir dir;
    const fs::path file = dir / "config.ini";
    test::write_file(file, "old");
    const HANDLE held = ::CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(problem_writing(file), WriteProblem::held);
    ::CloseHandle(held);
    EXPECT_EQ(test::read_file(file), "old");
    write_file_atomically(file, "new");
    EXPECT_EQ(test::read_file(file), "new");
}

TEST(WindowsAtomicWrite, ReadOnlyAttributeIsReadOnly)
{
    test::TempDir dir;
    const fs::path file = dir / "config.ini";
    test::write_file(file, "old");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(problem_writing(file), WriteProblem::read_only);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::read_file(file), "old");
}

TEST(WindowsAtomicWrite, SymbolicLinkIsRefused)
{
    test::TempDir dir;
    test::write_file(dir / "decoy", "decoy");
    if (!::CreateSymbolicLinkW((dir / "config.ini").c_str(), (dir / "decoy").c_str(), 0))
        GTEST_SKIP() << "this system does not let the user make a symbolic link";
    const DWORD attributes = ::GetFileAttributesW((dir / "config.ini").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system's links are no reparse points (wine keeps them as its host's links)";
    EXPECT_EQ(problem_writing(dir / "config.ini"), WriteProblem::link);
    EXPECT_EQ(test::read_file(dir / "decoy"), "decoy");
}
