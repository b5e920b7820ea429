#pragma once
// The fuzz targets' invariant check: it stays on in optimised builds, where assert() is gone, and
// says which invariant broke before libFuzzer saves the input that broke it.

#include <cstdio>
#include <cstdlib>

#define KALIBR_FUZZ_CHECK(condition)                                                                         \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);           \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
