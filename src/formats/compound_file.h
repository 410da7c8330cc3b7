#pragma once
// The directory of a compound file (the container of old .xls workbooks and of
// password-protected .xlsx ones): the names of the streams and storages it holds. Only
// the header and the directory's sectors (with the allocation-table sectors that chain
// them) are read, whatever the file's size; a directory longer than `max_entries` is cut
// there, and a chain that loops ends where it turns back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it read (fewer at
// the end of the file).
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;

inline constexpr char compound_file_signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The names (UTF-16 as stored) of the directory's entries, root entry included; empty
// when the bytes are not a compound file or its header is not sound.
std::vector<std::u16string> compound_file_entries(const ReadAt& read_at, std::size_t max_entries = 4096);

} // namespace tolvane
