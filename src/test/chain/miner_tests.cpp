#include "miner.h"

#include "bignum.h"
#include "blockconnect.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "difficulty.h"
#include "hash.h"
#include "kernel.h"
#include "masternodeview.h"
#include "reward.h"
#include "shutdown.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/minerdoubles.h"
#include "test/lib/chain/storedpayee.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "txadmission.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utiltime.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const TEMPLATE_OPTIONS[] = {"-blockmaxsize", "-blockprioritysize", "-blockminsize", "-mintxfee",
                                        "-printpriority"};

// Templates on the test-only set, whose pool the test fills directly.
class MinerTest : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    CountingReserveKey reservekey;
    const int nSavedMinerSleep = nMinerSleep;

    void SetUp() override { SetNow(0); }
    void TearDown() override
    {
        for (const char* pszOption : TEMPLATE_OPTIONS)
            mapArgs.erase(pszOption);
        SetBlockProcessor(BlockProcessor());
        SetPeerServices(nullptr);
        nMinerSleep = nSavedMinerSleep;
    }

    // The clock nOffset seconds after the tip's time.
    void SetNow(int64_t nOffset) { SetMockTime((int64_t)chain.Tip()->nTime + nOffset); }

    // A funding block paying each value to test key 0; its coins.
    std::vector<TestCoin> Fund(const std::vector<CAmount>& values, uint32_t nTag = 0)
    {
        std::vector<CTxOut> vout;
        for (CAmount value : values)
            vout.push_back(CTxOut(value, TestKeyScript(0)));
        const CTransaction fund = FundingTx(vout, chain.Tip()->nTime, nTag);
        chain.AddBlock({fund});
        std::vector<TestCoin> coins;
        for (unsigned int n = 0; n < vout.size(); n++)
            coins.push_back(TestCoin{fund, n});
        return coins;
    }

    // A spend of coins into the pool, paying their value less nFee to test
    // key 1 (as nOutputs equal outputs).
    CTransaction Pool(const std::vector<TestCoin>& coins, CAmount nFee, unsigned int nOutputs = 1,
                      uint32_t nTime = 0)
    {
        CAmount nIn = 0;
        for (const TestCoin& coin : coins)
            nIn += coin.Output().nValue;
        std::vector<CTxOut> vout;
        for (unsigned int i = 0; i < nOutputs; i++)
            vout.push_back(CTxOut((nIn - nFee) / nOutputs, TestKeyScript(0)));
        const CTransaction tx = SignedSpend(coins, vout, nTime ? nTime : (uint32_t)GetAdjustedTime());
        EXPECT_TRUE(mempool.addUnchecked(tx.GetHash(), tx));
        return tx;
    }

    std::unique_ptr<CBlock> Template(bool fProofOfStake = false, CAmount* pFees = nullptr)
    {
        std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, fProofOfStake, pFees);
        EXPECT_TRUE(pblock != nullptr);
        return pblock;
    }

    // The template's transactions after the coinbase.
    static std::vector<uint256> Chosen(const CBlock& block)
    {
        std::vector<uint256> v;
        for (size_t i = 1; i < block.vtx.size(); i++)
            v.push_back(block.vtx[i].GetHash());
        return v;
    }
};

} // namespace

TEST_F(MinerTest, EmptyPoolGivesTheCoinbaseAlone)
{
    Fund({10 * COIN});
    SetNow(30);
    CBlockIndex* pindexTip = chain.Tip();

    CAmount nFees = -1;
    std::unique_ptr<CBlock> pwork = Template(false, &nFees);
    ASSERT_TRUE(pwork);
    EXPECT_EQ(pwork->vtx.size(), 1u);
    EXPECT_EQ(nLastBlockTx, 0u);
    EXPECT_EQ(nLastBlockSize, 1000u);
    EXPECT_EQ(nFees, 0);
    EXPECT_EQ(pwork->hashPrevBlock, pindexTip->GetBlockHash());
    {
        LOCK(cs_main);
        EXPECT_EQ(pwork->nBits, GetNextTargetRequired(pindexTip, false));
    }
    const CTransaction& coinbase = pwork->vtx[0];
    EXPECT_TRUE(coinbase.IsCoinBase());
    EXPECT_TRUE(coinbase.vin[0].scriptSig.empty());
    EXPECT_EQ(coinbase.vout[0].nValue, GetProofOfWorkReward(pindexTip->nHeight + 1, 0));
    EXPECT_EQ(coinbase.vout[0].scriptPubKey, GetScriptForDestination(reservekey.pubkey.GetID()));
    EXPECT_EQ(pwork->nTime, (uint32_t)GetAdjustedTime());
    EXPECT_EQ(pwork->nNonce, 0u);
    EXPECT_EQ(reservekey.nGot, 1);
    EXPECT_EQ(reservekey.nKept, 0);

    // A stake template takes no key and leaves its coinbase output empty.
    reservekey.fHaveKey = false;
    std::unique_ptr<CBlock> pstake = Template(true);
    ASSERT_TRUE(pstake);
    EXPECT_EQ(reservekey.nGot, 1);
    EXPECT_TRUE(pstake->vtx[0].vout[0].IsEmpty());
    // Height 2 pushes as one opcode: a second one makes the script long
    // enough for a coinbase.
    ASSERT_EQ(pindexTip->nHeight + 1, 2);
    EXPECT_EQ(pstake->vtx[0].vin[0].scriptSig, CScript() << OP_2 << OP_0);
    {
        LOCK(cs_main);
        EXPECT_EQ(pstake->nBits, GetNextTargetRequired(pindexTip, true));
    }

    // Without a key a work template cannot be made.
    EXPECT_EQ(CreateNewBlock(reservekey, false), nullptr);
}

