/*
 * Assembles work blocks, solves them and feeds them to the node's own ProcessBlock, so tests work
 * on a chain stored and indexed by the real code. MineOn and MineOnTip only build a block, through
 * MakeWorkBlock and MakeWorkBlockAt; the chain does not change until Process moves the mock clock
 * and submits it. The index, the database and the clock are process-wide, so the constructor
 * refuses an index already in use and the destructor clears all three for the next chain.
 */
#include "test/lib/chain/minedchain.h"

#include "bignum.h"
#include "blockfile.h"
#include "blockimport.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "difficulty.h"
#include "reward.h"
#include "serialize.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"

#include <stdexcept>

namespace {
// The mock time the chain last set; the real clock is far past the chain's.
int64_t nChainClock = 0;
} // namespace

CBlock MakeWorkBlock(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx, CAmount nFees, uint32_t nTag)
{
    unsigned int nBits;
    {
        // The lock covers only the target lookup; the block is solved after this scope ends.
        LOCK(cs_main);
        nBits = GetNextTargetRequired(pprev, false);
    }
    return MakeWorkBlockAt(pprev->GetBlockHash(), pprev->nHeight + 1, pprev->nTime + MinedChain::BLOCK_SPACING, nBits,
                           vtx, nFees, nTag);
}

CBlock MakeWorkBlockAt(const uint256& hashPrev, int nHeight, uint32_t nTime, uint32_t nBits,
                       const std::vector<CTransaction>& vtx, CAmount nFees, uint32_t nTag, const CScript& payee)
{
    CBlock block;
    block.nVersion = CBlock::CURRENT_VERSION;
    block.hashPrevBlock = hashPrev;
    block.nTime = nTime;
    block.nBits = nBits;

    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    coinbase.vin.resize(1);
    // The tag sets apart coinbases of equal height and time, so two blocks MineOn builds on one
    // parent have different hashes.
    coinbase.vin[0].scriptSig = CScript() << (int64_t)nHeight << (int64_t)nTag;
    coinbase.vout.push_back(CTxOut(GetProofOfWorkReward(nHeight, nFees), payee.empty() ? TestKeyScript(0) : payee));
    block.vtx.push_back(coinbase);
    block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
    // The root covers the transactions and the solved header covers the root, so nothing in the
    // block may change after these two steps.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    SolveWork(block);
    return block;
}

std::string BlockRecord(const CBlock& block)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss.write((const char*)Params().MessageStart(), sizeof(Params().MessageStart()));
    ss << (unsigned int)::GetSerializeSize(block, SER_DISK, CLIENT_VERSION) << block;
    return ss.str();
}

std::map<uint256, std::string> IndexSnapshot()
{
    LOCK(cs_main);
    std::map<uint256, std::string> snapshot;
    for (const auto& item : mapBlockIndex) {
        const CBlockIndex* p = item.second;
        // Links go in as hashes because a reload allocates its entries anew, so pointers would
        // differ between two equal indexes.
        snapshot[item.first] = strprintf(
            "prev=%s next=%s file=%u pos=%u height=%d mint=%lld supply=%lld flags=%u modifier=%u stake=%s:%u proof=%s "
            "trust=%s time=%u bits=%08x",
            p->pprev ? p->pprev->GetBlockHash().ToString().c_str() : "-",
            p->pnext ? p->pnext->GetBlockHash().ToString().c_str() : "-",
            p->nFile, p->nBlockPos, p->nHeight, (long long)p->nMint, (long long)p->nMoneySupply, p->nFlags,
            (unsigned int)p->nStakeModifier, p->prevoutStake.ToString().c_str(), p->nStakeTime,
            p->hashProof.ToString().c_str(), p->nChainTrust.ToString().c_str(), p->nTime, p->nBits);
    }
    return snapshot;
}

void ResetChainStorage()
{
    LOCK(cs_main);
    if (txdb)
        CTxDB("r").Close();
    nAppendBlockFile = 1;
}

bool ReloadBlockIndex(bool fAllowNew)
{
    UnloadBlockIndex();
    ResetChainStorage();
    return LoadBlockIndex(fAllowNew);
}

MinedChain::MinedChain()
{
    {
        LOCK(cs_main);
        // Checked before anything is reset, so a refused construction leaves the other chain's
        // pool, database and clock as they were.
        if (!mapBlockIndex.empty())
            throw std::runtime_error("MinedChain: the block index is not empty");
        mempool.clear();
    }
    ResetChainStorage();
    // AdvanceClock only moves forward, so a later time left here would otherwise keep the clock
    // from being set for this genesis block.
    nChainClock = 0;
    if (!LoadBlockIndex(true))
        throw std::runtime_error("MinedChain: the genesis block was not stored");
    AdvanceClock(Tip()->nTime);
}

