/*
 * Builds block templates from the memory pool, prepares work buffers for external miners, and runs
 * the loop that stakes. CreateNewBlock gathers the pool's final transactions, orders them in a
 * heap and connects each against a test pool that exists only for that call. A work template then
 * gets its extra nonce and buffers and comes back solved through CheckWork. A stake template goes
 * from StakeMiner through SignBlock, which adds the coin stake and signs, to CheckStake. Both
 * checks refuse a block whose parent is no longer the tip and end in ProcessMinedBlock under
 * cs_main.
 */
#include "miner.h"

#include "bignum.h"
#include "blockcheck.h"
#include "blockprocess.h"
#include "chainstate.h"
#include "destination.h"
#include "difficulty.h"
#include "kernel.h"
#include "peerservices.h"
#include "reward.h"
#include "serialize.h"
#include "shutdown.h"
#include "timedata.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <boost/thread/exceptions.hpp>

#include <openssl/sha.h>

#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <tuple>
#include <vector>

// Atomics, so readers need no lock. Each value is stored on its own, so a reader may briefly see
// the transaction count of one template beside the size of another.
std::atomic<uint64_t> nLastBlockTx(0);
std::atomic<uint64_t> nLastBlockSize(0);
std::atomic<int64_t> nLastCoinStakeSearchInterval(0);
std::atomic<int64_t> nLastCoinStakeSearchTime(0);

