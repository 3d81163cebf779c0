/*
 * Connects and disconnects blocks on a small test chain and compares the result with the
 * transaction index, the block index records, the debug log and the wallet notifications. A
 * typical test pays itself coins with Fund, spends them in a block, hands the block to StoreBlock
 * for an index entry, and then calls Connect, whose Outcome holds the verdict, the penalties and
 * the log. Tests that look inside a database batch open a CTxDB themselves and keep the order
 * TxnBegin, ConnectBlock, TxnCommit, Apply. Changes to the index wait in the batch and changes to
 * memory wait in CChainMemoryChanges, so the tests can look at both before and after they take
 * effect.
 */
#include "blockconnect.h"

#include "block.h"
#include "chainstate.h"
#include "checkqueue.h"
#include "masternodeview.h"
#include "reward.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/connectiontest.h"
#include "test/lib/chain/storedpayee.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The connection fixture with the stored forms of index entries.
class Connection : public ConnectionTest
{
protected:
    // Decodes the entry from the raw bytes of the index dump, so a test sees what was committed
    // and not what pindex holds in memory. The two differ between TxnCommit and Apply. An entry
    // without a record makes at() throw, which fails the test.
    static CDiskBlockIndex StoredEntry(const CBlockIndex* pindex)
    {
        CDiskBlockIndex diskindex;
        const std::string value = IndexContents().at(EntryKey(pindex));
        CDataStream ss(value.begin(), value.end(), SER_DISK, CLIENT_VERSION);
        ss >> diskindex;
        return diskindex;
    }

    // Index records are keyed by a serialized pair of a type name and a hash. The bytes must match
    // the database's own form exactly, as they are looked up in the dump as a plain string.
    static std::string EntryKey(const CBlockIndex* pindex)
    {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << std::make_pair(std::string("blockindex"), pindex->GetBlockHash());
        return ss.str();
    }
};

} // namespace

TEST_F(Connection, WorkBlockSumsPositionsAndSuccessor)
{
    // Two outputs, of which only the first is spent, so that the record can be seen to mark one
    // and leave the other alone.
    const CTransaction fund = Fund({10 * COIN, 3 * COIN});
    const CTransaction spend = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CBlock block = WorkBlock({spend}, COIN);
    CBlockIndex* pindex = chain.StoreBlock(block);
    CBlockIndex* pparent = chain.Tip();
    // Set in memory before connecting, because the new block's supply is counted on from its
    // parent's.
    pparent->nMoneySupply = 1000 * COIN;
    const CAmount nReward = GetProofOfWorkReward(pindex->nHeight, COIN);

    const Outcome outcome = Connect(block, pindex);
    ASSERT_TRUE(outcome.ok) << outcome.log;

    // Outputs less inputs plus fees; the supply grows by outputs less inputs.
    EXPECT_EQ(pindex->nMint, nReward + 9 * COIN - 10 * COIN + COIN);
    // With 9 coins paid out, 10 spent and a fee of 1, the mint comes to nReward itself, while the
    // supply ends at 1000 coins plus nReward less 1. The fee claimed by the coinbase is money that
    // existed before, so it must not count as growth.
    EXPECT_EQ(pindex->nMoneySupply, 1000 * COIN + nReward + 9 * COIN - 10 * COIN);
    const CDiskBlockIndex stored = StoredEntry(pindex);
    EXPECT_EQ(stored.nMint, pindex->nMint);
    EXPECT_EQ(stored.nMoneySupply, pindex->nMoneySupply);
    // Connecting a block also rewrites its parent's record, which has to name the new block as its
    // successor.
    EXPECT_EQ(StoredEntry(pparent).hashNext, pindex->GetBlockHash());

    // Each transaction at its place in the file, the spent output marked.
    const unsigned int nFirst = pindex->nBlockPos + 80 + 1;
    // nFirst skips the 80-byte header and the single byte that counts the two transactions. The
    // spend begins where the coinbase ends, so its offset adds the coinbase's serialized size.
    const CDiskTxPos posCoinbase(pindex->nFile, pindex->nBlockPos, nFirst);
    const CDiskTxPos posSpend(pindex->nFile, pindex->nBlockPos, nFirst + block.vtx[0].GetSerializedSize());
    EXPECT_EQ(Record(block.vtx[0].GetHash()), CTxIndex(posCoinbase, 1));
    EXPECT_EQ(Record(spend.GetHash()), CTxIndex(posSpend, 1));
    const CTxIndex fundRecord = Record(fund.GetHash());
    ASSERT_EQ(fundRecord.vSpent.size(), 2u);
    // A spent marker is the disk position of the spending transaction, and a null one means the
    // output is still unspent.
    EXPECT_EQ(fundRecord.vSpent[0], posSpend);
    EXPECT_TRUE(fundRecord.vSpent[1].IsNull());
    CTransaction readBack;
    // Reading the transaction back shows that the position leads to the right bytes in the block
    // file, and not merely that two sums agree.
    ASSERT_TRUE(ReadTransactionFromDisk(readBack, posSpend));
    EXPECT_EQ(readBack, spend);

    // The wallets heard of both transactions, in block order, once committed.
    ASSERT_EQ(wallet.vSynced.size(), 2u);
    EXPECT_EQ(wallet.vSynced[0], std::make_tuple(block.vtx[0].GetHash(), block.GetHash(), true));
    EXPECT_EQ(wallet.vSynced[1], std::make_tuple(spend.GetHash(), block.GetHash(), true));
}