TEST_F(MinerTest, BlockTimeFollowsTheParentAndTheTransactions)
{
    const std::vector<TestCoin> coins = Fund({10 * COIN});
    const int64_t T = chain.Tip()->nTime;
    struct Case {
        const char* name;
        int64_t nNow;       // clock, relative to the parent's time T
        bool fProofOfStake;
        int64_t nExpected; // template time relative to T
    };
    const Case cases[] = {
        {"everything stamped at T - 120, stake", -120, true, -119},
        {"everything stamped at T - 120, work", -120, false, -119},
        {"coinbase after the parent, stake", 500, true, 500},
        {"coinbase after the parent, work", 500, false, 500},
    };
    for (const Case& c : cases) {
        SetMockTime(T + c.nNow);
        std::unique_ptr<CBlock> pblock = Template(c.fProofOfStake);
        ASSERT_TRUE(pblock) << c.name;
        EXPECT_EQ((int64_t)pblock->nTime, T + c.nExpected) << c.name;
    }
    (void)coins;
}

TEST_F(MinerTest, OptionClampsOnTheBlockSize)
{
    // One transaction of a chosen size, as fee-paying as it needs to be. The
    // signature's length varies, so the fee changes between attempts.
    const std::vector<TestCoin> coins = Fund({10 * COIN, 10 * COIN, 10 * COIN, 10 * COIN}, 1);
    SetNow(30);
    auto sized = [&](const TestCoin& coin, unsigned int nSize) {
        unsigned int nScript = nSize > 200 ? nSize - 200 : 1;
        for (int attempt = 0; attempt < 20; attempt++) {
            const std::vector<unsigned char> raw(nScript, 0x6a);
            const CScript script(raw.data(), raw.data() + raw.size());
            const CTransaction tx =
                SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN - attempt, script)}, (uint32_t)GetAdjustedTime());
            const unsigned int nHave = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
            if (nHave == nSize)
                return tx;
            nScript = nScript + nSize - nHave;
        }
        ADD_FAILURE() << "no transaction of " << nSize << " bytes";
        return CTransaction();
    };

    struct Case {
        const char* value;
        unsigned int nTxSize;
        bool fTaken;
    };
    const Case cases[] = {
        {"0", 200, false},      // clamped up to 1000: nothing fits beside the header room
        {"500", 200, false},
        {"1201", 200, true},    // 1000 + 200 stays below 1201
        {"1200", 200, false},   // reaching the maximum exactly is too much
        {"5000000", MAX_BLOCK_SIZE - 2000 - 1, true}, // clamped down to 2,999,000
        {"5000000", MAX_BLOCK_SIZE - 2000, false},
        {"-1", MAX_BLOCK_SIZE - 2000, false}, // wraps as an unsigned number, then clamped
    };
    int nCoin = 0;
    for (const Case& c : cases) {
        mempool.clear();
        const CTransaction tx = sized(coins[nCoin++ % coins.size()], c.nTxSize);
        ASSERT_TRUE(mempool.addUnchecked(tx.GetHash(), tx));
        mapArgs["-blockmaxsize"] = c.value;
        std::unique_ptr<CBlock> pblock = Template();
        ASSERT_TRUE(pblock);
        EXPECT_EQ(pblock->vtx.size(), c.fTaken ? 2u : 1u) << c.value << " " << c.nTxSize;
        EXPECT_EQ(nLastBlockSize, c.fTaken ? 1000u + c.nTxSize : 1000u) << c.value;
    }
}

TEST_F(MinerTest, PriorityThenFeeWithDependants)
{
    // A: an old big coin, free. B: a young small coin with a good fee. C:
    // spends A's output, with the best fee. D: a young small coin, free.
    const std::vector<TestCoin> big = Fund({1000 * COIN}, 1);
    const std::vector<TestCoin> small = Fund({COIN / 10, COIN / 20}, 2);
    SetNow(30);
    const CTransaction a = Pool({big[0]}, 0);
    const CTransaction b = Pool({small[0]}, 100000);
    const CTransaction c = Pool({TestCoin{a, 0}}, 200000);
    const CTransaction d = Pool({small[1]}, 0);

    struct Case {
        const char* name;
        const char* prioritysize;
        const char* minsize;
        std::vector<uint256> expected;
        CAmount nFees;
    };
    const Case cases[] = {
        {"priority first, then fee; free ones left out", "50000", "0",
         {a.GetHash(), b.GetHash(), c.GetHash()}, 300000},
        {"fee order from the start; A free, so C never ready", "0", "0", {b.GetHash()}, 100000},
        {"fee order; free ones while below the minimum size", "0", "100000",
         {b.GetHash(), a.GetHash(), c.GetHash(), d.GetHash()}, 300000},
    };
    for (const Case& cs : cases) {
        mapArgs["-blockprioritysize"] = cs.prioritysize;
        mapArgs["-blockminsize"] = cs.minsize;
        CAmount nFees = -1;
        std::unique_ptr<CBlock> pblock = Template(false, &nFees);
        ASSERT_TRUE(pblock) << cs.name;
        EXPECT_EQ(Chosen(*pblock), cs.expected) << cs.name;
        EXPECT_EQ(nFees, cs.nFees) << cs.name;
        EXPECT_EQ(pblock->vtx[0].vout[0].nValue, GetProofOfWorkReward(chain.Tip()->nHeight + 1, cs.nFees)) << cs.name;
        EXPECT_EQ(nLastBlockTx, cs.expected.size()) << cs.name;
    }

    // The fee threshold follows -mintxfee; a text that is no amount is ignored.
    mapArgs["-blockprioritysize"] = "0";
    mapArgs["-blockminsize"] = "0";
    mapArgs["-mintxfee"] = "0.01"; // 1,000,000 per 1000 bytes: above B's and C's fee
    EXPECT_EQ(Chosen(*Template()), std::vector<uint256>());
    mapArgs["-mintxfee"] = "lots";
    EXPECT_EQ(Chosen(*Template()), std::vector<uint256>({b.GetHash()}));

    // -printpriority logs each choice and the total, with debugging on only.
    mapArgs["-printpriority"] = "1";
    for (bool fDebugOn : {false, true}) {
        const bool fSavedDebug = fDebug;
        fDebug = fDebugOn;
        DebugLogMark mark;
        Template();
        fDebug = fSavedDebug;
        const std::string log = mark.Since();
        const unsigned int nSize = ::GetSerializeSize(b, SER_NETWORK, PROTOCOL_VERSION);
        const std::string strTotal = "CreateNewBlock(): total size " + std::to_string(1000 + nSize) + "\n";
        EXPECT_EQ(log.find(" txid " + b.GetHash().ToString() + "\n") != std::string::npos, fDebugOn) << log;
        EXPECT_EQ(log.find(strTotal) != std::string::npos, fDebugOn) << log;
    }
}