namespace {

// Every transaction chosen for a template is entered in the test pool at this
// position; it is never written anywhere.
const CDiskTxPos TEMPLATE_TX_POS(1, 1, 1);

// Priority at which the free area ends: one coin, a day old, in 250 bytes.
const double FREE_PRIORITY_FLOOR = (double)COIN * 144 / 250;

// Block size and signature operations a template starts from (room for the
// header and the coinbase).
const unsigned int TEMPLATE_BASE_SIZE = 1000;
const unsigned int TEMPLATE_BASE_SIGOPS = 100;

// A candidate that spends outputs of pool transactions not yet in the
// template. Kept in a list, so pointers into it stay valid.
struct CWaitingTx {
    // Points at the pool's own entry, so it is good only while mempool.cs stays held;
    // CreateNewBlock holds that lock from the collection to the end of the selection.
    const CTransaction* ptx;
    // Hashes of the pool transactions still missing from the template. As a set it holds a parent
    // once even when several inputs spend it, so a single erase settles them all.
    std::set<uint256> setWaitFor;
    double dPriority = 0;
    double dFeePerKb = 0;
};

// (priority, fee per 1000 bytes, transaction)
typedef std::tuple<double, double, const CTransaction*> TxPriority;

// Ranks a above b when it should leave the heap later: by priority then fee,
// or (in fee order) by fee then priority.
class TxPriorityCompare
{
public:
    explicit TxPriorityCompare(bool fByFeeIn) : fByFee(fByFeeIn) {}
    bool operator()(const TxPriority& a, const TxPriority& b) const
    {
        // The standard heap functions keep the greatest element at the front, so the front is the
        // next candidate to take. In fee order (priority 5, fee 2) leaves before (priority 9, fee
        // 1); in priority order it is the other way round.
        if (fByFee) {
            if (std::get<1>(a) == std::get<1>(b))
                return std::get<0>(a) < std::get<0>(b);
            return std::get<1>(a) < std::get<1>(b);
        }
        if (std::get<0>(a) == std::get<0>(b))
            return std::get<1>(a) < std::get<1>(b);
        return std::get<0>(a) < std::get<0>(b);
    }

private:
    bool fByFee;
};

// Returns a reference, so SetBlockProcessor assigns to the same object that ProcessMinedBlock
// reads. It starts as an empty function, which tests false and selects ProcessBlock.
BlockProcessor& BlockProcessorSlot()
{
    static BlockProcessor processor;
    return processor;
}

// ProcessBlock with no peer, unless a test installed a processor of its own.
bool ProcessMinedBlock(CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const BlockProcessor& processor = BlockProcessorSlot();
    if (!processor)
        return ProcessBlock(nullptr, &block);
    return processor(block);
}

uint32_t ByteReverse(uint32_t value)
{
    // Swaps the bytes within each half, then the halves: 0x11223344 becomes 0x22114433 here and
    // 0x44332211 on the next line.
    value = ((value & 0xFF00FF00U) >> 8) | ((value & 0x00FF00FFU) << 8);
    return (value << 16) | (value >> 16);
}

// SHA-256 padding of the nLen bytes at the front of a buffer of whole 64-byte
// blocks: 0x80, zeros, then the bit length big-endian in the last 8 bytes.
void PadHashBuffer(unsigned char* pbuffer, size_t nLen, size_t nBufferSize)
{
    // The buffer must have at least 9 bytes after nLen, or the length would overwrite the marker
    // or the data. For 80 bytes in a buffer of 128, 0x80 lands at offset 80 and the length of 640
    // bits (0x0280) fills the last two bytes with 0x02 and 0x80.
    std::memset(pbuffer + nLen, 0, nBufferSize - nLen);
    pbuffer[nLen] = 0x80;
    const uint64_t nBits = (uint64_t)nLen * 8;
    for (int i = 0; i < 8; i++)
        pbuffer[nBufferSize - 1 - i] = (unsigned char)(nBits >> (8 * i));
}

// Reverses each whole 32-bit word in place; a tail of fewer than 4 bytes stays as it is. Applying
// it twice restores the input, which is how SHA256Transform undoes the order FormatHashBuffers
// produces. The copies through memcpy let the buffer have any alignment.
void ByteReverseWords(unsigned char* pbuffer, size_t nSize)
{
    for (size_t i = 0; i + 4 <= nSize; i += 4) {
        uint32_t word;
        std::memcpy(&word, pbuffer + i, 4);
        word = ByteReverse(word);
        std::memcpy(pbuffer + i, &word, 4);
    }
}

const uint32_t SHA256_INIT_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The template's candidates: pool transactions with their priority and fee,
// those waiting for other pool transactions kept apart.
struct CCandidates {
    // Unordered while it is collected; CreateNewBlock turns it into a heap.
    std::vector<TxPriority> vecPriority;
    std::list<CWaitingTx> listWaiting;
    // From the hash of a pool transaction to the entries waiting for it. An entry stands here once
    // for each input that spends that transaction, so the same pointer can occur twice under one
    // hash. The pointers lead into listWaiting.
    std::map<uint256, std::vector<CWaitingTx*> > mapDependers;
};

void CollectCandidates(CTxDB& txdb, int nHeight, CCandidates& candidates)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, mempool.cs)
{
    candidates.vecPriority.reserve(mempool.mapTxByHash.size());
    for (const auto& entry : mempool.mapTxByHash) {
        const CTransaction& tx = entry.second;
        if (tx.IsCoinBase() || tx.IsCoinStake() || !IsFinalTx(tx, nHeight))
            continue;

        CWaitingTx* pwaiting = nullptr;
        double dPriority = 0;
        CAmount nTotalIn = 0;
        bool fMissingInputs = false;
        for (const CTxIn& txin : tx.vin) {
            CTransaction txPrev;
            CTxIndex txindex;
            // Previous transactions in the chain are tried first; only an input not found there is
            // looked up in the pool.
            if (txPrev.ReadFromDisk(txdb, txin.prevout, txindex)) {
                const CAmount nValueIn = txPrev.vout[txin.prevout.n].nValue;
                nTotalIn += nValueIn;
                // Priority sums value times depth and is divided by the size further down. One
                // coin at depth 144 in a 250-byte transaction gives exactly FREE_PRIORITY_FLOOR,
                // which still counts as free because the selection tests for less than the floor.
                dPriority += (double)nValueIn * txindex.GetDepthInMainChain();
                continue;
            }
            const auto itPool = mempool.mapTxByHash.find(txin.prevout.hash);
            // An output number past the end of the pool transaction's outputs counts as missing
            // too, which keeps the read of its value below within range.
            if (itPool == mempool.mapTxByHash.end() || txin.prevout.n >= itPool->second.vout.size()) {
                LogPrintf("ERROR: mempool transaction missing input\n");
                fMissingInputs = true;
                break;
            }
            // One entry for each transaction, made at its first input from the pool; further such
            // inputs add to the same entry.
            if (pwaiting == nullptr) {
                candidates.listWaiting.push_back(CWaitingTx());
                pwaiting = &candidates.listWaiting.back();
                pwaiting->ptx = &tx;
            }
            candidates.mapDependers[txin.prevout.hash].push_back(pwaiting);
            pwaiting->setWaitFor.insert(txin.prevout.hash);
            // The value of an unconfirmed input counts towards the fee but adds nothing to the
            // priority, since it has no depth yet.
            nTotalIn += itPool->second.vout[txin.prevout.n].nValue;
        }
        if (fMissingInputs) {
            // No pointer to the dropped entry may stay behind.
            if (pwaiting != nullptr) {
                for (const uint256& hashWait : pwaiting->setWaitFor) {
                    std::vector<CWaitingTx*>& vDependers = candidates.mapDependers[hashWait];
                    // Takes out every copy of the pointer, since two inputs spending the same
                    // parent have entered it twice.
                    vDependers.erase(std::remove(vDependers.begin(), vDependers.end(), pwaiting), vDependers.end());
                    if (vDependers.empty())
                        candidates.mapDependers.erase(hashWait);
                }
                // The dropped entry is the last one, because only the current transaction can have
                // appended to the list since it was made.
                candidates.listWaiting.pop_back();
            }
            continue;
        }

        const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
        dPriority /= nTxSize;
        // Worked out in floating point, so small sizes lose nothing: a fee of 10000 on 250 bytes
        // gives 40000 per 1000 bytes.
        const double dFeePerKb = double(nTotalIn - tx.GetValueOut()) / (double(nTxSize) / 1000.0);
        if (pwaiting != nullptr) {
            pwaiting->dPriority = dPriority;
            pwaiting->dFeePerKb = dFeePerKb;
        } else {
            candidates.vecPriority.push_back(TxPriority(dPriority, dFeePerKb, &tx));
        }
    }
}

} // namespace