// Tries the reward limit from both sides for both kinds of block: a claim of exactly the allowed
// amount connects and one granet more is refused. The penalty differs, 50 for a coinbase and 100
// for a coin stake.
TEST_F(Connection, RewardLimits)
{
    // Six coins are just enough: the two work blocks take one each for their payment, and the two
    // stake blocks take two each, for the payment and the stake.
    const CTransaction fund = Fund(std::vector<CAmount>(6, 10 * COIN), 1);
    const CAmount nFees = COIN;
    struct Case {
        const char* name;
        bool fProofOfStake;
        // Granets claimed beyond the limit.
        CAmount nExcess;
        bool ok;
        int nPenalty;
        // The start of the expected error line; when it is empty the log is not searched.
        const char* text;
    };
    const Case cases[] = {
        {"work block paying the reward", false, 0, true, 0, ""},
        {"work block paying one granet more", false, 1, false, 50, "ConnectBlock() : coinbase reward exceeded "},
        {"stake block paying the fees", true, 0, true, 0, ""},
        {"stake block paying one granet more", true, 1, false, 100, "ConnectBlock() : coinstake pays too much"},
    };
    unsigned int nCoin = 0;
    for (const Case& c : cases) {
        const CTransaction payment = Spend({TestCoin{fund, nCoin++}}, {CTxOut(9 * COIN, TestKeyScript(1))});
        CBlock block;
        CAmount nActual = 0, nAllowed = 0;
        if (c.fProofOfStake) {
            // Below height 5001 a stake earns the fees alone.
            nAllowed = nFees;
            // A coin stake earns its outputs less its inputs. It spends 10 coins and the fees are
            // 1 coin, so paying out 11 coins is the limit and 11 coins and one granet is too much.
            nActual = nFees + c.nExcess;
            const CTransaction coinstake = Spend(
                {TestCoin{fund, nCoin++}}, {CTxOut(0, CScript()), CTxOut(10 * COIN + nActual, TestKeyScript(0))});
            block = MakeConnectableBlock(chain.Tip(), {payment}, &coinstake);
        } else {
            block = WorkBlock({payment}, nFees, c.nExcess);
            // The block goes on top of the tip, so its reward is that of the next height.
            nAllowed = GetProofOfWorkReward(chain.Tip()->nHeight + 1, nFees);
            nActual = nAllowed + c.nExcess;
        }
        CBlockIndex* pindex = chain.StoreBlock(block);
        const Outcome outcome = Connect(block, pindex, false);
        EXPECT_EQ(outcome.ok, c.ok) << c.name << "\n" << outcome.log;
        EXPECT_EQ(outcome.nPenalty, c.nPenalty) << c.name;
        if (*c.text) {
            // The log must name both amounts, so a wrong limit shows up even where the verdict
            // happens to be right.
            const std::string text = strprintf("ERROR: %s(actual=%lld vs calculated=%lld)\n", c.text, (long long)nActual,
                                               (long long)nAllowed);
            EXPECT_NE(outcome.log.find(text), std::string::npos) << c.name << "\n" << outcome.log;
        }
    }
}

namespace {

// Stake blocks on the tip outside the initial download, with a winner stored
// for their height.
class MasternodeShare : public Connection
{
protected:
    // Takes the place of the global payments object during a test. A test sets its payee and reads
    // nAskedHeight to learn whether, and for which height, the winner was asked for.
    StoredPayee stored;
    // Read when the fixture is constructed, before SetUp replaces the global, so that TearDown has
    // the earlier object to put back.
    CMasternodePaymentsInterface* pSavedPayments = masternodePayments;

    void SetUp() override
    {
        // The base fixture goes first, as the clock below is set from the chain's tip.
        Connection::SetUp();
        SetMockTime(chain.Tip()->nTime + 1000);
        masternodePayments = &stored;
    }
    // Undoes SetUp in reverse. The global must stop pointing at stored before the fixture is
    // destroyed, or later tests would reach a dead object, and a mock time of 0 returns to the
    // real clock.
    void TearDown() override
    {
        masternodePayments = pSavedPayments;
        SetMockTime(0);
        Connection::TearDown();
    }
};

} // namespace

