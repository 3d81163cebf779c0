#include "rpcalert.h"

#include "alert.h"
#include "hash.h"
#include "key.h"
#include "net.h"
#include "serialize.h"
#include "timedata.h"
#include "utilstrencodings.h"
#include "version.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// An alert stays in effect, and is relayed, for 365 days.
const int64_t ALERT_LIFETIME = 365 * 24 * 60 * 60;

} // namespace

Value sendalert(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 6)
        throw std::runtime_error(
            "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
            "<message> is the alert text message\n"
            "<privatekey> is hex string of alert master private key\n"
            "<minver> is the minimum applicable internal client version\n"
            "<maxver> is the maximum applicable internal client version\n"
            "<priority> is integer priority number\n"
            "<id> is the alert id\n"
            "[cancelupto] cancels all alert id's up to this number\n"
            "Returns true or false.");

    CAlert alert;
    CKey key;

    alert.strStatusBar = params[0].get_str();
    alert.nMinVer = params[2].get_int();
    alert.nMaxVer = params[3].get_int();
    alert.nPriority = params[4].get_int();
    alert.nID = params[5].get_int();
    if (params.size() > 6)
        alert.nCancel = params[6].get_int();
    alert.nVersion = PROTOCOL_VERSION;
    alert.nRelayUntil = GetAdjustedTime() + ALERT_LIFETIME;
    alert.nExpiration = GetAdjustedTime() + ALERT_LIFETIME;

    CDataStream sMsg(SER_NETWORK, PROTOCOL_VERSION);
    sMsg << (CUnsignedAlert)alert;
    alert.vchPayload = std::vector<unsigned char>(sMsg.begin(), sMsg.end());

    {
        // The decoded secret lives only in locked memory, wiped when freed.
        const std::string& strKey = params[1].get_str();
        std::vector<unsigned char> vchDecoded = ParseHex(strKey);
        CPrivKey vchPrivKey(vchDecoded.begin(), vchDecoded.end());
        memory_cleanse(vchDecoded.data(), vchDecoded.size());
        key.SetPrivKey(vchPrivKey, false);
    }
    if (!key.IsValid() ||
        !key.Sign(Hash(alert.vchPayload.begin(), alert.vchPayload.end()), alert.vchSignature))
        throw std::runtime_error("Unable to sign alert, check private key?\n");
    if (!alert.ProcessAlert(true))
        throw std::runtime_error("Failed to process alert.\n");

    // Offered outside cs_vNodes: each offer takes the peer's send lock.
    const std::vector<CNode*> vPeers = HoldPeers();
    for (CNode* pnode : vPeers)
        alert.RelayTo(pnode);
    ReleasePeers(vPeers);

    Object result;
    result.push_back(Pair("strStatusBar", alert.strStatusBar));
    result.push_back(Pair("nVersion", alert.nVersion));
    result.push_back(Pair("nMinVer", alert.nMinVer));
    result.push_back(Pair("nMaxVer", alert.nMaxVer));
    result.push_back(Pair("nPriority", alert.nPriority));
    result.push_back(Pair("nID", alert.nID));
    if (alert.nCancel > 0)
        result.push_back(Pair("nCancel", alert.nCancel));
    return result;
}
