#include "blockconnect.h"

#include "addrindex.h"
#include "bignum.h"
#include "block.h"
#include "blockcheck.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "check.h"
#include "checkqueue.h"
#include "interpreter.h"
#include "reward.h"
#include "txcheck.h"
#include "txinputs.h"
#include "util.h"

#include <atomic>
#include <cinttypes>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Memory changes
// ---------------------------------------------------------------------------

CAmount CChainMemoryChanges::Mint(const CBlockIndex* pindex) const
{
    AssertLockHeld(cs_main);
    const auto it = mapMint.find(const_cast<CBlockIndex*>(pindex));
    return it == mapMint.end() ? pindex->nMint : it->second.first;
}

CAmount CChainMemoryChanges::MoneySupply(const CBlockIndex* pindex) const
{
    AssertLockHeld(cs_main);
    const auto it = mapMint.find(const_cast<CBlockIndex*>(pindex));
    return it == mapMint.end() ? pindex->nMoneySupply : it->second.second;
}

CDiskBlockIndex CChainMemoryChanges::DiskForm(const CBlockIndex* pindex) const
{
    AssertLockHeld(cs_main);
    CDiskBlockIndex diskindex(pindex);
    diskindex.nMint = Mint(pindex);
    diskindex.nMoneySupply = MoneySupply(pindex);
    return diskindex;
}

void CChainMemoryChanges::SetMint(CBlockIndex* pindex, CAmount nMint, CAmount nMoneySupply)
{
    mapMint[pindex] = std::make_pair(nMint, nMoneySupply);
}

void CChainMemoryChanges::SyncTransactions(const CBlock& block, bool fConnect)
{
    // A kept block is named through a pointer that owns nothing.
    std::shared_ptr<const CBlock> pblock =
        &block == pblockKept ? std::shared_ptr<const CBlock>(std::shared_ptr<const CBlock>(), &block)
                             : std::make_shared<const CBlock>(block);
    vSync.push_back(std::make_pair(std::move(pblock), fConnect));
}

void CChainMemoryChanges::Apply()
{
    AssertLockHeld(cs_main);
    for (const auto& item : mapMint) {
        item.first->nMint = item.second.first;
        item.first->nMoneySupply = item.second.second;
    }
    for (const auto& item : vSync) {
        for (const CTransaction& tx : item.first->vtx)
            walletSignals.SyncTransaction(tx, item.first.get(), item.second);
    }
    Clear();
}

void CChainMemoryChanges::Clear()
{
    mapMint.clear();
    vSync.clear();
}

// ---------------------------------------------------------------------------
// Connecting the transactions of a block
// ---------------------------------------------------------------------------

namespace {

// The sums kept while a block's transactions are connected.
struct ConnectTotals {
    CAmount nFees = 0;
    CAmount nValueIn = 0;
    CAmount nValueOut = 0;
    CAmount nStakeReward = 0;
    unsigned int nSigOps = 0;
};

// Hands each input's script check to a batch on the worker threads and
// answers true at once; the batch's verdicts are judged when it is done.
// Keeps one copy of each previous transaction, however many inputs of the
// block spend it, until the checks are done.
class CDeferringVerifier : public CInputVerifier
{
public:
    explicit CDeferringVerifier(CCheckBatch& batchIn) : batch(batchIn) {}

    bool VerifyInput(const CTransaction& txPrev, const CTransaction& txTo, unsigned int nIn,
                     unsigned int flags) override
    {
        std::shared_ptr<const CTransaction> ptxPrev = Keep(txTo.vin[nIn].prevout.hash, txPrev);
        const CTransaction* ptxTo = &txTo;
        batch.Add([ptxPrev, ptxTo, nIn, flags] { return VerifySignature(*ptxPrev, *ptxTo, nIn, flags, 0); });
        vChecks.push_back(std::make_pair(ptxTo, nIn));
        return true;
    }