std::unique_ptr<CBlock> CreateNewBlock(CMinerReserveKey& reservekey, bool fProofOfStake, CAmount* pFees,
                                       std::vector<CAmount>* pvTxFees)
{
    std::unique_ptr<CBlock> pblock(new CBlock());

    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vin[0].prevout.SetNull();
    txNew.vout.resize(1);

    // Held to the end of the function, so the parent, the height, the target and the chosen
    // transactions all belong to the same tip.
    LOCK(cs_main);
    CBlockIndex* pindexPrev = pindexBest;
    const int nHeight = pindexPrev->nHeight + 1;

    if (fProofOfStake) {
        txNew.vin[0].scriptSig = (CScript() << (int64_t)nHeight) + COINBASE_FLAGS;
        // Heights up to 16 push as one opcode; acceptance reads only the
        // height's push at the front.
        if (txNew.vin[0].scriptSig.size() < MIN_COINBASE_SCRIPT_SIZE)
            txNew.vin[0].scriptSig << OP_0;
        assert(txNew.vin[0].scriptSig.size() <= MAX_COINBASE_SCRIPT_SIZE);
        // SignBlock accepts only a block whose first coinbase output is empty, so this is what
        // marks the template as one for staking.
        txNew.vout[0].SetEmpty();
    } else {
        CPubKey pubkey;
        if (!reservekey.GetReservedKey(pubkey))
            return nullptr;
        txNew.vout[0].scriptPubKey = GetScriptForDestination(pubkey.GetID());
    }
    // The coinbase must be in place before the selection, which compares time stamps with vtx[0].
    // This stores a copy: later changes, such as the reward, have to go through pblock->vtx[0],
    // not txNew.
    pblock->vtx.push_back(txNew);

    // Unsigned 32-bit, as the option has always been read: a negative value
    // wraps and so ends at the upper clamp.
    unsigned int nBlockMaxSize = (unsigned int)GetArg("-blockmaxsize", (int64_t)DEFAULT_BLOCK_MAX_SIZE);
    // Worked example: -1 wraps to 4294967295 and ends at MAX_BLOCK_SIZE - 1000, while 500 is
    // raised to 1000. The two sizes below are then capped by this result.
    nBlockMaxSize = std::max(1000u, std::min(MAX_BLOCK_SIZE - 1000u, nBlockMaxSize));
    unsigned int nBlockPrioritySize =
        (unsigned int)GetArg("-blockprioritysize", (int64_t)DEFAULT_BLOCK_PRIORITY_SIZE);
    nBlockPrioritySize = std::min(nBlockMaxSize, nBlockPrioritySize);
    unsigned int nBlockMinSize = (unsigned int)GetArg("-blockminsize", (int64_t)DEFAULT_BLOCK_MIN_SIZE);
    nBlockMinSize = std::min(nBlockMaxSize, nBlockMinSize);
    CAmount nMinTxFee = MIN_TX_FEE;
    if (mapArgs.count("-mintxfee"))
        ParseMoney(mapArgs["-mintxfee"], nMinTxFee);
    const bool fPrintPriority = fDebug && GetBoolArg("-printpriority", false);

    pblock->nBits = GetNextTargetRequired(pindexPrev, fProofOfStake);

    CAmount nFees = 0;
    // Runs parallel to the block without its coinbase: vTxFees[0] belongs to vtx[1]. SignBlock
    // relies on this offset.
    std::vector<CAmount> vTxFees;
    {
        LOCK(mempool.cs);
        CTxDB txdb("r");

        CCandidates candidates;
        CollectCandidates(txdb, nHeight, candidates);
        std::vector<TxPriority>& vecPriority = candidates.vecPriority;

        // Index entries of the chosen transactions and of those they spend from. A later candidate
        // finds here the outputs of a parent that so far exists only in this template.
        std::map<uint256, CTxIndex> mapTestPool;
        uint64_t nBlockSize = TEMPLATE_BASE_SIZE;
        uint64_t nBlockTx = 0;
        unsigned int nBlockSigOps = TEMPLATE_BASE_SIGOPS;
        // Without a priority area the selection starts in fee order at once.
        bool fSortedByFee = (nBlockPrioritySize == 0);

        TxPriorityCompare comparer(fSortedByFee);
        std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);

        while (!vecPriority.empty()) {
            const double dPriority = std::get<0>(vecPriority.front());
            const double dFeePerKb = std::get<1>(vecPriority.front());
            // Refers to the pool's entry, not to the heap element, so it stays valid after the
            // pop_back below. The two numbers above are copied for the same reason.
            const CTransaction& tx = *std::get<2>(vecPriority.front());
            std::pop_heap(vecPriority.begin(), vecPriority.end(), comparer);
            vecPriority.pop_back();

            const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
            // A candidate skipped here or further down is not put back, and the transactions
            // waiting for it are never released, so they stay out of this template too. The limit
            // itself is not reached: with 750000, a block at 749800 takes 199 more bytes but not
            // 200.
            if (nBlockSize + nTxSize >= nBlockMaxSize)
                continue;

            // The legacy count needs no inputs, so it can rule out a candidate before anything is
            // read from the index.
            unsigned int nTxSigOps = GetLegacySigOpCount(tx);
            if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS)
                continue;

            if ((int64_t)tx.nTime > GetAdjustedTime() || (fProofOfStake && tx.nTime > pblock->vtx[0].nTime))
                continue;

            // In fee order a cheap transaction is taken only to fill the block up to
            // nBlockMinSize; with the default of 0 that never happens. The check stands before the
            // switch to fee order, so the candidate that causes the switch is not held to it.
            if (fSortedByFee && dFeePerKb < (double)nMinTxFee && nBlockSize + nTxSize >= nBlockMinSize)
                continue;

            // Goes one way only: once the priority area is full or the best remaining priority
            // falls below the floor, the rest goes by fee. The heap must be rebuilt with the new
            // comparer, since its old order means nothing to it. The candidate already popped
            // carries on through this round.
            if (!fSortedByFee && (nBlockSize + nTxSize >= nBlockPrioritySize || dPriority < FREE_PRIORITY_FLOOR)) {
                fSortedByFee = true;
                comparer = TxPriorityCompare(fSortedByFee);
                std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
            }

            // Inputs read the test pool only by their previous transactions'
            // hashes, and connecting writes only those entries: a copy of
            // them stands for a copy of the whole pool, which would make a
            // template quadratic in the pool's size.
            std::map<uint256, CTxIndex> mapTestPoolTmp;
            for (const CTxIn& txin : tx.vin) {
                const auto itTest = mapTestPool.find(txin.prevout.hash);
                if (itTest != mapTestPool.end())
                    mapTestPoolTmp.insert(*itTest);
            }
            MapPrevTx mapInputs;
            bool fInvalid = false;
            bool fReadError = false;
            if (!tx.FetchInputs(txdb, mapTestPoolTmp, false, true, mapInputs, fInvalid, fReadError))
                continue;

            const CAmount nTxFees = tx.GetValueIn(mapInputs) - tx.GetValueOut();

            // Counting these operations needs the outputs being spent, so it can only follow
            // FetchInputs; the total is then tested against the limit again.
            nTxSigOps += GetP2SHSigOpCount(tx, mapInputs);
            if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS)
                continue;

            // Connecting may change the copied entries before it fails. Since it works on
            // mapTestPoolTmp, a failure leaves mapTestPool as it was.
            if (!tx.ConnectInputs(txdb, mapInputs, mapTestPoolTmp, TEMPLATE_TX_POS, pindexPrev, false, true, 0, true))
                continue;
            const uint256 hash = tx.GetHash();
            for (auto& entry : mapTestPoolTmp)
                mapTestPool[entry.first] = std::move(entry.second);
            // Makes the new transaction's own outputs available to the candidates that spend them,
            // which the loop below may release right away.
            mapTestPool[hash] = CTxIndex(TEMPLATE_TX_POS, tx.vout.size());

            pblock->vtx.push_back(tx);
            nBlockSize += nTxSize;
            ++nBlockTx;
            nBlockSigOps += nTxSigOps;
            nFees += nTxFees;
            vTxFees.push_back(nTxFees);

            if (fPrintPriority)
                LogPrintf("priority %.1f feeperkb %.1f txid %s\n", dPriority, dFeePerKb, hash.ToString().c_str());

            const auto itDependers = candidates.mapDependers.find(hash);
            if (itDependers == candidates.mapDependers.end())
                continue;
            for (CWaitingTx* pwaiting : itDependers->second) {
                // The same entry can be listed twice under this hash. Its first visit may have
                // emptied the set and put it on the heap; without this check the second would add
                // the transaction again.
                if (pwaiting->setWaitFor.empty())
                    continue;
                // A transaction waiting for A and B keeps B after A is chosen and joins the heap
                // only once B is in too. Parents therefore come before their children in the
                // block.
                pwaiting->setWaitFor.erase(hash);
                if (pwaiting->setWaitFor.empty()) {
                    vecPriority.push_back(TxPriority(pwaiting->dPriority, pwaiting->dFeePerKb, pwaiting->ptx));
                    // Must use the comparer the heap was last built with, which is why the switch
                    // to fee order replaces that very object.
                    std::push_heap(vecPriority.begin(), vecPriority.end(), comparer);
                }
            }
        }

        nLastBlockTx = nBlockTx;
        nLastBlockSize = nBlockSize;
        if (fPrintPriority)
            LogPrintf("CreateNewBlock(): total size %u\n", (unsigned int)nBlockSize);
    }

    // Possible only now that the fees are known. A stake template keeps its empty output; its fees
    // reach the coin stake through pvTxFees and SignBlock.
    if (!fProofOfStake)
        pblock->vtx[0].vout[0].nValue = GetProofOfWorkReward(nHeight, nFees);
    if (pFees)
        *pFees = nFees;
    if (pvTxFees)
        *pvTxFees = std::move(vTxFees);

    pblock->hashPrevBlock = pindexPrev->GetBlockHash();
    int64_t nMaxTxTime = 0;
    for (const CTransaction& tx : pblock->vtx)
        nMaxTxTime = std::max(nMaxTxTime, (int64_t)tx.nTime);
    // At least the latest transaction's time and no more than 119 seconds before the parent's.
    // With a parent at 1000 and a latest transaction at 950 the result is 950; with one at 800 it
    // is 881. SignBlock applies the same bound, as later than the tip's time less 120.
    pblock->nTime = (uint32_t)std::max(pindexPrev->GetBlockTime() - 119, nMaxTxTime);
    if (!fProofOfStake)
        UpdateTime(*pblock, pindexPrev);
    pblock->nNonce = 0;
    return pblock;
}

