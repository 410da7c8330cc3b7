#pragma once
// tolvane-cli device check, its part on the files of the reply workbook's file replies:
// whether the document picker can find each on the phone (reply_files_check.h).
#include "device/device.h"

#include <filesystem>

namespace tolvane::cli {

// Prints one line per file to standard output; 0 when every file is there (or the
// workbook names none, or there is no workbook), 1 otherwise.
int check_reply_files_on_phone(Device& device, const std::filesystem::path& workbook = u8"config/自动回复配置.xlsx");

} // namespace tolvane::cli
