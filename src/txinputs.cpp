/*
 * Reads the transactions that a transaction's inputs refer to, checks that their outputs can be
 * spent, and marks them spent in copies of index entries. FetchInputs comes first and fills the
 * map that ConnectInputs then requires to hold an entry for every input. In block and miner use
 * the marked entries go into mapTestPool, where a later transaction's fetch finds them. Nothing
 * here writes the index to disk. Both steps need cs_main held.
 */
#include "txinputs.h"

#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "check.h"
#include "interpreter.h"
#include "util.h"

#include <stdexcept>

// Finds the index entry by hash, then reads the transaction at the position it gives. On failure
// this object is null again, but txindexRet may already be filled.
bool CTransaction::ReadFromDisk(CTxDB& txdb, const uint256& hash, CTxIndex& txindexRet)
{
    SetNull();
    if (!txdb.ReadTxIndex(hash, txindexRet) || !ReadTransactionFromDisk(*this, txindexRet.pos)) {
        SetNull();
        return false;
    }
    return true;
}

// Output prevout.n must exist too: with two outputs, n = 2 nulls the object and fails although the
// transaction was read.
bool CTransaction::ReadFromDisk(CTxDB& txdb, COutPoint prevout, CTxIndex& txindexRet)
{
    if (!ReadFromDisk(txdb, prevout.hash, txindexRet))
        return false;
    if (prevout.n >= vout.size()) {
        SetNull();
        return false;
    }
    return true;
}

bool CTransaction::ReadFromDisk(CTxDB& txdb, COutPoint prevout)
{
    CTxIndex txindex;
    return ReadFromDisk(txdb, prevout, txindex);
}

bool CTransaction::ReadFromDisk(COutPoint prevout)
{
    CTxDB txdb("r");
    CTxIndex txindex;
    return ReadFromDisk(txdb, prevout, txindex);
}

// The returned reference points into inputs and lives no longer than its entry there. A missing
// transaction or output throws, so a sum such as GetValueIn cannot silently leave it out.
const CTxOut& CTransaction::GetOutputFor(const CTxIn& input, const MapPrevTx& inputs) const
{
    MapPrevTx::const_iterator mi = inputs.find(input.prevout.hash);
    if (mi == inputs.end())
        throw std::runtime_error("CTransaction::GetOutputFor() : prevout.hash not found");
    const CTransaction& txPrev = mi->second.second;
    if (input.prevout.n >= txPrev.vout.size())
        throw std::runtime_error("CTransaction::GetOutputFor() : prevout.n out of range");
    return txPrev.vout[input.prevout.n];
}

CAmount CTransaction::GetValueIn(const MapPrevTx& inputs) const
{
    if (IsCoinBase())
        return 0;
    CAmount nResult = 0;
    for (const CTxIn& txin : vin)
        nResult += GetOutputFor(txin, inputs).nValue;
    return nResult;
}

