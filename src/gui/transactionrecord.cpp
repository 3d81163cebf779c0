/*
 * Turns a wallet transaction into rows of the history and works out the state each row shows.
 * decomposeTransaction settles a row's kind, address and amounts once, from what the wallet owns
 * among the inputs and outputs. updateStatus later fills in the part that moves with the chain and
 * notes the height and lock count it saw, which statusUpdateNeeded compares with the present ones.
 * These calls expect the caller to hold cs_main.
 */
#include "gui/transactionrecord.h"

#include "base58.h"
#include "blockindex.h"
#include "chainstate.h"
#include "destination.h"
#include "timedata.h"
#include "txcheck.h"
#include "txlockstate.h"
#include "wallet.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// An absent key reads as empty; the wallet's map is never written.
std::string ValueOf(const CWalletTx& wtx, const char* key)
{
    const auto it = wtx.mapValue.find(key);
    return it == wtx.mapValue.end() ? std::string() : it->second;
}

bool HasMixingMark(const CWalletTx& wtx) { return ValueOf(wtx, "FW") == "1"; }

int CompletedLocks() { return nCompleteTXLocks; }

} // namespace

bool TransactionRecord::showTransaction(const CWalletTx& wtx)
{
    if (wtx.IsCoinBase()) {
        CBlockIndex* pindex = nullptr;
        if (wtx.GetDepthInMainChainINTERNAL(pindex) <= 0)
            return false;
    }
    return true;
}

