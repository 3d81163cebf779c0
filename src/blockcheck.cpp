#include "blockcheck.h"

#include "base58.h"
#include "block.h"
#include "chainstate.h"
#include "destination.h"
#include "difficulty.h"
#include "masternodeview.h"
#include "pubkey.h"
#include "sporkstate.h"
#include "standard.h"
#include "timedata.h"
#include "txcheck.h"
#include "txlockstate.h"
#include "util.h"
#include "version.h"

#include <cinttypes>
#include <set>
#include <vector>

namespace {

// The block whose content checks have passed, on this thread.
thread_local const CBlock* pblockContentChecked = nullptr;

// Some transaction spends an outpoint that a complete instant lock holds for
// another transaction.
bool SpendsLockedInput(const CBlock& block)
{
    LOCK(cs_txlocks);
    for (const CTransaction& tx : block.vtx) {
        if (tx.IsCoinBase())
            continue;
        // Hashed only once one of its inputs is found locked: most blocks
        // spend nothing a lock holds, and hashing every transaction cost more
        // than the lookups.
        uint256 hash;
        bool fHashed = false;
        for (const CTxIn& txin : tx.vin) {
            const std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(txin.prevout);
            if (it == mapLockedInputs.end())
                continue;
            if (!fHashed) {
                hash = tx.GetHash();
                fHashed = true;
            }
            if (it->second != hash) {
                if (fDebug)
                    LogPrintf("CheckBlock() : found conflicting transaction with transaction lock %s %s\n",
                              it->second.ToString().c_str(), hash.ToString().c_str());
                return true;
            }
        }
    }
    return false;
}

// Whether the block passes the masternode payment rule's check of the coin
// stake's layout: some output pays the payee the value of the last output,
// as every builder lays it out. Whether that is the payee's whole share
// ConnectBlock judges, which knows the fees.
bool PaysMasternode(const CBlock& block)
{
    CScript payee;
    int nHeight;
    if (!GetMasternodePayee(block, true, payee, nHeight))
        return true;

    // IsProofOfStake: the coin stake has at least two outputs.
    const CTransaction& coinstake = block.vtx[1];
    const CAmount nExpected = coinstake.vout.back().nValue;

    // Nobody is known to be owed: any output counts as the payment.
    const bool fAny = payee.empty();
    bool fAmountFound = fAny;
    bool fPayeeFound = fAny;
    bool fBothFound = fAny;
    for (const CTxOut& txout : coinstake.vout) {
        const bool fAmount = txout.nValue == nExpected;
        const bool fPayee = txout.scriptPubKey == payee;
        fAmountFound = fAmountFound || fAmount;
        fPayeeFound = fPayeeFound || fPayee;
        fBothFound = fBothFound || (fAmount && fPayee);
    }

    CTxDestination dest;
    ExtractDestination(payee, dest);
    const std::string strAddress = CtavrincoinAddress(dest).ToString();
    if (fBothFound) {
        LogPrintf("CheckBlock() : Found payment(%d|%" PRId64 ") or payee(%d|%s) nHeight %d. \n", fAmountFound,
                  nExpected, fPayeeFound, strAddress.c_str(), nHeight);
        return true;
    }
    if (fDebug)
        LogPrintf("CheckBlock() : Couldn't find masternode payment(%d|%" PRId64 ") or payee(%d|%s) nHeight %d. \n",
                  fAmountFound, nExpected, fPayeeFound, strAddress.c_str(), nHeight);
    return false;
}

} // namespace

