/*
 * Judges transactions without changing any chain or pool state: basic validity rules, relay
 * standardness, finality, signature operation counts, priority and the minimum fee. One rule
 * routine serves both CheckTransaction, which logs and scores a failure, and IsWellFormedTx, which
 * only answers yes or no. AcceptToMemoryPool runs CheckTransaction first, then IsStandardTx, and
 * turns to AreInputsStandard and the operation counts once the previous transactions are fetched
 * into a MapPrevTx. Standardness and finality read nBestHeight and the adjusted time, so the same
 * transaction can be refused now and pass later.
 */
#include "txcheck.h"

#include "chainstate.h"
#include "interpreter.h"
#include "standard.h"
#include "timedata.h"
#include "util.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// CheckTransaction's rules in their order: the first one broken returns
// fail(score, error), error null for a repeated input, which is refused
// without either.
template <typename Fail>
bool ApplyTransactionRules(const CTransaction& tx, Fail fail)
{
    // Comes first because the coinbase branch below reads vin[0] without a test of its own.
    if (tx.vin.empty())
        return fail(10, "CTransaction::CheckTransaction() : vin empty");
    if (tx.vout.empty())
        return fail(10, "CTransaction::CheckTransaction() : vout empty");
    if (tx.GetSerializedSize() > MAX_BLOCK_SIZE)
        return fail(100, "CTransaction::CheckTransaction() : size limits failed");

    // Each output is judged whole before the next one is looked at.
    CAmount nValueOut = 0;
    for (const CTxOut& txout : tx.vout) {
        // Coinbase and coinstake transactions may carry empty outputs; others may not.
        if (txout.IsEmpty() && !tx.IsCoinBase() && !tx.IsCoinStake())
            return fail(100, "CTransaction::CheckTransaction() : txout empty for user transaction");
        if (txout.nValue < 0)
            return fail(100, "CTransaction::CheckTransaction() : txout.nValue negative");
        if (txout.nValue > MAX_MONEY)
            return fail(100, "CTransaction::CheckTransaction() : txout.nValue too high");
        // Both terms lie in 0..MAX_MONEY here, so the sum cannot overflow.
        nValueOut += txout.nValue;
        // Tested after every addition, not once at the end: two outputs of MAX_MONEY each pass
        // alone, and the second one fails here.
        if (!MoneyRange(nValueOut))
            return fail(100, "CTransaction::CheckTransaction() : txout total out of range");
    }

    std::set<COutPoint> vInOutPoints;
    for (const CTxIn& txin : tx.vin) {
        // insert().second is false when the outpoint is already in the set; a repeated input would
        // count the same coin twice.
        if (!vInOutPoints.insert(txin.prevout).second)
            return fail(0, nullptr);
    }

    if (tx.IsCoinBase()) {
        if (tx.vin[0].scriptSig.size() < MIN_COINBASE_SCRIPT_SIZE ||
            tx.vin[0].scriptSig.size() > MAX_COINBASE_SCRIPT_SIZE)
            return fail(100, "CTransaction::CheckTransaction() : coinbase script size is invalid");
    } else {
        for (const CTxIn& txin : tx.vin) {
            if (txin.prevout.IsNull())
                return fail(10, "CTransaction::CheckTransaction() : prevout is null");
        }
    }
    return true;
}

} // namespace

bool CTransaction::CheckTransaction() const
{
    // A null error, the repeated input, returns false before DoS or ReportError is reached, so it
    // leaves neither a score nor a log line.
    return ApplyTransactionRules(*this, [this](int nDoSIn, const char* pszError) {
        return pszError ? DoS(nDoSIn, ReportError("%s", pszError)) : false;
    });
}

bool IsWellFormedTx(const CTransaction& tx)
{
    return ApplyTransactionRules(tx, [](int, const char*) { return false; });
}

double CTransaction::ComputePriority(double dPriorityInputs, unsigned int nTxSize) const
{
    if (nTxSize == 0)
        nTxSize = GetSerializedSize();
    // The inputs' fixed part and most of a signature do not count against the
    // priority, so spending old coins is not punished for its size.
    for (const CTxIn& txin : vin) {
        // The allowance for an input is 41 bytes plus its script-signature, capped at 110. A
        // 107-byte script gives 148, so a size of 226 drops to 78; a 300-byte script gives 151.
        const unsigned int nOffset = 41U + std::min(110U, (unsigned int)txin.scriptSig.size());
        // Sizes are unsigned: without this test a small size would wrap around to a huge one. An
        // input whose allowance does not fit is skipped whole.
        if (nTxSize > nOffset)
            nTxSize -= nOffset;
    }
    if (nTxSize == 0)
        return 0.0;
    return dPriorityInputs / nTxSize;
}