TEST_F(MinerTest, MissingInputsAndTimeFilters)
{
    const std::vector<TestCoin> coins = Fund({10 * COIN, 10 * COIN, 10 * COIN}, 3);
    SetNow(30);
    const uint32_t nNow = (uint32_t)GetAdjustedTime();
    const CTransaction a = Pool({coins[0]}, 100000, 2);
    // Spends A and an output nobody has: dropped, with its wait on A.
    CTransaction orphan = SignedSpend({TestCoin{a, 0}}, {CTxOut(COIN, TestKeyScript(1))}, nNow);
    orphan.vin.push_back(CTxIn(COutPoint(uint256(12345), 0)));
    ASSERT_TRUE(mempool.addUnchecked(orphan.GetHash(), orphan));
    const CTransaction future = Pool({coins[1]}, 100000, 1, nNow + 1);
    const CTransaction now = Pool({coins[2]}, 100000, 1, nNow);

    for (bool fProofOfStake : {false, true}) {
        DebugLogMark mark;
        std::unique_ptr<CBlock> pblock = Template(fProofOfStake);
        ASSERT_TRUE(pblock);
        const std::vector<uint256> chosen = Chosen(*pblock);
        EXPECT_EQ(chosen.size(), 2u) << fProofOfStake;
        EXPECT_TRUE(std::count(chosen.begin(), chosen.end(), a.GetHash())) << fProofOfStake;
        EXPECT_TRUE(std::count(chosen.begin(), chosen.end(), now.GetHash())) << fProofOfStake;
        EXPECT_NE(mark.Since().find("ERROR: mempool transaction missing input\n"), std::string::npos);
        for (const CTransaction& tx : pblock->vtx)
            EXPECT_LE(tx.nTime, pblock->vtx[0].nTime) << fProofOfStake;
    }
    (void)future;
}

// A stake coinbase's script starts with the height's push, which acceptance
// compares, and is long enough for a coinbase at every height: up to 16 the
// push is a single opcode.
TEST_F(MinerTest, StakeCoinbaseScriptAtEveryHeight)
{
    struct Case {
        int nHeight;
        CScript expected;
    };
    const Case cases[] = {
        {2, CScript() << OP_2 << OP_0},
        {16, CScript() << OP_16 << OP_0},
        {17, CScript() << std::vector<unsigned char>{17}},
        {128, CScript() << std::vector<unsigned char>{0x80, 0x00}},
    };
    ASSERT_TRUE(COINBASE_FLAGS.empty());
    for (const Case& c : cases) {
        while (chain.Tip()->nHeight + 1 < c.nHeight)
            chain.AddBlocks(1);
        std::unique_ptr<CBlock> pblock = Template(true);
        const CTransaction& coinbase = pblock->vtx[0];
        EXPECT_EQ(coinbase.vin[0].scriptSig, c.expected) << c.nHeight;
        const CScript push = CScript() << (int64_t)c.nHeight;
        EXPECT_TRUE(std::equal(push.begin(), push.end(), coinbase.vin[0].scriptSig.begin())) << c.nHeight;
        EXPECT_TRUE(coinbase.CheckTransaction()) << c.nHeight;
    }
}

