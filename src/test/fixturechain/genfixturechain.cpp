// tavrin-gen-fixture-chain: makes, once, the fixture chain on the real test
// network that later tests load, so no test run mines on real parameters.
// Built with the tests, never run by them, never installed.
//
//   tavrin-gen-fixture-chain <output file> [blocks, default 600]
//
// It starts from the test network's genesis block in a temporary data
// directory and builds every block the way a node does: CreateNewBlock on the
// tip, IncrementExtraNonce, a nonce search on all cores, then CheckWork, which
// hands the block to block processing. Blocks are dated 90 seconds apart from
// the genesis time (on a mock clock), so the work target stays at the limit
// (about 65,000 scrypt hashes a block). Every 50th block from the first
// mature coinbase on also carries a signed spend of an earlier coinbase
// (test key 0) to test keys 1 to 3, admitted to the pool first. Coinbases pay
// test key 0. Each accepted block is appended to the output file as a block
// file record: the network's message start, the int32 size, the block.

#include "bignum.h"
#include "block.h"
#include "chainparams.h"
#include "chainstate.h"
#include "key.h"
#include "miner.h"
#include "pubkey.h"
#include "serialize.h"
#include "txadmission.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minerdoubles.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const uint32_t BLOCK_SPACING = 90;
const int SPEND_EVERY = 50;

// Searches nonces from 0 on all cores; false when the whole range failed.
bool SolveOnAllCores(CBlock& block)
{
    const unsigned int nThreads = std::max(1u, std::thread::hardware_concurrency());
    const uint256 hashTarget = CBigNum().SetCompact(block.nBits).getuint256();
    std::atomic<bool> fFound(false);
    std::atomic<uint32_t> nFoundNonce(0);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t]() {
            CBlock header;
            header.nVersion = block.nVersion;
            header.hashPrevBlock = block.hashPrevBlock;
            header.hashMerkleRoot = block.hashMerkleRoot;
            header.nTime = block.nTime;
            header.nBits = block.nBits;
            for (uint64_t nNonce = t; nNonce <= 0xFFFFFFFFULL && !fFound; nNonce += nThreads) {
                header.nNonce = (uint32_t)nNonce;
                if (header.GetWorkHash() <= hashTarget) {
                    nFoundNonce = header.nNonce;
                    fFound = true;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    block.nNonce = nFoundNonce;
    return fFound;
}

// A signed spend of coinbase coin to test keys 1 to 3, admitted to the pool.
bool SpendIntoPool(const TestCoin& coin, uint32_t nTime)
{
    const CAmount nEach = (coin.Output().nValue - COIN / 100) / 3;
    CTransaction tx = SignedSpend(
        {coin}, {CTxOut(nEach, TestKeyScript(1)), CTxOut(nEach, TestKeyScript(2)), CTxOut(nEach, TestKeyScript(3))},
        nTime);
    LOCK(cs_main);
    bool fMissingInputs = false;
    return AcceptToMemoryPool(mempool, tx, false, &fMissingInputs);
}

bool AppendRecord(FILE* file, const CBlock& block)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    const int32_t nSize = (int32_t)ss.size();
    return fwrite(Params().MessageStart(), 1, 4, file) == 4 && fwrite(&nSize, 1, 4, file) == 4 &&
           fwrite(&ss[0], 1, ss.size(), file) == ss.size();
}

int Generate(const char* pszOutput, int nBlocks)
{
    TempDataDir dir;
    ScopedNetwork network(CChainParams::TESTNET);
    TestChainBuilder chain; // the genesis block as the tip, nothing more
    {
        // The genesis entry's modifier (0) counts as generated there, as
        // acceptance would have marked it; the next blocks' modifiers start
        // from it.
        LOCK(cs_main);
        chain.Genesis()->SetStakeModifier(0, true);
    }

    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(pszOutput, "wb"), fclose);
    if (!file) {
        fprintf(stderr, "cannot write %s\n", pszOutput);
        return 1;
    }

    StakingWalletDouble wallet;
    CountingReserveKey reservekey;
    reservekey.pubkey = TestKey(0).GetPubKey();
    std::vector<CBlock> mined;
    unsigned int nExtraNonce = 0;

    for (int nHeight = 1; nHeight <= nBlocks; nHeight++) {
        CBlockIndex* pindexTip;
        {
            LOCK(cs_main);
            pindexTip = pindexBest;
        }
        const uint32_t nTime = pindexTip->nTime + BLOCK_SPACING;
        SetMockTime(nTime);

        const int nMature = nHeight - Params().CoinbaseMaturity() - 1;
        if (nMature >= 1 && nHeight % SPEND_EVERY == 0) {
            const CBlock& source = mined[nMature - 1];
            if (!SpendIntoPool(TestCoin{source.vtx[0], 0}, nTime)) {
                fprintf(stderr, "the spend at height %d was not admitted\n", nHeight);
                return 1;
            }
        }

        std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, false);
        if (!pblock) {
            fprintf(stderr, "no template at height %d\n", nHeight);
            return 1;
        }
        bool fSolved = false;
        while (!fSolved) {
            {
                LOCK(cs_main);
                IncrementExtraNonce(pblock.get(), pindexTip, nExtraNonce);
            }
            fSolved = SolveOnAllCores(*pblock);
        }
        DebugLogMark mark;
        if (!CheckWork(pblock.get(), wallet, reservekey)) {
            // The data directory goes away with this run: show why here.
            fprintf(stderr, "block %d was refused:\n%s", nHeight, mark.Since().c_str());
            return 1;
        }
        if (!AppendRecord(file.get(), *pblock)) {
            fprintf(stderr, "cannot write %s\n", pszOutput);
            return 1;
        }
        mined.push_back(*pblock);
        if (nHeight % 50 == 0)
            printf("%d blocks\n", nHeight);
    }
    if (fclose(file.release()) != 0) {
        fprintf(stderr, "cannot write %s\n", pszOutput);
        return 1;
    }
    printf("%d blocks written to %s\n", nBlocks, pszOutput);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s <output file> [blocks]\n", argv[0]);
        return 2;
    }
    const int nBlocks = argc == 3 ? atoi(argv[2]) : 600;
    if (nBlocks <= 0) {
        fprintf(stderr, "the block count must be positive\n");
        return 2;
    }
    ECC_Start();
    int nResult;
    {
        ECCVerifyHandle verifyHandle;
        nResult = Generate(argv[1], nBlocks);
    }
    ECC_Stop();
    return nResult;
}