// Stops at the first broken rule and names it in strReason, which is left untouched when the
// transaction passes.
bool IsStandardTx(const CTransaction& tx, std::string& strReason)
{
    if (tx.nVersion != CTransaction::CURRENT_VERSION) {
        strReason = "version";
        return false;
    }

    // With no chain the height is -1 itself, by the zero rule of IsFinalTx.
    if (!IsFinalTx(tx, nBestHeight + 1)) {
        strReason = "non-final";
        return false;
    }

    if ((int64_t)tx.nTime > GetAdjustedTime() + MAX_STANDARD_TX_FUTURE_DRIFT) {
        strReason = "time-too-new";
        return false;
    }

    if (tx.GetSerializedSize() >= MAX_STANDARD_TX_SIZE) {
        strReason = "tx-size";
        return false;
    }

    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            strReason = "scriptsig-size";
            return false;
        }
        // AreInputsStandard later runs this script by itself to count what it leaves, so it may
        // hold nothing but pushes.
        if (!txin.scriptSig.HasOnlyPushes()) {
            strReason = "scriptsig-not-pushonly";
            return false;
        }
        if (!txin.scriptSig.HasCanonicalPushes()) {
            strReason = "scriptsig-non-canonical-push";
            return false;
        }
    }

    unsigned int nDataOut = 0;
    txnouttype whichType;
    for (const CTxOut& txout : tx.vout) {
        if (!::IsStandard(txout.scriptPubKey, whichType)) {
            strReason = "scriptpubkey";
            return false;
        }
        // Data outputs may have a value of zero; for other types zero is refused as dust.
        if (whichType == TX_NULL_DATA) {
            nDataOut++;
        } else if (txout.nValue == 0) {
            strReason = "dust";
            return false;
        }
        if (!txout.scriptPubKey.HasCanonicalPushes()) {
            strReason = "scriptpubkey-non-canonical-push";
            return false;
        }
    }

    // One data output passes whatever the total. Two of four pass, since 2 is not above 4 / 2; two
    // of three are refused, since 3 / 2 rounds down to 1.
    if (nDataOut > 1 && nDataOut > tx.vout.size() / 2) {
        strReason = "multi-op-return";
        return false;
    }
    return true;
}

// A zero height or time stands for the current best height or the adjusted time.
bool IsFinalTx(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime)
{
    if (tx.nLockTime == 0)
        return true;
    if (nBlockHeight == 0)
        nBlockHeight = nBestHeight;
    if (nBlockTime == 0)
        nBlockTime = GetAdjustedTime();
    // nLockTime is a block height below LOCKTIME_THRESHOLD and a time from there on.
    const int64_t nLimit = tx.nLockTime < LOCKTIME_THRESHOLD ? (int64_t)nBlockHeight : nBlockTime;
    // Strictly below: a lock height of 100 is passed at height 101, not at 100.
    if ((int64_t)tx.nLockTime < nLimit)
        return true;
    // An unreached lock time does not count when every input is final.
    for (const CTxIn& txin : tx.vin) {
        if (!txin.IsFinal())
            return false;
    }
    return true;
}

// mapInputs must already hold the transactions that tx spends.
bool AreInputsStandard(const CTransaction& tx, const MapPrevTx& mapInputs)
{
    if (tx.IsCoinBase())
        return true;

    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        const CTxOut& prev = tx.GetOutputFor(tx.vin[i], mapInputs);

        std::vector<valtype> vSolutions;
        txnouttype whichType;
        if (!Solver(prev.scriptPubKey, whichType, vSolutions))
            return false;
        int nArgsExpected = ScriptSigArgsExpected(whichType, vSolutions);
        if (nArgsExpected < 0)
            return false;

        // What the script-signature leaves, run alone: a standard one leaves
        // exactly the template's arguments (and a redeem script's).
        std::vector<valtype> stack;
        if (!EvalScript(stack, tx.vin[i].scriptSig, tx, i, 0, 0))
            return false;

        if (whichType == TX_SCRIPTHASH) {
            if (stack.empty())
                return false;
            // The last item pushed is the serialised redeem script, matched against the templates
            // in its turn.
            const CScript subscript(stack.back().begin(), stack.back().end());
            std::vector<valtype> vSolutions2;
            txnouttype whichType2;
            if (Solver(subscript, whichType2, vSolutions2)) {
                // A redeem script may not itself be pay-to-script-hash.
                if (whichType2 == TX_SCRIPTHASH)
                    return false;
                const int nArgs2 = ScriptSigArgsExpected(whichType2, vSolutions2);
                if (nArgs2 < 0)
                    return false;
                // The stack holds the inner arguments as well as the redeem script: 1 expected
                // outside and 3 inside make 4.
                nArgsExpected += nArgs2;
            } else {
                // A redeem script outside the templates is judged by its
                // signature operations alone, and that settles every input.
                return subscript.GetSigOpCount(true) <= MAX_P2SH_SIGOPS;
            }
        }

        // The match is exact, so surplus items are refused like missing ones.
        if (stack.size() != (unsigned int)nArgsExpected)
            return false;
    }
    return true;
}

// Needs no previous outputs: it counts the scripts tx itself carries, not those it spends.
unsigned int GetLegacySigOpCount(const CTransaction& tx)
{
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin)
        nSigOps += txin.scriptSig.GetSigOpCount(false);
    for (const CTxOut& txout : tx.vout)
        nSigOps += txout.scriptPubKey.GetSigOpCount(false);
    return nSigOps;
}

unsigned int GetP2SHSigOpCount(const CTransaction& tx, const MapPrevTx& mapInputs)
{
    if (tx.IsCoinBase())
        return 0;
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = tx.GetOutputFor(txin, mapInputs);
        // Here the operations sit in the redeem script that scriptSig supplies, so the count needs
        // both scripts.
        if (prevout.scriptPubKey.IsPayToScriptHash())
            nSigOps += prevout.scriptPubKey.GetSigOpCount(txin.scriptSig);
    }
    return nSigOps;
}

CAmount GetMinFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree, enum GetMinFee_mode mode)
{
    (void)tx;
    (void)fAllowFree;
    (void)mode;
    // Every started step of 1000 bytes costs one MIN_TX_FEE, and an exact multiple already starts
    // the next: 999 bytes cost 1, 1000 cost 2, 2500 cost 3. The cast widens nBytes before the
    // multiplication.
    CAmount nMinFee = (1 + (CAmount)nBytes / 1000) * MIN_TX_FEE;
    if (!MoneyRange(nMinFee))
        nMinFee = MAX_MONEY;
    return nMinFee;
}