TEST(IncrementExtraNonce, HeightAndNonceInTheCoinbase)
{
    CBlockIndex parent;
    CBlock block;
    block.vtx.resize(1);
    block.vtx[0].vin.resize(1);
    block.vtx[0].vout.resize(1);
    unsigned int nExtraNonce = 77;

    struct Case {
        const char* name;
        uint64_t nPrev;     // the block's parent hash
        int nParentHeight;
        unsigned int nExpectedNonce;
        CScript expectedStart; // the height's push
    };
    const Case cases[] = {
        {"new parent starts at 1", 1, 0, 1, CScript() << OP_1},
        {"same parent counts on", 1, 0, 2, CScript() << OP_1},
        {"height 16 is OP_16", 1, 15, 3, CScript() << OP_16},
        {"height 17 as bytes", 1, 16, 4, CScript() << std::vector<unsigned char>{17}},
        {"another parent starts again", 2, 299, 1, CScript() << std::vector<unsigned char>{0x2c, 0x01}},
        {"height 128 gets a sign byte", 3, 127, 1, CScript() << std::vector<unsigned char>{0x80, 0x00}},
    };
    for (const Case& c : cases) {
        block.hashPrevBlock = uint256(c.nPrev);
        parent.nHeight = c.nParentHeight;
        {
            LOCK(cs_main);
            IncrementExtraNonce(&block, &parent, nExtraNonce);
        }
        EXPECT_EQ(nExtraNonce, c.nExpectedNonce) << c.name;
        CScript expected = c.expectedStart;
        expected << CBigNum(c.nExpectedNonce);
        EXPECT_EQ(block.vtx[0].vin[0].scriptSig, expected + COINBASE_FLAGS) << c.name;
        EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash()) << c.name;
    }
}

namespace {

uint32_t ReadBigEndian32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// The SHA-256 digest of a final state: its words big-endian.
std::vector<unsigned char> DigestOfState(const uint32_t state[8])
{
    std::vector<unsigned char> digest;
    for (int i = 0; i < 8; i++)
        for (int j = 3; j >= 0; j--)
            digest.push_back((unsigned char)(state[i] >> (8 * j)));
    return digest;
}

} // namespace

TEST(WorkBuffers, ByteLayoutOfTheGetworkBuffers)
{
    CBlock block;
    block.nVersion = 7;
    block.hashPrevBlock = uint256(0x1122334455667788ULL);
    block.hashMerkleRoot = uint256(0x99aabbccddeeff00ULL);
    block.nTime = 0x5a5b5c5d;
    block.nBits = 0x1e0fffff;
    block.nNonce = 0x01020304;
    unsigned char header[80];
    block.GetHeaderBytes(header);

    char midstate[32], data[128], hash1[64];
    std::memset(midstate, 0xee, sizeof(midstate));
    FormatHashBuffers(&block, midstate, data, hash1);
    const unsigned char* pdata = (const unsigned char*)data;
    const unsigned char* phash1 = (const unsigned char*)hash1;

    // Every word of both buffers is byte-reversed.
    for (int i = 0; i < 80; i++)
        EXPECT_EQ(pdata[i], header[(i & ~3) + 3 - (i & 3)]) << "data byte " << i;
    const unsigned char dataTail[48] = {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0};
    EXPECT_EQ(std::memcmp(pdata + 80, dataTail, 48), 0);
    unsigned char hash1Expected[64] = {0};
    hash1Expected[35] = 0x80;
    hash1Expected[60] = 0x00;
    hash1Expected[61] = 0x01; // 256 bits: 00 00 01 00 reversed
    hash1Expected[62] = 0x00;
    EXPECT_EQ(std::memcmp(phash1, hash1Expected, 64), 0);

    // The midstate continued over the second half gives the header's SHA-256,
    // and that digest in the hash1 buffer gives the double SHA-256.
    uint32_t state[8];
    SHA256Transform(state, pdata + 64, midstate);
    std::vector<unsigned char> first = DigestOfState(state);
    unsigned char single[32];
    CSHA256().Write(header, 80).Finalize(single);
    EXPECT_EQ(first, std::vector<unsigned char>(single, single + 32));

    unsigned char second[64];
    std::memcpy(second, phash1, 64);
    for (int i = 0; i < 8; i++) {
        const uint32_t word = ReadBigEndian32(&first[4 * i]);
        std::memcpy(second + 4 * i, &word, 4); // machine order, as a reversed word reads back
    }
    const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    SHA256Transform(state, second, init);
    const uint256 hash = Hash(header, header + 80);
    std::vector<unsigned char> doubled = DigestOfState(state);
    EXPECT_EQ(doubled, std::vector<unsigned char>(hash.begin(), hash.end()));
}

namespace {

// Finished blocks go to a recorder that judges them by the context-free
// checks (acceptance is not this layer's), with a chosen verdict.
class HandOverTest : public MinerTest
{
protected:
    StakingWalletDouble wallet;
    std::vector<uint256> vProcessed;
    bool fAccept = true;

    void SetUp() override
    {
        MinerTest::SetUp();
        nLastCoinStakeSearchTime = 0;
        nLastCoinStakeSearchInterval = 0;
        SetBlockProcessor([this](CBlock& block) {
            AssertLockHeld(cs_main);
            vProcessed.push_back(block.GetHash());
            DebugLogMark mark;
            EXPECT_TRUE(block.CheckBlock()) << mark.Since();
            return fAccept;
        });
    }

    // A solved work template on the tip.
    std::unique_ptr<CBlock> MinedBlock()
    {
        std::unique_ptr<CBlock> pblock = Template();
        unsigned int nExtraNonce = 0;
        {
            LOCK(cs_main);
            IncrementExtraNonce(pblock.get(), chain.Tip(), nExtraNonce);
        }
        SolveWork(*pblock);
        return pblock;
    }

    struct Refusal {
        const char* name;
        std::function<void(CBlock&)> spoil;
        bool fAccept; // block processing's verdict
        std::string error;
        bool fReachesProcessing;
    };