MinedChain::~MinedChain()
{
    UnloadBlockIndex();
    ResetChainStorage();
    mempool.clear();
    nChainClock = 0;
    SetMockTime(0);
}

CBlockIndex* MinedChain::Tip() const
{
    LOCK(cs_main);
    return pindexBest;
}

CBlockIndex* MinedChain::At(const uint256& hash) const
{
    LOCK(cs_main);
    BlockMap::const_iterator it = mapBlockIndex.find(hash);
    return it == mapBlockIndex.end() ? nullptr : it->second;
}

CBlock MinedChain::MineOnTip(const std::vector<CTransaction>& vtx, CAmount nFees) const
{
    return MineOn(Tip(), vtx, nFees);
}

CBlock MinedChain::MineOn(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx, CAmount nFees) const
{
    // Tags start at 1, which leaves 0, the default, to direct callers of MakeWorkBlock.
    return MakeWorkBlock(pprev, vtx, nFees, ++nTagNext);
}

bool MinedChain::Process(CBlock& block)
{
    AdvanceClock(block.nTime);
    LOCK(cs_main);
    return ProcessBlock(nullptr, &block);
}

std::vector<CBlock> MinedChain::Mine(int n)
{
    std::vector<CBlock> blocks;
    for (int i = 0; i < n; i++) {
        CBlock block = MineOnTip();
        if (!Process(block))
            throw std::runtime_error("MinedChain: a mined block was refused");
        blocks.push_back(block);
    }
    return blocks;
}

// Coins wait in mapCoins under the first height that may spend them, and a block's own outputs
// join only after it was accepted. Blocks from earlier calls must still be on the best chain,
// since their coins stay queued.
std::vector<CBlock> MinedChain::MineWithSpends(int n, int nTxPerBlock)
{
    static const CAmount FEE = COIN / 10000;
    std::vector<CBlock> blocks;
    for (int i = 0; i < n; i++) {
        const CBlockIndex* ptip = Tip();
        const int nHeight = ptip->nHeight + 1;
        const uint32_t nTime = ptip->nTime + BLOCK_SPACING;
        std::vector<CTransaction> vtx;
        // The map is sorted by height, so if its first coin is not yet spendable, none is.
        while ((int)vtx.size() < nTxPerBlock && !mapCoins.empty() && mapCoins.begin()->first <= nHeight) {
            const TestCoin coin = mapCoins.begin()->second;
            mapCoins.erase(mapCoins.begin());
            // The fee comes off before halving. An odd remainder loses one unit, so a spend pays
            // FEE or FEE + 1 while the coinbase claims FEE, never more than was paid.
            const CAmount nHalf = (coin.Output().nValue - FEE) / 2;
            // A coin too small to split is dropped for good and does not count towards
            // nTxPerBlock.
            if (nHalf < FEE)
                continue;
            // One second before its own block and 89 after the parent.
            vtx.push_back(SignedSpend({coin}, {CTxOut(nHalf, TestKeyScript(1)), CTxOut(nHalf, TestKeyScript(2))},
                                      nTime - 1));
        }
        CBlock block = MineOn(ptip, vtx, FEE * (CAmount)vtx.size());
        if (!Process(block))
            throw std::runtime_error("MinedChain: a mined block was refused");
        // With a maturity of 3, the coinbase of block 1 is filed under height 4; outputs of spends
        // are filed under the very next height.
        mapCoins.emplace(nHeight + Params().CoinbaseMaturity(), TestCoin{block.vtx[0], 0});
        for (size_t t = 1; t < block.vtx.size(); t++) {
            for (unsigned int o = 0; o < 2; o++)
                mapCoins.emplace(nHeight + 1, TestCoin{block.vtx[t], o});
        }
        blocks.push_back(block);
    }
    return blocks;
}

void MinedChain::AdvanceClock(uint32_t nTime)
{
    // A block at time 1000 sets the clock to 1090, exactly the time of the next block mined on it;
    // an older fork block leaves the clock alone.
    const int64_t nWanted = (int64_t)nTime + BLOCK_SPACING;
    if (nChainClock < nWanted) {
        nChainClock = nWanted;
        SetMockTime(nWanted);
    }
}
