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

// Writes the file whole (created or truncated). Throws FileError whose message is the
// system's description in Chinese with its own words and the path, e.g.
// "没有访问权限（Permission denied）: 'config/config.ini'"; AccessDenied (a FileError)
// when the system refused the access.
void write_config_file(const std::string& path, const ConfigValues& values);

struct LoadedConfig {
    ConfigValues values;
    // The file was not UTF-8 and was read as GB18030: what Notepad's "ANSI" is on Chinese
    // Windows, so that an operator's edit keeps its Chinese path.
    bool read_as_gb18030 = false;
};

// Reads the file. A missing file reads as empty. Throws FileError with a message of its
// own when the path is a folder, the file cannot be read or is larger than 1 MB, and
// FormatError when the text is not INI or has no [General] section (exact letter case).
LoadedConfig load_config_file(const std::string& path);
ConfigValues read_config_file(const std::string& path);

// Copies the file to "{path}.bak-{stamp}" (stamp "YYYYMMDD-HHMMSS") and returns that
// path; a copy that exists already gets "-2", "-3", ... Throws FileError.
std::string back_up_config_file(const std::string& path, const std::string& stamp);

// The truth rule: true exactly when the trimmed, lower-cased value is "true".
bool config_truth(const std::string& value);

} // namespace tolvane
