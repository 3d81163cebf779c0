// Wallet transactions: the records, their collections (mapWallet, wtxOrdered,
// the spend index), how transactions enter them, and what of each record
// belongs to the wallet (ownership, credit, debit, change and amounts).

#include "wallet.h"

#include "chainstate.h"
#include "destination.h"
#include "timedata.h"
#include "txcheck.h"
#include "util.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread/thread.hpp>

// ---------------------------------------------------------------------------
// The record's spent flags and file
// ---------------------------------------------------------------------------

bool CWalletTx::IsSpent(unsigned int nOut) const
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    return nOut < vfSpent.size() && vfSpent[nOut];
}

void CWalletTx::MarkSpent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (!vfSpent[nOut]) {
        vfSpent[nOut] = 1;
        fAvailableCreditCached = false;
    }
}

void CWalletTx::MarkUnspent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkUnspent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (vfSpent[nOut]) {
        vfSpent[nOut] = 0;
        fAvailableCreditCached = false;
    }
}

bool CWalletTx::WriteToDisk() const
{
    return pwallet->WriteWalletDB([this](CWalletDB& walletdb) { return walletdb.WriteTx(GetHash(), *this); });
}

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

const CWalletTx* CWallet::GetWalletTx(const uint256& hash) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(hash);
    return it == mapWallet.end() ? nullptr : &it->second;
}

bool CWallet::GetTransaction(const uint256& hashTx, CWalletTx& wtx) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(hashTx);
    if (it == mapWallet.end())
        return false;
    wtx = it->second;
    return true;
}

int64_t CWallet::IncOrderPosNext(CWalletDB* pwalletdb)
{
    const int64_t nRet = nOrderPosNext++;
    const int64_t nNext = nOrderPosNext;
    if (pwalletdb)
        pwalletdb->WriteOrderPosNext(nNext);
    else
        WriteWalletDB([nNext](CWalletDB& walletdb) { return walletdb.WriteOrderPosNext(nNext); });
    return nRet;
}

void CWallet::MarkDirty()
{
    LOCK(cs_wallet);
    for (auto& item : mapWallet)
        item.second.MarkDirty();
}

namespace {

// The display time of a new record in a block: the block's time, but never
// before the newest earlier entry that is at most 300 s past the received
// time, and never after the received time (or that entry, when later).
unsigned int SmartTime(const CWallet::TxItems& wtxOrdered, const CWalletTx& wtx, unsigned int nBlockTime)
{
    int64_t nLatestNow = wtx.nTimeReceived;
    int64_t nLatestEntry = 0;
    const int64_t nLatestTolerated = nLatestNow + 300;
    for (auto it = wtxOrdered.rbegin(); it != wtxOrdered.rend(); ++it) {
        const CWalletTx* pwtx = it->second.first;
        if (pwtx == &wtx)
            continue;
        const int64_t nSmartTime = pwtx ? pwtx->GetTxTime() : it->second.second->nTime;
        if (nSmartTime <= nLatestTolerated) {
            nLatestEntry = nSmartTime;
            nLatestNow = std::max(nLatestNow, nSmartTime);
            break;
        }
    }
    return (unsigned int)std::max<int64_t>(nLatestEntry, std::min<int64_t>(nBlockTime, nLatestNow));
}

} // namespace

