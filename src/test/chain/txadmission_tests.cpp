/*
 * Offers hand-made transactions to AcceptToMemoryPool and AcceptableInputs on a small built chain,
 * and feeds the orphan store directly, pinning the verdict, the score, the log text and the side
 * effects. The fixture first adds a block whose funding transaction pays 40 coins; Spend turns one
 * of them into a transaction with a chosen fee, and Offer submits it under cs_main and gathers
 * what came back. The pool, the lock maps, the orphan maps and the wallet registrations are shared
 * state, so the table tests take a fresh coin per case and the fixtures clear what was written.
 * The orphan tests need no chain: they start from emptied maps and check that both maps and the
 * byte counter move together.
 */
#include "txadmission.h"

#include "blockfile.h"
#include "chainstate.h"
#include "keystore.h"
#include "sign.h"
#include "standard.h"
#include "test/lib/chain/chainbuilder.h"
#include "txlockstate.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Remembers the transactions the pool reports to wallets.
class RecordingWallet : public CWalletInterface
{
public:
    // Hashes in the order of the calls. A repeated report would show up as a second entry, so
    // comparing the whole vector also proves the count.
    std::vector<uint256> vPoolTx;

    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        // A null block together with fConnect is what counts here as a pool admission; calls that
        // carry a block are passed over.
        if (!pblock && fConnect)
            vPoolTx.push_back(tx.GetHash());
    }
    void EraseFromWallet(const uint256&) override {}
    void SetBestChain(const CBlockLocator&) override {}
    bool UpdatedTransaction(const uint256&) override { return false; }
    void IncRequestCount(const uint256&) override {}
    void ResendWalletTransactions(bool) override {}
};

// The main network, so standardness applies. One block pays 40 coins of one
// coin each to test key 0.
template <CBaseChainParams::Network kNetwork>
class AdmissionTest : public ChainBuilderTest<kNetwork>
{
protected:
    // Outputs 0 to 39 exist, so this number itself is the first index past the end, which one
    // refusal case uses. A table that takes a fresh coin per case must stay within 40 cases.
    static const unsigned int COIN_COUNT = 40;
    CTransaction fund;

    // The funding transaction goes into a block and not into the pool, because admission looks for
    // inputs in the chain. Afterwards this block is the tip, and its coinstake is the coin that
    // the too-young case spends.
    void SetUp() override
    {
        std::vector<CTxOut> vout(COIN_COUNT, CTxOut(COIN, TestKeyScript(0)));
        fund = FundingTx(vout, this->chain.Tip()->nTime);
        this->chain.AddBlock({fund});
    }

    // Both maps are globals that outlive the fixture. An entry left behind would refuse a spend,
    // or waive its fee, in a later test of the same process.
    void TearDown() override
    {
        LOCK(cs_txlocks);
        mapLockedInputs.clear();
        mapFogweaveBroadcastTxes.clear();
    }

    // There is no range check: n must be below COIN_COUNT for the coin to exist.
    TestCoin Coin(unsigned int n) const { return TestCoin{fund, n}; }

    // A spend of coin n to test key 1, leaving nFee.
    CTransaction Spend(unsigned int n, CAmount nFee) const
    {
        // The fee is what the single output leaves of the coin: nFee 1000 pays out COIN - 1000,
        // and nFee -1 pays out COIN + 1, one more than the input has. Two calls with the same n
        // and different fees give two transactions that conflict, which the lock and double-spend
        // tests use.
        return SignedSpend({Coin(n)}, {CTxOut(COIN - nFee, TestKeyScript(1))});
    }

    // What one offer left behind, copied out so that it can be checked after the lock is released.
    struct Result {
        bool ok;
        bool fMissingInputs;
        int score;
        std::string log;
    };

    // The transaction is taken by value, so the score lands on this copy and a caller may offer
    // the same object again without carrying points over. The log mark is set before the call,
    // which limits log to the lines of this one offer.
    Result Offer(CTransaction tx, bool fLimitFree = true, bool fRejectInsaneFee = false, bool fIgnoreFees = false)
    {
        DebugLogMark mark;
        Result r;
        // Starting from false, a path that forgot to write the flag would pass unnoticed.
        r.fMissingInputs = true; // must be cleared
        {
            LOCK(cs_main);
            r.ok = AcceptToMemoryPool(mempool, tx, fLimitFree, &r.fMissingInputs, fRejectInsaneFee, fIgnoreFees);
        }
        r.score = tx.nDoSPenalty;
        r.log = mark.Since();
        return r;
    }
};