bool GetMasternodePayee(const CBlock& block, bool fLog, CScript& payeeRet, int& nHeightRet)
{
    payeeRet.clear();
    if (IsInitialBlockDownload()) {
        if (fLog && fDebug) {
            LOCK(cs_main);
            LogPrintf("CheckBlock() : Is initial download, skipping masternode payment check %d\n", nBestHeight + 1);
        }
        return false;
    }
    if (block.GetBlockTime() <= MASTERNODE_PAYMENTS_START_TIME) {
        if (fLog && fDebug)
            LogPrintf("CheckBlock() : skipping masternode payment checks\n");
        return false;
    }

    LOCK2(cs_main, mempool.cs);
    if (!block.IsProofOfStake() || pindexBest == nullptr) {
        if (fLog && fDebug)
            LogPrintf("CheckBlock() : pindex is null, skipping masternode payment check\n");
        return false;
    }
    nHeightRet = pindexBest->nHeight + 1;
    if (block.hashPrevBlock != pindexBest->GetBlockHash()) {
        if (fLog && fDebug)
            LogPrintf("CheckBlock() : Skipping masternode payment check - nHeight %d Hash %s\n", nHeightRet,
                      block.GetHash().ToString().c_str());
        return false;
    }

    CTxIn vin;
    if (!masternodePayments->GetBlockPayee(nHeightRet, payeeRet, vin) || payeeRet.empty()) {
        payeeRet.clear();
        if (fLog && fDebug)
            LogPrintf("CheckBlock() : Using non-specific masternode payments %d\n", nHeightRet);
    }
    return true;
}

CBlockContentCheckedScope::CBlockContentCheckedScope(const CBlock& block) : pblockOuter(pblockContentChecked)
{
    pblockContentChecked = &block;
}

CBlockContentCheckedScope::~CBlockContentCheckedScope()
{
    pblockContentChecked = pblockOuter;
}

