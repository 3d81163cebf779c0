// tavrin-gen-fixture-chain: makes, once, the fixture chain on the real test
// network that later tests load, so no test run mines on real parameters.
// Built with the tests, never run by them, never installed.
//
//   tavrin-gen-fixture-chain <output directory> [blocks, default 600]
//
// -?, -h, -help and --help print the usage and make nothing.
// It starts from the test network's genesis block in a temporary data
// directory and builds every block the way a node does: CreateNewBlock on the
// tip, IncrementExtraNonce, a nonce search on all cores, then CheckWork, which
// hands the block to block processing. Blocks are dated 90 seconds apart from
// the genesis time (on a mock clock), so the work target stays at the limit
// (about 65,000 scrypt hashes a block). Every 50th block from the first
// mature coinbase on also carries a signed spend of an earlier coinbase
// (test key 0) to test keys 1 to 3, admitted to the pool first. Coinbases pay
// test key 0. The directory receives:
//   chain.dat   every block after the genesis block as a block file record
//               (the network's message start, the int32 size, the block), as
//               -loadblock reads it;
//   spend.hex   a signed spend of the first block's coinbase (which the chain
//               leaves unspent), stamped with the tip's time and accepted by
//               the memory pool on the tip, in hex: for relay tests.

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
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minerdoubles.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A signed spend of coinbase coin to test keys 1 to 3, admitted to the pool;
// false when the pool refuses it.
bool SpendIntoPool(const TestCoin& coin, uint32_t nTime, CTransaction& txRet)
{
    const CAmount nEach = (coin.Output().nValue - COIN / 100) / 3;
    txRet = SignedSpend(
        {coin}, {CTxOut(nEach, TestKeyScript(1)), CTxOut(nEach, TestKeyScript(2)), CTxOut(nEach, TestKeyScript(3))},
        nTime);
    LOCK(cs_main);
    bool fMissingInputs = false;
    return AcceptToMemoryPool(mempool, txRet, false, &fMissingInputs);
}

bool AppendRecord(FILE* file, const CBlock& block)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    const int32_t nSize = (int32_t)ss.size();
    return fwrite(Params().MessageStart(), 1, 4, file) == 4 && fwrite(&nSize, 1, 4, file) == 4 &&
           fwrite(&ss[0], 1, ss.size(), file) == ss.size();
}

int Generate(const boost::filesystem::path& dirOutput, int nBlocks)
{
    // Written under these names and renamed once both are complete, so a
    // failed run never leaves a fixture behind.
    const std::string strChain = (dirOutput / "chain.dat.part").string();
    const char* pszOutput = strChain.c_str();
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
            CTransaction tx;
            if (!SpendIntoPool(TestCoin{source.vtx[0], 0}, nTime, tx)) {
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

    // Block 1's coinbase is never spent in the chain (the spends take the
    // coinbases of blocks 39, 89, ...).
    CTransaction spend;
    if (nBlocks <= Params().CoinbaseMaturity() ||
        !SpendIntoPool(TestCoin{mined[0].vtx[0], 0}, mined.back().nTime, spend)) {
        fprintf(stderr, "no spend of block 1's coinbase at the tip\n");
        return 1;
    }
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << spend;
    const boost::filesystem::path pathSpend = dirOutput / "spend.hex.part";
    std::ofstream spendFile(pathSpend.string());
    spendFile << HexStr(ss.begin(), ss.end()) << "\n";
    spendFile.close();
    if (!spendFile) {
        fprintf(stderr, "cannot write %s\n", pathSpend.string().c_str());
        return 1;
    }
    boost::system::error_code ec;
    boost::filesystem::rename(strChain, dirOutput / "chain.dat", ec);
    if (!ec)
        boost::filesystem::rename(pathSpend, dirOutput / "spend.hex", ec);
    if (ec) {
        fprintf(stderr, "cannot rename the files in %s: %s\n", dirOutput.string().c_str(), ec.message().c_str());
        return 1;
    }
    printf("%d blocks written to %s, the spend %s beside it\n", nBlocks, (dirOutput / "chain.dat").string().c_str(),
           spend.GetHash().ToString().c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    static const char* const USAGE = "Usage: tavrin-gen-fixture-chain <output directory> [blocks]\n";
    if (IsHelpRequest(argc, argv)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        fputs(USAGE, stderr);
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
        boost::system::error_code ec;
        boost::filesystem::create_directories(argv[1], ec);
        const boost::filesystem::path dirOutput = boost::filesystem::absolute(argv[1]);
        nResult = Generate(dirOutput, nBlocks);
        if (nResult != 0) {
            boost::filesystem::remove(dirOutput / "chain.dat.part", ec);
            boost::filesystem::remove(dirOutput / "spend.hex.part", ec);
        }
    }
    ECC_Stop();
    return nResult;
}