bool CWallet::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    const uint256 hash = wtxIn.GetHash();
    if (fFromLoadWallet) {
        AssertLockHeld(cs_wallet);
        CWalletTx& wtx = mapWallet[hash];
        wtx = wtxIn;
        wtx.BindWallet(this);
        wtxOrdered.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
        AddToSpends(hash);
        return true;
    }

    // The block index is read under cs_main, which comes before the wallet.
    LOCK2(cs_main, cs_wallet);
    auto ret = mapWallet.insert(std::make_pair(hash, wtxIn));
    CWalletTx& wtx = ret.first->second;
    wtx.BindWallet(this);
    const bool fInsertedNew = ret.second;
    bool fUpdated = false;
    TxItems::iterator itOrdered = wtxOrdered.end();
    if (fInsertedNew) {
        wtx.nTimeReceived = (unsigned int)GetAdjustedTime();
        wtx.nOrderPos = IncOrderPosNext();
        itOrdered = wtxOrdered.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
        wtx.nTimeSmart = wtx.nTimeReceived;
        if (!wtxIn.hashBlock.IsNull()) {
            auto mi = mapBlockIndex.find(wtxIn.hashBlock);
            if (mi != mapBlockIndex.end())
                wtx.nTimeSmart = SmartTime(wtxOrdered, wtx, mi->second->nTime);
            else
                LogPrintf("AddToWallet() : found %s in block %s not in index\n", hash.ToString().c_str(),
                          wtxIn.hashBlock.ToString().c_str());
        }
        AddToSpends(hash);
    } else {
        if (!wtxIn.hashBlock.IsNull() && wtxIn.hashBlock != wtx.hashBlock) {
            wtx.hashBlock = wtxIn.hashBlock;
            fUpdated = true;
        }
        if (wtxIn.nIndex != -1 && (wtxIn.vMerkleBranch != wtx.vMerkleBranch || wtxIn.nIndex != wtx.nIndex)) {
            wtx.vMerkleBranch = wtxIn.vMerkleBranch;
            wtx.nIndex = wtxIn.nIndex;
            fUpdated = true;
        }
        if (wtxIn.fFromMe && !wtx.fFromMe) {
            wtx.fFromMe = true;
            fUpdated = true;
        }
        // Spent flags only ever get set here; clearing is the repairs' job.
        const size_t nFlags = std::min(wtxIn.vfSpent.size(), wtx.vfSpent.size());
        for (size_t i = 0; i < nFlags; i++) {
            if (wtxIn.vfSpent[i] && !wtx.vfSpent[i]) {
                wtx.vfSpent[i] = 1;
                wtx.fAvailableCreditCached = false;
                fUpdated = true;
            }
        }
    }

    LogPrintf("AddToWallet %s  %s%s\n", hash.ToString().c_str(), fInsertedNew ? "new" : "", fUpdated ? "update" : "");

    if ((fInsertedNew || fUpdated) && !wtx.WriteToDisk()) {
        // A new record kept only in memory would vanish at the next start:
        // it is taken out again, from the spend index too.
        if (fInsertedNew) {
            if (!wtx.IsCoinBase()) {
                for (const CTxIn& txin : wtx.vin) {
                    auto range = mapTxSpends.equal_range(txin.prevout);
                    for (auto it = range.first; it != range.second;) {
                        if (it->second == hash)
                            it = mapTxSpends.erase(it);
                        else
                            ++it;
                    }
                }
            }
            wtxOrdered.erase(itOrdered);
            mapWallet.erase(ret.first);
        }
        return false;
    }

    wtx.MarkDirty();
    NotifyTransactionChanged(this, hash, fInsertedNew ? CT_NEW : CT_UPDATED);

    std::string strCmd = GetArg("-walletnotify", "");
    if (!strCmd.empty()) {
        // The hash is 64 hexadecimal digits, safe to hand to the shell.
        boost::replace_all(strCmd, "%s", hash.ToHexString());
        boost::thread(runCommand, strCmd).detach();
    }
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

std::set<uint256> CWallet::GetConflicts(const uint256& txid) const
{
    std::set<uint256> result;
    auto it = mapWallet.find(txid);
    if (it == mapWallet.end())
        return result;
    for (const CTxIn& txin : it->second.vin) {
        if (mapTxSpends.count(txin.prevout) <= 1)
            continue;
        auto range = mapTxSpends.equal_range(txin.prevout);
        for (auto sp = range.first; sp != range.second; ++sp)
            result.insert(sp->second);
    }
    return result;
}

bool CWallet::IsSpent(const uint256& hash, unsigned int n) const
{
    auto range = mapTxSpends.equal_range(COutPoint(hash, n));
    for (auto it = range.first; it != range.second; ++it) {
        auto mit = mapWallet.find(it->second);
        if (mit != mapWallet.end() && mit->second.GetDepthInMainChain() >= 0)
            return true;
    }
    return false;
}

