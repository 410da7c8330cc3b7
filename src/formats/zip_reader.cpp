#include "formats/zip_reader.h"

#include "formats/system_errors.h"

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {

struct FileSource {
    std::ifstream* in;
    std::uint64_t size;
    zip_error_t error;
};

zip_int64_t file_source_callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<FileSource*>(userdata);
    std::ifstream& in = *source->in;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        in.clear();
        in.seekg(0);
        return 0;
    case ZIP_SOURCE_READ: {
        in.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
        const auto got = in.gcount();
        if (in.bad()) {
            zip_error_set(&source->error, ZIP_ER_READ, EIO);
            return -1;
        }
        in.clear();
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = source->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        in.clear();
        const auto offset = zip_source_seek_compute_offset(
            static_cast<zip_uint64_t>(in.tellg()), source->size, data, length, &source->error);
        if (offset < 0)
            return -1;
        in.seekg(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(in.tellg());
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

struct ZipReader::Source {
    FileSource state;
};

ZipReader::ZipReader(const std::filesystem::path& path, std::uint64_t size)
    : file_(path, std::ios::binary)
{
    if (!file_.is_open() || size == 0)
        return;
    // The callback state lives as long as this object; libzip frees its source with the
    // archive, before the state goes.
    source_ = std::make_unique<Source>(Source { FileSource { &file_, size, {} } });
    zip_error_init(&source_->state.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(file_source_callback, &source_->state, &error);
    if (!source) {
        error_code_ = ZIP_ER_MEMORY;
        zip_error_fini(&error);
        return;
    }
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive_) {
        error_code_ = zip_error_code_zip(&error);
        zip_source_free(source);
    }
    zip_error_fini(&error);
}

ZipReader::~ZipReader()
{
    if (archive_)
        zip_discard(archive_);
    if (source_)
        zip_error_fini(&source_->state.error);
}

std::string zip_problem(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP:
        return "找不到 ZIP 目录";
    case ZIP_ER_CRC:
        return "校验和不符";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return "压缩数据损坏";
    case ZIP_ER_EOF:
    case ZIP_ER_INCONS:
        return "数据不完整";
    case ZIP_ER_MEMORY:
        return "内存不足";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return "读取文件出错";
    default:
        return "解压失败（libzip 错误 " + std::to_string(code) + "）";
    }
}

ZipEntryCheck::ZipEntryCheck(zip* archive, std::uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0)
        return;
    known_ = (st.valid & ZIP_STAT_CRC) && (st.valid & ZIP_STAT_SIZE);
    expected_crc_ = st.crc;
    expected_size_ = st.size;
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

void ZipEntryCheck::add(const char* data, std::size_t size)
{
    size_ += size;
    if (!known_)
        return;
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(data), piece));
        data += piece;
        size -= piece;
    }
}

std::optional<std::string> ZipEntryCheck::problem() const
{
    if (!known_)
        return std::nullopt;
    if (size_ != expected_size_)
        return "长度与记录不符（记录 " + std::to_string(expected_size_) + " 字节，读出 " + std::to_string(size_)
            + " 字节）";
    if (crc_ != expected_crc_)
        return zip_problem(ZIP_ER_CRC) + "（内容与记录的 CRC 不符）";
    return std::nullopt;
}

namespace {

// Why entry `index` does not read to its end as recorded; nothing when it does.
std::optional<std::string> entry_problem(zip* archive, zip_uint64_t index)
{
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    const std::string name = raw_name ? raw_name : "#" + std::to_string(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0)
        return "条目 " + name + " 无法读取";
    if (name.ends_with('/') && (!(st.valid & ZIP_STAT_SIZE) || st.size == 0))
        return std::nullopt; // a folder
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return "条目 " + name + " 被加密";
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, index, 0), &zip_fclose);
    if (!file)
        return "条目 " + name + " 无法解压（" + zip_problem(zip_error_code_zip(zip_get_error(archive))) + "）";
    const std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) ? std::max<std::uint64_t>(st.comp_size, 1) : 1;
    ZipEntryCheck check(archive, index);
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            return "条目 " + name + " 已损坏（" + zip_problem(zip_error_code_zip(zip_file_get_error(file.get())))
                + "）";
        if (got == 0)
            break;
        check.add(buffer.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
        if (total > 16 * 1024 * 1024 && total / stored > 400)
            return "条目 " + name + " 的压缩比超过 400 倍，疑似 ZIP 炸弹";
    }
    if (const auto problem = check.problem())
        return "条目 " + name + " 已损坏：" + *problem;
    return std::nullopt;
}

} // namespace

std::optional<std::string> zip_archive_problem(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return "无法读取：" + system_error_text(ec);
    std::ifstream head_file(path, std::ios::binary);
    char head[4] = {};
    head_file.read(head, sizeof head);
    if (head_file.gcount() < 4 || std::memcmp(head, "PK\x03\x04", 4) != 0) {
        if (head_file.gcount() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F
            && static_cast<unsigned char>(head[1]) == 0x8B)
            return std::string("文件是 gzip 压缩的数据，不是 ZIP 压缩包（服务器可能压缩了下载内容）");
        return std::string("文件开头不是 ZIP 压缩包的标记");
    }
    ZipReader reader(path, size);
    if (!reader.file_open())
        return std::string("无法打开文件");
    if (!reader.archive())
        return zip_problem(reader.error_code());
    const zip_int64_t entries = zip_get_num_entries(reader.archive(), 0);
    if (entries <= 0)
        return std::string("压缩包是空的");
    for (zip_int64_t index = 0; index < entries; ++index) {
        if (auto problem = entry_problem(reader.archive(), static_cast<zip_uint64_t>(index)))
            return problem;
    }
    return std::nullopt;
}

} // namespace tolvane