    // Spoils a fresh block per case and submits it: it must be refused with
    // the case's error, reaching block processing only where the case says;
    // then check looks at the rest.
    void ExpectRefusals(const std::vector<Refusal>& cases, const std::function<std::unique_ptr<CBlock>()>& make,
                        const std::function<bool(CBlock*)>& submit, const std::function<void(const Refusal&)>& check)
    {
        for (const Refusal& c : cases) {
            std::unique_ptr<CBlock> pblock = make();
            c.spoil(*pblock);
            fAccept = c.fAccept;
            vProcessed.clear();
            DebugLogMark mark;
            EXPECT_FALSE(submit(pblock.get())) << c.name;
            EXPECT_NE(mark.Since().find(c.error), std::string::npos) << c.name << "\n" << mark.Since();
            EXPECT_EQ(vProcessed.size(), c.fReachesProcessing ? 1u : 0u) << c.name;
            check(c);
        }
    }

    // A funded coin for the wallet double, old enough to stake once the clock
    // is 200 s past the tip.
    void GiveWalletACoin()
    {
        wallet.coin = Fund({500 * COIN}, 9)[0];
        wallet.fHaveCoin = true;
        SetNow(200);
    }

    // A stake template signed by the wallet double, the search clock primed.
    std::unique_ptr<CBlock> SignedStakeBlock()
    {
        std::unique_ptr<CBlock> pblock = Template(true);
        nLastCoinStakeSearchTime = GetAdjustedTime() - 16;
        EXPECT_TRUE(pblock->SignBlock(wallet, {}));
        return pblock;
    }
};

} // namespace

TEST_F(HandOverTest, CheckWorkTakesAMinedBlockAndRefusesTheRest)
{
    Fund({COIN});
    SetNow(30);
    {
        std::unique_ptr<CBlock> pblock = MinedBlock();
        EXPECT_TRUE(CheckWork(pblock.get(), wallet, reservekey));
        EXPECT_EQ(vProcessed, std::vector<uint256>({pblock->GetHash()}));
        EXPECT_EQ(wallet.vRequestCountsReset, std::vector<uint256>({pblock->GetHash()}));
        EXPECT_EQ(reservekey.nKept, 1);
    }

    ExpectRefusals(
        {
            {"a stake block", [](CBlock& b) { b = MakeStakeBlock(1); }, true, "is not a proof-of-work block", false},
            {"hash above the target", [](CBlock& b) { b.nBits = 0x03000001; }, true,
             "CheckWork() : proof-of-work not meeting target", false},
            {"stale parent",
             [](CBlock& b) {
                 b.hashPrevBlock = uint256(42);
                 SolveWork(b);
             },
             true, "CheckWork() : generated block is stale", false},
            {"refused", [](CBlock&) {}, false, "CheckWork() : ProcessBlock, block not accepted", true},
        },
        [this] { return MinedBlock(); },
        [this](CBlock* pblock) {
            reservekey.nKept = 0;
            return CheckWork(pblock, wallet, reservekey);
        },
        // The key is kept once the block goes to processing, never before.
        [this](const Refusal& c) { EXPECT_EQ(reservekey.nKept, c.fReachesProcessing ? 1 : 0) << c.name; });
}

TEST_F(HandOverTest, SignBlockOnAHandMadeCoinStake)
{
    GiveWalletACoin();
    const uint32_t nNow = (uint32_t)GetAdjustedTime();
    const uint32_t nStakeTime = nNow & ~STAKE_TIMESTAMP_MASK;
    // Work templates are never signed; the first search only starts the clock.
    std::unique_ptr<CBlock> pwork = Template(false);
    EXPECT_FALSE(pwork->SignBlock(wallet, {}));
    std::unique_ptr<CBlock> pblock = Template(true);
    EXPECT_FALSE(pblock->SignBlock(wallet, {}));
    EXPECT_EQ(nLastCoinStakeSearchTime, (int64_t)nNow);
    EXPECT_EQ(wallet.nCreateCalls, 0);

    // Within the same 16-second step: no second search.
    nLastCoinStakeSearchTime = nStakeTime;
    EXPECT_FALSE(pblock->SignBlock(wallet, {}));
    EXPECT_EQ(wallet.nCreateCalls, 0);

    // Found and recent enough: dated, inserted, signed; a transaction stamped
    // after the coin stake's time leaves the block, and its fee is not
    // claimed.
    nLastCoinStakeSearchTime = nStakeTime - 16;
    pblock->vtx.push_back(SignedSpend({chain.CoinstakeCoin(chain.Tip())}, {CTxOut(COIN, TestKeyScript(1))},
                                      nStakeTime + 1));
    EXPECT_FALSE(pblock->SignBlock(wallet, {})); // no fee for the transaction
    EXPECT_EQ(wallet.nCreateCalls, 0);
    ASSERT_TRUE(pblock->SignBlock(wallet, {99 * COIN}));
    EXPECT_EQ(wallet.nCreateCalls, 1);
    EXPECT_EQ(wallet.nClaimedFees, 0);
    EXPECT_TRUE(pblock->IsProofOfStake());
    EXPECT_EQ(pblock->vtx.size(), 2u); // the later transaction is gone
    EXPECT_EQ(pblock->nTime, nStakeTime);
    EXPECT_EQ(pblock->vtx[0].nTime, nStakeTime);
    EXPECT_EQ(pblock->vtx[1].vin[0].prevout, wallet.coin.Outpoint());
    EXPECT_EQ(pblock->hashMerkleRoot, pblock->ComputeMerkleTree());
    EXPECT_TRUE(pblock->CheckBlockSignature());
    {
        LOCK(cs_main);
        EXPECT_TRUE(pblock->CheckBlock());
    }

    // Signing a signed block changes nothing.
    const CBlock signedCopy = *pblock;
    EXPECT_TRUE(pblock->SignBlock(wallet, {}));
    EXPECT_EQ(pblock->GetHash(), signedCopy.GetHash());
    EXPECT_EQ(pblock->vchBlockSig, signedCopy.vchBlockSig);
    EXPECT_EQ(wallet.nCreateCalls, 1);

    struct Case {
        const char* name;
        bool fHaveCoin;
        uint32_t nTimeBack; // seconds the found coin stake lies before the search
    };
    const Case cases[] = {
        {"nothing found", false, 0},
        {"found at the tip's time - 120: too old", true, nStakeTime - (chain.Tip()->nTime - 120)},
    };
    for (const Case& c : cases) {
        wallet.fHaveCoin = c.fHaveCoin;
        wallet.nTimeBack = c.nTimeBack;
        nLastCoinStakeSearchTime = nStakeTime - 48;
        std::unique_ptr<CBlock> ptemplate = Template(true);
        EXPECT_FALSE(ptemplate->SignBlock(wallet, {})) << c.name;
        EXPECT_FALSE(ptemplate->IsProofOfStake()) << c.name;
        EXPECT_EQ(nLastCoinStakeSearchInterval, 48) << c.name;
        EXPECT_EQ(nLastCoinStakeSearchTime, (int64_t)nStakeTime) << c.name;
    }
    // One second later it would have been used.
    wallet.fHaveCoin = true;
    wallet.nTimeBack = nStakeTime - (chain.Tip()->nTime - 119);
    nLastCoinStakeSearchTime = nStakeTime - 16;
    EXPECT_TRUE(Template(true)->SignBlock(wallet, {}));
}