void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    static uint256 hashPrevBlock;
    // The counter belongs to the caller and is reset through the reference. Asking again on the
    // same parent takes it from 5 to 6; a new parent starts it at 1.
    if (hashPrevBlock != pblock->hashPrevBlock) {
        nExtraNonce = 0;
        hashPrevBlock = pblock->hashPrevBlock;
    }
    ++nExtraNonce;

    // The height as an unsigned number: 1 to 16 as their opcodes, the rest
    // as big-number bytes.
    const unsigned int nHeight = pindexPrev->nHeight + 1;
    CScript script;
    // Height 5, for example, becomes OP_1 + 4, that is OP_5.
    if (nHeight >= 1 && nHeight <= 16)
        script << (opcodetype)(OP_1 + nHeight - 1);
    else
        script.PushBigNum(CBigNum(nHeight));
    script.PushBigNum(CBigNum(nExtraNonce));
    // Replaces the whole script, so repeated calls do not make it grow.
    pblock->vtx[0].vin[0].scriptSig = script + COINBASE_FLAGS;
    assert(pblock->vtx[0].vin[0].scriptSig.size() <= 100);

    // Comes last, because the new input script changes the coinbase's hash and with it the root.
    pblock->hashMerkleRoot = pblock->ComputeMerkleTree();
}

