#include "sync.h"

#include <algorithm>

namespace phonesim {

namespace {

constexpr std::uint32_t default_time = 1767225600; // 2026-01-01, for what has no time of its own
constexpr std::size_t max_chunk = 64 * 1024;

std::string word(const char* id, std::uint32_t value, const std::string& data = {})
{
    std::string out(id, 4);
    append_le32(out, value);
    return out + data;
}

std::string fail(const std::string& message)
{
    return word("FAIL", static_cast<std::uint32_t>(message.size()), message);
}

void append_le64(std::string& out, std::uint64_t v)
{
    append_le32(out, static_cast<std::uint32_t>(v));
    append_le32(out, static_cast<std::uint32_t>(v >> 32));
}

// STAT (mode, size, time) or STA2/LST2 (stat_v2: error, device, inode, mode, links, uid,
// gid, size and the three times).
std::string stat_answer(Phone& phone, const std::string& id, const std::string& path)
{
    const auto content = phone.read_file(path);
    const bool dir = !content && phone.is_dir(path);
    const bool exists = content || dir;
    const std::uint32_t mode = content ? 0100644 : dir ? 040771 : 0;
    const std::uint64_t size = content ? content->size() : dir ? 4096 : 0;
    const auto mtime = exists ? static_cast<std::uint32_t>(phone.file_mtime(path).value_or(default_time)) : 0u;
    std::string out = id;
    if (id == "STAT") {
        for (std::uint32_t v : { mode, static_cast<std::uint32_t>(size), mtime })
            append_le32(out, v);
        return out;
    }
    append_le32(out, exists ? 0 : 2); // ENOENT
    append_le64(out, exists ? 64768 : 0);
    append_le64(out, exists ? 4242 : 0);
    for (std::uint32_t v : { mode, exists ? 1u : 0u, exists ? 1023u : 0u, exists ? 1023u : 0u })
        append_le32(out, v);
    for (std::uint64_t v : { size, std::uint64_t { mtime }, std::uint64_t { mtime }, std::uint64_t { mtime } })
        append_le64(out, v);
    return out;
}

// A DENT for each name in the folder, then DONE.
std::string list_answer(Phone& phone, const std::string& path)
{
    const std::string prefix = path.back() == '/' ? path : path + "/";
    std::vector<std::string> names;
    std::string out;
    for (const std::string& f : phone.list_files(path)) {
        const std::string rest = f.substr(prefix.size());
        const std::string name = rest.substr(0, rest.find('/'));
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(name);
        const bool dir = name.size() < rest.size();
        std::string dent = "DENT";
        for (std::uint32_t v : { dir ? 040771u : 0100644u,
                 dir ? 4096u : static_cast<std::uint32_t>(phone.read_file(f).value_or("").size()), default_time,
                 static_cast<std::uint32_t>(name.size()) })
            append_le32(dent, v);
        out += dent + name;
    }
    return out + word("DONE", 0) + std::string(12, '\0');
}

// SEND's DATA chunks up to DONE; nothing when the stream broke off or sent something else
// (then `error` says what to answer, if anything).
Task<std::optional<std::string>> received_file(AdbStream& s, std::string& error)
{
    std::string bytes;
    for (;;) {
        auto head = co_await s.read_exact(8);
        if (!head)
            co_return std::nullopt;
        const std::uint32_t length = read_le32(*head, 4);
        if (head->substr(0, 4) == "DONE")
            co_return bytes;
        if (head->substr(0, 4) != "DATA" || length > max_chunk) {
            error = fail("invalid data message");
            co_return std::nullopt;
        }
        auto data = co_await s.read_exact(length);
        if (!data)
            co_return std::nullopt;
        bytes += *data;
    }
}

// Answers one request; false when the session ends with it.
Task<bool> sync_request(Phone& phone, AdbStream& s, const std::string& id, std::string path)
{
    if (path.rfind("/storage/emulated/0/", 0) == 0)
        path = "/sdcard/" + path.substr(20);
    if (id == "STAT" || id == "STA2" || id == "LST2") {
        s.write(stat_answer(phone, id, path));
    } else if (id == "LIST") {
        s.write(list_answer(phone, path));
    } else if (id == "SEND") {
        std::string error;
        const auto bytes = co_await received_file(s, error);
        const std::string target = path.substr(0, path.rfind(','));
        if (!bytes) {
            s.write(error);
            co_return false;
        }
        if (target.rfind("/sdcard/", 0) != 0 && target.rfind("/data/local/tmp/", 0) != 0) {
            s.write(fail("couldn't create file: Permission denied"));
            co_return true;
        }
        phone.put_file(target, *bytes, false);
        s.write(word("OKAY", 0));
    } else if (id == "RECV") {
        const auto content = phone.read_file(path);
        if (!content)
            s.write(fail("No such file or directory"));
        for (std::size_t at = 0; content && at < content->size(); at += max_chunk) {
            const std::string part = content->substr(at, max_chunk);
            s.write(word("DATA", static_cast<std::uint32_t>(part.size()), part));
        }
        if (content)
            s.write(word("DONE", 0));
    } else {
        s.write(fail("unknown sync request " + id));
        co_return false;
    }
    co_return true;
}

} // namespace

Task<> serve_sync(Device& device, std::shared_ptr<AdbStream> s)
{
    for (;;) {
        auto head = co_await s->read_exact(8);
        if (!head || head->substr(0, 4) == "QUIT")
            break;
        const std::uint32_t length = read_le32(*head, 4);
        if (length > 1024) {
            s->write(fail("path too long"));
            break;
        }
        auto path = co_await s->read_exact(length);
        if (!path)
            break;
        const bool go_on = co_await sync_request(device.phone(), *s, head->substr(0, 4), *path);
        if (!go_on)
            break;
    }
    s->close();
}

} // namespace phonesim