using Admission = AdmissionTest<CChainParams::MAIN>;
using TestNetAdmission = AdmissionTest<CChainParams::TESTNET>;

} // namespace

// Walks the admission checks with one small deviation per case, and holds the numeric limits from
// both sides: 999 and 1,000 for the minimum fee, 10,000,000 and 10,000,001 for the insane one. The
// score tells a mere policy refusal (0) from an offence (10 or 100).
TEST_F(Admission, RefusalsAndAcceptancesAtTheirBoundaries)
{
    const std::string E = "ERROR: AcceptToMemoryPool : ";
    // The log text is a function of the transaction because most refusals name its hash, which is
    // known only after make has run.
    struct Case {
        const char* label;
        std::function<CTransaction(unsigned int n)> make; // n: a coin of its own
        bool fLimitFree, fRejectInsaneFee, fIgnoreFees;
        bool ok;
        int score;
        std::function<std::string(const CTransaction&)> log; // a line it must log; null: logs nothing
    };
    auto id = [](const CTransaction& tx) { return tx.GetHash().ToString(); };
    const Case cases[] = {
        {"pays the minimum fee", [&](unsigned int n) { return Spend(n, 1000); }, true, false, false, true, 0, nullptr},
        {"a granet short of the minimum fee", [&](unsigned int n) { return Spend(n, 999); }, true, false, false, false,
         0, [&](const CTransaction& tx) { return E + "not enough fees " + id(tx) + ", 999 < 1000\n"; }},
        {"short of the fee, not limited", [&](unsigned int n) { return Spend(n, 999); }, false, false, false, true, 0,
         nullptr},
        {"no fee, fees ignored", [&](unsigned int n) { return Spend(n, 0); }, true, false, true, true, 0, nullptr},
        {"fee at the insane limit", [&](unsigned int n) { return Spend(n, 10000000); }, true, true, false, true, 0,
         nullptr},
        {"fee above the insane limit", [&](unsigned int n) { return Spend(n, 10000001); }, true, true, false, false, 0,
         [&](const CTransaction& tx) {
             // The admission path logs this refusal under the name AcceptableInputs, with a
             // doubled colon. The limit is 10,000 times the minimum fee: 1,000 gives 10,000,000.
             return "ERROR: AcceptableInputs: : insane fees " + id(tx) + ", 10000001 > 10000000\n";
         }},
        {"fee above the insane limit, not refused", [&](unsigned int n) { return Spend(n, 10000001); }, true, false,
         false, true, 0, nullptr},
        {"no outputs",
         [&](unsigned int n) {
             // Removing the outputs also spoils the signature, but the basic check fails first: 10
             // points, not the 100 of a bad signature.
             CTransaction tx = Spend(n, 1000);
             tx.vout.clear();
             return tx;
         },
         true, false, false, false, 10, [&](const CTransaction&) { return E + "CheckTransaction failed\n"; }},
        {"coinbase",
         [&](unsigned int) {
             // One input with a null outpoint makes a coinbase. Its script-signature is two bytes,
             // the smallest length CheckTransaction takes, so the refusal comes from offering it
             // alone and not from its form.
             CTransaction tx;
             tx.vin.resize(1);
             tx.vin[0].scriptSig = CScript() << OP_1 << OP_2;
             tx.vout.push_back(CTxOut(COIN, TestKeyScript(1)));
             return tx;
         },
         true, false, false, false, 100, [&](const CTransaction&) { return E + "coinbase as individual tx\n"; }},
        {"coinstake",
         [&](unsigned int n) {
             // An empty first output, followed by a paying one, is the mark of a coinstake.
             return SignedSpend({Coin(n)}, {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(1))});
         },
         true, false, false, false, 100, [&](const CTransaction&) { return E + "coinstake as individual tx\n"; }},
        {"version 2",
         [&](unsigned int n) {
             // Changed after signing, so the signature no longer fits. The score of 0 shows that
             // standardness is judged before scripts are verified.
             CTransaction tx = Spend(n, 1000);
             tx.nVersion = 2;
             return tx;
         },
         true, false, false, false, 0, [&](const CTransaction&) { return E + "nonstandard transaction: version\n"; }},
        {"output index past the outputs",
         [&](unsigned int n) {
             // The previous transaction is found, but 40 is one past its last output, 39. That is
             // an invalid transaction and not a missing input, hence 100 points and a cleared
             // flag.
             CTransaction tx = Spend(n, 1000);
             tx.vin[0].prevout.n = COIN_COUNT;
             return tx;
         },
         true, false, false, false, 100,
         [&](const CTransaction& tx) { return E + "FetchInputs found invalid tx " + id(tx) + "\n"; }},
        {"an extra push in the script-signature",
         [&](unsigned int n) {
             // A key-hash output takes two items, signature and key. The leading OP_1 makes three,
             // which the input template refuses before any script is run.
             CTransaction tx = Spend(n, 1000);
             tx.vin[0].scriptSig = (CScript() << OP_1) + tx.vin[0].scriptSig; // push-only still
             return tx;
         },
         true, false, false, false, 0, [&](const CTransaction&) { return E + "nonstandard transaction input\n"; }},
        {"a signature of another transaction",
         [&](unsigned int n) {
             // Same coin and same key, but the signature was made over an output of COIN - 2000.
             // The form is standard, so it gets as far as script verification and fails there.
             CTransaction tx = Spend(n, 1000);
             tx.vin[0].scriptSig = Spend(n, 2000).vin[0].scriptSig;
             return tx;
         },
         true, false, false, false, 100,
         [&](const CTransaction& tx) { return E + "ConnectInputs failed " + id(tx) + "\n"; }},
        {"spends more than it has",
         [&](unsigned int n) { return Spend(n, -1); }, false, false, false, false, 100,
         [&](const CTransaction& tx) { return E + "ConnectInputs failed " + id(tx) + "\n"; }},
        {"generated coins too young",
         [&](unsigned int) {
             // The coinstake of the tip has had no time to mature. The refusal scores 0, unlike
             // the other ConnectInputs failures in this table. The fee of a whole coin does no
             // harm because fRejectInsaneFee is false.
             const TestCoin coin = chain.CoinstakeCoin(chain.Tip());
             return SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN, TestKeyScript(1))});
         },
         true, false, false, false, 0,
         [&](const CTransaction& tx) { return E + "ConnectInputs failed " + id(tx) + "\n"; }},
    };
    unsigned int n = 0;
    for (const Case& c : cases) {
        // The counter moves on even for cases that ignore n, so a spend admitted earlier cannot
        // make a later case fail as a conflict.
        const CTransaction tx = c.make(n++);
        const Result r = Offer(tx, c.fLimitFree, c.fRejectInsaneFee, c.fIgnoreFees);
        EXPECT_EQ(r.ok, c.ok) << c.label;
        EXPECT_FALSE(r.fMissingInputs) << c.label;
        EXPECT_EQ(r.score, c.score) << c.label;
        // A refused transaction must leave no entry in the pool.
        EXPECT_EQ(mempool.contains(tx.GetHash()), c.ok) << c.label;
        // An empty std::function tests false. Those cases are the accepted ones, and without debug
        // categories an acceptance writes nothing.
        if (c.log) {
            EXPECT_NE(r.log.find(c.log(tx)), std::string::npos) << c.label << ": " << r.log;
        } else {
            EXPECT_EQ(r.log, "") << c.label;
        }
    }
}

