#include "fogweave.h"

#include "base58.h"
#include "blockindex.h"
#include "chainstate.h"
#include "destination.h"
#include "instantlocks.h"
#include "masternode.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "paymentwinners.h"
#include "merkletx.h"
#include "util.h"
#include "utiltime.h"

CFogweavePool fogWeavePoolMain;
CFogWeaveSigner fogWeaveSigner;

namespace {

// How old the best block may be, and how long two calls may lie apart, for the
// chain to count as synced.
const int64_t SYNCED_BLOCK_AGE = 3600;
const int64_t SYNCED_CALL_GAP = 3600;

} // namespace

bool CFogweavePool::SetCollateralAddress(const std::string& strAddress)
{
    CtavrincoinAddress address;
    if (!address.SetString(strAddress) || !address.IsValid()) {
        LogPrintf("CFogweavePool::SetCollateralAddress - Invalid Fogweave collateral address\n");
        return false;
    }
    collateralPubKey = GetScriptForDestination(address.Get());
    return true;
}

bool CFogweavePool::IsBlockchainSynced()
{
    const int64_t nNow = GetTime();
    int64_t nLast = nLastSyncedCall.exchange(nNow);
    if (nLast == 0)
        nLast = nNow;
    if (nNow - nLast > SYNCED_CALL_GAP) {
        Reset();
        fBlockchainSynced = false;
    }
    if (fBlockchainSynced)
        return true;
    if (fReindex || fImporting)
        return false;

    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    AssertLockHeld(cs_main);
    if (pindexBest == nullptr)
        return false;
    if ((int64_t)pindexBest->nTime + SYNCED_BLOCK_AGE >= nNow) {
        fBlockchainSynced = true;
        return true;
    }
    return false;
}

void CFogweavePool::Reset() {}

bool CFogWeaveSigner::SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey)
{
    CtavrincoinSecret vchSecret;
    if (!vchSecret.SetString(strSecret) || !vchSecret.IsValid()) {
        strErrorMessage = _("Invalid private key.");
        return false;
    }
    // A secret of zero or not below the group order decodes but is no key; no
    // public key may be derived from it.
    const CKey keyDecoded = vchSecret.GetKey();
    if (!keyDecoded.IsValid()) {
        strErrorMessage = _("Invalid private key.");
        return false;
    }
    key = keyDecoded;
    pubkey = key.GetPubKey();
    return true;
}

bool CFogWeaveSigner::SignMessage(const std::string& strMessage, std::string& strErrorMessage,
                                  std::vector<unsigned char>& vchSig, const CKey& key)
{
    std::vector<unsigned char> vchNew;
    if (!key.IsValid() || !key.SignCompact(SignedMessageHash(strMessage), vchNew)) {
        strErrorMessage = _("Signing failed.");
        return false;
    }
    vchSig = vchNew;
    return true;
}

bool CFogWeaveSigner::VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig,
                                    const std::string& strMessage, std::string& strErrorMessage)
{
    CPubKey pubkeyRecovered;
    if (!pubkeyRecovered.RecoverCompact(SignedMessageHash(strMessage), vchSig)) {
        strErrorMessage = _("Error recovering public key.");
        return false;
    }
    const bool fMatch = pubkeyRecovered.GetID() == pubkey.GetID();
    if (fDebug && !fMatch)
        LogPrintf("CFogWeaveSigner::VerifyMessage -- keys don't match: %s %s\n",
                  pubkeyRecovered.GetID().ToHexString().c_str(), pubkey.GetID().ToHexString().c_str());
    return fMatch;
}

bool CFogWeaveSigner::IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey)
{
    const CScript scriptExpected = GetScriptForDestination(CTxDestination(pubkey.GetID()));
    CTransaction txCollateral;
    uint256 hashBlock;
    if (!GetTransaction(vin.prevout.hash, txCollateral, hashBlock))
        return false;
    if (vin.prevout.n >= txCollateral.vout.size())
        return false;
    const CTxOut& out = txCollateral.vout[vin.prevout.n];
    return out.nValue == MASTERNODE_COLLATERAL && out.scriptPubKey == scriptExpected;
}

bool CSignerKey::SetSecret(const std::string& strSecret)
{
    std::string strError;
    CKey keyNew;
    CPubKey pubkeyNew;
    const bool fDecoded = fogWeaveSigner.SetKey(strSecret, strError, keyNew, pubkeyNew);
    ExclusiveLock<Mutex> lock(cs);
    key = fDecoded ? keyNew : CKey();
    pubkey = fDecoded ? pubkeyNew : CPubKey();
    return fDecoded;
}

bool CSignerKey::IsSet() const
{
    ExclusiveLock<Mutex> lock(cs);
    return key.IsValid();
}

CSignerKey::SignResult CSignerKey::Sign(const std::string& strMessage, std::vector<unsigned char>& vchSig,
                                        std::string& strErrorRet) const
{
    CKey keySign;
    CPubKey pubkeySign;
    {
        ExclusiveLock<Mutex> lock(cs);
        keySign = key;
        pubkeySign = pubkey;
    }
    if (!keySign.IsValid()) {
        strErrorRet = _("Invalid private key.");
        return NO_KEY;
    }
    std::vector<unsigned char> vchNew;
    if (!fogWeaveSigner.SignMessage(strMessage, strErrorRet, vchNew, keySign))
        return SIGN_FAILED;
    if (!fogWeaveSigner.VerifyMessage(pubkeySign, vchNew, strMessage, strErrorRet))
        return VERIFY_FAILED;
    vchSig = vchNew;
    return SIGNED;
}

bool CSignerKey::SignLogged(const std::string& strMessage, std::vector<unsigned char>& vchSig,
                            const char* pszKeyName) const
{
    std::string strError;
    switch (Sign(strMessage, vchSig, strError)) {
    case SIGNED:
        return true;
    case NO_KEY:
        LogPrintf("CMasternodePayments::Sign - ERROR: Invalid %s: '%s'\n", pszKeyName, strError.c_str());
        return false;
    case SIGN_FAILED:
        LogPrintf("CMasternodePayments::Sign - Sign message failed");
        return false;
    case VERIFY_FAILED:
        LogPrintf("CMasternodePayments::Sign - Verify message failed");
        return false;
    }
    return false;
}

bool VerifyWithChainKey(const std::vector<unsigned char>& vchPubKey, const std::vector<unsigned char>& vchSig,
                        const std::string& strMessage)
{
    std::string strError;
    return fogWeaveSigner.VerifyMessage(CPubKey(vchPubKey), vchSig, strMessage, strError);
}

void ThreadCheckFogWeavePool()
{
    if (fLiteMode)
        return;
    RenameThread("tavrin-fogweave");
    unsigned int nTick = 0;
    while (true) {
        MilliSleep(1000); // an interruption point: the thread group's interrupt ends it here
        if (!fogWeavePoolMain.IsBlockchainSynced())
            continue;
        nTick++;
        if (nTick % 60 == 0) {
            mnodemanMain.CheckAndRemove();
            masternodePaymentsMain.CleanPaymentList();
            CleanTransactionLocksList();
        }
        if (nTick % 60 == 1)
            activeMasternode.ManageStatus();
    }
}
