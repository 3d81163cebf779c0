#include "wallet.h"

#include "base58.h"
#include "check.h"
#include "util.h"

#include <climits>

CWallet* pwalletMain = nullptr;
bool fWalletUnlockStakingOnly = false;
CAmount nTransactionFee = 1000;
bool fConfChange = false;
CAmount nMinimumInputValue = 0;
CAmount nReserveBalance = 0;
unsigned int nDerivationMethodIndex = 0;

void CWallet::SetNull()
{
    LOCK(cs_wallet);
    nWalletVersion = WALLET_FEATURE_BASE;
    nWalletMaxVersion = WALLET_FEATURE_BASE;
    fFileBacked = false;
    nMasterKeyMaxID = 0;
    nOrderPosNext = 0;
    nTimeFirstKey = 0;
}

void CWallet::LoadMinVersion(int nVersion)
{
    nWalletVersion = nVersion;
    nWalletMaxVersion = std::max(nWalletMaxVersion, nVersion);
}

bool CWallet::LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& meta)
{
    if (meta.nCreateTime && (!nTimeFirstKey || meta.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = meta.nCreateTime;
    mapKeyMetadata[pubkey.GetID()] = meta;
    return true;
}

bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::LoadCScript(const CScript& redeemScript)
{
    // Such a script could never be spent; refusing it would fail the whole
    // load over one unusable address.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE) {
        const std::string strAddress = CtavrincoinAddress(CScriptID(redeemScript)).ToString();
        LogPrintf("%s: Warning: This wallet contains a redeemScript of size %u which exceeds maximum size %i thus can "
                  "never be redeemed. Do not use address %s.\n",
                  "LoadCScript", (unsigned int)redeemScript.size(), (int)MAX_REDEEM_SCRIPT_SIZE, strAddress.c_str());
        return true;
    }
    return CCryptoKeyStore::AddCScript(redeemScript);
}

bool CWallet::LoadWatchOnly(const CScript& dest)
{
    return CCryptoKeyStore::AddWatchOnly(dest);
}

bool CWallet::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    ALWAYS_ASSERT(fFromLoadWallet);
    const uint256 hash = wtxIn.GetHash();
    CWalletTx& wtx = mapWallet[hash];
    wtx = wtxIn;
    wtx.BindWallet(this);
    wtxOrdered.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
    AddToSpends(hash);
    return true;
}

void CWallet::SyncMetaData(std::pair<TxSpends::iterator, TxSpends::iterator> range)
{
    // The spender ordered first is the one the others take their texts from.
    // Positions are compared in 32 bits, starting from the largest.
    int nMinOrderPos = INT_MAX;
    const CWalletTx* copyFrom = nullptr;
    for (TxSpends::iterator it = range.first; it != range.second; ++it) {
        auto mi = mapWallet.find(it->second);
        if (mi == mapWallet.end())
            continue;
        const int n = (int)mi->second.nOrderPos;
        if (n < nMinOrderPos) {
            nMinOrderPos = n;
            copyFrom = &mi->second;
        }
    }
    if (!copyFrom)
        return;
    for (TxSpends::iterator it = range.first; it != range.second; ++it) {
        auto mi = mapWallet.find(it->second);
        if (mi == mapWallet.end() || &mi->second == copyFrom)
            continue;
        CWalletTx* copyTo = &mi->second;
        copyTo->mapValue = copyFrom->mapValue;
        copyTo->vOrderForm = copyFrom->vOrderForm;
        copyTo->nTimeSmart = copyFrom->nTimeSmart;
        copyTo->fFromMe = copyFrom->fFromMe;
        copyTo->strFromAccount = copyFrom->strFromAccount;
    }
}

void CWallet::AddToSpends(const COutPoint& outpoint, const uint256& wtxid)
{
    mapTxSpends.insert(std::make_pair(outpoint, wtxid));
    SyncMetaData(mapTxSpends.equal_range(outpoint));
}

void CWallet::AddToSpends(const uint256& wtxid)
{
    auto it = mapWallet.find(wtxid);
    ALWAYS_ASSERT(it != mapWallet.end());
    const CWalletTx& thisTx = it->second;
    if (thisTx.IsCoinBase())
        return;
    for (const CTxIn& txin : thisTx.vin)
        AddToSpends(txin.prevout, wtxid);
}

DBLoadResult CWallet::LoadWallet(bool& fFirstRunRet)
{
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    fFirstRunRet = false;
    // The handle is closed before the rewrite, which waits for every handle.
    const DBLoadResult nLoadWalletRet = CWalletDB(strWalletFile, "cr+").LoadWallet(this);
    if (nLoadWalletRet == WALLET_LOAD_NEED_REWRITE) {
        if (CDB::Rewrite(strWalletFile, "\x04pool")) {
            LOCK(cs_wallet);
            setKeyPool.clear();
        }
    }
    if (nLoadWalletRet != WALLET_LOAD_OK)
        return nLoadWalletRet;
    LOCK(cs_wallet);
    fFirstRunRet = !vchDefaultKey.IsValid();
    return WALLET_LOAD_OK;
}
