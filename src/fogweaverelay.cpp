/*
 * Signs, checks and sends a relay record. Sign and VerifyMessage both build their message with
 * SignedText, so a signature verifies only while in and out keep the values they had at signing;
 * the other fields lie outside it. Relay gets two ranks from DrawRelayRanks and passes each to
 * RelayThroughNode, which resolves the rank to a masternode and queues the record on a connection
 * to it. The sending path does not sign, so Sign has to run before Relay for vchSharedSig to
 * travel filled.
 */
#include "fogweaverelay.h"

#include "fogweave.h"
#include "key.h"
#include "masternode.h"
#include "masternodelist.h"
#include "net.h"
#include "protocol.h"
#include "pubkey.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

CFogWeaveRelay::CFogWeaveRelay() : nBlockHeight(0), nRelayType(0) {}

CFogWeaveRelay::CFogWeaveRelay(const CTxIn& vinMasternode, const std::vector<unsigned char>& vchSigMasternode,
                               int nBlockHeightIn, int nRelayTypeIn, const CTxIn& in2, const CTxOut& out2)
    : vin(vinMasternode), vchSig(vchSigMasternode), nBlockHeight(nBlockHeightIn), nRelayType(nRelayTypeIn), in(in2),
      out(out2)
{
}

std::string CFogWeaveRelay::ToString() const
{
    return "vin: " + vin.ToString() + " nBlockHeight: " + std::to_string(nBlockHeight) +
           " nRelayType: " + std::to_string(nRelayType) + " in " + in.ToString() + " out " + out.ToString();
}

std::string CFogWeaveRelay::SignedText() const { return in.ToString() + out.ToString(); }

bool CFogWeaveRelay::Sign(std::string strSharedKey)
{
    const std::string strMessage = SignedText();
    std::string strError;
    CKey key;
    CPubKey pubkey;
    if (!fogWeaveSigner.SetKey(strSharedKey, strError, key, pubkey)) {
        LogPrintf("CFogWeaveRelay():Sign - ERROR: Invalid shared key: '%s'\n", strError.c_str());
        return false;
    }
    std::vector<unsigned char> vchNew;
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchNew, key)) {
        LogPrintf("CFogWeaveRelay():Sign - Sign message failed\n");
        return false;
    }
    // Stored before the check below, so a failed verification returns false with the new signature
    // already in the member.
    vchSharedSig = vchNew;
    if (!fogWeaveSigner.VerifyMessage(pubkey, vchSharedSig, strMessage, strError)) {
        LogPrintf("CFogWeaveRelay():Sign - Verify message failed\n");
        return false;
    }
    return true;
}

bool CFogWeaveRelay::VerifyMessage(std::string strSharedKey)
{
    const std::string strMessage = SignedText();
    std::string strError;
    CKey key;
    CPubKey pubkey;
    if (!fogWeaveSigner.SetKey(strSharedKey, strError, key, pubkey)) {
        LogPrintf("CFogWeaveRelay()::VerifyMessage - ERROR: Invalid shared key: '%s'\n", strError.c_str());
        return false;
    }
    if (!fogWeaveSigner.VerifyMessage(pubkey, vchSharedSig, strMessage, strError)) {
        LogPrintf("CFogWeaveRelay()::VerifyMessage - Verify message failed\n");
        return false;
    }
    return true;
}

bool DrawRelayRanks(int nEnabled, int& nFirstRet, int& nSecondRet)
{
    // With 50 enabled, n is 20 and the draws fall in 0 to 19, which become ranks 1 to 20.
    const int n = std::min(nEnabled, 20);
    // Two distinct ranks need two masternodes; with fewer the second draw
    // would never end (one) or divide by zero (none).
    if (n < 2)
        return false;
    const int nFirst = rand() % n;
    int nSecond = rand() % n;
    // Only the second draw is repeated. With n of 2 it ends as soon as the other value comes up,
    // giving ranks 1 and 2 in either order.
    while (nSecond == nFirst)
        nSecond = rand() % n;
    nFirstRet = nFirst + 1;
    nSecondRet = nSecond + 1;
    return true;
}

void CFogWeaveRelay::Relay()
{
    int nFirst = 0, nSecond = 0;
    if (!DrawRelayRanks(mnodemanMain.CountEnabled(-1), nFirst, nSecond))
        return;
    RelayThroughNode(nFirst);
    RelayThroughNode(nSecond);
}

// Returns silently when the rank has no masternode or the connection fails, so Relay still tries
// its other rank. The rank is taken for nBlockHeight, so that field must be set before sending.
void CFogWeaveRelay::RelayThroughNode(int nRank)
{
    const std::optional<CMasternode> mn =
        mnodemanMain.GetMasternodeByRank(nRank, nBlockHeight, MIN_MASTERNODE_PROTOCOL_VERSION, true);
    if (!mn)
        return;
    CNode* pnode = ConnectNode(CAddress(mn->addr, NODE_NETWORK), nullptr, true);
    if (!pnode)
        return;
    // The connection's own reference keeps the peer; ours goes back once the
    // record is queued.
    pnode->PushCommand("fwr", *this);
    LOCK(cs_vNodes);
    pnode->Release();
}