// The payee is owed 85 % of the reward the block may claim, which below
// height 5001 is its fees, however the staker lays out its coin stake: the
// amount of the coin stake's last output, which the staker chooses, is no
// measure of it.
TEST_F(MasternodeShare, ThePayeeGetsItsShareOfTheFees)
{
    const CScript payee = TestKeyScript(2);
    const CScript other = TestKeyScript(3);
    // The nine cases use 17 of these coins: each takes one for the stake, and the eight with fees
    // take another for the payment.
    const CTransaction fund = Fund(std::vector<CAmount>(20, 10 * COIN), 2);
    // The odd 99 granets make the rounding visible: 85 % of 100000099 is 85000084.15, and the
    // share is rounded down to 85000084.
    const CAmount nFees = COIN + 99;
    const CAmount nShare = GetMasternodePayment(chain.Tip()->nHeight + 1, nFees);
    ASSERT_EQ(nShare, 85000084);
    struct Case {
        const char* name;
        bool fWinner;  // a winner stored for the height
        bool fFees;    // the block holds a payment with fees
        std::vector<CTxOut> vpay; // after the staker's output
        bool ok;
        const char* text;
    };
    // The cases share this pointer, and the loop below tells this error from the other by
    // comparing pointers, so a case must use the variable and not spell the text out again.
    const char* const tooLittle = "ConnectBlock() : masternode paid too little";
    const char* const notFound = "CheckBlock() : Couldn't find masternode payment or payee";
    const Case cases[] = {
        {"the share", true, true, {CTxOut(nShare, payee)}, true, ""},
        {"more than the share", true, true, {CTxOut(nShare + 1, payee)}, true, ""},
        {"the share over two outputs", true, true, {CTxOut(nShare / 2, payee), CTxOut(nShare - nShare / 2, payee)},
         true, ""},
        {"a granet short", true, true, {CTxOut(nShare - 1, payee)}, false, tooLittle},
        {"nothing, in the last output", true, true, {CTxOut(0, payee)}, false, tooLittle},
        {"the share, and the payee paid less in the last output", true, true,
         {CTxOut(nShare, other), CTxOut(1, payee)}, false, tooLittle},
        {"the share to another script", true, true, {CTxOut(nShare, other)}, false, notFound},
        {"no reward: a share of nothing", true, false, {CTxOut(0, payee)}, true, ""},
        {"no winner: anybody", false, true, {CTxOut(1, other)}, true, ""},
    };
    unsigned int nCoin = 0;
    for (const Case& c : cases) {
        // An empty script is how the stored winner says that there is none for the height.
        stored.payee = c.fWinner ? payee : CScript();
        const CAmount nClaimed = c.fFees ? nFees : 0;
        CAmount nPaid = 0;
        for (const CTxOut& txout : c.vpay)
            nPaid += txout.nValue;
        // The staker's output takes whatever the other outputs leave, so the stake claims exactly
        // the fees in each case and a refusal can only come from how they are divided. For "the
        // share" that is 10 coins plus 100000099 - 85000084 = 15000015 granets. The empty first
        // output marks the transaction as a coin stake.
        std::vector<CTxOut> vout = {CTxOut(0, CScript()), CTxOut(10 * COIN + nClaimed - nPaid, TestKeyScript(0))};
        vout.insert(vout.end(), c.vpay.begin(), c.vpay.end());
        const CTransaction coinstake = Spend({TestCoin{fund, nCoin++}}, vout);
        std::vector<CTransaction> vtx;
        // Without a payment the block has no fees, so the claim and the share owed are both 0, and
        // a payee output of 0 is enough.
        if (c.fFees)
            vtx.push_back(Spend({TestCoin{fund, nCoin++}}, {CTxOut(10 * COIN - nFees, TestKeyScript(1))}));
        const CBlock block = MakeConnectableBlock(chain.Tip(), vtx, &coinstake);
        CBlockIndex* pindex = chain.StoreBlock(block);
        const Outcome outcome = Connect(block, pindex, false);
        EXPECT_EQ(outcome.ok, c.ok) << c.name << "\n" << outcome.log;
        EXPECT_EQ(outcome.nPenalty, c.ok ? 0 : 100) << c.name;
        // The winner has to be looked up for the height of the block being connected, one above
        // the tip, even where the answer is that there is none.
        EXPECT_EQ(stored.nAskedHeight, chain.Tip()->nHeight + 1) << c.name;
        if (c.text == tooLittle) {
            CAmount nToPayee = 0;
            // Only outputs to the payee's script count, and they are added up. Two halves
            // therefore make a full share, while the case that pays the share elsewhere and 1
            // granet to the payee is reported as actual=1.
            for (const CTxOut& txout : c.vpay)
                nToPayee += txout.scriptPubKey == payee ? txout.nValue : 0;
            const std::string text = strprintf("ERROR: %s(actual=%lld vs calculated=%lld)\n", tooLittle,
                                               (long long)nToPayee, (long long)nShare);
            EXPECT_NE(outcome.log.find(text), std::string::npos) << c.name << "\n" << outcome.log;
        } else if (*c.text) {
            EXPECT_NE(outcome.log.find(std::string("ERROR: ") + c.text + "\n"), std::string::npos)
                << c.name << "\n" << outcome.log;
        }
    }
}

// Only a block on the tip outside the initial download is judged, as the
// block checks judge it: one connected while the chain is downloading pays
// the payee nothing and connects.
TEST_F(MasternodeShare, DuringTheInitialDownloadNothingIsOwed)
{
    // A winner is stored, so an unpaid share could be noticed; only the state of the chain excuses
    // the block.
    stored.payee = TestKeyScript(2);
    const CTransaction fund = Fund({10 * COIN, 10 * COIN}, 3);
    // The clock moves to nine hours past the tip, instead of the 1000 seconds SetUp leaves, and
    // must do so before the block below is added, for the node to count as downloading.
    SetMockTime(chain.Tip()->nTime + 9 * 3600);
    chain.AddBlock();
    const CTransaction payment = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    // The staker takes the 10 coins staked and the whole fee of 1 coin, and the payee's output is
    // 0. With a winner stored, the test above expects such a division to be refused with a penalty
    // of 100.
    const CTransaction coinstake = Spend(
        {TestCoin{fund, 0}}, {CTxOut(0, CScript()), CTxOut(11 * COIN, TestKeyScript(0)), CTxOut(0, TestKeyScript(2))});
    const CBlock block = MakeConnectableBlock(chain.Tip(), {payment}, &coinstake);
    CBlockIndex* pindex = chain.StoreBlock(block);
    const Outcome outcome = Connect(block, pindex, false);
    EXPECT_TRUE(outcome.ok) << outcome.log;
    // Still -1: the winner was not even asked for.
    EXPECT_EQ(stored.nAskedHeight, -1);
}

