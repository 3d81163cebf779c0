// The wallet and the chain: the notifications the chain and the memory pool
// raise, rescans, the start-up re-check against the transaction index, the
// repair of spent flags, and the relay of the wallet's own transactions.

#include "wallet.h"

#include "block.h"
#include "blockfile.h"
#include "chainstate.h"
#include "destination.h"
#include "net.h"
#include "random.h"
#include "txdb-leveldb.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"

#include <algorithm>
#include <vector>

int64_t nNextResendTime = 0;
int64_t nLastResendTime = 0;

namespace {

// Confirmations from which a supporting transaction's own inputs are no
// longer followed.
const int SUPPORTING_COPY_DEPTH = 3;
// A rescan starts this many seconds before the oldest key was made.
const int64_t BIRTHDAY_MARGIN = 7200;

// The wallet's own coin stake: a coin stake that spends the wallet's coins.
bool IsOwnCoinStake(const CWallet& wallet, const CTransaction& tx)
{
    return tx.IsCoinStake() && wallet.GetDebit(tx, MINE_ALL) > 0;
}

} // namespace

bool CWallet::HasSpenderInMainChain(const COutPoint& outpoint) const
{
    const auto range = mapTxSpends.equal_range(outpoint);
    for (auto it = range.first; it != range.second; ++it) {
        const auto mi = mapWallet.find(it->second);
        if (mi != mapWallet.end() && mi->second.GetDepthInMainChain(false) > 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

bool CWallet::AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    const uint256 hash = tx.GetHash();
    LOCK(cs_wallet);
    const bool fExisted = mapWallet.count(hash) != 0;
    if (fExisted && !fUpdate)
        return false;

    // May add the one-time keys that make outputs ours, so it comes first.
    mapValue_t mapNarr;
    FindStealthTransactions(tx, mapNarr);

    if (!fExisted) {
        bool fPaysMe = false;
        for (const CTxOut& txout : tx.vout) {
            if (::IsMine(*this, txout.scriptPubKey) != MINE_NO && txout.nValue >= nMinimumInputValue) {
                fPaysMe = true;
                break;
            }
        }
        if (!fPaysMe && GetDebit(tx, MINE_ALL) <= 0)
            return false;
    }

    CWalletTx wtx(this, tx);
    for (const auto& narration : mapNarr)
        wtx.mapValue.insert(narration);
    if (pblock)
        wtx.SetMerkleBranch(pblock);
    return AddToWallet(wtx);
}

void CWallet::SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    LOCK2(cs_main, cs_wallet);
    if (!AddToWalletIfInvolvingMe(tx, pblock, true))
        return;
    // A spend changes what the outputs it spends leave available.
    for (const CTxIn& txin : tx.vin) {
        auto mi = mapWallet.find(txin.prevout.hash);
        if (mi != mapWallet.end())
            mi->second.MarkDirty();
    }
    // Only the wallet's own coin stake is undone; DisableTransaction checks.
    if (!fConnect)
        DisableTransaction(tx);
}

void CWallet::DisableTransaction(const CTransaction& tx)
{
    if (!IsOwnCoinStake(*this, tx))
        return;
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end())
            continue;
        CWalletTx& prev = mi->second;
        if (txin.prevout.n < prev.vout.size() && ::IsMine(*this, prev.vout[txin.prevout.n].scriptPubKey) != MINE_NO) {
            prev.MarkUnspent(txin.prevout.n);
            prev.WriteToDisk();
        }
    }
}

void CWallet::EraseFromWallet(const uint256& hash)
{
    if (!fFileBacked)
        return;
    LOCK(cs_wallet);
    auto it = mapWallet.find(hash);
    if (it == mapWallet.end())
        return;
    // The ordered list must not keep a pointer to the erased record. A
    // reorder may have moved the record since, so its position is not trusted.
    const CWalletTx* pwtx = &it->second;
    for (auto oi = wtxOrdered.begin(); oi != wtxOrdered.end(); ++oi) {
        if (oi->second.first == pwtx) {
            wtxOrdered.erase(oi);
            break;
        }
    }
    mapWallet.erase(it);
    CWalletDB(strWalletFile).EraseTx(hash);
}

void CWallet::SetBestChain(const CBlockLocator& locator)
{
    CWalletDB(strWalletFile).WriteBestBlock(locator);
}

bool CWallet::UpdatedTransaction(const uint256& hashTx)
{
    LOCK(cs_wallet);
    if (!mapWallet.count(hashTx))
        return false;
    NotifyTransactionChanged(this, hashTx, CT_UPDATED);
    return true;
}

void CWallet::IncRequestCount(const uint256& hash)
{
    LOCK(cs_wallet);
    auto mi = mapRequestCount.find(hash);
    if (mi != mapRequestCount.end())
        mi->second++;
}

// ---------------------------------------------------------------------------
// Rescan, re-acceptance and repair
// ---------------------------------------------------------------------------