TEST_F(HandOverTest, CheckStakeVerifiesAndHandsOver)
{
    GiveWalletACoin();
    wallet.nMismatchSpent = 2;
    {
        std::unique_ptr<CBlock> pblock = SignedStakeBlock();
        DebugLogMark mark;
        EXPECT_TRUE(CheckStake(pblock.get(), wallet));
        EXPECT_EQ(vProcessed, std::vector<uint256>({pblock->GetHash()}));
        EXPECT_EQ(wallet.vRequestCountsReset, std::vector<uint256>({pblock->GetHash()}));
        EXPECT_EQ(wallet.nFixCalls, 1);
        EXPECT_NE(mark.Since().find("PoS mismatched spent coins = 2 and balance affects = 200000000 \n"),
                  std::string::npos);
    }

    ExpectRefusals(
        {
            {"a work block", [](CBlock& b) { b.vtx.erase(b.vtx.begin() + 1); }, true,
             "is not a proof-of-stake block", false},
            {"kernel input unknown", [](CBlock& b) { b.vtx[1].vin[0].prevout = COutPoint(uint256(777), 0); }, true,
             "CheckStake() : proof-of-stake checking failed", false},
            {"parent unknown", [](CBlock& b) { b.hashPrevBlock = uint256(43); }, true,
             "CheckStake() : proof-of-stake checking failed", false},
            {"stale: the tip moved on after signing", [this](CBlock&) { chain.AddBlocks(1); }, true,
             "CheckStake() : generated block is stale", false},
            {"refused", [](CBlock&) {}, false, "CheckStake() : ProcessBlock, block not accepted", true},
        },
        [this] { return SignedStakeBlock(); },
        [this](CBlock* pblock) {
            wallet.nFixCalls = 0;
            return CheckStake(pblock, wallet);
        },
        // The spent flags are repaired only after an accepted block.
        [this](const Refusal& c) { EXPECT_EQ(wallet.nFixCalls, 0) << c.name; });
}

TEST(StakeMinerEnv, ShutdownCutsASleepShort)
{
    CSystemStakeMinerEnv env;
    EXPECT_TRUE(env.Sleep(1));
    bool fSlept = true;
    int64_t nStart = 0;
    std::thread sleeper([&] {
        RenameThread("test-sleeper");
        nStart = GetTimeMillis();
        fSlept = env.Sleep(600000);
    });
    // The request comes while the sleep is under way.
    EXPECT_TRUE(WaitForThreadPoll("test-sleeper"));
    fRequestShutdown = true;
    sleeper.join();
    fRequestShutdown = false;
    EXPECT_FALSE(fSlept);
    // Far below the ten minutes asked for.
    EXPECT_LT(GetTimeMillis() - nStart, 60000);
}

namespace {
// The wallet double's key reservation uses a test key.
class StakeThread : public ECCTestSuite
{
};
} // namespace

TEST_F(StakeThread, InterruptedInItsWaitItEnds)
{
    StakingWalletDouble wallet;
    wallet.fLocked = true;
    boost::thread thread(ThreadStakeMiner, &wallet);
    ASSERT_TRUE(WaitForThreadPoll("tavrin-miner"));
    thread.interrupt();
    EXPECT_TRUE(thread.timed_join(boost::posix_time::seconds(60)));
}

namespace {

class StakeLoopTest : public HandOverTest
{
protected:
    CountedPeers peers;
    // The last block processed by ConnectProcessedBlocks' processor, and
    // whether it connected.
    CBlock blockProcessed;
    bool fConnected = false;

    void SetUp() override
    {
        HandOverTest::SetUp();
        SetPeerServices(&peers);
    }

