#pragma once
// Whether the files of the workbook's file replies are where the document picker finds
// them: the phone's media store, asked through `content query` (no app is opened). A file
// that is in the phone's folders but not in the index yet is told apart, with how to make
// it appear. On the thread that owns the device handle.
#include "device/device.h"
#include "engine/workbook_check.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The display names in the output of `content query --projection _display_name`.
// Throws DeviceError when the output is no answer of the media store.
std::set<std::string> indexed_names(std::string_view content_output);

struct MissingReplyFile {
    ReplyFile file;
    std::optional<std::string> copied_to; // its path on the phone, when only the index lacks it
};

// The needed files the media store does not list. Throws DeviceError.
std::vector<MissingReplyFile> missing_reply_files(Device& device, const std::vector<ReplyFile>& needed);

// "自动回复需要的文件不在手机上：{name}（第 {row} 行）", or, for a file not indexed yet,
// where it is and how to have it indexed.
std::string missing_file_line(const MissingReplyFile& missing);

} // namespace tolvane