int CWallet::ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate)
{
    int nFound = 0;
    LOCK2(cs_main, cs_wallet);
    // Each record found would otherwise cost two handle closes.
    CWalletBatch batch(*this);
    CBlockIndex* pindex = pindexStart;
    while (pindex) {
        // Blocks older than the oldest key (less the margin) cannot pay it.
        if (nTimeFirstKey) {
            while (pindex && (int64_t)pindex->nTime < nTimeFirstKey - BIRTHDAY_MARGIN)
                pindex = pindex->pnext;
            if (!pindex)
                break;
        }
        CBlock block;
        ReadBlockFromDisk(block, pindex, true);
        for (const CTransaction& tx : block.vtx)
            if (AddToWalletIfInvolvingMe(tx, &block, fUpdate))
                nFound++;
        pindex = pindex->pnext;
    }
    return nFound;
}

void CWallet::ReacceptWalletTransactions()
{
    CTxDB txdb("r");
    // A rescan ends here and may find thousands of coins spent: each record
    // written through a handle of its own would cost a checkpoint and a
    // flush of the log.
    CWalletBatch batch(*this);
    bool fRepeat = true;
    while (fRepeat) {
        LOCK2(cs_main, cs_wallet);
        fRepeat = false;
        std::vector<CDiskTxPos> vMissingTx;
        for (auto& item : mapWallet) {
            CWalletTx& wtx = item.second;
            // The loader keeps no record under a foreign key; should one
            // appear all the same, it is passed over rather than trusted.
            if (wtx.GetHash() != item.first)
                continue;
            if (wtx.GetDepthInMainChain() < 0 && !wtx.IsCoinBase())
                wtx.AcceptToMemoryPool(false, true, false);
            if ((wtx.IsCoinBase() && wtx.IsSpent(0)) || (wtx.IsCoinStake() && wtx.IsSpent(1)))
                continue;

            CTxIndex txindex;
            if (txdb.ReadTxIndex(wtx.GetHash(), txindex)) {
                if (txindex.vSpent.size() != wtx.vout.size()) {
                    LogPrintf("ERROR: ReacceptWalletTransactions() : txindex.vSpent.size() %u != wtx.vout.size() %u\n",
                              (unsigned int)txindex.vSpent.size(), (unsigned int)wtx.vout.size());
                    continue;
                }
                bool fUpdated = false;
                for (unsigned int i = 0; i < txindex.vSpent.size(); i++) {
                    if (wtx.IsSpent(i) || txindex.vSpent[i].IsNull() ||
                        ::IsMine(*this, wtx.vout[i].scriptPubKey) == MINE_NO)
                        continue;
                    wtx.MarkSpent(i);
                    fUpdated = true;
                    if (!HasSpenderInMainChain(COutPoint(wtx.GetHash(), i)))
                        vMissingTx.push_back(txindex.vSpent[i]);
                }
                if (fUpdated) {
                    LogPrintf("ReacceptWalletTransactions found spent coin %s TVR %s\n",
                              FormatMoney(wtx.GetCredit(MINE_ALL)).c_str(), wtx.GetHash().ToString().c_str());
                    wtx.MarkDirty();
                    wtx.WriteToDisk();
                }
            } else if (!wtx.IsCoinBase() && !wtx.IsCoinStake()) {
                wtx.AcceptWalletTransaction(txdb);
            }
        }
        // Spenders found in the index that the wallet does not hold in the
        // chain are transactions it never saw: look for them, and check
        // again what they bring. A rescan right before (an import's) has
        // found them all, and reading the chain again would double its cost.
        if (!vMissingTx.empty() && ScanForWalletTransactions(pindexGenesisBlock) > 0)
            fRepeat = true;
    }
}

void CWallet::FixSpentCoins(int& nMismatchFound, CAmount& nBalanceInQuestion, bool fCheckOnly)
{
    nMismatchFound = 0;
    nBalanceInQuestion = 0;
    // The spend index's depths read the chain.
    LOCK2(cs_main, cs_wallet);
    std::vector<CWalletTx*> vCoins;
    vCoins.reserve(mapWallet.size());
    for (auto& item : mapWallet)
        vCoins.push_back(&item.second);

    const char* pszMode = fCheckOnly ? "repair not attempted" : "repairing";
    CTxDB txdb("r");
    for (CWalletTx* pcoin : vCoins) {
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(pcoin->GetHash(), txindex))
            continue;
        for (unsigned int n = 0; n < pcoin->vout.size(); n++) {
            if (::IsMine(*this, pcoin->vout[n].scriptPubKey) == MINE_NO)
                continue;
            const bool fChainSpent = n < txindex.vSpent.size() && !txindex.vSpent[n].IsNull();
            if (pcoin->IsSpent(n) == fChainSpent)
                continue;
            // A payment of ours in the pool spends it before the index knows.
            if (!fChainSpent && IsSpent(pcoin->GetHash(), n))
                continue;
            const CAmount nValue = pcoin->vout[n].nValue;
            LogPrintf("FixSpentCoins found %s coin %s TVR %s[%d], %s\n", fChainSpent ? "spent" : "lost",
                      FormatMoney(nValue).c_str(), pcoin->GetHash().ToString().c_str(), n, pszMode);
            nMismatchFound++;
            nBalanceInQuestion += nValue;
            if (fCheckOnly)
                continue;
            if (fChainSpent)
                pcoin->MarkSpent(n);
            else
                pcoin->MarkUnspent(n);
            pcoin->WriteToDisk();
        }
    }
}

