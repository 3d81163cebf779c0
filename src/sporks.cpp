#include "sporks.h"

#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "main.h"
#include "net.h"
#include "protocol.h"
#include "util.h"
#include "utiltime.h"

#include <cinttypes>
#include <map>
#include <vector>

CSporkManager sporkManagerMain;

bool CSporkManager::SetPrivKey(const std::string& strPrivKey)
{
    if (!signerKey.SetSecret(strPrivKey))
        return false;
    CSporkMessage test(0, 0, 0);
    Sign(test);
    if (!CheckSignature(test)) {
        // A key that signs for another public key is not this node's to use.
        signerKey.SetSecret("");
        return false;
    }
    LogPrintf("CSporkManager::SetPrivKey - Successfully initialized as spork signer\n");
    return true;
}

bool CSporkManager::CheckSignature(const CSporkMessage& spork) const
{
    return VerifyWithChainKey(Params().SporkKey(), spork.vchSig, spork.SignedText());
}

bool CSporkManager::Sign(CSporkMessage& spork) const
{
    // Failures are logged in the payment signer's words.
    return signerKey.SignLogged(spork.SignedText(), spork.vchSig, "masternodeprivkey");
}

void CSporkManager::Relay(const CSporkMessage& spork) const
{
    BroadcastInventory(CInv(INV_SPORK, spork.GetHash()));
}

bool CSporkManager::UpdateSpork(int nSporkId, int64_t nValue)
{
    CSporkMessage spork(nSporkId, nValue, GetTime());
    if (!Sign(spork))
        return false;
    Relay(spork);
    LOCK(cs_sporks);
    mapSporks[spork.GetHash()] = spork;
    mapSporksActive[nSporkId] = spork;
    return true;
}

void CSporkManager::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (strCommand != "spork" && strCommand != "getsporks")
        return;
    if (fLiteMode)
        return;

    if (strCommand == "getsporks") {
        std::vector<CSporkMessage> vActive;
        {
            LOCK(cs_sporks);
            for (const std::pair<const int, CSporkMessage>& entry : mapSporksActive)
                vActive.push_back(entry.second);
        }
        for (const CSporkMessage& spork : vActive)
            pfrom->PushCommand("spork", spork);
        return;
    }

    CSporkMessage spork;
    vRecv >> spork;
    int nBestHeight;
    {
        LOCK(cs_main);
        if (pindexBest == nullptr)
            return;
        nBestHeight = pindexBest->nHeight;
    }

    const uint256 hash = spork.GetHash();
    {
        LOCK(cs_sporks);
        std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(spork.nSporkId);
        if (it != mapSporksActive.end()) {
            if (it->second.nSignTime >= spork.nSignTime) {
                if (fDebug)
                    LogPrintf("spork - seen %s block %d \n", hash.ToString().c_str(), nBestHeight);
                return;
            }
            if (fDebug)
                LogPrintf("spork - got updated spork %s block %d \n", hash.ToString().c_str(), nBestHeight);
        }
    }

    LogPrintf("spork - new %s ID %d Time %" PRId64 " bestHeight %d\n", hash.ToString().c_str(), spork.nSporkId,
              spork.nValue, nBestHeight);
    // The recovery runs outside the store's lock.
    if (!CheckSignature(spork)) {
        LogPrintf("spork - invalid signature\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }

    {
        LOCK(cs_sporks);
        // A newer message for the id may have been stored meanwhile.
        std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(spork.nSporkId);
        if (it != mapSporksActive.end() && it->second.nSignTime >= spork.nSignTime)
            return;
        mapSporks[hash] = spork;
        mapSporksActive[spork.nSporkId] = spork;
    }
    Relay(spork);
}

void ProcessSpork(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    sporkManagerMain.ProcessMessage(pfrom, strCommand, vRecv);
}