QList<TransactionRecord> TransactionRecord::decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx)
{
    QList<TransactionRecord> parts;
    const qint64 nTime = wtx.GetTxTime();
    const CAmount nCredit = wtx.GetCredit(MINE_ALL);
    const CAmount nDebit = wtx.GetDebit(MINE_ALL);
    const CAmount nNet = nCredit - nDebit;
    const uint256 hash = wtx.GetHash();
    const std::string strFrom = ValueOf(wtx, "from");

    // A net gain gives one row per own output, and outputs to others are left out. Coinbase and
    // coinstake come here even when nNet is not positive.
    if (nNet > 0 || wtx.IsCoinBase() || wtx.IsCoinStake()) {
        uint256 hashPrev;
        for (const CTxOut& txout : wtx.vout) {
            const MineType mine = IsMine(*wallet, txout.scriptPubKey);
            if (mine == MINE_NO)
                continue;
            TransactionRecord sub(hash, nTime);
            // Counts rows, not outputs: with outputs foreign, own, own the two rows get 0 and 1.
            sub.subIndex = parts.size();
            sub.credit = txout.nValue;
            sub.involvesWatchOnly = mine == MINE_WATCH_ONLY;
            CTxDestination address;
            if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*wallet, address) != MINE_NO) {
                sub.kind = ReceivedWithAddress;
                sub.address = CtavrincoinAddress(address).ToString();
            } else {
                sub.kind = ReceivedFromOther;
                sub.address = strFrom;
            }
            if (wtx.IsCoinBase())
                sub.kind = Generated;
            if (wtx.IsCoinStake()) {
                if (hashPrev == hash)
                    continue; // the stake's result rides on its first own output
                CAmount nOwn = 0;
                for (const CTxOut& out : wtx.vout) {
                    if (!MoneyRange(out.nValue))
                        throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
                    if (IsMine(*wallet, out.scriptPubKey) != MINE_NO)
                        nOwn += out.nValue;
                    if (!MoneyRange(nOwn))
                        throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
                }
                sub.kind = Generated;
                // The fallback does not rely on nCredit. With nDebit 100, own outputs 60 and 45
                // and nCredit 0, nNet is -100, and the row still credits 105 - 100 = 5.
                sub.credit = nNet > 0 ? nNet : nOwn - nDebit;
                hashPrev = hash;
            }
            parts.append(sub);
        }
        return parts;
    }

    bool fWatchOnly = false;
    int nFromMe = 0, nToMe = 0;
    bool fInputsDenominated = true, fOutputsDenominated = true;
    // std::min keeps the lowest MineType met, and the branches below take MINE_NO as the lowest:
    // one foreign input or output pulls its class down to it.
    int nFromMeClass = MINE_SPENDABLE, nToMeClass = MINE_SPENDABLE;
    for (const CTxIn& txin : wtx.vin) {
        const MineType mine = wallet->IsMine(txin);
        if (mine != MINE_NO) {
            ++nFromMe;
            fInputsDenominated = fInputsDenominated && wallet->IsDenominated(txin);
        }
        if (mine == MINE_WATCH_ONLY)
            fWatchOnly = true;
        nFromMeClass = std::min<int>(nFromMeClass, mine);
    }
    for (const CTxOut& txout : wtx.vout) {
        const MineType mine = IsMine(*wallet, txout.scriptPubKey);
        if (mine != MINE_NO) {
            ++nToMe;
            fOutputsDenominated = fOutputsDenominated && CWallet::IsDenominatedAmount(txout.nValue);
        }
        if (mine == MINE_WATCH_ONLY)
            fWatchOnly = true;
        nToMeClass = std::min<int>(nToMeClass, mine);
    }

    // The flags are cleared by own inputs and outputs alone, so foreign parts of a mixing step do
    // not matter. The product demands an own input and an own output; without it a transaction
    // with neither would pass, as both flags start true. Tested before the next branch, which can
    // match the same transaction.
    if (fInputsDenominated && fOutputsDenominated && nFromMe * nToMe != 0) {
        TransactionRecord sub(hash, nTime, FogweaveDenominate, "", -nDebit, nCredit);
        parts.append(sub);
    } else if (nFromMeClass != MINE_NO && nToMeClass != MINE_NO) {
        TransactionRecord sub(hash, nTime, SentToSelf, "", 0, 0);
        if (HasMixingMark(wtx)) {
            sub.kind = Fogwoven;
            CTxDestination address;
            if (!wtx.vout.empty() && ExtractDestination(wtx.vout[0].scriptPubKey, address))
                sub.address = CtavrincoinAddress(address).ToString();
            else
                sub.address = ValueOf(wtx, "to");
        } else {
            const CAmount nValueOut = wtx.GetValueOut();
            for (const CTxOut& txout : wtx.vout) {
                if (CWallet::IsCollateralAmount(txout.nValue))
                    sub.kind = FogweaveMakeCollateralInputs;
                if (CWallet::IsDenominatedAmount(txout.nValue))
                    sub.kind = FogweaveCreateDenominations;
                // The same for every output and last in the loop, so it outranks the two amount
                // tests: nDebit 500000000000 less nValueOut 400000000000 is CollateralFee. Between
                // those two the last matching output decides.
                if (nDebit - nValueOut == CollateralFee)
                    sub.kind = FogweaveCollateralPayment;
            }
        }
        const CAmount nChange = wtx.GetChange();
        // Change is taken out of both sides, which leaves the net as it was: nDebit 100, nCredit
        // 99 and change 30 give debit -70 and credit 69, together -1, the fee.
        sub.debit = nChange - nDebit;
        sub.credit = nCredit - nChange;
        sub.involvesWatchOnly = fWatchOnly;
        parts.append(sub);
    } else if (nFromMeClass != MINE_NO) {
        CAmount nFee = nDebit - wtx.GetValueOut();
        const bool fMixed = HasMixingMark(wtx);
        for (const CTxOut& txout : wtx.vout) {
            TransactionRecord sub(hash, nTime);
            sub.subIndex = parts.size();
            sub.involvesWatchOnly = fWatchOnly;
            if (IsMine(*wallet, txout.scriptPubKey) != MINE_NO)
                continue; // change
            CTxDestination address;
            if (ExtractDestination(txout.scriptPubKey, address)) {
                sub.kind = SentToAddress;
                sub.address = CtavrincoinAddress(address).ToString();
            } else {
                sub.kind = SentToOther;
                sub.address = ValueOf(wtx, "to");
            }
            if (fMixed)
                sub.kind = Fogwoven;
            CAmount nValue = txout.nValue;
            // The first payee's row carries the whole fee, so the rows add up to what left the
            // wallet: nDebit 100, payees 60 and 30 and change 9 give -61 and -30.
            if (nFee > 0) {
                nValue += nFee;
                nFee = 0;
            }
            sub.debit = -nValue;
            parts.append(sub);
        }
    } else {
        // At least one input is foreign, so no payee can be told. nNet is 0 or negative here, as a
        // gain returned earlier, which suits the debit field.
        TransactionRecord sub(hash, nTime, Other, "", nNet, 0);
        sub.involvesWatchOnly = fWatchOnly;
        parts.append(sub);
    }
    return parts;
}

