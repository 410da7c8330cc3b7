#include "media_store.h"

#include <algorithm>

namespace phonesim {

namespace {

constexpr const char* files_uri = "content://media/external/file";
constexpr const char* scan_action = "android.intent.action.MEDIA_SCANNER_SCAN_FILE";

// /sdcard/... as the media store writes its _data column.
std::string data_path(const std::string& path)
{
    return "/storage/emulated/0" + path.substr(std::string("/sdcard").size());
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(by, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

ShellResult cmd_content(ShellCall& c)
{
    if (c.args.size() < 2 || c.args[1] != "query")
        return shell_fail("usage: adb shell content [subcommand] [options]\n", 1);
    std::string uri;
    std::vector<std::string> projection { "_id", "_data", "_display_name" };
    for (std::size_t k = 2; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if (a == "--uri" && k + 1 < c.args.size())
            uri = c.args[++k];
        else if (a == "--projection" && k + 1 < c.args.size())
            projection = split(c.args[++k], ':');
        else if (a == "--user" && k + 1 < c.args.size())
            ++k;
        else
            return shell_fail("Error: Unsupported argument: " + a + "\n", 1);
    }
    if (uri.empty())
        return shell_fail("Error: Content provider URI not specified\n", 1);
    if (uri != files_uri)
        return shell_ok(
            "Error while accessing provider:media\njava.lang.IllegalArgumentException: Unknown URL " + uri + "\n");
    const std::vector<std::string> files = c.phone().indexed_files();
    if (files.empty())
        return shell_ok("No result found.\n");
    std::string out;
    int row = 0;
    for (const std::string& path : files) {
        out += "Row: " + std::to_string(row) + " ";
        for (std::size_t k = 0; k < projection.size(); ++k) {
            const std::string& column = projection[k];
            std::string value = "NULL";
            if (column == "_display_name")
                value = path.substr(path.rfind('/') + 1);
            else if (column == "_data")
                value = data_path(path);
            else if (column == "_id")
                value = std::to_string(row + 1);
            else
                return shell_ok(
                    "Error while accessing provider:media\nandroid.database.sqlite.SQLiteException: no such "
                    "column: "
                    + column + "\n");
            out += (k ? ", " : "") + column + "=" + value;
        }
        out += "\n";
        ++row;
    }
    return shell_ok(out);
}

ShellResult cmd_find(ShellCall& c)
{
    std::string dir;
    bool files_only = false;
    for (std::size_t k = 1; k < c.args.size(); ++k) {
        const std::string& a = c.args[k];
        if (a == "-type" && k + 1 < c.args.size() && c.args[k + 1] == "f") {
            files_only = true;
            ++k;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            return shell_fail("find: Unknown option '" + a + "'\n", 1);
        }
    }
    if (dir.empty())
        dir = ".";
    Phone& phone = c.phone();
    if (!phone.is_dir(dir))
        return shell_fail("find: " + dir + ": No such file or directory\n", 1);
    std::string shown = dir;
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    std::string out = files_only ? "" : shown + "\n";
    for (const std::string& path : phone.list_files(shown))
        out += dir.back() == '/' ? dir + path.substr(shown.size() + 1) + "\n" : path + "\n";
    return shell_ok(out);
}

ShellResult am_broadcast(ShellCall& c)
{
    std::string action, data;
    for (std::size_t k = 2; k + 1 < c.args.size(); ++k) {
        if (c.args[k] == "-a")
            action = c.args[++k];
        else if (c.args[k] == "-d")
            data = c.args[++k];
    }
    std::string out
        = "Broadcasting: Intent { act=" + action + (data.empty() ? "" : " dat=" + data) + " flg=0x400000 }\n";
    // Android 11 and later deliver the scan intent no more.
    if (action == scan_action && data.rfind("file://", 0) == 0 && c.sdk() <= 29)
        c.phone().scan_file(data.substr(7));
    return shell_ok(out + "Broadcast completed: result=0\n");
}

} // namespace phonesim