void SHA256Transform(void* pstate, const void* pinput, const void* pinit)
{
    unsigned char data[64];
    // Works on a copy, so the caller's buffer keeps its byte order.
    std::memcpy(data, pinput, sizeof(data));
    ByteReverseWords(data, sizeof(data));

    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    // SHA256_Init sets the counters to zero for a fresh run; only the starting state is then
    // replaced by the caller's. SHA256_Final is not called, as it would add padding to what must
    // stay a plain compression.
    std::memcpy(ctx.h, pinit, sizeof(ctx.h));
    // One whole block compresses at once, so the state is final after it.
    SHA256_Update(&ctx, data, sizeof(data));
    std::memcpy(pstate, ctx.h, sizeof(ctx.h));
    OPENSSL_cleanse(&ctx, sizeof(ctx));
}

void FormatHashBuffers(const CBlock* pblock, char* pmidstate, char* pdata, char* phash1)
{
    unsigned char data[128];
    // The header's 80 bytes span two 64-byte blocks. The midstate covers the first, so a miner
    // that changes only the last 16 header bytes can keep reusing it.
    pblock->GetHeaderBytes(data);
    PadHashBuffer(data, BLOCK_HEADER_SIZE, sizeof(data));
    ByteReverseWords(data, sizeof(data));

    unsigned char hash1[64];
    std::memset(hash1, 0, 32);
    PadHashBuffer(hash1, 32, sizeof(hash1));
    ByteReverseWords(hash1, sizeof(hash1));

    // Takes the words already reversed, since SHA256Transform turns them back before it
    // compresses.
    SHA256Transform(pmidstate, data, SHA256_INIT_STATE);
    std::memcpy(pdata, data, sizeof(data));
    std::memcpy(phash1, hash1, sizeof(hash1));
}