// 599 outputs give 20 * 599 + 1 = 11,981 operations and pass; 600 give 12,001 and are the first to
// exceed 12,000.
TEST_F(Admission, SignatureOperationLimit)
{
    // A bare 1-of-1 multisig output counts 20 operations; the key-hash
    // output 1.
    const CScript multisig = GetScriptForMultisig(1, {TestKey(2).GetPubKey()});
    for (unsigned int nOutputs : {599u, 600u}) {
        std::vector<CTxOut> vout(nOutputs, CTxOut(1000, multisig));
        vout.push_back(CTxOut(1000, TestKeyScript(1)));
        // Coin 0 for the first round and coin 1 for the second, since the first transaction stays
        // in the pool and holds its coin.
        const CTransaction tx = SignedSpend({Coin(nOutputs - 599)}, vout);
        const unsigned int nSigOps = 20 * nOutputs + 1;
        const Result r = Offer(tx, false);
        // The verdict follows MAX_TX_SIGOPS while the text below has 12000 written out, so
        // changing the constant makes this test fail until the number is looked at again.
        EXPECT_EQ(r.ok, nSigOps <= MAX_TX_SIGOPS) << nSigOps;
        if (!r.ok) {
            EXPECT_NE(r.log.find(strprintf("ERROR: AcceptToMemoryPool : too many sigops %s, %u > 12000\n",
                                           tx.GetHash().ToString().c_str(), nSigOps)),
                      std::string::npos);
        }
    }
}

