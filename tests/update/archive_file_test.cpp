#include "update/archive_file.h"

#include "temp_dir.h"
#include "zip_bytes.h"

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
    const QByteArray zip = test::zip_bytes("new archive");
    write_file(dir / "Brenmor_1.1.0.zip", "old archive");
    write_file(dir / "Brenmor_1.1.0.zip.part", "stale partial data that is longer");
    {
        PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        archive.write(zip.left(100));
        // Until the commit the earlier archive is whole.
        EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), "old archive");
        archive.write(zip.mid(100));
        archive.commit();
    }
    EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), zip.toStdString());
    EXPECT_FALSE(std::filesystem::exists(dir / "Brenmor_1.1.0.zip.part"));
}

TEST_F(PartialArchiveTest, OnlyAReadableZipTakesTheFinalName)
{
    const QByteArray zip = test::zip_bytes("new archive");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        { "gzip-encoded", QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + zip, "gzip 压缩的数据" },
        { "an error page", "<html>502 Bad Gateway</html>", "文件开头不是 ZIP 压缩包的标记" },
        { "cut short", zip.left(zip.size() - 30), "ZIP" },
        { "central directory damaged", zip.left(zip.size() - 22) + QByteArray(22, 'x'), "ZIP" },
        // A stored entry whose bytes changed on the way: its CRC no longer matches.
        { "altered entry", QByteArray(zip).replace("new archive", "NEW archive"),
            "条目 README.txt 已损坏（校验和不符）" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "Brenmor_1.1.0.zip", "earlier good archive");
        PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        archive.write(c.bytes);
        try {
            archive.commit();
            ADD_FAILURE() << "committed";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("已保留为 Brenmor_1.1.0.zip.part"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip"), "earlier good archive");
        EXPECT_EQ(read_file(dir / "Brenmor_1.1.0.zip.part"), c.bytes.toStdString());
    }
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

#ifndef _WIN32
TEST_F(PartialArchiveTest, FullDiskIsAFileError)
{
    // The ".part" name leads to a device that is always full.
    std::filesystem::create_symlink("/dev/full", dir / "Brenmor_1.1.0.zip.part");
    const QByteArray kilobyte(1024, 'z');
    {
        PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        archive.write(kilobyte);
        EXPECT_THROW(archive.commit(), FileError);
    }
    // A long download learns of it while it runs, not only at the end.
    PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
    qint64 accepted = 0;
    try {
        for (; accepted < 1024 * 1024; accepted += kilobyte.size())
            archive.write(kilobyte);
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("写入文件 Brenmor_1.1.0.zip.part 失败"), std::string::npos) << e.what();
    }
    EXPECT_LT(accepted, 64 * 1024);
}
#endif

TEST_F(PartialArchiveTest, UncreatableFileIsAFileError)
{
    std::filesystem::create_directory(dir / "Brenmor_x.zip.part");
    EXPECT_THROW(PartialArchive(QStringLiteral("Brenmor_x.zip")), FileError);
}

} // namespace
} // namespace tolvane