void SetBlockProcessor(const BlockProcessor& f)
{
    BlockProcessorSlot() = f;
}

bool CheckWork(CBlock* pblock, CMinerWallet& wallet, CMinerReserveKey& reservekey)
{
    const uint256 hashBlock = pblock->GetHash();
    const uint256 hashProof = pblock->GetWorkHash();
    const uint256 hashTarget = CBigNum().SetCompact(pblock->nBits).getuint256();

    if (!pblock->IsProofOfWork())
        return ReportError("CheckWork() : %s is not a proof-of-work block", hashBlock.GetHex().c_str());
    // A hash equal to the target passes.
    if (hashProof > hashTarget)
        return ReportError("CheckWork() : proof-of-work not meeting target");

    LogPrintf("CheckWork() : new proof-of-work block found  \n  proof hash: %s  \ntarget: %s\n",
              hashProof.GetHex().c_str(), hashTarget.GetHex().c_str());
    LogPrintf("%s\n", pblock->ToString().c_str());
    LogPrintf("generated %s\n", FormatMoney(pblock->vtx[0].vout[0].nValue).c_str());

    LOCK(cs_main);
    if (pblock->hashPrevBlock != hashBestChain)
        return ReportError("CheckWork() : generated block is stale");

    // Comes after the stale check, so a stale block costs no key, but before processing: the key
    // stays used even when the block is then refused.
    reservekey.KeepKey();
    wallet.ResetRequestCount(hashBlock);

    if (!ProcessMinedBlock(*pblock))
        return ReportError("CheckWork() : ProcessBlock, block not accepted");
    return true;
}

