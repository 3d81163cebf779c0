#include "version.h"

#include "utilstrencodings.h"

const std::string CLIENT_NAME("Tavrin");
const std::string CLIENT_BUILD("v1.0.0.1-60010");
// The UTC time CMake configured this build at; built without CMake, the time
// this file was compiled.
#ifdef TAVRIN_BUILD_DATE
const std::string CLIENT_DATE(TAVRIN_BUILD_DATE);
#else
const std::string CLIENT_DATE(__DATE__ ", " __TIME__);
#endif

std::string FormatVersion(int nVersion)
{
    if (nVersion % 100 == 0)
        return strprintf("%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100);
    return strprintf("%d.%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100,
                     nVersion % 100);
}

std::string FormatFullVersion()
{
    return CLIENT_BUILD;
}

std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments)
{
    std::string ss = "/" + name + ":" + FormatVersion(nClientVersion);
    if (!comments.empty()) {
        ss += "(";
        for (size_t i = 0; i < comments.size(); i++) {
            if (i)
                ss += "; ";
            ss += comments[i];
        }
        ss += ")";
    }
    ss += "/";
    return ss;
}
