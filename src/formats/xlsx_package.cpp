#include "formats/xlsx_package.h"

#include "formats/compound_file.h"
#include "formats/system_errors.h"
#include "formats/zip_reader.h"
#include "platform/error.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvane::xlsx {

namespace {

std::string size_text(std::uint64_t bytes)
{
    if (bytes >= 1024 * 1024)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " 字节";
}

} // namespace

class ZipPartSource : public ByteSource {
public:
    ZipPartSource(const XlsxPackage& package, zip_file_t* file, ZipEntryCheck check, std::string name,
        std::uint64_t stored, std::uint64_t declared, std::uint64_t max_size)
        : package_(package)
        , file_(file)
        , check_(check)
        , name_(std::move(name))
        , stored_(std::max<std::uint64_t>(stored, 1))
        , declared_(std::min(declared, max_size))
        , max_size_(max_size)
    {
    }

    std::size_t size_hint() const override { return static_cast<std::size_t>(declared_); }
    ~ZipPartSource() override { zip_fclose(file_); }

    std::size_t read(char* buffer, std::size_t size) override
    {
        const zip_int64_t got = zip_fread(file_, buffer, size);
        if (got < 0) {
            package_.fail("部件 " + name_ + " 已损坏（" + zip_problem(zip_error_code_zip(zip_file_get_error(file_)))
                + "），文件可能没有保存完");
        }
        check_.add(buffer, static_cast<std::size_t>(got));
        // Read to its end: a part altered after it was written, or cut, is refused before
        // its last bytes go out.
        if (got == 0 || check_.complete()) {
            if (const auto problem = check_.problem())
                package_.fail("部件 " + name_ + " 已损坏：" + *problem);
        }
        total_ += static_cast<std::uint64_t>(got);
        package_.bytes_inflated_ += static_cast<std::uint64_t>(got);
        if (total_ > max_size_)
            package_.fail("部件 " + name_ + " 解压后超过 " + size_text(max_size_) + "，拒绝读取");
        const PackageLimits& limits = package_.limits();
        if (total_ > limits.ratio_check_from && total_ / stored_ > limits.max_ratio) {
            package_.fail(
                "部件 " + name_ + " 的压缩比超过 " + std::to_string(limits.max_ratio) + " 倍，疑似 ZIP 炸弹，拒绝读取");
        }
        return static_cast<std::size_t>(got);
    }

private:
    const XlsxPackage& package_;
    zip_file_t* file_;
    ZipEntryCheck check_;
    std::string name_;
    std::uint64_t stored_;
    std::uint64_t declared_;
    std::uint64_t max_size_;
    std::uint64_t total_ = 0;
};

XlsxPackage::XlsxPackage(const std::filesystem::path& path, PackageLimits limits)
    : path_(path)
    , limits_(limits)
{
    const auto u8 = path.u8string();
    display_path_.assign(u8.begin(), u8.end());

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        throw FileError("找不到工作簿文件 “" + display_path_ + "”");
    if (std::filesystem::is_directory(status))
        throw FileError("“" + display_path_ + "” 是文件夹，不是工作簿文件");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        throw FileError("无法读取工作簿文件 “" + display_path_ + "”：" + system_error_text(ec));

    zip_ = std::make_unique<ZipReader>(path, size);
    if (!zip_->file_open())
        throw FileError("无法打开工作簿文件 “" + display_path_ + "”：没有读取权限，或被其他程序独占");
    if (size == 0)
        fail("文件是空的（0 字节），可能正在被其他程序保存；请稍后再试");
    archive_ = zip_->archive();
    if (!archive_)
        fail_to_open(zip_->error_code());
}

XlsxPackage::~XlsxPackage() = default;

std::string XlsxPackage::message(const std::string& what) const
{
    return "无法读取工作簿 “" + display_path_ + "”：" + what;
}

void XlsxPackage::fail(const std::string& what) const
{
    throw FormatError(message(what));
}

void XlsxPackage::fail_to_open(int zip_error_code) const
{
    if (zip_error_code == ZIP_ER_READ || zip_error_code == ZIP_ER_OPEN || zip_error_code == ZIP_ER_MEMORY)
        throw FileError(message(zip_problem(zip_error_code)));

    std::ifstream in(path_, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));

    if (head.compare(0, 8, compound_file_signature) == 0) {
        // Both a workbook saved with a password and an old .xls are compound files; the
        // encrypted one holds a stream named "EncryptionInfo".
        const auto entries = compound_file_entries([&](std::uint64_t offset, char* buffer, std::size_t size) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(buffer, static_cast<std::streamsize>(size));
            return static_cast<std::size_t>(in.gcount());
        });
        if (std::find(entries.begin(), entries.end(), u"EncryptionInfo") != entries.end())
            fail("工作簿设置了打开密码（已加密），无法读取；请在 Excel 或 WPS 中取消密码后再保存");
        fail("这是旧版 Excel 97-2003 工作簿（.xls），不是 .xlsx；请在 Excel 或 WPS 中另存为 “Excel 工作簿 (*.xlsx)”");
    }
    if (head.compare(0, 2, "PK") == 0 || zip_error_code != ZIP_ER_NOZIP)
        fail("文件不完整或已损坏（" + zip_problem(zip_error_code)
            + "），可能是没有保存完的文件；请在 Excel 或 WPS 中重新保存");
    if (head.find('\0') == std::string::npos)
        fail("这不是 .xlsx 工作簿，而是文本文件（可能是改了扩展名的 CSV）；请在 Excel 或 WPS 中另存为 “Excel 工作簿 "
             "(*.xlsx)”");
    fail("这不是 .xlsx 工作簿（文件格式无法识别）");
}

bool XlsxPackage::has_part(const std::string& name) const
{
    return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::unique_ptr<ByteSource> XlsxPackage::open_part(const std::string& name, std::uint64_t max_size) const
{
    max_size = std::min(max_size, limits_.max_part_size);
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        fail("缺少部件 " + name + "，这不是完整的 Excel 工作簿");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        fail("部件 " + name + " 无法读取");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        fail("部件 " + name + " 被加密，无法读取；请在 Excel 或 WPS 中取消密码后再保存");
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        fail("部件 " + name + " 使用了不支持的压缩方式");
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_size) {
        // Past the limit for any part, the size can only be meant to exhaust memory.
        fail("部件 " + name + " 解压后有 " + size_text(st.size) + "，超过 " + size_text(max_size) + " 的上限，"
            + (max_size == limits_.max_part_size ? "疑似 ZIP 炸弹，" : "") + "拒绝读取");
    }
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        fail("部件 " + name + " 无法解压（" + zip_problem(zip_error_code_zip(zip_get_error(archive_))) + "）");
    const std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 1;
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    return std::make_unique<ZipPartSource>(
        *this, file, ZipEntryCheck(archive_, static_cast<zip_uint64_t>(index)), name, stored, declared, max_size);
}

} // namespace tolvane::xlsx