TEST_F(Admission, AlreadyKnownTransactionsAreRefusedSilently)
{
    const CTransaction tx = Spend(0, 1000);
    ASSERT_TRUE(Offer(tx).ok);
    struct Case {
        const char* label;
        CTransaction tx;
    };
    // The third case has another hash but spends coin 0 again, as the pool's transaction does. The
    // higher fee of 2,000 against 1,000 does not replace the one already there.
    const Case cases[] = {
        {"in the pool", tx},
        {"in the chain", fund},
        {"spends what a pool transaction spends", Spend(0, 2000)},
    };
    for (const Case& c : cases) {
        const Result r = Offer(c.tx);
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_FALSE(r.fMissingInputs) << c.label;
        EXPECT_EQ(r.score, 0) << c.label;
        EXPECT_EQ(r.log, "") << c.label;
    }
    // Still the first transaction alone: the conflicting spend was neither added nor swapped in.
    EXPECT_EQ(mempool.size(), 1u);
}

TEST_F(Admission, OnlyOutputsOfChainTransactionsMayBeSpent)
{
    // Pays key 0 again, so the output can serve as a coin for the child in the same way as a
    // funding output.
    const CTransaction parent = SignedSpend({Coin(0)}, {CTxOut(COIN / 2, TestKeyScript(0))});
    ASSERT_TRUE(Offer(parent).ok);
    const CTransaction child = SignedSpend({TestCoin{parent, 0}}, {CTxOut(COIN / 4, TestKeyScript(1))});
    // The parent is in the pool, yet its output counts as missing: full admission finds inputs in
    // the chain only. The refusal is silent and scores nothing, as for an orphan.
    Result r = Offer(child);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.fMissingInputs);
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.log, "");

    // A previous transaction nobody has.
    const CTransaction orphanParent = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime, 99);
    // The parent was neither offered nor put in a block, and the outcome is the same as for a
    // parent waiting in the pool.
    r = Offer(SignedSpend({TestCoin{orphanParent, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.fMissingInputs);

    // Once the parent is in a block, the child is admitted.
    mempool.remove(parent);
    // The block brings the parent into the transaction index, which is what admission reads;
    // nothing about the child has changed between the two offers.
    chain.AddBlock({parent});
    r = Offer(child);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.fMissingInputs);
}

TEST_F(Admission, CompleteLockOfAnotherTransactionRefuses)
{
    const CTransaction tx = Spend(0, 1000);
    const CTransaction locked = Spend(0, 2000);
    {
        LOCK(cs_txlocks);
        // The map goes from an outpoint to the hash of the transaction holding the lock. Another
        // spender of that outpoint is refused, while the holder passes the same test because the
        // hash is its own.
        mapLockedInputs[Coin(0).Outpoint()] = locked.GetHash();
    }
    {
        // Refused before the index is read: a failing index makes no
        // difference.
        TestChainBuilder::IndexReadFailure failure;
        const Result r = Offer(tx);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.score, 0);
        EXPECT_NE(r.log.find("ERROR: AcceptToMemoryPool : conflicts with existing transaction lock: \n"),
                  std::string::npos);
        // Had the index been read first, the forced failure would have left this text. Its absence
        // fixes the order: locks before index.
        EXPECT_EQ(r.log.find("index read error"), std::string::npos);
    }
    // The locked transaction itself goes in.
    EXPECT_TRUE(Offer(locked).ok);
}

