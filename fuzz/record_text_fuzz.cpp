// The record text form of log lines, on records built from any bytes: every line is one
// line (no raw control character survives) and every text reads back from its quotes.
#include "formats/record_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

tolvane::Record make_record(FuzzedDataProvider& input, int depth)
{
    tolvane::Record record;
    const int fields = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < fields && input.remaining_bytes() > 0; ++i) {
        std::string name = input.ConsumeRandomLengthString(32);
        switch (input.ConsumeIntegralInRange(0, depth < 4 ? 3 : 2)) {
        case 0:
            record.emplace_back(std::move(name), input.ConsumeRandomLengthString(256));
            break;
        case 1:
            record.emplace_back(std::move(name), input.ConsumeBool());
            break;
        case 2:
            record.emplace_back(std::move(name), input.ConsumeIntegral<std::int64_t>());
            break;
        default:
            record.emplace_back(std::move(name), make_record(input, depth + 1));
        }
    }
    return record;
}

// The text of a quoted, escaped value, read back.
std::string unquote(const std::string& quoted)
{
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            out += quoted[i];
            continue;
        }
        const char c = quoted[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x') {
            out += static_cast<char>(std::strtol(quoted.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(512);
    const std::string quoted = tolvane::quote_text(text);
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'' || unquote(quoted) != text)
        std::abort();
    const std::string line = tolvane::to_record_text(make_record(input, 0));
    for (const char c : line + quoted) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    }
    return 0;
}