    // The inputs whose checks were queued, in the order of the batch.
    const std::vector<std::pair<const CTransaction*, unsigned int> >& Checks() const { return vChecks; }

private:
    CCheckBatch& batch;
    std::vector<std::pair<const CTransaction*, unsigned int> > vChecks;
    // By the hash the input names; a transaction read differently under the
    // same hash (a damaged file) is kept apart, so each check sees exactly
    // the transaction its input was connected with.
    std::map<uint256, std::vector<std::shared_ptr<const CTransaction> > > mapPrev;

    std::shared_ptr<const CTransaction> Keep(const uint256& hash, const CTransaction& txPrev)
    {
        std::vector<std::shared_ptr<const CTransaction> >& vKept = mapPrev[hash];
        for (const std::shared_ptr<const CTransaction>& ptx : vKept) {
            if (*ptx == txPrev)
                return ptx;
        }
        vKept.push_back(std::make_shared<const CTransaction>(txPrev));
        return vKept.back();
    }
};

// Answers each input, in order, with the verdict the batch reached for it,
// reporting what the check logged (and throwing what it threw); an input the
// batch did not check is verified on the spot.
class CReplayVerifier : public CInputVerifier
{
public:
    CReplayVerifier(const CCheckBatch& batchIn, const CDeferringVerifier& deferredIn)
        : batch(batchIn), deferred(deferredIn)
    {
    }

    bool VerifyInput(const CTransaction& txPrev, const CTransaction& txTo, unsigned int nIn,
                     unsigned int flags) override
    {
        const size_t nCheck = nNext++;
        if (nCheck < deferred.Checks().size() && deferred.Checks()[nCheck] == std::make_pair(&txTo, nIn) &&
            batch.Ran(nCheck)) {
            CLogCapture::Emit(batch.Log(nCheck));
            if (batch.Thrown(nCheck))
                std::rethrow_exception(batch.Thrown(nCheck));
            return batch.Passed(nCheck);
        }
        return VerifySignature(txPrev, txTo, nIn, flags, 0);
    }

private:
    const CCheckBatch& batch;
    const CDeferringVerifier& deferred;
    size_t nNext = 0;
};

// One pass over the block's transactions in order: sig-op limits, positions,
// inputs fetched and connected (scripts through pverifier, or on the spot
// without one), totals, and each transaction's new index record in
// mapQueuedChanges. With pbatch the pass gives up as soon as a queued check
// has failed, since the block is then judged again anyway.
bool ConnectTransactions(const CBlock& block, CTxDB& txdb, const CBlockIndex* pindex, bool fJustCheck,
                         CInputVerifier* pverifier, CCheckBatch* pbatch, ConnectTotals& totals,
                         std::map<uint256, CTxIndex>& mapQueuedChanges) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    unsigned int nTxPos =
        fJustCheck ? 1 : pindex->nBlockPos + BLOCK_HEADER_SIZE + GetSizeOfCompactSize(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        if (pbatch && pbatch->AnyFailed())
            return false;

        totals.nSigOps += GetLegacySigOpCount(tx);
        if (totals.nSigOps > MAX_BLOCK_SIGOPS)
            return block.DoS(100, ReportError("ConnectBlock() : too many sigops"));

        const CDiskTxPos posThisTx(pindex->nFile, pindex->nBlockPos, nTxPos);
        if (!fJustCheck)
            nTxPos += tx.GetSerializedSize();

        if (tx.IsCoinBase()) {
            totals.nValueOut += tx.GetValueOut();
        } else {
            MapPrevTx mapInputs;
            bool fInvalid = false;
            bool fReadError = false;
            if (!tx.FetchInputs(txdb, mapQueuedChanges, true, false, mapInputs, fInvalid, fReadError))
                return false;

            totals.nSigOps += GetP2SHSigOpCount(tx, mapInputs);
            if (totals.nSigOps > MAX_BLOCK_SIGOPS)
                return block.DoS(100, ReportError("ConnectBlock() : too many sigops"));

            if (!tx.ConnectInputs(txdb, mapInputs, mapQueuedChanges, posThisTx, pindex, true, false,
                                  SCRIPT_FLAG_NO_CACHE_STORE, true, pverifier))
                return false;

            // Summed only once the inputs connected: their values are then known
            // to lie in range, so forged ones cannot overflow the sums. A failed
            // transaction ends the block, so the sums it would have changed are
            // never read.
            const CAmount nTxValueIn = tx.GetValueIn(mapInputs);
            const CAmount nTxValueOut = tx.GetValueOut();
            totals.nValueIn += nTxValueIn;
            totals.nValueOut += nTxValueOut;
            if (tx.IsCoinStake())
                totals.nStakeReward = nTxValueOut - nTxValueIn;
            else
                totals.nFees += nTxValueIn - nTxValueOut;
        }

        mapQueuedChanges[tx.GetHash()] = CTxIndex(posThisTx, tx.vout.size());
    }
    return true;
}

