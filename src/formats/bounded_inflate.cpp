#include "formats/bounded_inflate.h"

#include "platform/error.h"

#include <zlib.h>

#include <cstring>

namespace tolvane {

struct BoundedInflater::Stream {
    z_stream z {};
    bool open = false;

    void start(int window_bits)
    {
        end();
        std::memset(&z, 0, sizeof z);
        if (inflateInit2(&z, window_bits) != Z_OK)
            throw FormatError("无法解压：内存不足");
        open = true;
    }
    void end()
    {
        if (open)
            inflateEnd(&z);
        open = false;
    }
    ~Stream() { end(); }
};

BoundedInflater::BoundedInflater(ContentCoding coding, std::size_t max_output)
    : stream_(std::make_unique<Stream>())
    , coding_(coding)
    , max_output_(max_output)
{
    // gzip: 16 + 15; deflate: the zlib format that HTTP names so.
    stream_->start(coding == ContentCoding::gzip ? 16 + MAX_WBITS : MAX_WBITS);
}

BoundedInflater::~BoundedInflater() = default;

void BoundedInflater::feed(std::string_view input, std::string& out)
{
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    char buffer[16 * 1024];
    while (z.avail_in > 0 && !finished_) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_DATA_ERROR && !started_ && coding_ == ContentCoding::deflate) {
            // Some servers send "deflate" as raw deflate data, without the zlib wrapper.
            stream_->start(-MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            z.avail_in = static_cast<uInt>(input.size());
            started_ = true;
            continue;
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw FormatError(coding_ == ContentCoding::gzip ? "gzip 压缩数据已损坏" : "deflate 压缩数据已损坏");
        started_ = true;
        const std::size_t got = sizeof buffer - z.avail_out;
        if (got > max_output_ - produced_)
            throw FormatError("解压后超过 " + std::to_string(max_output_ / 1024) + " KB 的上限");
        out.append(buffer, got);
        produced_ += got;
        finished_ = status == Z_STREAM_END;
        if (status == Z_BUF_ERROR && got == 0)
            break;
    }
}

} // namespace tolvane
