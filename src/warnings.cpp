#include "warnings.h"

#include "check.h"
#include "peerservices.h"
#include "util.h"

std::string GetWarnings(const std::string& strFor)
{
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;

    if (GetBoolArg("-testsafemode", false))
        strRPC = "test";

    const std::string strMiscWarning = GetMiscWarning();
    if (!strMiscWarning.empty()) {
        nPriority = 1000;
        strStatusBar = strMiscWarning;
    }

    for (const CAlertWarning& alert : PeerServices().AlertsApplyingToMe()) {
        if (alert.nPriority > nPriority) {
            nPriority = alert.nPriority;
            strStatusBar = alert.strStatusBar;
            if (alert.nPriority > 1000)
                strRPC = strStatusBar;
        }
    }

    if (strFor == "statusbar")
        return strStatusBar;
    ALWAYS_ASSERT(strFor == "rpc" || !"GetWarnings() : invalid parameter");
    return strRPC;
}