// The transaction pass with the signature checks spread over the worker
// threads, with the result, texts and scores of a pass on this thread alone.
// The first pass queues every check and holds this thread's log lines. When
// it and every check passed, the checks' log lines are written in order and
// that is the result. Otherwise the scores are put back and the block is
// passed over again on this thread, now answering each input with the
// check's recorded verdict: the first failure in block order is then reported
// exactly as a one-thread pass reports it.
bool ConnectTransactionsInParallel(const CBlock& block, CTxDB& txdb, const CBlockIndex* pindex, bool fJustCheck,
                                   CCheckPool& pool, ConnectTotals& totals,
                                   std::map<uint256, CTxIndex>& mapQueuedChanges) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<int> vPenalties;
    vPenalties.reserve(block.vtx.size());
    for (const CTransaction& tx : block.vtx)
        vPenalties.push_back(tx.nDoSPenalty);
    const int nBlockPenalty = block.nDoSPenalty;

    CCheckBatch batch(pool);
    CDeferringVerifier deferring(batch);
    bool fPassed;
    bool fLogged;
    {
        CLogCapture capture;
        try {
            fPassed = ConnectTransactions(block, txdb, pindex, fJustCheck, &deferring, &batch, totals, mapQueuedChanges);
        } catch (...) {
            fPassed = false; // the pass on this thread alone throws it again, in its place
        }
        batch.Wait();
        fLogged = !capture.Empty();
    }
    if (fPassed && !fLogged && !batch.AnyFailed()) {
        for (size_t i = 0; i < batch.Size(); i++)
            CLogCapture::Emit(batch.Log(i));
        return true;
    }

    for (size_t i = 0; i < block.vtx.size(); i++)
        block.vtx[i].nDoSPenalty = vPenalties[i];
    block.nDoSPenalty = nBlockPenalty;
    totals = ConnectTotals();
    mapQueuedChanges.clear();
    CReplayVerifier replay(batch, deferring);
    return ConnectTransactions(block, txdb, pindex, fJustCheck, &replay, nullptr, totals, mapQueuedChanges);
}

std::atomic<unsigned int> nParallelCheckMinInputs{DEFAULT_PARALLEL_CHECK_MIN_INPUTS};

// What tx's outputs paying script carry together; each output and so the sum
// lies in the money range once the transaction passed its checks.
CAmount ValuePaidTo(const CTransaction& tx, const CScript& script)
{
    CAmount nPaid = 0;
    for (const CTxOut& txout : tx.vout) {
        if (txout.scriptPubKey == script)
            nPaid += txout.nValue;
    }
    return nPaid;
}

// The inputs whose signatures a connection checks.
size_t CountCheckedInputs(const CBlock& block)
{
    size_t nInputs = 0;
    for (const CTransaction& tx : block.vtx) {
        if (!tx.IsCoinBase())
            nInputs += tx.vin.size();
    }
    return nInputs;
}

} // namespace

unsigned int SetParallelCheckMinInputs(unsigned int nMinInputs)
{
    return nParallelCheckMinInputs.exchange(nMinInputs);
}

