#include "alert.h"

#include "chainparams.h"
#include "hash.h"
#include "net.h"
#include "pubkey.h"
#include "timedata.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"

#include <boost/thread/thread.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cinttypes>

extern char** environ;

RecursiveMutex cs_mapAlerts;
std::map<uint256, CAlert> mapAlerts;

const char* const ALERT_KEY_COMPROMISED_TEXT = "URGENT: Alert key compromised, upgrade required";

void CUnsignedAlert::SetNull()
{
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;
    strComment.clear();
    strStatusBar.clear();
    strExtra.clear();
}

std::string CUnsignedAlert::ToString() const
{
    std::string strSetCancel;
    for (int32_t n : setCancel)
        strSetCancel += strprintf("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer)
        strSetSubVer += "\"" + str + "\" ";
    return strprintf("CAlert(\n"
                     "    nVersion     = %d\n"
                     "    nRelayUntil  = %" PRId64 "\n"
                     "    nExpiration  = %" PRId64 "\n"
                     "    nID          = %d\n"
                     "    nCancel      = %d\n"
                     "    setCancel    = %s\n"
                     "    nMinVer      = %d\n"
                     "    nMaxVer      = %d\n"
                     "    setSubVer    = %s\n"
                     "    nPriority    = %d\n"
                     "    strComment   = \"%s\"\n"
                     "    strStatusBar = \"%s\"\n"
                     ")\n",
                     nVersion, nRelayUntil, nExpiration, nID, nCancel, strSetCancel.c_str(), nMinVer, nMaxVer,
                     strSetSubVer.c_str(), nPriority, strComment.c_str(), strStatusBar.c_str());
}

void CAlert::SetNull()
{
    CUnsignedAlert::SetNull();
    vchPayload.clear();
    vchSignature.clear();
}

uint256 CAlert::GetHash() const
{
    return Hash(vchPayload.begin(), vchPayload.end());
}

bool CAlert::IsInEffect() const
{
    return GetAdjustedTime() < nExpiration;
}

bool CAlert::Cancels(const CAlert& alert) const
{
    if (!IsInEffect())
        return false;
    return alert.nID <= nCancel || setCancel.count(alert.nID) > 0;
}

bool CAlert::AppliesTo(int nVersionIn, const std::string& strSubVerIn) const
{
    return IsInEffect() && nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
           (setSubVer.empty() || setSubVer.count(strSubVerIn) > 0);
}

bool CAlert::AppliesToMe() const
{
    return AppliesTo(PROTOCOL_VERSION, FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()));
}

bool CAlert::RelayTo(CNode* pnode) const
{
    if (!IsInEffect() || pnode->nPeerVersion == 0)
        return false;
    {
        // The dispatcher and RelayTo callers on other threads share the set.
        LOCK(cs_mapAlerts);
        if (!pnode->setHashesSeen.insert(GetHash()).second)
            return false;
    }
    if (AppliesTo(pnode->nPeerVersion, pnode->GetSubVer()) || AppliesToMe() || GetAdjustedTime() < nRelayUntil) {
        pnode->PushCommand("alert", *this);
        return true;
    }
    return false;
}

bool CAlert::CheckSignature()
{
    // CPubKey keeps no bytes of a key whose length disagrees with its first
    // byte, and an empty key verifies nothing.
    const CPubKey key(Params().AlertKey());
    if (!key.Verify(Hash(vchPayload.begin(), vchPayload.end()), vchSignature))
        return ReportError("CAlert::CheckSignature() : verify signature failed");

    CDataStream sMsg(vchPayload, SER_NETWORK, PROTOCOL_VERSION);
    sMsg >> *(CUnsignedAlert*)this;
    return true;
}

CAlert CAlert::getAlertByHash(const uint256& hash)
{
    LOCK(cs_mapAlerts);
    std::map<uint256, CAlert>::const_iterator mi = mapAlerts.find(hash);
    if (mi != mapAlerts.end())
        return mi->second;
    return CAlert();
}