bool CBlock::SignBlock(CMinerWallet& wallet, const std::vector<CAmount>& vTxFees)
{
    if (vtx.empty() || vtx[0].vout.empty())
        return false;
    if (!vtx[0].vout[0].IsEmpty())
        return false;
    // The block already carries a coin stake, so there is nothing to search for; no new signature
    // is made.
    if (IsProofOfStake())
        return true;
    // The fees are matched to transactions by position, so a list of another length cannot be
    // used.
    if (vTxFees.size() != vtx.size() - 1)
        return false;

    int64_t nLastSearch = nLastCoinStakeSearchTime;
    if (nLastSearch == 0) {
        nLastSearch = GetAdjustedTime();
        nLastCoinStakeSearchTime = nLastSearch;
    }

    CTransaction txCoinStake;
    // Clearing the mask's bits can only lower the time. Calls whose times differ in those bits
    // alone get the same search time, and the test below lets just the first of them search.
    txCoinStake.nTime &= ~STAKE_TIMESTAMP_MASK;
    const int64_t nSearchTime = txCoinStake.nTime;
    if (nSearchTime <= nLastSearch)
        return false;

    // The coin stake claims the fees of the transactions the block keeps:
    // those stamped no later than itself. A search of one time stamp leaves
    // its time at the search time.
    CAmount nFees = 0;
    // With fees 10, 20 and 30, time stamps 100, 105 and 120 and a search time of 112, the coin
    // stake claims 30.
    for (size_t i = 1; i < vtx.size(); i++) {
        if ((int64_t)vtx[i].nTime <= nSearchTime)
            nFees += vTxFees[i - 1];
    }

    CKey key;
    if (wallet.CreateCoinStake(nBits, 1, nFees, txCoinStake, key)) {
        int64_t nTipTime;
        {
            // Locked only for this read; the wallet's search above runs without this function
            // taking cs_main.
            LOCK(cs_main);
            nTipTime = pindexBest->GetBlockTime();
        }
        if ((int64_t)txCoinStake.nTime > nTipTime - 120) {
            // The order matters from here on. The block takes the coin stake's time, later
            // transactions are dropped by that time, and the coin stake goes in right after the
            // coinbase. Only then is the merkle root final, and the signature covers the block
            // hash that depends on it.
            nTime = txCoinStake.nTime;
            vtx[0].nTime = nTime;
            vtx.erase(std::remove_if(vtx.begin() + 1, vtx.end(),
                                     [this](const CTransaction& tx) { return tx.nTime > nTime; }),
                      vtx.end());
            vtx.insert(vtx.begin() + 1, txCoinStake);
            hashMerkleRoot = ComputeMerkleTree();
            return key.Sign(GetHash(), vchBlockSig);
        }
    }
    // Reached when no kernel was found or the coin stake's time was too old for the tip. A last
    // search at 1000 and this one at 1016 give an interval of 16.
    nLastCoinStakeSearchInterval = nSearchTime - nLastSearch;
    nLastCoinStakeSearchTime = nSearchTime;
    return false;
}

bool CheckStake(CBlock* pblock, CMinerWallet& wallet)
{
    const uint256 hashBlock = pblock->GetHash();
    if (!pblock->IsProofOfStake())
        return ReportError("CheckStake() : %s is not a proof-of-stake block", hashBlock.GetHex().c_str());

    LOCK(cs_main);
    const BlockMap::const_iterator itPrev = mapBlockIndex.find(pblock->hashPrevBlock);
    uint256 hashProof;
    uint256 hashTarget;
    // The parent must be known before its index entry is used; the short-circuit keeps itPrev from
    // being read when the search found nothing.
    if (itPrev == mapBlockIndex.end() ||
        !CheckProofOfStake(itPrev->second, pblock->vtx[1], pblock->nBits, hashProof, hashTarget))
        return ReportError("CheckStake() : proof-of-stake checking failed");

    LogPrint("coinstake", "CheckStake() : new proof-of-stake block found  \n  hash: %s \nproofhash: %s  \ntarget: %s\n",
             hashBlock.GetHex().c_str(), hashProof.GetHex().c_str(), hashTarget.GetHex().c_str());
    LogPrint("coinstake", "%s\n", pblock->ToString().c_str());
    LogPrint("coinstake", "out %s\n", FormatMoney(pblock->vtx[1].GetValueOut()).c_str());

    if (pblock->hashPrevBlock != hashBestChain)
        return ReportError("CheckStake() : generated block is stale");

    wallet.ResetRequestCount(hashBlock);

    if (!ProcessMinedBlock(*pblock))
        return ReportError("CheckStake() : ProcessBlock, block not accepted");

    int nMismatchSpent = 0;
    CAmount nBalanceInQuestion = 0;
    // With fCheckOnly false the wallet repairs what it finds. A mismatch is only logged, and the
    // block still counts as accepted.
    wallet.FixSpentCoins(nMismatchSpent, nBalanceInQuestion, false);
    if (nMismatchSpent != 0)
        LogPrintf("PoS mismatched spent coins = %d and balance affects = %" PRId64 " \n", nMismatchSpent,
                  nBalanceInQuestion);
    return true;
}