bool CBlock::ConnectBlock(CTxDB& txdb, CBlockIndex* pindex, CChainMemoryChanges& changes, bool fJustCheck) const
{
    AssertLockHeld(cs_main);
    // Without a batch a failure part-way would leave half a block in the index.
    ALWAYS_ASSERT(txdb.InBatch());

    if (!CheckBlock(!fJustCheck, !fJustCheck, false))
        return false;

    CBlockFileReadScope readScope;
    ConnectTotals totals;
    std::map<uint256, CTxIndex> mapQueuedChanges;
    CCheckPool& pool = ScriptCheckPool();
    const bool fConnected =
        pool.Workers() > 0 && CountCheckedInputs(*this) >= nParallelCheckMinInputs.load()
            ? ConnectTransactionsInParallel(*this, txdb, pindex, fJustCheck, pool, totals, mapQueuedChanges)
            : ConnectTransactions(*this, txdb, pindex, fJustCheck, nullptr, nullptr, totals, mapQueuedChanges);
    if (!fConnected)
        return false;

    if (IsProofOfWork()) {
        const CAmount nReward = GetProofOfWorkReward(pindex->nHeight, totals.nFees);
        if (vtx[0].GetValueOut() > nReward)
            return DoS(50, ReportError("ConnectBlock() : coinbase reward exceeded (actual=%" PRId64
                                       " vs calculated=%" PRId64 ")",
                                       vtx[0].GetValueOut(), nReward));
    }
    if (IsProofOfStake()) {
        uint64_t nCoinAge = 0;
        if (!vtx[1].GetCoinAge(txdb, pindex->pprev, nCoinAge))
            return ReportError("ConnectBlock() : %s unable to get coin age for coinstake",
                               vtx[1].GetHash().ToString().c_str());
        const CAmount nCalculatedStakeReward = GetProofOfStakeReward(pindex->pprev, 0, totals.nFees);
        if (totals.nStakeReward > nCalculatedStakeReward)
            return DoS(100, ReportError("ConnectBlock() : coinstake pays too much(actual=%" PRId64
                                        " vs calculated=%" PRId64 ")",
                                        totals.nStakeReward, nCalculatedStakeReward));

        // The payee is owed what an honest builder pays it: the masternode
        // share of the reward this block may claim, whose fees are known only
        // here. The block checks saw it paid the value of the coin stake's
        // last output, an amount the staker chooses.
        CScript payee;
        int nPayeeHeight;
        if (GetMasternodePayee(*this, false, payee, nPayeeHeight) && !payee.empty()) {
            const CAmount nDue = GetMasternodePayment(pindex->nHeight, nCalculatedStakeReward);
            const CAmount nPaid = ValuePaidTo(vtx[1], payee);
            if (nPaid < nDue)
                return DoS(100, ReportError("ConnectBlock() : masternode paid too little(actual=%" PRId64
                                            " vs calculated=%" PRId64 ")",
                                            nPaid, nDue));
        }
    }

    const CAmount nMint = totals.nValueOut - totals.nValueIn + totals.nFees;
    const CAmount nMoneySupply =
        (pindex->pprev ? changes.MoneySupply(pindex->pprev) : 0) + totals.nValueOut - totals.nValueIn;
    CDiskBlockIndex diskindex = changes.DiskForm(pindex);
    diskindex.nMint = nMint;
    diskindex.nMoneySupply = nMoneySupply;
    if (!txdb.WriteBlockIndex(diskindex))
        return ReportError("Connect() : WriteBlockIndex for pindex failed");

    if (fJustCheck) {
        changes.SetMint(pindex, nMint, nMoneySupply);
        return true;
    }

    for (const auto& item : mapQueuedChanges) {
        if (!txdb.UpdateTxIndex(item.first, item.second))
            return ReportError("ConnectBlock() : UpdateTxIndex failed");
    }

    if (GetBoolArg("-addrindex", false) && !WriteBlockAddressIndex(*this, txdb, "ConnectBlock(): "))
        return false;

    if (pindex->pprev) {
        CDiskBlockIndex diskindexPrev = changes.DiskForm(pindex->pprev);
        diskindexPrev.hashNext = pindex->GetBlockHash();
        if (!txdb.WriteBlockIndex(diskindexPrev))
            return ReportError("ConnectBlock() : WriteBlockIndex failed");
    }

    changes.SetMint(pindex, nMint, nMoneySupply);
    changes.SyncTransactions(*this, true);
    return true;
}

