#pragma once
// How a benchmark states a target, one line each, which scripts/bench collects into its
// summary: "target: WHAT -> met" or "target: WHAT -> NOT met". Returns `met`.
#include <cstdarg>
#include <cstdio>

namespace tolvane::bench {

[[gnu::format(printf, 2, 3)]] inline bool target(bool met, const char* what, ...)
{
    std::va_list arguments;
    va_start(arguments, what);
    std::fputs("target: ", stdout);
    std::vprintf(what, arguments);
    va_end(arguments);
    std::printf(" -> %s\n", met ? "met" : "NOT met");
    std::fflush(stdout);
    return met;
}

} // namespace tolvane::bench
