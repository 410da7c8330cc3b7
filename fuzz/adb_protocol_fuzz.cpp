// The readers of what the adb server and the device's services answer, on any bytes:
// device lists, connect replies, features, shell protocol v2 packets in any pieces, sync
// STAT answers and length prefixes. Each reads, or fails with a DeviceError.
#include "device/adb/adb_protocol.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace tolvane::adb;
    (void)parse_device_list(bytes);
    (void)parse_connect_reply(bytes);
    (void)parse_features(bytes);
    (void)parse_hex4(bytes.substr(0, 4));
    (void)normalize_newlines(bytes);
    (void)sh_quote(bytes);
    try {
        (void)parse_stat_reply(bytes);
    } catch (const tolvane::DeviceError&) {
    }
    // The same stream whole and in pieces of the sizes its first byte asks for.
    ShellV2Decoder whole;
    whole.feed(bytes);
    ShellV2Decoder pieces;
    const std::size_t step = size > 0 ? static_cast<std::size_t>(data[0] % 7) + 1 : 1;
    for (std::size_t at = 0; at < size; at += step)
        pieces.feed(bytes.substr(at, step));
    if (whole.out() != pieces.out() || whole.err() != pieces.err() || whole.exit_code() != pieces.exit_code())
        std::abort();
    return 0;
}