bool CBlock::DisconnectBlock(CTxDB& txdb, CBlockIndex* pindex, CChainMemoryChanges& changes) const
{
    AssertLockHeld(cs_main);
    ALWAYS_ASSERT(txdb.InBatch());
    // The transactions read for previous outputs are read anew from here on.
    ForgetCachedTransactions();

    for (std::vector<CTransaction>::const_reverse_iterator it = vtx.rbegin(); it != vtx.rend(); ++it) {
        if (!it->DisconnectInputs(txdb))
            return false;
    }

    if (pindex->pprev) {
        CDiskBlockIndex diskindexPrev = changes.DiskForm(pindex->pprev);
        diskindexPrev.hashNext.SetNull();
        if (!txdb.WriteBlockIndex(diskindexPrev))
            return ReportError("DisconnectBlock() : WriteBlockIndex failed");
    }

    changes.SyncTransactions(*this, false);
    return true;
}

bool CTransaction::DisconnectInputs(CTxDB& txdb) const
{
    AssertLockHeld(cs_main);
    if (!IsCoinBase()) {
        for (const CTxIn& txin : vin) {
            const COutPoint& prevout = txin.prevout;
            CTxIndex txindex;
            if (!txdb.ReadTxIndex(prevout.hash, txindex))
                return ReportError("DisconnectInputs() : ReadTxIndex failed");
            if (prevout.n >= txindex.vSpent.size())
                return ReportError("DisconnectInputs() : prevout.n out of range");
            txindex.vSpent[prevout.n].SetNull();
            if (!txdb.UpdateTxIndex(prevout.hash, txindex))
                return ReportError("DisconnectInputs() : UpdateTxIndex failed");
        }
    }
    txdb.EraseTxIndex(*this);
    return true;
}

bool CTransaction::GetCoinAge(CTxDB& txdb, const CBlockIndex* pindexPrev, uint64_t& nCoinAge) const
{
    (void)pindexPrev;
    nCoinAge = 0;
    if (IsCoinBase())
        return true;

    CBigNum bnCentSecond = 0;
    for (const CTxIn& txin : vin) {
        CTransaction txPrev;
        CTxIndex txindex;
        if (!txPrev.ReadFromDisk(txdb, txin.prevout.hash, txindex) || txin.prevout.n >= txPrev.vout.size())
            continue; // an input not found or out of range earns nothing
        if (nTime < txPrev.nTime)
            return false; // transaction timestamp violation

        CBlock block;
        if (!ReadBlockFromDisk(block, txindex.pos.nFile, txindex.pos.nBlockPos, false))
            return false;
        if (block.GetBlockTime() + Params().StakeMinAge() > (int64_t)nTime)
            continue; // too young to stake

        const CAmount nValueIn = txPrev.vout[txin.prevout.n].nValue;
        const unsigned int nTimeDiff = nTime - txPrev.nTime;
        bnCentSecond += CBigNum((long long)nValueIn) * CBigNum(nTimeDiff) / CBigNum((long long)CENT);
        LogPrint("coinage", "coin age nValueIn=%" PRId64 " nTimeDiff=%d bnCentSecond=%s\n", nValueIn, (int)nTimeDiff,
                 bnCentSecond.ToString().c_str());
    }

    const CBigNum bnCoinDay = bnCentSecond * CBigNum((long long)CENT) / CBigNum((long long)COIN) / CBigNum(24 * 60 * 60);
    LogPrint("coinage", "coin age bnCoinDay=%s\n", bnCoinDay.ToString().c_str());
    nCoinAge = bnCoinDay.getuint64();
    return true;
}
