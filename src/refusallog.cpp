#include "refusallog.h"

#include "util.h"
#include "utiltime.h"

bool CRefusalLog::Allow(const char* pszKind, const CNetAddr& sender)
{
    int nHeldBackBefore = 0;
    bool fAllow = false;
    {
        ExclusiveLock<Mutex> lock(cs);
        const int64_t nNow = GetTime();
        // A clock set back starts a window too.
        if (nWindowStart == 0 || nNow - nWindowStart >= REFUSAL_WINDOW_SECONDS || nNow < nWindowStart) {
            nHeldBackBefore = nHeldBack;
            nWindowStart = nNow;
            nLines = 0;
            nHeldBack = 0;
            mapLines.clear();
        }
        if (nLines < REFUSAL_LINES_PER_WINDOW) {
            int& nPairLines = mapLines[std::make_pair(std::string(pszKind), (CNetAddr)sender)];
            if (nPairLines < REFUSAL_LINES_PER_SENDER) {
                nPairLines++;
                nLines++;
                fAllow = true;
            }
        }
        if (!fAllow)
            nHeldBack++;
    }
    if (nHeldBackBefore > 0)
        LogPrintf("Refused messages: %d lines held back in the last window (at most %d a window per kind and "
                  "sender)\n",
                  nHeldBackBefore, REFUSAL_LINES_PER_SENDER);
    return fAllow;
}

void CRefusalLog::Clear()
{
    ExclusiveLock<Mutex> lock(cs);
    nWindowStart = 0;
    nLines = 0;
    nHeldBack = 0;
    mapLines.clear();
}

namespace {

CRefusalLog& NodeRefusalLog()
{
    static CRefusalLog refusalLog;
    return refusalLog;
}

} // namespace

bool LogRefusalAllowed(const char* pszKind, const CNetAddr& sender)
{
    return NodeRefusalLog().Allow(pszKind, sender);
}

void ClearRefusalLog()
{
    NodeRefusalLog().Clear();
}
