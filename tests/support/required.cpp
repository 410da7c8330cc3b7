#include "required.h"

#include <cstdlib>
#include <cstring>

namespace tolvane::test {

bool require_all()
{
    const char* value = std::getenv("TOLVANE_REQUIRE_ALL");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace tolvane::test