// Transactions are connected in block order, and each adds its record to the batch as it goes. A
// later one can therefore spend an earlier one of the same block, but not the other way round.
TEST_F(Connection, SpendsWithinTheBlockInOrderOnly)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction first = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    // Spends an output that exists nowhere but in the same block.
    const CTransaction second = Spend({TestCoin{first, 0}}, {CTxOut(8 * COIN, TestKeyScript(2))});

    // The spender first: its input is not known yet.
    const CBlock backwards = WorkBlock({second, first}, 2 * COIN);
    const Outcome outcome = Connect(backwards, chain.StoreBlock(backwards));
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.log.find(strprintf("ERROR: FetchInputs() : %s prev tx %s index entry not found\n",
                                         second.GetHash().ToString().c_str(), first.GetHash().ToString().c_str())),
              std::string::npos)
        << outcome.log;

    const CBlock block = WorkBlock({first, second}, 2 * COIN);
    CBlockIndex* pindex = chain.StoreBlock(block);
    ASSERT_TRUE(Connect(block, pindex).ok);
    // The second payment lies behind the header, the count, the coinbase and the first payment.
    // That offset must be in the first payment's spent marker, even though both records are new in
    // this batch.
    const unsigned int nSecond =
        pindex->nBlockPos + 80 + 1 + block.vtx[0].GetSerializedSize() + first.GetSerializedSize();
    EXPECT_EQ(Record(first.GetHash()).vSpent.at(0), CDiskTxPos(pindex->nFile, pindex->nBlockPos, nSecond));
}

TEST_F(Connection, FirstTransactionFollowsTheCount)
{
    // 252 transactions take a one-byte count, 253 a three-byte one.
    std::vector<CAmount> values(252, COIN);
    const CTransaction fund = Fund(values);
    // The coinbase is counted too, so the blocks hold 251 and 252 payments, and the larger one
    // needs all the 252 coins funded above.
    for (unsigned int nTx : {252u, 253u}) {
        std::vector<CTransaction> vtx;
        for (unsigned int i = 0; i + 1 < nTx; i++)
            vtx.push_back(Spend({TestCoin{fund, i}}, {CTxOut(COIN, TestKeyScript(1))}));
        const CBlock block = WorkBlock(vtx);
        CBlockIndex* pindex = chain.StoreBlock(block);
        LOCK(cs_main);
        CTxDB txdb("r+");
        // The batch is never committed. Both rounds spend the same coins, so the second could not
        // connect if the first had reached the index.
        txdb.TxnBegin();
        CChainMemoryChanges changes;
        ASSERT_TRUE(block.ConnectBlock(txdb, pindex, changes));
        CTxIndex txindex;
        // Read through the same CTxDB, which sees the records still waiting in its batch.
        ASSERT_TRUE(txdb.ReadTxIndex(block.vtx[0].GetHash(), txindex));
        // 80 bytes of header and one byte of count give 81; with three bytes of count it is 83.
        EXPECT_EQ(txindex.pos.nTxPos, pindex->nBlockPos + (nTx < 253 ? 81 : 83)) << nTx;
    }
}