    // Beyond the block checks, finished blocks must connect on their parent
    // (in a batch then discarded): the kernel's age and maturity, the spends
    // and the reward limit.
    void ConnectProcessedBlocks()
    {
        SetBlockProcessor([this](CBlock& block) {
            blockProcessed = block;
            vProcessed.push_back(block.GetHash());
            DebugLogMark mark;
            EXPECT_TRUE(block.CheckBlock()) << mark.Since();
            CBlockIndex* pindex = chain.StoreBlock(block);
            CTxDB txdb("r+");
            txdb.TxnBegin();
            CChainMemoryChanges changes;
            fConnected = block.ConnectBlock(txdb, pindex, changes, true);
            txdb.TxnDiscard();
            EXPECT_TRUE(fConnected) << mark.Since();
            return fConnected;
        });
    }
};

} // namespace

TEST_F(StakeLoopTest, WaitStatesOnAFakeClock)
{
    GiveWalletACoin();
    struct Case {
        const char* name;
        bool fLocked;
        size_t nPeers;
        int64_t nNow; // clock relative to the tip
        bool fStakeReady;
        std::function<void(size_t)> change; // after this many sleeps
        size_t nStopAfter;
        std::vector<std::string> expected;
    };
    // Every wait for the wallet or for peers reads a search interval of 0;
    // the others leave it as it was (99 here).
    const std::string s1000 = "sleep 1000 interval 0";
    const std::vector<Case> cases = {
        {"locked wallet: 1 s steps until unlocked", true, 3, 100, false,
         [&](size_t n) { if (n == 3) wallet.fLocked = false; }, 4,
         {"nice 20", s1000, s1000, s1000, "sleep 500 interval 0"}},
        {"no peers, then two: one 10 s wait, then it tries", false, 0, 100, false,
         [&](size_t n) { if (n == 2) peers.nPeers = 2; }, 4,
         {"nice 20", s1000, s1000, "sleep 10000 interval 0", "sleep 500 interval 0"}},
        {"three peers and a fresh tip: straight on", false, 3, 100, false, [](size_t) {}, 1,
         {"nice 20", "sleep 500 interval 99"}},
        {"tip older than 10 minutes: one 10 s wait", false, 3, 700, false, [](size_t) {}, 2,
         {"nice 20", "sleep 10000 interval 99", "sleep 500 interval 99"}},
        {"a stake: submitted at normal priority", false, 3, 200, true, [](size_t) {}, 1,
         {"nice 20", "nice 0", "nice 20", "sleep 500 interval 99"}},
    };
    for (const Case& c : cases) {
        wallet.fLocked = c.fLocked;
        peers.nPeers = c.nPeers;
        SetNow(c.nNow);
        nLastCoinStakeSearchInterval = 99;
        // Not ready: the first search only starts the search clock.
        nLastCoinStakeSearchTime = c.fStakeReady ? GetAdjustedTime() - 16 : 0;
        vProcessed.clear();
        ScriptedEnv env;
        env.onSleep = [&](size_t n) {
            c.change(n);
            return n < c.nStopAfter;
        };
        StakeMiner(wallet, env);
        EXPECT_EQ(env.vEvents, c.expected) << c.name;
        EXPECT_EQ(vProcessed.size(), c.fStakeReady ? 1u : 0u) << c.name;
    }
}

TEST_F(StakeLoopTest, MakesStakeBlocksThatCheckAndConnect)
{
    GiveWalletACoin();
    peers.nPeers = 8;
    nMinerSleep = 4000;
    ScriptedEnv env;
    // Run until one block went to processing; each failed round moves the
    // clock by nMinerSleep, so within four rounds a new 16-second step comes.
    env.onSleep = [&](size_t n) { return vProcessed.empty() && n < 20; };
    ConnectProcessedBlocks();
    StakeMiner(wallet, env);
    ASSERT_EQ(vProcessed.size(), 1u);
    EXPECT_TRUE(fConnected);
    EXPECT_GE(wallet.nCreateCalls, 1);
    EXPECT_EQ(wallet.nFixCalls, 1);
}

// A pool transaction stamped after the coin stake, within its 16-second step
// and so still in the template, leaves the block, and its fee is not claimed:
// the block connects, paying the fee of the transaction it keeps.
TEST_F(StakeLoopTest, LaterStampedTransactionsLeaveTheirFeesBehind)
{
    GiveWalletACoin();
    const std::vector<TestCoin> coins = Fund({10 * COIN, 10 * COIN}, 4);
    const int64_t nStakeTime = ((int64_t)chain.Tip()->nTime + 200) & ~(int64_t)STAKE_TIMESTAMP_MASK;
    SetMockTime(nStakeTime + 8);
    const CTransaction kept = Pool({coins[0]}, 100000, 1, (uint32_t)nStakeTime);
    Pool({coins[1]}, 200000, 1, (uint32_t)nStakeTime + 1);
    ConnectProcessedBlocks();
    StakeOnceAt(wallet, peers, nStakeTime + 8);
    ASSERT_EQ(vProcessed.size(), 1u);
    EXPECT_TRUE(fConnected);
    EXPECT_EQ(wallet.nClaimedFees, 100000);
    EXPECT_EQ(blockProcessed.nTime, (uint32_t)nStakeTime);
    EXPECT_EQ(Chosen(blockProcessed), std::vector<uint256>({blockProcessed.vtx[1].GetHash(), kept.GetHash()}));
}

namespace {

// Finished blocks through the node's own block processing, on a chain grown
// by it.
class ThroughProcessBlock : public MinedChainTest
{
protected:
    StakingWalletDouble wallet;
    CountingReserveKey reservekey;
    CountedPeers peers;
    const int nSavedMinerSleep = nMinerSleep;
    CMasternodePaymentsInterface* const pSavedPayments = masternodePayments;

