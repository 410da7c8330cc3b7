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
// system's description and the path, e.g. "Permission denied: 'config/config.ini'";
// AccessDenied (a FileError) when the system refused the access.
void write_config_file(const std::string& path, const ConfigValues& values);

// Reads the file. A missing or unopenable file reads as empty. Throws FormatError when the
// text is not UTF-8, is not INI, or has no [General] section (exact letter case).
ConfigValues read_config_file(const std::string& path);

// The truth rule: true exactly when the trimmed, lower-cased value is "true".
bool config_truth(const std::string& value);

} // namespace tolvane