void TransactionRecord::updateStatus(const CWalletTx& wtx)
{
    AssertLockHeld(cs_main);
    int nHeight = std::numeric_limits<int>::max();
    const auto mi = mapBlockIndex.find(wtx.hashBlock);
    if (mi != mapBlockIndex.end() && mi->second)
        nHeight = mi->second->nHeight;

    char key[64];
    // Fixed widths with leading zeros make text order equal numeric order. Height 1200, no
    // coinbase, received 1500000000, row 2 gives 0000001200-0-1500000000-002; without a known
    // block the height is the largest int and sorts last.
    snprintf(key, sizeof(key), "%010d-%01d-%010u-%03d", nHeight, wtx.IsCoinBase() ? 1 : 0,
             (unsigned int)wtx.nTimeReceived, subIndex);
    status.sortKey = key;
    const int nToMaturity = wtx.GetBlocksToMaturity();
    status.countsForBalance = wtx.IsTrustedForBalance() && nToMaturity <= 0;
    status.depth = wtx.GetDepthInMainChain(true);
    // Recorded before the early returns below, so each path leaves the row marked as up to date.
    status.seenHeight = nBestHeight;
    status.seenLockCount = CompletedLocks();

    if (!IsFinalTx(wtx, nBestHeight + 1)) {
        if (wtx.nLockTime > 499999999) {
            status.code = OpenUntilDate;
            status.openFor = wtx.nLockTime;
        } else {
            status.code = OpenForBlocks;
            // openFor is a block count here and a Unix time above; readers must go by the code.
            // Lock 1200 at height 1190 gives 10, and the widening cast keeps the subtraction
            // signed.
            status.openFor = (qint64)wtx.nLockTime - nBestHeight;
        }
        return;
    }

    const bool fSilent = [&] {
        return GetAdjustedTime() - (int64_t)wtx.nTimeReceived > SilenceSeconds && wtx.GetRequestCount() == 0;
    }();
    if (kind == Generated) {
        if (nToMaturity > 0) {
            status.code = Immature;
            CBlockIndex* pindex = nullptr;
            if (wtx.GetDepthInMainChainINTERNAL(pindex) > 0) {
                status.maturesIn = nToMaturity;
                if (fSilent)
                    status.code = MaturesNotAccepted;
            } else {
                status.code = NotAccepted;
            }
        } else {
            status.code = Confirmed;
        }
        return;
    }
    // The order decides: silence outranks depth, so a silent row with 12 confirmations reads
    // Offline. After that depth 0 is Unconfirmed, 1 to 9 Confirming and 10 or more Confirmed.
    if (status.depth < 0)
        status.code = Conflicted;
    else if (fSilent)
        status.code = Offline;
    else if (status.depth == 0)
        status.code = Unconfirmed;
    else if (status.depth >= RecommendedConfirmations)
        status.code = Confirmed;
    else
        status.code = Confirming;
}

bool TransactionRecord::statusUpdateNeeded() const
{
    AssertLockHeld(cs_main);
    // Inequality rather than less-than, since a reorganisation can also lower the height.
    return status.seenHeight != nBestHeight || status.seenLockCount != CompletedLocks();
}

QString TransactionRecord::formatSubTxId(const uint256& hash, int vout)
{
    return QString::fromStdString(hash.GetHex()) + QString::asprintf("-%03d", vout);
}
