// config/config.ini as the operator's editor may leave it (UTF-8, GB18030 from Notepad's
// "ANSI", UTF-16 from its "Unicode", or anything else): read or refused with an Error, and
// what is read saves and reads back to the same values.
#include "app/config_file.h"
#include "platform/error.h"
#include "scratch.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = fuzz::scratch_folder() / "config.ini";
    fuzz::put(path, std::string_view(reinterpret_cast<const char*>(data), size));
    tolvane::LoadedConfig loaded;
    try {
        loaded = tolvane::load_config_file(path.string());
    } catch (const tolvane::Error&) {
        return 0;
    }
    tolvane::write_config_file(path.string(), loaded.values);
    const tolvane::ConfigValues again = tolvane::read_config_file(path.string());
    if (again.simulate_path != loaded.values.simulate_path || again.add_friend != loaded.values.add_friend
        || again.auto_reply != loaded.values.auto_reply || again.send_heart != loaded.values.send_heart)
        std::abort();
    return 0;
}
