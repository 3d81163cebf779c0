#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void AssertionFailure(const char* file, const char* func, const char* cond)
{
    // Name the file from "src/" on, whatever directory it was built in.
    const char* name = file;
    for (const char* p = file; (p = std::strstr(p, "src/")) != nullptr; ++p)
        name = p;
    std::fprintf(stderr, "%s: %s: Assertion `%s' failed.\n", name, func, cond);
    std::fflush(stderr);
    std::abort();
}