// A block takes effect in two steps, first the batch on disk and then Apply for memory and the
// wallets. Until then a failed block must leave no trace, and blocks in the same batch must still
// see each other.
TEST_F(Connection, NothingChangesUntilTheBatchCommits)
{
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const CTransaction a = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction b = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});

    // A failure after every transaction connected and some records were
    // queued: the index and memory are as they were.
    const CBlock greedy = WorkBlock({a, b}, 2 * COIN, 1);
    CBlockIndex* pgreedy = chain.StoreBlock(greedy);
    // Taken after StoreBlock, which puts the block's own entry in the index; an earlier copy would
    // differ for that reason alone.
    const std::map<std::string, std::string> stored = IndexContents();
    EXPECT_FALSE(Connect(greedy, pgreedy).ok);
    EXPECT_EQ(IndexContents(), stored);
    EXPECT_EQ(pgreedy->nMint, 0);
    EXPECT_TRUE(wallet.vSynced.empty());

    // Two blocks connected in one batch: the second reads the first's supply
    // before anything is applied, and the first's record keeps its mint.
    LOCK(cs_main);
    const CBlock first = WorkBlock({a}, COIN);
    CBlockIndex* pfirst = chain.StoreBlock(first);
    // Built on the first block and not on the tip, so it is made directly, with the reward for two
    // heights above the tip.
    const CBlock second = MakeConnectableBlock(pfirst, {b}, nullptr, GetProofOfWorkReward(pfirst->nHeight + 1, COIN));
    CBlockIndex* psecond = chain.StoreBlock(second);
    CTxDB txdb("r+");
    txdb.TxnBegin();
    CChainMemoryChanges changes;
    ASSERT_TRUE(first.ConnectBlock(txdb, pfirst, changes));
    ASSERT_TRUE(second.ConnectBlock(txdb, psecond, changes));
    EXPECT_EQ(pfirst->nMint, 0);
    EXPECT_EQ(psecond->nMoneySupply, 0);
    EXPECT_TRUE(wallet.vSynced.empty());
    // The commit comes before Apply, so memory and the wallets never get ahead of what is on disk.
    ASSERT_TRUE(txdb.TxnCommit());
    // The parent's supply is 0 here, so the first block's supply is its reward less the 1 coin of
    // fees, which is not new money.
    const CAmount nFirstSupply = GetProofOfWorkReward(pfirst->nHeight, COIN) - COIN;
    EXPECT_EQ(StoredEntry(pfirst).nMoneySupply, nFirstSupply);
    // Connecting the second block writes the first's record again to name its successor. In memory
    // the first still has a mint and supply of 0, so a record rebuilt from there alone would lose
    // the amounts checked above.
    EXPECT_EQ(StoredEntry(pfirst).hashNext, psecond->GetBlockHash());
    EXPECT_EQ(StoredEntry(psecond).nMoneySupply, nFirstSupply + GetProofOfWorkReward(psecond->nHeight, COIN) - COIN);
    changes.Apply();
    EXPECT_EQ(pfirst->nMoneySupply, nFirstSupply);
    EXPECT_EQ(psecond->nMoneySupply, StoredEntry(psecond).nMoneySupply);
    // A coinbase and a payment from each of the two blocks.
    EXPECT_EQ(wallet.vSynced.size(), 4u);
}

// A block the caller keeps alive is named as itself; any other is copied, so
// its notifications outlive the caller's object.
TEST_F(Connection, NotificationsNameAKeptBlockOrACopy)
{
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const CTransaction a = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction b = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    LOCK(cs_main);
    const CBlock kept = WorkBlock({a}, COIN);
    CBlockIndex* pkept = chain.StoreBlock(kept);
    CTxDB txdb("r+");
    txdb.TxnBegin();
    CChainMemoryChanges changes;
    // The caller promises to keep this object alive until Apply has run, so the notifications may
    // point straight at it.
    changes.KeepBlock(kept);
    ASSERT_TRUE(kept.ConnectBlock(txdb, pkept, changes));
    // Saved outside the scope below, because the second block is gone by the time its
    // notifications are sent.
    uint256 hashOther;
    {
        const CBlock other = MakeConnectableBlock(pkept, {b}, nullptr, GetProofOfWorkReward(pkept->nHeight + 1, COIN));
        hashOther = other.GetHash();
        CBlockIndex* pother = chain.StoreBlock(other);
        ASSERT_TRUE(other.ConnectBlock(txdb, pother, changes));
    }
    ASSERT_TRUE(txdb.TxnCommit());
    // Cleared so that the four entries counted below are those Apply sends.
    wallet.vSynced.clear();
    wallet.vSyncedBlocks.clear();
    changes.Apply();
    ASSERT_EQ(wallet.vSynced.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        // Notifications follow the order of connection: the first two belong to the kept block,
        // the last two to the other.
        const bool fKept = i < 2;
        EXPECT_EQ(std::get<1>(wallet.vSynced[i]), fKept ? kept.GetHash() : hashOther) << i;
        // Compares addresses only. The kept block must be the caller's own object, and the other
        // block must be some other one.
        EXPECT_EQ(wallet.vSyncedBlocks[i] == &kept, fKept) << i;
    }
}

