// The update document of the product site, on any bytes: read, or a FormatError with a
// Chinese description.
#include "platform/error.h"
#include "update/update_document.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        (void)tolvane::parse_update_document(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    } catch (const tolvane::FormatError&) {
    }
    return 0;
}