// Failure takes three forms: fReadError for a local read fault, fInvalid for an output number out
// of range, and neither flag when a previous transaction was not found. A failed call can leave a
// partly filled entry in inputsRet, and a later call with the same map would skip over it.
bool CTransaction::FetchInputs(CTxDB& txdb, const std::map<uint256, CTxIndex>& mapTestPool, bool fBlock, bool fMiner,
                               MapPrevTx& inputsRet, bool& fInvalid, bool& fReadError,
                               const std::map<uint256, CTxIndex>* pmapIndexRead) const
{
    AssertLockHeld(cs_main);
    fInvalid = false;
    fReadError = false;
    if (IsCoinBase())
        return true;

    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        if (inputsRet.count(prevout.hash))
            continue; // each previous transaction is read once
        std::pair<CTxIndex, CTransaction>& entry = inputsRet[prevout.hash];
        CTxIndex& txindex = entry.first;
        CTransaction& txPrev = entry.second;

        bool fFound = true;
        std::map<uint256, CTxIndex>::const_iterator mi = mapTestPool.find(prevout.hash);
        std::map<uint256, CTxIndex>::const_iterator itRead;
        // The order of sources matters: an entry in mapTestPool can carry spends marked earlier in
        // the same run, which the other two sources may lack, so it must win.
        if ((fBlock || fMiner) && mi != mapTestPool.end()) {
            txindex = mi->second;
        } else if (pmapIndexRead && (itRead = pmapIndexRead->find(prevout.hash)) != pmapIndexRead->end()) {
            txindex = itRead->second;
        } else {
            const CTxDB::RecordState state = txdb.FindTxIndex(prevout.hash, txindex);
            if (state == CTxDB::RecordState::READ_ERROR) {
                // The disk failed us: the input may well exist, so this must
                // not read as a missing input or count against the sender.
                fReadError = true;
                return ReportError("FetchInputs() : %s prev tx %s index entry could not be read",
                                   GetHash().ToString().c_str(), prevout.hash.ToString().c_str());
            }
            fFound = (state == CTxDB::RecordState::FOUND);
        }

        // A transaction in a block or miner run needs an index entry for each previous one;
        // otherwise the memory pool is tried next.
        if (!fFound && (fBlock || fMiner)) {
            if (fMiner)
                return false;
            return ReportError("FetchInputs() : %s prev tx %s index entry not found", GetHash().ToString().c_str(),
                               prevout.hash.ToString().c_str());
        }

        if (!fFound || txindex.pos == MEMPOOL_TX_POS) {
            if (!mempool.lookup(prevout.hash, txPrev))
                return ReportError("FetchInputs() : %s mempool Tx prev not found %s", GetHash().ToString().c_str(),
                                   prevout.hash.ToString().c_str());
            // Without an index entry the markers are made here, one per output, so three outputs
            // give three unspent slots. An entry found at the pool position keeps the markers it
            // has.
            if (!fFound)
                txindex.vSpent.resize(txPrev.vout.size());
        } else if (!ReadPrevTransaction(txPrev, txindex.pos)) {
            // Indexed but unreadable: a local fault too, not a missing input.
            fReadError = true;
            return ReportError("FetchInputs() : %s ReadFromDisk prev tx %s failed", GetHash().ToString().c_str(),
                               prevout.hash.ToString().c_str());
        }
    }

    // Also covers inputs whose transaction was already in the map. Both sizes are tested because
    // ConnectInputs indexes vout and vSpent with the same number.
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        ALWAYS_ASSERT(inputsRet.count(prevout.hash) != 0);
        const CTxIndex& txindex = inputsRet[prevout.hash].first;
        const CTransaction& txPrev = inputsRet[prevout.hash].second;
        if (prevout.n >= txPrev.vout.size() || prevout.n >= txindex.vSpent.size()) {
            fInvalid = true;
            return DoS(100, ReportError("FetchInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                                        GetHash().ToString().c_str(), (int)prevout.n, (unsigned int)txPrev.vout.size(),
                                        (unsigned int)txindex.vSpent.size(), prevout.hash.ToString().c_str(),
                                        txPrev.ToString().c_str()));
        }
    }
    return true;
}