bool CSystemStakeMinerEnv::Sleep(int64_t nMilliseconds)
{
    // Short steps, so a shutdown request never waits for a whole pause.
    static const int64_t STEP_MILLISECONDS = 50;
    // A pause of 120 milliseconds runs as 50, 50 and 20. Zero or less does not wait at all and
    // only reports whether a shutdown is requested. The test after the loop catches a request made
    // during the last step.
    while (nMilliseconds > 0) {
        if (ShutdownRequested())
            return false;
        const int64_t nStep = std::min(nMilliseconds, STEP_MILLISECONDS);
        MilliSleep(nStep);
        nMilliseconds -= nStep;
    }
    return !ShutdownRequested();
}

void CSystemStakeMinerEnv::SetNiceness(int nNiceness)
{
    // On Linux "who" 0 is the calling thread. Raising the priority again
    // needs a privilege most users lack; the thread then simply stays low.
    (void)setpriority(PRIO_PROCESS, 0, nNiceness);
}

void StakeMiner(CMinerWallet& wallet, CStakeMinerEnv& env)
{
    env.SetNiceness(20);
    // Needed only to satisfy CreateNewBlock's signature: a stake template never asks it for a key.
    const std::unique_ptr<CMinerReserveKey> reservekey = wallet.ReserveKey();
    // Starts true, so the first round also checks the peers and the tip's age.
    bool fTryToSync = true;

    while (true) {
        while (wallet.IsLocked()) {
            nLastCoinStakeSearchInterval = 0;
            if (!env.Sleep(1000))
                return;
        }

        while (PeerServices().PeerCount() == 0 || IsInitialBlockDownload()) {
            nLastCoinStakeSearchInterval = 0;
            fTryToSync = true;
            if (!env.Sleep(1000))
                return;
        }

        if (fTryToSync) {
            fTryToSync = false;
            int64_t nTipTime;
            {
                LOCK(cs_main);
                nTipTime = pindexBest->GetBlockTime();
            }
            // The flag is already cleared, so this pauses once for 10 seconds and then, after the
            // waits above, goes on even if the peers are still few or the tip is still old. Only
            // another wait for peers or for the initial download sets it again.
            if (PeerServices().PeerCount() < 3 || nTipTime < GetTime() - 10 * 60) {
                if (!env.Sleep(10000))
                    return;
                continue;
            }
        }

        std::vector<CAmount> vTxFees;
        const std::unique_ptr<CBlock> pblock = CreateNewBlock(*reservekey, true, nullptr, &vTxFees);
        if (!pblock)
            return;

        if (pblock->SignBlock(wallet, vTxFees)) {
            // Normal priority while the block is submitted, as another block may take the tip in
            // the meantime. The result of CheckStake is not used: a refused block is logged there,
            // and the next round builds a new template.
            env.SetNiceness(0);
            CheckStake(pblock.get(), wallet);
            env.SetNiceness(20);
            if (!env.Sleep(500))
                return;
        } else if (nMinerSleep != 0) {
            if (!env.Sleep(nMinerSleep))
                return;
        }
    }
}

void ThreadStakeMiner(CMinerWallet* pwallet)
{
    RenameThread("tavrin-miner");
    CSystemStakeMinerEnv env;
    try {
        // An interruption unwinds through StakeMiner, which destroys its key reservation on the
        // way out.
        StakeMiner(*pwallet, env);
    } catch (const boost::thread_interrupted&) {
        // Interrupted in a sleep: the thread simply ends.
    }
}