// ---------------------------------------------------------------------------
// Relay
// ---------------------------------------------------------------------------

void CWalletTx::AddSupportingTransactions(CTxDB& txdb)
{
    vtxPrev.clear();
    if (SetMerkleBranch() < SUPPORTING_COPY_DEPTH) {
        std::vector<uint256> vWorkQueue;
        for (const CTxIn& txin : vin)
            vWorkQueue.push_back(txin.prevout.hash);

        LOCK(pwallet->cs_wallet);
        std::map<uint256, const CMerkleTx*> mapWalletPrev;
        std::set<uint256> setAlreadyDone;
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            const uint256 hash = vWorkQueue[i];
            if (!setAlreadyDone.insert(hash).second)
                continue;

            CMerkleTx tx;
            auto mi = pwallet->mapWallet.find(hash);
            auto mp = mapWalletPrev.find(hash);
            if (mi != pwallet->mapWallet.end()) {
                tx = mi->second;
                for (const CMerkleTx& txWalletPrev : mi->second.vtxPrev)
                    mapWalletPrev[txWalletPrev.GetHash()] = &txWalletPrev;
            } else if (mp != mapWalletPrev.end()) {
                tx = *mp->second;
            } else if (!txdb.ReadDiskTx(hash, tx)) {
                LogPrintf("ERROR: AddSupportingTransactions() : unsupported transaction\n");
                continue;
            }

            const int nDepth = tx.SetMerkleBranch();
            vtxPrev.push_back(tx);
            if (nDepth < SUPPORTING_COPY_DEPTH)
                for (const CTxIn& txin : tx.vin)
                    vWorkQueue.push_back(txin.prevout.hash);
        }
    }
    // The ancestors found last are the oldest: they go first.
    std::reverse(vtxPrev.begin(), vtxPrev.end());
}

bool CWalletTx::AcceptWalletTransaction(CTxDB& txdb)
{
    return ::AcceptWalletTransaction(txdb, *this, vtxPrev);
}

void CWalletTx::RelayWalletTransaction(CTxDB&, const std::string& strCommand)
{
    if (IsCoinBase() || IsCoinStake())
        return;
    // Only what waits in the memory pool, in no block, goes out.
    if (GetDepthInMainChain() != 0)
        return;
    const uint256 hash = GetHash();
    if (strCommand == "txlreq") {
        LogPrintf("Relaying txlreq %s\n", hash.ToString().c_str());
        {
            LOCK(cs_txlocks);
            mapTxLockReq.insert(std::make_pair(hash, (const CTransaction&)*this));
        }
        CreateNewLock(*this);
        RelayTransactionLockReq(*this, true);
    } else {
        LogPrintf("Relaying wtx %s\n", hash.ToString().c_str());
        RelayTransaction(*this, hash);
    }
}

void CWalletTx::RelayWalletTransaction(const std::string& strCommand)
{
    CTxDB txdb("r");
    RelayWalletTransaction(txdb, strCommand);
}

void CWallet::ResendWalletTransactions(bool fForce)
{
    LOCK(cs_main);
    if (!fForce) {
        // Often enough to get the transactions out, rarely enough not to
        // tell a watching peer which of them are ours.
        const int64_t nNow = GetTime();
        if (nNow < nNextResendTime)
            return;
        const bool fFirst = nNextResendTime == 0;
        nNextResendTime = nNow + (int64_t)GetRand(30 * 60);
        if (fFirst)
            return;
        // Nothing new to resend against until a block arrived since the last time.
        if (nTimeBestReceived < nLastResendTime)
            return;
        nLastResendTime = nNow;
    }

    LogPrintf("ResendWalletTransactions()\n");
    CTxDB txdb("r");
    LOCK(cs_wallet);
    // Oldest first; equal times keep the map's order.
    std::multimap<unsigned int, CWalletTx*> mapSorted;
    for (auto& item : mapWallet) {
        CWalletTx& wtx = item.second;
        // Unforced, only those the last block had 5 minutes to include.
        if (fForce || nTimeBestReceived - (int64_t)wtx.nTimeReceived > 5 * 60)
            mapSorted.insert(std::make_pair(wtx.nTimeReceived, &wtx));
    }
    for (auto& item : mapSorted)
        item.second->RelayWalletTransaction(txdb);
}