// Success is provisional when pverifier postpones a check, since VerifyInput returns true for it.
// A failure at a later input leaves the marks of earlier inputs in mapTestPool, so the caller must
// not treat that map as untouched.
bool CTransaction::ConnectInputs(CTxDB& txdb, const MapPrevTx& inputs, std::map<uint256, CTxIndex>& mapTestPool,
                                 const CDiskTxPos& posThisTx, const CBlockIndex* pindexBlock, bool fBlock,
                                 bool fMiner, unsigned int flags, bool fValidateSig, CInputVerifier* pverifier) const
{
    (void)txdb;
    AssertLockHeld(cs_main);
    if (IsCoinBase())
        return true;

    // First the cheap tests of every input, so that a transaction with one bad
    // input costs no signature verification.
    CAmount nValueIn = 0;
    const int nMaturity = Params().CoinbaseMaturity();
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        const MapPrevTx::const_iterator mi = inputs.find(prevout.hash);
        ALWAYS_ASSERT(mi != inputs.end());
        const CTxIndex& txindex = mi->second.first;
        const CTransaction& txPrev = mi->second.second;

        if (prevout.n >= txPrev.vout.size() || prevout.n >= txindex.vSpent.size())
            return DoS(100, ReportError("ConnectInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                                        GetHash().ToString().c_str(), (int)prevout.n, (unsigned int)txPrev.vout.size(),
                                        (unsigned int)txindex.vSpent.size(), prevout.hash.ToString().c_str(),
                                        txPrev.ToString().c_str()));

        // Walks back from pindexBlock and refuses the spend if it meets the block that holds the
        // previous transaction. With a maturity of 10 it visits height differences 0 to 8, so a
        // block 9 below pindexBlock passes. The refusal carries no DoS score.
        if ((txPrev.IsCoinBase() || txPrev.IsCoinStake()) && pindexBlock && nMaturity >= 2) {
            for (const CBlockIndex* pindex = pindexBlock;
                 pindex && pindexBlock->nHeight - pindex->nHeight < nMaturity - 1; pindex = pindex->pprev) {
                if (pindex->nBlockPos == txindex.pos.nBlockPos && pindex->nFile == txindex.pos.nFile)
                    return ReportError("ConnectInputs() : tried to spend %s at depth %d",
                                       txPrev.IsCoinBase() ? "coinbase" : "coinstake",
                                       pindexBlock->nHeight - pindex->nHeight);
            }
        }

        if (txPrev.nTime > nTime)
            return DoS(100, ReportError("ConnectInputs() : transaction timestamp earlier than input transaction"));

        const CAmount nValue = txPrev.vout[prevout.n].nValue;
        // v is checked first, so the sum of two in-range values cannot overflow.
        if (!MoneyRange(nValue) || !MoneyRange(nValueIn + nValue))
            return DoS(100, ReportError("ConnectInputs() : txin values out of range"));
        nValueIn += nValue;
    }

    // The spends are marked on copies of the index entries, made as an input
    // first names each; the previous transactions themselves are only read.
    std::map<uint256, CTxIndex> mapSpentIndex;
    for (unsigned int i = 0; i < vin.size(); i++) {
        const COutPoint& prevout = vin[i].prevout;
        const MapPrevTx::const_iterator mi = inputs.find(prevout.hash);
        ALWAYS_ASSERT(mi != inputs.end());
        std::map<uint256, CTxIndex>::iterator itSpent = mapSpentIndex.find(prevout.hash);
        if (itSpent == mapSpentIndex.end())
            itSpent = mapSpentIndex.emplace(prevout.hash, mi->second.first).first;
        CTxIndex& txindex = itSpent->second;
        const CTransaction& txPrev = mi->second.second;

        // Catches earlier spends and repeats within vin: if inputs 0 and 1 both name output 3 of
        // one transaction, input 0 fills the slot with posThisTx and input 1 finds it taken. The
        // first pass has already checked the range of prevout.n.
        if (!txindex.vSpent[prevout.n].IsNull()) {
            if (fMiner)
                return false;
            return ReportError("ConnectInputs() : %s prev tx already used at %s", GetHash().ToString().c_str(),
                               txindex.vSpent[prevout.n].ToString().c_str());
        }

        if (fValidateSig &&
            !(pverifier ? pverifier->VerifyInput(txPrev, *this, i, flags) : VerifySignature(txPrev, *this, i, flags, 0))) {
            // A signature that only breaks policy is no offence by the sender.
            const unsigned int nPolicy = flags & STANDARD_SCRIPT_VERIFY_FLAGS;
            // Repeats the check without the policy bits, and directly rather than through
            // pverifier because the verdict is needed now. With no policy bits in flags the repeat
            // would be identical, so it is skipped.
            if (nPolicy && VerifySignature(txPrev, *this, i, flags & ~nPolicy, 0))
                return ReportError("ConnectInputs() : %s non-mandatory VerifySignature failed",
                                   GetHash().ToString().c_str());
            return DoS(100, ReportError("ConnectInputs() : %s VerifySignature failed", GetHash().ToString().c_str()));
        }

        txindex.vSpent[prevout.n] = posThisTx;
        // The stored entry holds all marks made so far for that previous transaction. Outside
        // block and miner use they stay in the local copy and end with this call.
        if (fBlock || fMiner)
            mapTestPool[prevout.hash] = txindex;
    }

    // A coinstake's reward is judged with its block.
    if (IsCoinStake())
        return true;

    // Equality passes as a zero fee: 50 in and 50 out is accepted, 50 in and 51 out is not.
    if (nValueIn < GetValueOut())
        return DoS(100, ReportError("ConnectInputs() : %s value in < value out", GetHash().ToString().c_str()));
    return true;
}
