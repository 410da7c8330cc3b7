// The bounded inflation of compressed answers, on any bytes in any pieces: it inflates or
// fails with a FormatError, and never gives out more than its limit.
#include "formats/bounded_inflate.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto coding = data[0] & 1 ? tolvane::ContentCoding::gzip : tolvane::ContentCoding::deflate;
    constexpr std::size_t limit = 64 * 1024;
    tolvane::BoundedInflater inflater(coding, limit);
    std::string out;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t step = (data[0] >> 1) % 16 + 1;
    try {
        for (std::size_t at = 0; at < input.size(); at += step)
            inflater.feed(input.substr(at, step), out);
    } catch (const tolvane::FormatError&) {
    }
    if (out.size() > limit || out.size() != inflater.produced())
        std::abort();
    return 0;
}