TEST_F(Connection, DisconnectRestoresTheIndex)
{
    const CTransaction fund = Fund({10 * COIN, 5 * COIN});
    // Spends two outputs of one transaction, and is itself spent by the next. Undoing the block
    // has to clear two markers in one record and work from the last transaction back, since the
    // second payment cannot be undone once the first one's record is gone.
    const CTransaction first = Spend({TestCoin{fund, 0}, TestCoin{fund, 1}}, {CTxOut(14 * COIN, TestKeyScript(1))});
    const CTransaction second = Spend({TestCoin{first, 0}}, {CTxOut(13 * COIN, TestKeyScript(2))});
    const CBlock block = WorkBlock({first, second}, 2 * COIN);
    CBlockIndex* pindex = chain.StoreBlock(block);
    // Includes the entry's record that StoreBlock wrote, but none of the block's transactions.
    const std::map<std::string, std::string> before = IndexContents();

    ASSERT_TRUE(Connect(block, pindex).ok);
    ASSERT_NE(IndexContents(), before);
    wallet.vSynced.clear();
    ASSERT_TRUE(Disconnect(block, pindex));

    // Byte for byte as before, except the entry's own record, which keeps
    // the mint and supply it was connected with.
    std::map<std::string, std::string> after = IndexContents();
    const std::string key = EntryKey(pindex);
    // Checked first, because after[key] would quietly create an empty record if there were none.
    ASSERT_EQ(after.count(key), 1u);
    std::string& entry = after[key];
    const std::string& entryBefore = before.at(key);
    ASSERT_EQ(entry.size(), entryBefore.size());
    EXPECT_NE(entry.substr(48, 16), entryBefore.substr(48, 16)); // nMint, nMoneySupply
    // The 16 bytes from offset 48 are two amounts of 8 bytes each. Once they are known to differ
    // they are set back to their old values, so that a single comparison of the whole index covers
    // all the rest.
    entry.replace(48, 16, entryBefore.substr(48, 16));
    EXPECT_EQ(after, before);

    // The coinbase and both payments, told in block order with the flag false, although the
    // undoing runs backwards.
    ASSERT_EQ(wallet.vSynced.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(wallet.vSynced[i], std::make_tuple(block.vtx[i].GetHash(), block.GetHash(), false)) << i;
}

// DisconnectInputs needs the record of each transaction it gives an output back to, and a marker
// in that record for the output. Without either it must fail and log why.
TEST_F(Connection, DisconnectInputsRefusals)
{
    const CTransaction fund = Fund({10 * COIN});
    CTransaction beyond = Spend({TestCoin{fund, 0}}, {CTxOut(COIN, TestKeyScript(1))});
    beyond.vin[0].prevout.n = 1; // the record has one spent marker
    // The funding transaction is made but never put in a block, so the index has no record of it.
    const CTransaction unknown =
        Spend({TestCoin{FundingTx({CTxOut(COIN, TestKeyScript(0))}, 1), 0}}, {CTxOut(COIN, TestKeyScript(1))});
    struct Case {
        const char* name;
        CTransaction tx;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"output beyond the record", beyond, false, "ERROR: DisconnectInputs() : prevout.n out of range\n"},
        {"no record", unknown, false, "ERROR: DisconnectInputs() : ReadTxIndex failed\n"},
    };
    LOCK(cs_main);
    for (const Case& c : cases) {
        CTxDB txdb("r+");
        txdb.TxnBegin();
        // Set just before the call, so that Since() returns only the lines this case logs.
        DebugLogMark mark;
        EXPECT_EQ(c.tx.DisconnectInputs(txdb), c.ok) << c.name;
        EXPECT_NE(mark.Since().find(c.text), std::string::npos) << c.name << "\n" << mark.Since();
    }

    // A coinbase only loses its own record.
    const CTransaction coinbase = chain.Block(chain.Tip()).vtx[0];
    const std::map<std::string, std::string> before = IndexContents();
    {
        // No batch is begun here, so the removal goes straight to the index and shows in the next
        // dump without a commit.
        CTxDB txdb("r+");
        ASSERT_TRUE(coinbase.DisconnectInputs(txdb));
    }
    std::map<std::string, std::string> after = IndexContents();
    EXPECT_EQ(after.size() + 1, before.size());
    // The key of a transaction's record, built the same way as EntryKey builds that of a block. A
    // coinbase spends nothing, so no other record may change.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << std::make_pair(std::string("tx"), coinbase.GetHash());
    std::map<std::string, std::string> expected = before;
    expected.erase(ss.str());
    EXPECT_EQ(after, expected);
}

// Coin age is the sum over the inputs of coins times days held, in whole coin days. Coins that are
// too young or not in the index add nothing, but a stake dated before a coin it spends makes the
// call fail.
TEST_F(Connection, CoinAge)
{
    // Held for exactly ten days, and too young to count.
    const CTransaction old = Fund({1000 * COIN}, 1);
    const uint32_t tOldBlock = chain.Tip()->nTime;
    const CTransaction young = Fund({500 * COIN}, 2);
    const uint32_t tYoungBlock = chain.Tip()->nTime;
    const uint32_t tStake = old.nTime + 10 * 86400;
    // The minimum age counts from the time of the block that holds the coin, while the days held
    // count from the transaction's own time. The ten-day case only holds if the stake is old
    // enough by the first measure as well.
    ASSERT_GT(tStake, tOldBlock + 60);

    struct Case {
        const char* name;
        std::vector<TestCoin> coins;
        uint32_t nTime;
        bool ok;
        uint64_t nCoinDays;
    };
    // A thousand coins for 864000 seconds make 10000 coin days. As that part is exact, rounding
    // down the second coin's part gives the same as rounding down the sum.
    const Case cases[] = {
        {"ten days of a thousand coins", {TestCoin{old, 0}}, tStake, true, 10000},
        {"a coin younger than the stake age", {TestCoin{young, 0}}, tYoungBlock + 59, true, 0},
        {"both", {TestCoin{old, 0}, TestCoin{young, 0}}, tStake, true, 10000 + 500 * (tStake - young.nTime) / 86400},
        {"an unindexed coin is skipped", {TestCoin{FundingTx({CTxOut(COIN, TestKeyScript(0))}, 5), 0}}, tStake, true, 0},
        {"dated before a spent transaction", {TestCoin{old, 0}}, old.nTime - 1, false, 0},
    };
    LOCK(cs_main);
    for (const Case& c : cases) {
        const CTransaction stake = SignedSpend(c.coins, {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(0))}, c.nTime);
        CTxDB txdb("r");
        // Starts at a value no case expects, so an expected 0 has to be written by the call.
        uint64_t nCoinAge = 12345;
        EXPECT_EQ(stake.GetCoinAge(txdb, nullptr, nCoinAge), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(nCoinAge, c.nCoinDays) << c.name;
        }
    }
    const CTransaction coinbase = chain.Block(chain.Tip()).vtx[0];
    CTxDB txdb("r");
    uint64_t nCoinAge = 12345;
    // A coinbase has no coins to age: the call succeeds with 0.
    EXPECT_TRUE(coinbase.GetCoinAge(txdb, nullptr, nCoinAge));
    EXPECT_EQ(nCoinAge, 0u);
}

