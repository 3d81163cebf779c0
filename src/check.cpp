#include "check.h"

#include "util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void AbortProcess(const std::string& strMessage)
{
    std::string strLine = strMessage;
    if (strLine.empty() || strLine.back() != '\n')
        strLine += '\n';
    // Standard error first: it cannot block, and the log write below may find
    // nothing to write to.
    std::fputs(strLine.c_str(), stderr);
    std::fflush(stderr);
    LogPrintStrNoWait(strLine);
    std::abort();
}

const char* SourceFileName(const char* file)
{
    const char* name = file;
    for (const char* p = file; (p = std::strstr(p, "src/")) != nullptr; ++p)
        name = p;
    return name;
}

void AssertionFailure(const char* file, const char* func, const char* cond)
{
    AbortProcess(strprintf("%s: %s: Assertion `%s' failed.", SourceFileName(file), func, cond));
}
