#pragma once
// The null-terminated array of C strings that exec and posix_spawn take, pointing into
// `words`, which must outlive it. POSIX only.
#include <string>
#include <vector>

namespace tolvane {

inline std::vector<char*> c_string_array(std::vector<std::string>& words)
{
    std::vector<char*> out;
    for (std::string& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

} // namespace tolvane