// Blocks that are broken in their structure or name outputs that do not exist must be refused with
// an error. An empty block costs a penalty of 100; an output index out of range costs none.
TEST_F(Connection, HostileBlocksAreRefused)
{
    const CTransaction fund = Fund({10 * COIN});
    CTransaction beyond = Spend({TestCoin{fund, 0}}, {CTxOut(COIN, TestKeyScript(1))});
    // Changed after signing, which also spoils the signature. The expected message is about the
    // range, so the index has to be checked before the signature.
    beyond.vin[0].prevout.n = 3;
    CTransaction stakeBeyond =
        Spend({TestCoin{fund, 0}}, {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(1))});
    stakeBeyond.vin[0].prevout.n = 2;
    struct Case {
        const char* name;
        std::function<CBlock()> make;
        int nPenalty;
        const char* text;
    };
    // The out-of-range messages give the index asked for first, here 3 or 2, followed by 1 and 1
    // for a funding transaction with a single output.
    const Case cases[] = {
        {"no transaction", [&] {
             CBlock b = WorkBlock({});
             b.vtx.clear();
             b.hashMerkleRoot = b.ComputeMerkleTree();
             // Emptying the block changes the merkle root and with it the header's hash, so the
             // work is done again. Otherwise the block could be refused for its work and not for
             // its size.
             SolveWork(b);
             return b;
         },
         100, "ERROR: CheckBlock() : size limits failed"},
        {"an output index beyond the spent transaction", [&] { return WorkBlock({beyond}); }, 0,
         "prevout.n out of range 3 1 1"},
        {"a coin stake whose kernel names a missing output",
         [&] { return MakeConnectableBlock(chain.Tip(), {}, &stakeBeyond); }, 0, "prevout.n out of range 2 1 1"},
    };
    for (const Case& c : cases) {
        const CBlock block = c.make();
        CBlockIndex* pindex = chain.StoreBlock(block);
        const Outcome outcome = Connect(block, pindex);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.nPenalty, c.nPenalty) << c.name;
        EXPECT_NE(outcome.log.find(c.text), std::string::npos) << c.name << "\n" << outcome.log;
    }
}

// With the last argument true, ConnectBlock judges the block and queues its entry with mint and
// supply, then stops before any transaction record is written or any output marked spent.
TEST_F(Connection, CheckingOnlyStopsAfterTheEntry)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction spend = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CBlock block = WorkBlock({spend}, COIN);
    CBlockIndex* pindex = chain.StoreBlock(block);
    LOCK(cs_main);
    CTxDB txdb("r+");
    txdb.TxnBegin();
    CChainMemoryChanges changes;
    ASSERT_TRUE(block.ConnectBlock(txdb, pindex, changes, true));
    CTxIndex txindex;
    EXPECT_FALSE(txdb.ReadTxIndex(spend.GetHash(), txindex));
    ASSERT_TRUE(txdb.TxnCommit());
    // The full reward: 9 coins out less 10 in, plus the fee of 1, cancel out.
    EXPECT_EQ(StoredEntry(pindex).nMint, GetProofOfWorkReward(pindex->nHeight, COIN));
    EXPECT_TRUE(Record(fund.GetHash()).vSpent.at(0).IsNull());
}

// ---------------------------------------------------------------------------
// Signature checks on worker threads
// ---------------------------------------------------------------------------