// The first mend: a failing index is a local fault. The transaction is refused
// and the refusal logged, but it is not taken for one with missing inputs (an
// orphan) nor scored against the peer.
TEST_F(Admission, IndexReadErrorIsNeitherMissingInputsNorAnOffence)
{
    const CTransaction tx = Spend(0, 1000);
    {
        // The failure lasts as long as this object. After the inner block the same transaction is
        // admitted, so the failed attempt left no state that blocks a retry.
        TestChainBuilder::IndexReadFailure failure;
        const Result r = Offer(tx);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.fMissingInputs);
        EXPECT_EQ(r.score, 0);
        EXPECT_NE(r.log.find("ERROR: AcceptToMemoryPool : index read error for " + tx.GetHash().ToString() + "\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(Offer(tx).ok);
}

TEST_F(Admission, WalletsHearOfAdmittedTransactions)
{
    RecordingWallet wallet;
    // Registration keeps a pointer to a local object, so the wallet has to be unregistered before
    // the test returns.
    RegisterWallet(&wallet);
    const CTransaction good = Spend(0, 1000);
    const CTransaction poor = Spend(1, 999);
    Offer(good);
    Offer(poor);
    UnregisterAllWallets();
    // The transaction one short of the minimum fee was refused and must not be reported.
    EXPECT_EQ(wallet.vPoolTx, std::vector<uint256>{good.GetHash()});

    std::string log;
    RunWithDebugCategories([&] {
        // The pool already holds the good transaction and the poor one was refused, so this is the
        // second entry: poolsz 2.
        const CTransaction tx = Spend(2, 1000);
        log = Offer(tx).log;
        EXPECT_NE(log.find("AcceptToMemoryPool : accepted " + tx.GetHash().ToString() + " (poolsz 2)\n"),
                  std::string::npos);
    });
}

TEST_F(Admission, SignedMixingTransactionsPayNoFee)
{
    const CTransaction tx = Spend(0, 0);
    // Without a record the zero fee is refused like that of an ordinary transaction.
    EXPECT_FALSE(Offer(tx).ok);
    {
        LOCK(cs_txlocks);
        // The record is keyed by the hash of the whole transaction, so the waiver applies to
        // exactly this one. Nothing else changes between the refusal and the acceptance.
        CFogweaveBroadcastTx record;
        record.tx = tx;
        mapFogweaveBroadcastTxes[tx.GetHash()] = record;
    }
    EXPECT_TRUE(Offer(tx).ok);
}

// The inputs are fetched with the index entries read to find them in the
// chain. A record that exists but does not decode still counts as found
// there, as a bare existence test finds it, so a missing other input makes an
// orphan; alone it is a local fault, reported when the inputs are fetched.
TEST_F(Admission, UndecodableRecordOfAnInputStillExists)
{
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        // Overwrites the index entry of the funding transaction under its own key. The key is
        // still there, but the string does not decode as an index entry. The database handle is
        // closed with this block, before the offers.
        ASSERT_TRUE(txdb.Write(std::make_pair(std::string("tx"), fund.GetHash()), std::string("junk")));
    }
    const CTransaction nowhere = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime, 99);
    // One input has the broken record and the other has no record at all. The missing one decides:
    // the flag is set, and no read error is logged.
    Result r = Offer(SignedSpend({Coin(0), TestCoin{nowhere, 0}}, {CTxOut(COIN, TestKeyScript(1))}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.fMissingInputs);
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.log.find("index read error"), std::string::npos) << r.log;

    const CTransaction tx = Spend(0, 1000);
    // Now the broken record is the sole input. Two lines are expected, one from fetching the
    // inputs that names the previous transaction and one from the admission itself.
    r = Offer(tx);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.fMissingInputs);
    EXPECT_EQ(r.score, 0);
    EXPECT_NE(r.log.find("FetchInputs() : " + tx.GetHash().ToString() + " prev tx " + fund.GetHash().ToString() +
                         " index entry could not be read\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("ERROR: AcceptToMemoryPool : index read error for " + tx.GetHash().ToString() + "\n"),
              std::string::npos);
}

// An admission reads the block files through descriptors it checks once, as
// a block connection does: inside it (the wallets hear of the transaction
// before it returns) a file moved away is still read through the descriptor
// already checked; once it has returned, the move is seen.
TEST_F(Admission, BlockFileDescriptorsAreTrustedForTheAdmissionOnly)
{
    // Holds the position of the funding transaction; its file number tells which block file to
    // move, and the position is what the direct reads use.
    CTxIndex txindex;
    {
        CTxDB txdb("r");
        ASSERT_TRUE(txdb.ReadTxIndex(fund.GetHash(), txindex));
    }
    const boost::filesystem::path path = GetDataDir() / strprintf("blk%04u.dat", txindex.pos.nFile);
    const boost::filesystem::path away = GetDataDir() / "moved.dat";
    // Replaces the recording override, so vPoolTx stays empty here. It must be notified once: on a
    // second call the file would already be gone from its old path and rename would throw.
    struct MovingWallet : RecordingWallet {
        boost::filesystem::path from, to;
        CDiskTxPos pos;
        bool fReadInside = false;
        void SyncTransaction(const CTransaction&, const CBlock*, bool) override
        {
            boost::filesystem::rename(from, to);
            CTransaction txPrev;
            fReadInside = ReadPrevTransaction(txPrev, pos);
        }
    } wallet;
    wallet.from = path;
    wallet.to = away;
    wallet.pos = txindex.pos;
    RegisterWallet(&wallet);
    // The spend makes the admission open and check the block file, because the coin's transaction
    // is read from there; the move happens during the notification inside this call.
    const Result r = Offer(Spend(0, 1000));
    UnregisterAllWallets();
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_TRUE(wallet.fReadInside);
    CTransaction txPrev;
    // The admission is over, so the descriptor is checked again and the missing file is noticed.
    // After the file is moved back the same read succeeds, which shows that the path made the
    // difference.
    EXPECT_FALSE(ReadPrevTransaction(txPrev, txindex.pos));
    boost::filesystem::rename(away, path);
    EXPECT_TRUE(ReadPrevTransaction(txPrev, txindex.pos));
    EXPECT_EQ(txPrev, fund);
}

