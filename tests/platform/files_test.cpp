// Files the operator must not lose are replaced whole, never written in place or through
// something that is not a plain file.
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(path_to_utf8(entry.path().filename()));
    return names;
}

WriteProblem problem_writing(const fs::path& path, const std::string& bytes)
{
    try {
        write_file_atomically(path, bytes);
    } catch (const FileWriteError& failure) {
        EXPECT_NE(std::string(failure.what()).find(path_to_utf8(path)), std::string::npos) << failure.what();
        return failure.problem();
    }
    ADD_FAILURE() << "written: " << path_to_utf8(path);
    return WriteProblem::other;
}

} // namespace

TEST(AtomicWrite, CreatesAndReplacesLeavingNothingElse)
{
    test::TempDir dir;
    const fs::path file = dir.path() / path_from_utf8("配置.ini");
    write_file_atomically(file, "first");
    EXPECT_EQ(test::read_file(file), "first");
    write_file_atomically(file, "second, longer");
    write_file_atomically(file, "");
    EXPECT_EQ(test::read_file(file), "");
    write_file_atomically(file, "third");
    EXPECT_EQ(test::read_file(file), "third");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> { "配置.ini" });
}

TEST(AtomicWrite, RefusesWhatIsNoWritableRegularFile)
{
    test::TempDir dir;
    fs::create_directories(dir / "folder.ini");
    EXPECT_EQ(problem_writing(dir / "folder.ini", "x"), WriteProblem::not_regular);
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));

    test::write_file(dir / "read_only.ini", "kept");
    fs::permissions(dir / "read_only.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(problem_writing(dir / "read_only.ini", "x"), WriteProblem::read_only);
    EXPECT_EQ(test::read_file(dir / "read_only.ini"), "kept");
    fs::permissions(dir / "read_only.ini", fs::perms::owner_all);

    EXPECT_EQ(problem_writing(dir / "missing" / "config.ini", "x"), WriteProblem::other);
    // A refused or failed write leaves no temporary file behind.
    auto names = names_in(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "folder.ini", "read_only.ini" }));
}

TEST(AtomicWrite, ReplaceFileGivesAWrittenFileTheName)
{
    test::TempDir dir;
    test::write_file(dir / "a.zip", "old");
    test::write_file(dir / "a.zip.part", "new");
    replace_file(dir / "a.zip.part", dir / "a.zip");
    EXPECT_EQ(test::read_file(dir / "a.zip"), "new");
    EXPECT_FALSE(fs::exists(dir / "a.zip.part"));

    fs::create_directories(dir / "b.zip");
    test::write_file(dir / "b.zip.part", "new");
    EXPECT_THROW(replace_file(dir / "b.zip.part", dir / "b.zip"), FileWriteError);
    EXPECT_EQ(test::read_file(dir / "b.zip.part"), "new");
}