TEST_F(Connection, WorkerThreadsReportAsOneThreadDoes)
{
    // Coins paid to test key 0, and two whose script passes only when its
    // signature check fails, so that the check logs why and passes.
    const CPubKey pubkey = TestKey(0).GetPubKey();
    const CScript notSigned = CScript() << std::vector<unsigned char>(pubkey.begin(), pubkey.end()) << OP_CHECKSIG
                                        << OP_NOT;
    // Outputs 0 to 5 pay the test key; the resize adds 6 and 7 with the inverted script.
    std::vector<CTxOut> vout(6, CTxOut(COIN, TestKeyScript(0)));
    vout.resize(8, CTxOut(COIN, notSigned));
    const CTransaction fund = FundingTx(vout, chain.Tip()->nTime, 3);
    chain.AddBlock({fund});

    // A different fee gives a different transaction, which is how the cases spend one coin twice.
    auto pay = [&](unsigned int n, CAmount nFee = 1000) {
        return Spend({TestCoin{fund, n}}, {CTxOut(COIN - nFee, TestKeyScript(1))});
    };
    auto badSig = [&](unsigned int n) {
        CTransaction tx = pay(n);
        tx.vout[0].nValue--; // no longer what was signed
        return tx;
    };
    // The input script holds only the given bytes. OP_CHECKSIG rejects them and logs the reason,
    // and OP_NOT turns the failure into a pass.
    auto noisy = [&](unsigned int n, const std::vector<unsigned char>& sig) {
        CTransaction tx;
        tx.nTime = NextTime();
        tx.vin.push_back(CTxIn(COutPoint(fund.GetHash(), n), CScript() << sig));
        tx.vout.push_back(CTxOut(COIN - 1000, TestKeyScript(1)));
        return tx;
    };
    // Three bytes fail for their length. The twenty below are long enough to get past that and
    // fail on their first byte, so the two leave different lines in the log.
    const CTransaction tooShort = noisy(6, {0x30, 0x01, 0x01});
    const CTransaction wrongType = noisy(7, std::vector<unsigned char>(20, 0x31));
    const CTransaction orphan =
        Spend({TestCoin{FundingTx({CTxOut(COIN, TestKeyScript(0))}, 1), 0}}, {CTxOut(COIN - 1000, TestKeyScript(1))});

    struct Case {
        const char* name;
        std::vector<CTransaction> vtx;
        CAmount nExcess;
        bool ok;
    };
    const Case cases[] = {
        {"all good, two checks log", {pay(0), tooShort, pay(1), wrongType, pay(2)}, 0, true},
        {"a bad signature", {pay(0), pay(1), badSig(2), pay(3)}, 0, false},
        {"a bad signature, then a double spend", {pay(0), badSig(1), pay(2), pay(2, 2000)}, 0, false},
        {"a double spend, then a bad signature", {pay(0), pay(1), pay(1, 2000), badSig(2)}, 0, false},
        {"a bad signature, then a missing input", {pay(0), badSig(1), orphan}, 0, false},
        {"two bad signatures", {badSig(0), pay(1), badSig(2)}, 0, false},
        {"logging checks, then a bad signature", {tooShort, pay(0), badSig(1), wrongType}, 0, false},
        {"good signatures, then too much reward", {pay(0), pay(1), tooShort}, 1, false},
        {"a bad signature, then too much reward", {pay(0), badSig(1)}, 1, false},
    };
    CCheckPool oneThread(0);
    CCheckPool workers(4);
    // With the workers, a block of fewer inputs than the threshold is checked
    // on the connecting thread: a threshold of 0 sends every block to the
    // workers, the largest none.
    struct Path {
        CCheckPool* pool;
        unsigned int nMinInputs;
    };
    // The workers get the block twice, with a pass between that leaves them out, so a pool that
    // has already met a failure is seen to work again.
    const Path paths[] = {{&oneThread, 0}, {&workers, 0}, {&workers, UINT_MAX}, {&workers, 0}};
    for (const Case& c : cases) {
        CAmount nFees = 0;
        for (const CTransaction& tx : c.vtx)
            nFees += COIN - tx.vout[0].nValue;
        const CBlock block = WorkBlock(c.vtx, nFees, c.nExcess);
        CBlockIndex* pindex = chain.StoreBlock(block);
        std::vector<Outcome> outcomes;
        for (const Path& path : paths) {
            SetScriptCheckPool(path.pool);
            SetParallelCheckMinInputs(path.nMinInputs);
            const CBlock copy = block; // fresh scores
            outcomes.push_back(Connect(copy, pindex, false));
        }
        // The one-thread pass is held to the expected verdict, and the other passes to the
        // one-thread pass: same verdict, same penalties and the same log, letter for letter.
        EXPECT_EQ(outcomes[0].ok, c.ok) << c.name << "\n" << outcomes[0].log;
        for (size_t i = 1; i < outcomes.size(); i++) {
            EXPECT_EQ(outcomes[i].ok, outcomes[0].ok) << c.name;
            EXPECT_EQ(outcomes[i].nPenalty, outcomes[0].nPenalty) << c.name;
            EXPECT_EQ(outcomes[i].vTxPenalties, outcomes[0].vTxPenalties) << c.name;
            EXPECT_EQ(outcomes[i].log, outcomes[0].log) << c.name;
        }
    }

    // What a one-thread pass reports for the first bad signature, and the
    // checks' own lines in block order.
    SetScriptCheckPool(&workers);
    SetParallelCheckMinInputs(0);
    // Lowering its output by 1 makes this fee 1001, so with three others of 1000 the block claims
    // 4001.
    const CTransaction bad = badSig(2);
    const CBlock block = WorkBlock({tooShort, pay(0), bad, wrongType}, 4001);
    const Outcome outcome = Connect(block, chain.StoreBlock(block), false);
    // One score per transaction, the coinbase first, so the bad payment is at index 3. Only it is
    // penalised.
    EXPECT_EQ(outcome.vTxPenalties, std::vector<int>({0, 0, 0, 100, 0}));
    const size_t nShort = outcome.log.find("Non-canonical signature: too short");
    const size_t nFailed =
        outcome.log.find("ERROR: ConnectInputs() : " + bad.GetHash().ToString() + " VerifySignature failed\n");
    ASSERT_NE(nShort, std::string::npos) << outcome.log;
    ASSERT_NE(nFailed, std::string::npos) << outcome.log;
    EXPECT_LT(nShort, nFailed);
    // The transaction stands after the bad one, so its line must stay out of the log whether or
    // not a worker got to its check.
    EXPECT_EQ(outcome.log.find("wrong type"), std::string::npos) << outcome.log; // never reached
    // Both pools are local to this test, so the global must let go of them before they are
    // destroyed.
    SetScriptCheckPool(nullptr);
}