TEST_F(TestNetAdmission, TestNetworkSkipsStandardness)
{
    CTransaction tx = Spend(0, 1000);
    tx.nVersion = 2;
    // The signature covers the version: sign the version-2 form.
    CBasicKeyStore keystore;
    // The coins pay key 0, so this is the key that has to sign.
    keystore.AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey());
    ASSERT_TRUE(SignSignature(keystore, fund, tx, 0));
    const Result r = Offer(tx);
    EXPECT_TRUE(r.ok) << r.log;
}

namespace {

// Runs AcceptableInputs, the check without admission, on the same funded chain.
class Admissible : public Admission
{
protected:
    // Expects the missing-inputs flag to be cleared on each call, so it does not suit a case whose
    // inputs are absent. The log argument is overwritten, not appended to.
    bool Check(const CTransaction& tx, bool fLimitFree, bool fRejectInsaneFee, bool fMixingTx, std::string& log)
    {
        DebugLogMark mark;
        bool fMissingInputs = true;
        bool ok;
        {
            LOCK(cs_main);
            ok = AcceptableInputs(mempool, tx, fLimitFree, &fMissingInputs, fRejectInsaneFee, fMixingTx);
        }
        EXPECT_FALSE(fMissingInputs);
        log = mark.Since();
        return ok;
    }
};

} // namespace

TEST_F(Admissible, FeeLimitsScaleWithTheSize)
{
    // About 2,500 bytes: the minimum fee is 3,000 and the insane limit
    // 30,000,000.
    auto make = [&](unsigned int n, CAmount nFee) {
        // 73 outputs of 34 bytes make 2,482 bytes, and the input brings the rest. The last output
        // takes what remains of the coin, so the fee is exactly nFee.
        std::vector<CTxOut> vout(72, CTxOut(100000, TestKeyScript(1)));
        vout.push_back(CTxOut(COIN - 72 * 100000 - nFee, TestKeyScript(1)));
        return SignedSpend({Coin(n)}, vout);
    };
    const CTransaction probe = make(0, 3000);
    // The expected limits hold for sizes from 2,000 to 2,999: the fee is 1,000 for each started
    // thousand, here 3,000. If the size left that range, the numbers in the table would be wrong.
    ASSERT_GE(probe.GetSerializedSize(), 2000u);
    ASSERT_LT(probe.GetSerializedSize(), 3000u);

    struct Case {
        CAmount nFee;
        bool fLimitFree, fRejectInsaneFee, fMixingTx;
        bool ok;
        const char* text; // without the id and numbers
    };
    const Case cases[] = {
        {3000, true, true, false, true, nullptr},
        {2999, true, false, false, false, "AcceptableInputs : not enough fees "},
        {2999, false, false, false, true, nullptr},
        {0, true, false, true, true, nullptr}, // a mixing transaction
        {30000000, true, true, false, true, nullptr},
        {30000001, true, true, false, false, "AcceptableInputs: : insane fees "},
        {30000001, true, false, false, true, nullptr},
    };
    unsigned int n = 0;
    for (const Case& c : cases) {
        const CTransaction tx = make(n++, c.nFee);
        std::string log;
        EXPECT_EQ(Check(tx, c.fLimitFree, c.fRejectInsaneFee, c.fMixingTx, log), c.ok) << c.nFee;
        if (c.text) {
            EXPECT_NE(log.find(c.text), std::string::npos) << c.nFee;
        }
        // The check must not admit anything, not even when it passes.
        EXPECT_FALSE(mempool.contains(tx.GetHash()));
    }
    // The insane-fee refusal prints the admission limit, not its own.
    std::string log;
    const CTransaction tx = make(n++, 30000001);
    EXPECT_FALSE(Check(tx, false, true, false, log));
    EXPECT_NE(log.find("insane fees " + tx.GetHash().ToString() + ", 30000001 > 10000000\n"), std::string::npos);
}

