#pragma once
// The configuration file config/config.ini: its exact written form and its reading rules.
#include <string>

namespace tolvane {

struct ConfigValues {
    std::string simulate_path;
    bool add_friend = false;
    bool auto_reply = false;
    bool send_heart = false;
};

// The file's bytes: six CR LF lines, "[General]", the four keys in lower case with " = ",
// truth values as True/False, the path unchanged, then an empty line.
std::string config_file_text(const ConfigValues& values);

// Puts the file in place whole (platform/files.h: a new file that replaces the old one, or
// nothing). Throws FileWriteError with a message fit for "{error}": for a refusal (a link,
// a folder, a read-only file, no right, a file another program holds) a sentence of its
// own that names the file; for any other failure the system's description in Chinese
// with its own words and the path, e.g. "文件或文件夹不存在（No such file or directory）:
// 'config/config.ini'".
void write_config_file(const std::string& path, const ConfigValues& values);

struct LoadedConfig {
    ConfigValues values;
    // The file was not UTF-8 and was read as GB18030: what Notepad's "ANSI" is on Chinese
    // Windows, so that an operator's edit keeps its Chinese path.
    bool read_as_gb18030 = false;
    // The file was UTF-16 with a byte-order mark, Notepad's "Unicode".
    bool read_as_utf16 = false;
};

// Reads the file. A missing file reads as empty. Throws FileError with a message of its
// own when the path is a folder, the file cannot be read or is larger than 1 MB, and
// FormatError when the text is not INI or has no [General] section (exact letter case).
LoadedConfig load_config_file(const std::string& path);
ConfigValues read_config_file(const std::string& path);

struct ConfigBackup {
    std::string path;
    bool made = false; // false: a backup with the same bytes was there already
};

// Copies the file to "{path}.bak-{stamp}" (stamp "YYYYMMDD-HHMMSS"; a name taken already
// gets "-2", "-3", ...) unless a backup ("{path}.bak-*") with the same bytes exists, and
// says which holds the bytes now. Throws FileError.
ConfigBackup back_up_config_file(const std::string& path, const std::string& stamp);

// The truth rule: true exactly when the trimmed, lower-cased value is "true".
bool config_truth(const std::string& value);

} // namespace tolvane
