#include "update/archive_file.h"

#include "temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ArchiveFileName, VersionNeverMakesAPath)
{
    const struct {
        const char* version;
        const char* name;
    } cases[] = {
        { "1.0.0", "Brenmor_1.0.0.zip" },
        { "0.9.0", "Brenmor_0.9.0.zip" },
        { "1.0.0 ", "Brenmor_1.0.0 .zip" },
        { "../../x", "Brenmor_.._.._x.zip" },
        { "..\\..\\x", "Brenmor_.._.._x.zip" },
        { "C:\\Windows\\x", "Brenmor_C__Windows_x.zip" },
        { "/etc/passwd", "Brenmor__etc_passwd.zip" },
        { "a<b>c:d\"e|f?g*h", "Brenmor_a_b_c_d_e_f_g_h.zip" },
        { "1.0\n\t2", "Brenmor_1.0__2.zip" },
        { "", "Brenmor_.zip" },
        { "版本二", "Brenmor_版本二.zip" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_file_name(QString::fromUtf8(c.version)), QString::fromUtf8(c.name)) << c.version;
}

class PartialArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    TempDir dir;
    QString previous_;
};

TEST_F(PartialArchiveTest, CommitReplacesTheEarlierArchive)
{
    write_file(dir / "Brenmor_1.1.0.zip", "old archive");
    write_file(dir / "Brenmor_1.1.0.zip.part", "stale partial data that is longer");
    {
        PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        archive.write("new ");
        // Until the commit the earlier archive is whole.
        EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), "old archive");
        archive.write("archive");
        archive.commit();
    }
    EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), "new archive");
    EXPECT_FALSE(std::filesystem::exists(dir / "Brenmor_1.1.0.zip.part"));
}

TEST_F(PartialArchiveTest, WithoutCommitTheDataStaysUnderThePartName)
{
    write_file(dir / "Brenmor_1.1.0.zip", "old archive");
    {
        PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        archive.write("half");
    }
    EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), "old archive");
    EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip.part"), "half");
}

TEST_F(PartialArchiveTest, UncreatableFileIsAFileError)
{
    std::filesystem::create_directory(dir / "Brenmor_x.zip.part");
    EXPECT_THROW(PartialArchive(QStringLiteral("Brenmor_x.zip")), FileError);
}

} // namespace
} // namespace tolvane
