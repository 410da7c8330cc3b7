#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace tolvane {

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    std::wstring wide_mode;
    for (const char* c = mode; *c; ++c)
        wide_mode += static_cast<wchar_t>(*c);
    return ::_wfopen(path.c_str(), wide_mode.c_str());
}

std::FILE* create_new_file(const std::filesystem::path& path)
{
    // The C runtime of Windows knows no "x" in fopen's mode; O_EXCL works.
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file)
        ::_close(fd);
    return file;
}

} // namespace tolvane
