// The check of a downloaded release archive before it takes its final name, on any file:
// a zip whose every entry reads to its end with its recorded CRC and size, or a reason.
#include "formats/zip_reader.h"
#include "scratch.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = fuzz::scratch_folder() / "Brenmor_1.1.0.zip.part";
    fuzz::put(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto problem = tolvane::zip_archive_problem(path);
    if (problem && problem->empty())
        std::abort();
    return 0;
}