std::set<uint256> CWalletTx::GetConflicts() const
{
    std::set<uint256> result;
    if (pwallet) {
        AssertLockHeld(pwallet->cs_wallet);
        const uint256 myHash = GetHash();
        result = pwallet->GetConflicts(myHash);
        result.erase(myHash);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Ownership and amounts
// ---------------------------------------------------------------------------

namespace {

// Whether a transaction's coins wait for maturity (coinbase or coin stake).
bool IsGenerated(const CTransaction& tx)
{
    return tx.IsCoinBase() || tx.IsCoinStake();
}

// The wallet output that txin spends, or null.
const CTxOut* SpentWalletOutput(const CWallet& wallet, const CTxIn& txin) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    auto mi = wallet.mapWallet.find(txin.prevout.hash);
    if (mi == wallet.mapWallet.end() || txin.prevout.n >= mi->second.vout.size())
        return nullptr;
    return &mi->second.vout[txin.prevout.n];
}

// The value of the cache pair (fCached, nCached), computed by f when not cached.
template <typename F>
CAmount Cached(bool& fCached, CAmount& nCached, F f)
{
    if (!fCached) {
        nCached = f();
        fCached = true;
    }
    return nCached;
}

// The spendable and the watch-only part that the filter asks for, each from
// its own cache pair; f computes a part for one class.
template <typename F>
CAmount SumByClass(MineFilter filter, bool& fSpendable, CAmount& nSpendable, bool& fWatchOnly, CAmount& nWatchOnly,
                   F f)
{
    CAmount nSum = 0;
    if (filter & MINE_SPENDABLE)
        nSum += Cached(fSpendable, nSpendable, [&] { return f(MINE_SPENDABLE); });
    if (filter & MINE_WATCH_ONLY)
        nSum += Cached(fWatchOnly, nWatchOnly, [&] { return f(MINE_WATCH_ONLY); });
    return nSum;
}

} // namespace

MineType CWallet::IsMine(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    const CTxOut* pout = SpentWalletOutput(*this, txin);
    return pout ? ::IsMine(*this, pout->scriptPubKey) : MINE_NO;
}

CAmount CWallet::GetDebit(const CTxIn& txin, MineFilter filter) const
{
    LOCK(cs_wallet);
    const CTxOut* pout = SpentWalletOutput(*this, txin);
    if (pout && (::IsMine(*this, pout->scriptPubKey) & filter))
        return pout->nValue;
    return 0;
}

CAmount CWallet::GetDebit(const CTransaction& tx, MineFilter filter) const
{
    CAmount nDebit = 0;
    for (const CTxIn& txin : tx.vin) {
        nDebit += GetDebit(txin, filter);
        if (!MoneyRange(nDebit))
            throw std::runtime_error("CWallet::GetDebit() : value out of range");
    }
    return nDebit;
}

CAmount CWallet::GetCredit(const CTxOut& txout, MineFilter filter) const
{
    if (!MoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return (::IsMine(*this, txout.scriptPubKey) & filter) ? txout.nValue : 0;
}

CAmount CWallet::GetCredit(const CTransaction& tx, MineFilter filter) const
{
    CAmount nCredit = 0;
    for (const CTxOut& txout : tx.vout) {
        nCredit += GetCredit(txout, filter);
        if (!MoneyRange(nCredit))
            throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    if (::IsMine(*this, txout.scriptPubKey) == MINE_NO)
        return false;
    CTxDestination address;
    if (!ExtractDestination(txout.scriptPubKey, address))
        return true;
    LOCK(cs_wallet);
    return !mapAddressBook.count(address);
}

CAmount CWallet::GetChange(const CTransaction& tx) const
{
    CAmount nChange = 0;
    for (const CTxOut& txout : tx.vout) {
        if (!MoneyRange(txout.nValue))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
        if (IsChange(txout))
            nChange += txout.nValue;
        if (!MoneyRange(nChange))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
    }
    return nChange;
}

CAmount CWalletTx::GetDebit(MineFilter filter) const
{
    if (vin.empty())
        return 0;
    return SumByClass(filter, fDebitCached, nDebitCached, fWatchDebitCached, nWatchDebitCached,
                      [&](MineFilter part) { return pwallet->GetDebit(*this, part); });
}

CAmount CWalletTx::GetCredit(MineFilter filter) const
{
    if (IsGenerated(*this) && GetBlocksToMaturity() > 0)
        return 0;
    return SumByClass(filter, fCreditCached, nCreditCached, fWatchCreditCached, nWatchCreditCached,
                      [&](MineFilter part) { return pwallet->GetCredit(*this, part); });
}

CAmount CWalletTx::GetChange() const
{
    return Cached(fChangeCached, nChangeCached, [&] { return pwallet->GetChange(*this); });
}

bool CWalletTx::IsTrustedForBalance() const
{
    if (!IsFinalTx(*this))
        return false;
    const int nDepth = GetDepthInMainChain();
    if (nDepth >= 1)
        return true;
    if (nDepth < 0 || fConfChange)
        return false;
    if (GetDebit(MINE_ALL) <= 0)
        return false;
    for (const CTxIn& txin : vin) {
        const CWalletTx* parent = pwallet->GetWalletTx(txin.prevout.hash);
        if (!parent || txin.prevout.n >= parent->vout.size())
            return false;
        if (::IsMine(*pwallet, parent->vout[txin.prevout.n].scriptPubKey) != MINE_SPENDABLE)
            return false;
    }
    return true;
}

int CWalletTx::GetRequestCount() const
{
    LOCK(pwallet->cs_wallet);
    const std::map<uint256, int>& counts = pwallet->mapRequestCount;
    if (IsGenerated(*this)) {
        if (!hashBlock.IsNull()) {
            auto mi = counts.find(hashBlock);
            if (mi != counts.end())
                return mi->second;
        }
        return -1;
    }
    auto mi = counts.find(GetHash());
    if (mi == counts.end())
        return -1;
    if (mi->second == 0 && !hashBlock.IsNull()) {
        // It reached a block, so it got out, whether or not anyone asked.
        auto mb = counts.find(hashBlock);
        return mb != counts.end() ? mb->second : 1;
    }
    return mi->second;
}

void CWalletTx::GetAmounts(std::list<std::pair<CTxDestination, CAmount> >& listReceived,
                           std::list<std::pair<CTxDestination, CAmount> >& listSent, CAmount& nFee,
                           std::string& strSentAccount, MineFilter filter) const
{
    LOCK(pwallet->cs_wallet);
    nFee = 0;
    listReceived.clear();
    listSent.clear();
    strSentAccount = strFromAccount;

    const CAmount nDebit = GetDebit(filter);
    if (nDebit > 0)
        nFee = nDebit - GetValueOut();

    for (const CTxOut& txout : vout) {
        if (txout.scriptPubKey.empty())
            continue;
        const MineType mine = ::IsMine(*pwallet, txout.scriptPubKey);
        if (nDebit > 0) {
            if (pwallet->IsChange(txout))
                continue;
        } else if (!(mine & filter)) {
            continue;
        }
        CTxDestination address;
        if (!ExtractDestination(txout.scriptPubKey, address)) {
            LogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n", GetHash().ToString().c_str());
            address = CNoDestination();
        }
        if (nDebit > 0)
            listSent.push_back(std::make_pair(address, txout.nValue));
        if (mine & filter)
            listReceived.push_back(std::make_pair(address, txout.nValue));
    }
}

void CWalletTx::GetAccountAmounts(const std::string& strAccount, CAmount& nReceived, CAmount& nSent, CAmount& nFee,
                                  MineFilter filter) const
{
    nReceived = nSent = nFee = 0;
    CAmount allFee;
    std::string strSentAccount;
    std::list<std::pair<CTxDestination, CAmount> > listReceived, listSent;
    GetAmounts(listReceived, listSent, allFee, strSentAccount, filter);

    if (strAccount == strSentAccount) {
        for (const auto& s : listSent)
            nSent += s.second;
        nFee = allFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& r : listReceived) {
        auto mi = pwallet->mapAddressBook.find(r.first);
        if (mi != pwallet->mapAddressBook.end() ? mi->second == strAccount : strAccount.empty())
            nReceived += r.second;
    }
}
