#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant stops the run with the failing condition, so libFuzzer saves the input and the
// replay test fails loudly.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
