// The configuration file's INI reader, on any bytes: it either reads them or fails with a
// FormatError, and what it read answers every question without failing.
#include "formats/ini_file.h"
#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto document = tolvane::IniDocument::parse(text, "config.ini");
        for (const auto& section : document.sections()) {
            (void)document.has_section(section);
            (void)document.value(section, "simulate_path");
            (void)document.value(section, "ADD_FRIEND");
        }
    } catch (const tolvane::FormatError&) {
    }
    return 0;
}
