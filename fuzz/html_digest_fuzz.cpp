// The release-notes digest on any page, with the limits the program runs with: the nesting
// cut keeps its promises (depth, output no longer than the input) and the digest stays
// within its entries' bounds.
#include "formats/html_digest.h"
#include "formats/html_nesting.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const tolvane::NestingLimits limits;
    const tolvane::NestingCut cut = tolvane::cut_deep_nesting(page, limits);
    if (cut.deepest > limits.max_depth || cut.html.size() > page.size())
        std::abort();
    const auto digest = tolvane::html_digest(page);
    // Each entry at most its length in characters (up to 4 bytes each) and "…", a break
    // before it and one between entries.
    if (digest && digest->size() > tolvane::digest_entry_limit * (tolvane::digest_entry_length * 4 + 3 + 2))
        std::abort();
    return 0;
}