TEST_F(Admissible, LighterChecksOnACopy)
{
    std::string log;
    // Inputs may come from the pool here.
    const CTransaction parent = SignedSpend({Coin(0)}, {CTxOut(COIN / 2, TestKeyScript(0))});
    ASSERT_TRUE(Offer(parent).ok);
    EXPECT_TRUE(
        Check(SignedSpend({TestCoin{parent, 0}}, {CTxOut(COIN / 2 - 1000, TestKeyScript(1))}), true, true, false, log))
        << log;

    // Scripts are not verified, and standardness is not asked for.
    CTransaction tx = Spend(1, 1000);
    // In full admission this signature costs 100 points and version 2 is nonstandard; here both go
    // through.
    tx.vin[0].scriptSig = Spend(1, 2000).vin[0].scriptSig;
    tx.nVersion = 2;
    EXPECT_TRUE(Check(tx, true, true, false, log));

    // Scores land on the copy only.
    CTransaction coinstake = SignedSpend({Coin(2)}, {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(1))});
    EXPECT_FALSE(Check(coinstake, false, false, false, log));
    EXPECT_NE(log.find("ERROR: AcceptableInputs : coinstake as individual tx\n"), std::string::npos);
    // The helper passes the transaction by reference, so a score of 0 means that the function
    // itself worked on a copy. Full admission scores the same form 100.
    EXPECT_EQ(coinstake.nDoSPenalty, 0);

    // Spending more than it has still fails the input connection.
    EXPECT_FALSE(Check(Spend(3, -1), false, false, false, log));
    EXPECT_NE(log.find("ERROR: AcceptableInputs : ConnectInputs failed "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Orphan transactions
// ---------------------------------------------------------------------------

namespace {

// Empties the orphan store before and after each test, because the store is global.
class Orphans : public TestDataDirFixture
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    // The three are reset together: the second map and the byte counter are derived from the
    // first, and a leftover in one would falsify the later counts.
    static void Clear()
    {
        LOCK(cs_main);
        mapOrphanTransactions.clear();
        mapOrphanTransactionsByPrev.clear();
        nOrphanTxBytes = 0;
    }
};

// An orphan of exactly nSize bytes spending output 0 of each parent.
CTransaction Orphan(uint64_t nTag, unsigned int nSize, const std::vector<uint256>& parents = {})
{
    CTransaction tx;
    // A fixed time makes the hash depend on the arguments alone, so equal calls give the same
    // orphan and different tags give different ones.
    tx.nTime = 1600000000;
    if (parents.empty())
        tx.vin.push_back(CTxIn(COutPoint(uint256(nTag), 0)));
    // With parents given, the tag is the output index spent in each of them; without parents it
    // serves as the parent's hash.
    for (const uint256& parent : parents)
        tx.vin.push_back(CTxIn(COutPoint(parent, (uint32_t)nTag)));
    tx.vout.push_back(CTxOut(COIN, CScript()));
    // From 253 bytes on the script's length takes three bytes, not one.
    unsigned int nScript = nSize - tx.GetSerializedSize();
    // Say the form with an empty script takes 64 bytes: for 5,000 there remain 4,936, of which
    // 4,934 go to the script and two to the longer length. nSize must exceed the empty form, since
    // the subtraction is unsigned.
    if (nScript >= 253)
        nScript -= 2;
    tx.vout[0].scriptPubKey.assign(nScript, OP_NOP);
    EXPECT_EQ(tx.GetSerializedSize(), nSize);
    return tx;
}

} // namespace

TEST_F(Orphans, StoreOnceWithinTheSizeLimit)
{
    {
        LOCK(cs_main);
        const CTransaction tx = Orphan(1, 5000);
        EXPECT_TRUE(AddOrphanTx(tx));
        // The second attempt reports false and must not count the bytes again.
        EXPECT_FALSE(AddOrphanTx(tx));
        EXPECT_EQ(mapOrphanTransactions.size(), 1u);
        EXPECT_EQ(nOrphanTxBytes, 5000u);
    }

    // The limit is inclusive: 5,000 bytes were stored above, and 5,001 are refused.
    const CTransaction large = Orphan(2, 5001);
    const CTransaction small = Orphan(3, 200);
    std::string log;
    RunWithDebugCategories([&] {
        LOCK(cs_main);
        DebugLogMark mark;
        EXPECT_FALSE(AddOrphanTx(large));
        EXPECT_TRUE(AddOrphanTx(small));
        log = mark.Since();
    });
    EXPECT_NE(log.find("ignoring large orphan tx (size: 5001, hash: " + large.GetHash().ToString() + ")\n"),
              std::string::npos);
    EXPECT_NE(log.find("stored orphan tx " + small.GetHash().ToString() + " (mapsz 2)\n"), std::string::npos);
    // The lambda gave up its lock when it returned, so it is taken again to read the map.
    LOCK(cs_main);
    EXPECT_EQ(mapOrphanTransactions.count(large.GetHash()), 0u);
}

TEST_F(Orphans, IndexedByEveryParent)
{
    LOCK(cs_main);
    const uint256 a(0xa), b(0xb);
    CTransaction tx = Orphan(0, 300, {a, b});
    tx.vin.push_back(CTxIn(COutPoint(a, 7))); // a second output of the same parent
    ASSERT_TRUE(AddOrphanTx(tx));
    const CTransaction other = Orphan(1, 300, {a});
    ASSERT_TRUE(AddOrphanTx(other));
    // Two keys for three inputs: the index goes by the parent's hash and not by outpoint, so the
    // second output of the same parent adds nothing.
    ASSERT_EQ(mapOrphanTransactionsByPrev.size(), 2u);
    EXPECT_EQ(mapOrphanTransactionsByPrev[a], (std::set<uint256>{tx.GetHash(), other.GetHash()}));
    EXPECT_EQ(mapOrphanTransactionsByPrev[b], std::set<uint256>{tx.GetHash()});

    EraseOrphanTransaction(uint256(0x999)); // not stored: nothing changes
    EXPECT_EQ(mapOrphanTransactions.size(), 2u);

    EraseOrphanTransaction(tx.GetHash());
    // Uses count because operator[] would insert an empty set for b, and the final check that the
    // map is empty would then fail.
    EXPECT_EQ(mapOrphanTransactionsByPrev.count(b), 0u); // its only member went
    EXPECT_EQ(mapOrphanTransactionsByPrev[a], std::set<uint256>{other.GetHash()});
    EraseOrphanTransaction(other.GetHash());
    EXPECT_TRUE(mapOrphanTransactions.empty());
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
    EXPECT_EQ(nOrphanTxBytes, 0u);
}

TEST_F(Orphans, EvictionDownToTheCount)
{
    LOCK(cs_main);
    // 301 orphans of 200 bytes are 60,200 bytes, far below the byte limit, so the count alone
    // decides here. The return value is the number evicted, and a store exactly at the limit loses
    // none.
    for (uint64_t i = 0; i < 301; i++)
        ASSERT_TRUE(AddOrphanTx(Orphan(i, 200)));
    EXPECT_EQ(LimitOrphanTxSize(301), 0u);
    EXPECT_EQ(LimitOrphanTxSize(300), 1u);
    EXPECT_EQ(mapOrphanTransactions.size(), 300u);
    EXPECT_EQ(LimitOrphanTxSize(0), 300u);
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
    EXPECT_EQ(nOrphanTxBytes, 0u);
}

// The second mend: the bytes held are bounded too, so orphans below the count
// limit cannot pile up memory.
TEST_F(Orphans, EvictionDownToTheBytes)
{
    LOCK(cs_main);
    const uint64_t nFull = MAX_ORPHAN_TX_BYTES / MAX_ORPHAN_TX_SIZE; // 2,000 of the largest
    // The <= is intended: one orphan more than fits, 2,001 of 5,000 bytes, or 5,000 bytes over the
    // limit. Evicting a single one brings the total to the limit exactly, which is allowed.
    for (uint64_t i = 0; i <= nFull; i++)
        ASSERT_TRUE(AddOrphanTx(Orphan(i, MAX_ORPHAN_TX_SIZE)));
    ASSERT_EQ(nOrphanTxBytes, MAX_ORPHAN_TX_BYTES + MAX_ORPHAN_TX_SIZE);
    EXPECT_EQ(LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS), 1u);
    EXPECT_EQ(mapOrphanTransactions.size(), nFull);
    EXPECT_EQ(nOrphanTxBytes, MAX_ORPHAN_TX_BYTES);

    // A smaller bound evicts by bytes until it holds.
    EXPECT_EQ(LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS, 3 * MAX_ORPHAN_TX_SIZE + 1), nFull - 3);
    // The bound was 15,001 bytes: four orphans hold 20,000 and are too many, three hold 15,000 and
    // stay.
    EXPECT_EQ(nOrphanTxBytes, 3 * MAX_ORPHAN_TX_SIZE);
}
