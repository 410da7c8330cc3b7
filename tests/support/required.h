#pragma once
// What a test needs from the machine (the automation server's APKs, Appium Settings) and
// the install scripts provide. On a developer's machine without it the test is skipped;
// where TOLVANE_REQUIRE_ALL is set (CI, after scripts/install-deps) it fails, so a
// missing install step cannot pass as a green run.
#include <gtest/gtest.h>

namespace tolvane::test {

bool require_all();

} // namespace tolvane::test

// Ends the test: a skip, or a failure under TOLVANE_REQUIRE_ALL. `why` says what is missing.
#define TOLVANE_MISSING(why)                                                                                           \
    do {                                                                                                               \
        if (::tolvane::test::require_all())                                                                            \
            FAIL() << why << " (TOLVANE_REQUIRE_ALL is set)";                                                          \
        else                                                                                                           \
            GTEST_SKIP() << why;                                                                                       \
    } while (false)