namespace {

// The key-compromise notice must be exactly this, so a stolen key cannot use
// the highest nID for anything else.
bool IsWellFormedKeyCompromiseNotice(const CAlert& alert)
{
    return alert.nExpiration == ALERT_KEY_COMPROMISED_ID && alert.nCancel == ALERT_KEY_COMPROMISED_ID - 1 &&
           alert.nMinVer == 0 && alert.nMaxVer == ALERT_KEY_COMPROMISED_ID && alert.setSubVer.empty() &&
           alert.nPriority == ALERT_KEY_COMPROMISED_ID && alert.strStatusBar == ALERT_KEY_COMPROMISED_TEXT;
}

} // namespace

bool CAlert::ProcessAlert(bool fNewThread)
{
    if (!CheckSignature())
        return false;
    if (!IsInEffect())
        return false;
    if (nID == ALERT_KEY_COMPROMISED_ID && !IsWellFormedKeyCompromiseNotice(*this))
        return false;

    const uint256 hash = GetHash();
    const bool fAppliesToMe = AppliesToMe();
    {
        LOCK(cs_mapAlerts);
        for (std::map<uint256, CAlert>::iterator mi = mapAlerts.begin(); mi != mapAlerts.end();) {
            const CAlert& alert = mi->second;
            if (Cancels(alert)) {
                LogPrint("alert", "cancelling alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mapAlerts.erase(mi++);
            } else if (!alert.IsInEffect()) {
                LogPrint("alert", "expiring alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mapAlerts.erase(mi++);
            } else {
                ++mi;
            }
        }

        for (const std::pair<const uint256, CAlert>& item : mapAlerts) {
            if (item.second.Cancels(*this)) {
                LogPrint("alert", "alert already cancelled by %d\n", item.second.nID);
                return false;
            }
        }

        // The same alert again (every reconnection of a peer brings it) is
        // accepted and relayed, but shown and announced only once: otherwise
        // any peer could start one shell per connection.
        const bool fNew = mapAlerts.insert(std::make_pair(hash, *this)).second;
        if (fNew && fAppliesToMe) {
            uiInterface.NotifyAlertChanged(hash, CT_NEW);
            const std::string strCommand = GetArg("-alertnotify", "");
            if (!strCommand.empty()) {
                const std::string strCmd = AlertNotifyCommand(strCommand);
                const std::string strText = SanitizeString(strStatusBar);
                if (fNewThread)
                    boost::thread(RunShellCommandWithArgument, strCmd, strText).detach();
                else
                    RunShellCommandWithArgument(strCmd, strText);
            }
        }
    }

    LogPrint("alert", "accepted alert %d, AppliesToMe()=%d\n", nID, (int)fAppliesToMe);
    return true;
}

std::string AlertNotifyCommand(const std::string& strCommand)
{
    std::string strResult;
    size_t nPos = 0;
    for (size_t nFound; (nFound = strCommand.find("%s", nPos)) != std::string::npos; nPos = nFound + 2)
        strResult += strCommand.substr(nPos, nFound - nPos) + "\"$1\"";
    return strResult + strCommand.substr(nPos);
}

void RunShellCommandWithArgument(const std::string& strCommand, const std::string& strArgument)
{
    // The text reaches the shell as $1, never as part of the command line.
    const char* argv[] = {"/bin/sh", "-c", strCommand.c_str(), "sh", strArgument.c_str(), nullptr};
    pid_t pid;
    const int nSpawnErr = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (nSpawnErr != 0) {
        LogPrintf("runCommand error: system(%s) returned %d\n", strCommand.c_str(), -1);
        return;
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR) {
            nStatus = -1;
            break;
        }
    }
    if (nStatus != 0)
        LogPrintf("runCommand error: system(%s) returned %d\n", strCommand.c_str(), nStatus);
}