namespace {

// A content check's failure: scored and logged as CheckBlock's, or silent.
bool Fail(const CBlock& block, bool fReport, int nDoSIn, const char* pszError)
{
    return fReport ? block.DoS(nDoSIn, ReportError("%s", pszError)) : false;
}

// The content checks come in three runs; CheckBlock makes its context checks
// between them, so a block failing both kinds reports the same first fault.
bool CheckSizeAndWork(const CBlock& block, bool fCheckPOW, bool fReport)
{
    if (block.vtx.empty() || block.vtx.size() > MAX_BLOCK_TX ||
        ::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return Fail(block, fReport, 100, "CheckBlock() : size limits failed");

    if (fCheckPOW && block.IsProofOfWork() &&
        !(fReport ? CheckProofOfWork : MeetsProofOfWork)(GetBlockWorkHash(block), block.nBits))
        return Fail(block, fReport, 50, "CheckBlock() : proof of work failed");
    return true;
}

bool CheckLayoutAndSignature(const CBlock& block, bool fCheckSig, bool fReport)
{
    const std::vector<CTransaction>& vtx = block.vtx;
    if (!vtx[0].IsCoinBase())
        return Fail(block, fReport, 100, "CheckBlock() : first tx is not coinbase");
    for (size_t i = 1; i < vtx.size(); i++) {
        if (vtx[i].IsCoinBase())
            return Fail(block, fReport, 100, "CheckBlock() : more than one coinbase");
    }

    // A coin stake is checked against the capped stake reward only as the
    // second transaction of a stake block; anywhere else it would skip the
    // test that its inputs cover its outputs and create money from nothing.
    if (block.IsProofOfStake()) {
        if (vtx[0].vout.size() != 1 || !vtx[0].vout[0].IsEmpty())
            return Fail(block, fReport, 100, "CheckBlock() : coinbase output not empty for proof-of-stake block");
        for (size_t i = 2; i < vtx.size(); i++) {
            if (vtx[i].IsCoinStake())
                return Fail(block, fReport, 100, "CheckBlock() : more than one coinstake");
        }
    } else {
        for (size_t i = 1; i < vtx.size(); i++) {
            if (vtx[i].IsCoinStake())
                return Fail(block, fReport, 100, "CheckBlock() : coinstake in proof-of-work block");
        }
    }

    if (fCheckSig && !block.CheckBlockSignature())
        return Fail(block, fReport, 100, "CheckBlock() : bad proof-of-stake block signature");
    return true;
}

bool CheckTransactionsAndTree(const CBlock& block, bool fCheckMerkleRoot, bool fReport)
{
    for (const CTransaction& tx : block.vtx) {
        if (!(fReport ? tx.CheckTransaction() : IsWellFormedTx(tx)))
            return Fail(block, fReport, tx.nDoSPenalty, "CheckBlock() : CheckTransaction failed");
        if (block.GetBlockTime() < (int64_t)tx.nTime)
            return Fail(block, fReport, 50, "CheckBlock() : block timestamp earlier than transaction timestamp");
    }

    // The tree's leaves are the transaction hashes: each is computed once.
    const uint256 hashMerkleComputed = block.ComputeMerkleTree();
    const std::set<uint256> uniqueTx(block.vMerkleTree.begin(), block.vMerkleTree.begin() + block.vtx.size());
    if (uniqueTx.size() != block.vtx.size())
        return Fail(block, fReport, 100, "CheckBlock() : duplicate transaction");

    unsigned int nSigOps = 0;
    for (const CTransaction& tx : block.vtx) {
        nSigOps += GetLegacySigOpCount(tx);
        // Checked as it grows, so no count of a huge block can wrap around.
        if (nSigOps > MAX_BLOCK_SIGOPS)
            return Fail(block, fReport, 100, "CheckBlock() : out-of-bounds SigOpCount");
    }

    if (fCheckMerkleRoot && block.hashMerkleRoot != hashMerkleComputed)
        return Fail(block, fReport, 100, "CheckBlock() : hashMerkleRoot mismatch");
    return true;
}

} // namespace

bool CBlock::CheckBlock(bool fCheckPOW, bool fCheckMerkleRoot, bool fCheckSig) const
{
    AssertLockHeld(cs_main);
    // Only the checks below that read more than the block can fail again,
    // and they run in the same order.
    if (this == pblockContentChecked)
        return CheckBlockContext();

    return CheckSizeAndWork(*this, fCheckPOW, true) && CheckBlockFutureTime() &&
           CheckLayoutAndSignature(*this, fCheckSig, true) && CheckBlockLocksAndPayment() &&
           CheckTransactionsAndTree(*this, fCheckMerkleRoot, true);
}

bool CBlock::CheckBlockContent(bool fCheckPOW, bool fCheckMerkleRoot, bool fCheckSig) const
{
    return CheckSizeAndWork(*this, fCheckPOW, false) && CheckLayoutAndSignature(*this, fCheckSig, false) &&
           CheckTransactionsAndTree(*this, fCheckMerkleRoot, false);
}

bool CBlock::CheckBlockFutureTime() const
{
    if (GetBlockTime() > GetAdjustedTime() + MAX_BLOCK_FUTURE_DRIFT)
        return ReportError("CheckBlock() : block timestamp too far in the future");
    return true;
}

bool CBlock::CheckBlockLocksAndPayment() const
{
    if (IsSporkActive(SPORK_3_RAPIDSEAL_BLOCK_FILTERING)) {
        if (SpendsLockedInput(*this))
            return ReportError("CheckBlock() : found conflicting transaction with transaction lock");
    } else if (fDebug) {
        LogPrintf("CheckBlock() : skipping transaction locking checks\n");
    }

    if (!PaysMasternode(*this))
        return DoS(100, ReportError("CheckBlock() : Couldn't find masternode payment or payee"));
    return true;
}

bool CBlock::CheckBlockContext() const
{
    return CheckBlockFutureTime() && CheckBlockLocksAndPayment();
}

bool CBlock::CheckBlockSignature() const
{
    if (IsProofOfWork())
        return vchBlockSig.empty();
    if (vchBlockSig.empty())
        return false;

    // IsProofOfStake: the coin stake has a second output.
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(vtx[1].vout[1].scriptPubKey, whichType, vSolutions) || whichType != TX_PUBKEY)
        return false;
    const CPubKey key(vSolutions[0]);
    return key.Verify(GetHash(), vchBlockSig);
}