    void SetUp() override { SetPeerServices(&peers); }
    void TearDown() override
    {
        SetPeerServices(nullptr);
        nMinerSleep = nSavedMinerSleep;
        masternodePayments = pSavedPayments;
    }
};

} // namespace

TEST_F(ThroughProcessBlock, MinedBlockBecomesTheTip)
{
    chain.Mine(2);
    CBlockIndex* pindexBefore = chain.Tip();
    std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, false);
    unsigned int nExtraNonce = 0;
    {
        LOCK(cs_main);
        IncrementExtraNonce(pblock.get(), pindexBefore, nExtraNonce);
    }
    SolveWork(*pblock);
    ASSERT_TRUE(CheckWork(pblock.get(), wallet, reservekey));
    LOCK(cs_main);
    EXPECT_EQ(pindexBest->pprev, pindexBefore);
    EXPECT_EQ(hashBestChain, pblock->GetHash());
}

TEST_F(ThroughProcessBlock, StakedBlockBecomesTheTip)
{
    // The first block's coinbase mature and old enough to stake.
    const std::vector<CBlock> blocks = chain.Mine(20);
    wallet.coin = TestCoin{blocks[0].vtx[0], 0};
    wallet.fHaveCoin = true;
    CBlockIndex* pindexBefore = StakeOnTip(wallet, peers);
    LOCK(cs_main);
    ASSERT_EQ(pindexBest->pprev, pindexBefore);
    EXPECT_TRUE(pindexBest->IsProofOfStake());
    EXPECT_EQ(wallet.nFixCalls, 1);
}

// Up to height 16 the height's push in the coinbase is one opcode, and a
// coinbase script of one byte is refused: stakes at heights 4, 16 and 17,
// each with a coinbase mature by then, become the tip.
TEST_F(ThroughProcessBlock, StakedBlocksAtLowHeightsBecomeTheTip)
{
    const std::vector<CBlock> blocks = chain.Mine(3);
    struct Case {
        int nMineFirst;
        int nHeight;
    };
    const Case cases[] = {{0, 4}, {11, 16}, {0, 17}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case& c = cases[i];
        chain.Mine(c.nMineFirst);
        wallet.coin = TestCoin{blocks[i].vtx[0], 0};
        wallet.fHaveCoin = true;
        DebugLogMark mark;
        CBlockIndex* pindexBefore = StakeOnTip(wallet, peers);
        LOCK(cs_main);
        ASSERT_EQ(pindexBest->pprev, pindexBefore) << c.nHeight << "\n" << mark.Since();
        EXPECT_EQ(pindexBest->nHeight, c.nHeight);
        EXPECT_TRUE(pindexBest->IsProofOfStake()) << c.nHeight;
    }
}

// A peer's stake block on the tip that pays the stored payee less than 85 %
// of its reward, here its fees, is refused with a score of 100; one paying
// the share becomes the tip.
TEST_F(ThroughProcessBlock, APeersStakePayingThePayeeTooLittleIsScored)
{
    const std::vector<CBlock> blocks = chain.Mine(6);
    StoredPayee stored;
    stored.payee = TestKeyScript(2);
    masternodePayments = &stored;
    const TestCoin feeCoin{blocks[1].vtx[0], 0};
    const CAmount nFee = COIN;
    CTransaction payment = SignedSpend({feeCoin}, {CTxOut(feeCoin.Output().nValue - nFee, TestKeyScript(1))},
                                       chain.Tip()->nTime + 10);
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, payment, false, nullptr));
    }
    const CAmount nShare = GetMasternodePayment(chain.Tip()->nHeight + 1, nFee);
    struct Case {
        int nCoinBlock; // the kernel: the coinbase of this mined block
        CAmount nPaid;
        bool ok;
    };
    const Case cases[] = {{0, nShare - 1, false}, {2, nShare, true}};
    for (const Case& c : cases) {
        wallet.coin = TestCoin{blocks[c.nCoinBlock].vtx[0], 0};
        wallet.fHaveCoin = true;
        wallet.vPay = {CTxOut(c.nPaid, stored.payee)};
        const int64_t nNow = chain.Tip()->nTime + 30;
        SetMockTime(nNow);
        std::vector<CAmount> vTxFees;
        std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, true, nullptr, &vTxFees);
        nLastCoinStakeSearchTime = (nNow & ~(int64_t)STAKE_TIMESTAMP_MASK) - 16;
        ASSERT_TRUE(pblock->SignBlock(wallet, vTxFees));
        ASSERT_EQ(pblock->vtx.size(), 3u);
        LOCK(cs_main);
        CBlockIndex* pindexBefore = pindexBest;
        DebugLogMark mark;
        EXPECT_EQ(ProcessBlock(FakePeer(), pblock.get()), c.ok) << c.nPaid << "\n" << mark.Since();
        EXPECT_EQ(pblock->nDoSPenalty, c.ok ? 0 : 100) << c.nPaid;
        EXPECT_EQ(pindexBest->pprev == pindexBefore, c.ok) << c.nPaid;
        if (!c.ok) {
            EXPECT_NE(mark.Since().find(strprintf("ERROR: ConnectBlock() : masternode paid too little(actual=%lld vs "
                                                  "calculated=%lld)\n",
                                                  (long long)c.nPaid, (long long)nShare)),
                      std::string::npos)
                << mark.Since();
        }
    }
}
