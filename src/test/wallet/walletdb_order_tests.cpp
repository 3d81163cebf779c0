/*
 * Checks how a wallet's transactions and accounting entries get and keep their order positions.
 * The first four tests write records with chosen times and positions through CWalletDB and then
 * load a CWallet from the same file, because loading is what fills in missing positions. Results
 * are compared in memory, in the file, or in both; the file keeps the next free position under a
 * key of its own. The last test needs no CWallet: it lists and sums accounting entries straight
 * from the database.
 */
#include "test/wallet/wallet_fixture.h"

#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

typedef WalletDbTest WalletOrderTest;

// A transaction told apart by nSeed, received at nTime with position nPos.
CWalletTx OrderedTx(int nSeed, unsigned int nTime, int64_t nPos)
{
    CTransaction tx;
    // A new transaction takes the clock's time, which is part of its hash:
    // fixed here, so the same seed names the same record a second later.
    tx.nTime = 1700000000;
    // The previous hash is the one transaction field that varies with nSeed. Two calls with the
    // same seed would give the same hash, and so one record instead of two.
    tx.vin.push_back(CTxIn(COutPoint(uint256(500 + nSeed), 0)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    CWalletTx wtx(nullptr, tx);
    wtx.nTimeReceived = nTime;
    wtx.nOrderPos = nPos;
    return wtx;
}

CAccountingEntry Entry(const std::string& strAccount, int64_t nTime, int64_t nPos, CAmount nAmount = 0)
{
    CAccountingEntry entry;
    entry.strAccount = strAccount;
    entry.nTime = nTime;
    entry.nOrderPos = nPos;
    entry.nCreditDebit = nAmount;
    return entry;
}

// Opens the file again by name, so the answer comes from the stored record and not from a wallet's
// memory. Read's result is not checked: n starts at -2, which no test expects, while -1 already
// means "no position".
int64_t StoredOrderPosNext(const std::string& strFile)
{
    CWalletDB db(strFile, "r");
    int64_t n = -2;
    db.Read(std::string("orderposnext"), n);
    return n;
}

} // namespace

// Files from before positions existed get them on load, in time order, and
// the positions already there make room.
TEST_F(WalletOrderTest, LoadGivesMissingPositionsInTimeOrder)
{
    struct Item {
        bool fTx;
        std::string strAccount; // of an entry
        unsigned int nTime;
        // A position of -1 marks a record that has none yet.
        int64_t nPos;
        int64_t nExpected;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        int64_t nOrderPosNext;
    };
    // In the first case the transaction at time 20 falls between positions 0 and 1: it takes 1,
    // the one at 30 moves from 1 to 2, and 3 is the next free position. In the second the entry is
    // written first but still follows the transaction of the same time. In the third the named
    // entry is the earliest, yet keeps -1 and uses up no position, so the other two get 0 and 1
    // and the next is 2.
    const Case cases[] = {
        {"transactions A, B, C", {{true, "", 10, 0, 0}, {true, "", 20, -1, 1}, {true, "", 30, 1, 2}}, 3},
        {"a transaction before an entry of the same time",
         {{false, "", 20, -1, 2}, {true, "", 20, -1, 1}, {true, "", 5, 0, 0}}, 3},
        {"entries of named accounts are not ordered",
         {{true, "", 10, -1, 1}, {false, "named", 5, -1, -1}, {false, "", 7, -1, 0}}, 2},
    };
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strFile = strprintf("order%d.dat", nFile++);
        std::vector<uint256> vHashes;
        std::vector<uint64_t> vEntryNos;
        {
            // The inner block ends this connection before the wallet opens the same file.
            CWalletDB db(strFile, "cr+");
            int nSeed = 0;
            uint64_t nEntryNo = 0;
            for (const Item& item : c.items) {
                if (item.fTx) {
                    CWalletTx wtx = OrderedTx(nSeed++, item.nTime, item.nPos);
                    vHashes.push_back(wtx.GetHash());
                    ASSERT_TRUE(db.WriteTx(wtx.GetHash(), wtx));
                } else {
                    vEntryNos.push_back(++nEntryNo);
                    ASSERT_TRUE(db.WriteAccountingEntry(nEntryNo, Entry(item.strAccount, item.nTime, item.nPos)));
                }
            }
        }
        CWallet wallet(strFile);
        bool fFirstRun;
        ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);

        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nOrderPosNext, c.nOrderPosNext);
        EXPECT_EQ(StoredOrderPosNext(strFile), c.nOrderPosNext);
        // These counters walk the items in the order they were written, so the n-th transaction
        // item meets the n-th stored hash, and likewise for entry numbers.
        size_t nTx = 0, nEntry = 0;
        for (const Item& item : c.items) {
            if (item.fTx) {
                const CWalletTx& wtx = wallet.mapWallet.at(vHashes[nTx++]);
                EXPECT_EQ(wtx.nOrderPos, item.nExpected) << "transaction at " << item.nTime;
                CWalletDB db(strFile, "r");
                CWalletTx stored;
                ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), wtx.GetHash()), stored));
                EXPECT_EQ(stored.nOrderPos, item.nExpected) << "stored transaction at " << item.nTime;
            } else {
                const uint64_t nEntryNo = vEntryNos[nEntry++];
                // Without this flag an entry missing from the list would pass unnoticed, as the
                // loop would compare nothing.
                bool fFound = false;
                for (const CAccountingEntry& entry : wallet.laccentries) {
                    if (entry.nEntryNo != nEntryNo)
                        continue;
                    fFound = true;
                    EXPECT_EQ(entry.nOrderPos, item.nExpected) << "entry at " << item.nTime;
                }
                EXPECT_TRUE(fFound) << "entry " << nEntryNo;
            }
        }
        // The ordered index holds every item under its new position.
        EXPECT_EQ(wallet.wtxOrdered.size(), c.items.size());
        // An indexed item points to either a transaction or an entry; a null first pointer means
        // the second one is to be used.
        for (const auto& item : wallet.wtxOrdered) {
            const int64_t nPos = item.second.first ? item.second.first->nOrderPos : item.second.second->nOrderPos;
            EXPECT_EQ(item.first, nPos);
        }
    }
}

TEST_F(WalletOrderTest, EqualTimesGoInHashOrder)
{
    const CWalletTx a = OrderedTx(1, 50, -1);
    const CWalletTx b = OrderedTx(2, 50, -1);
    {
        CWalletDB db(WALLET_FILE, "cr+");
        ASSERT_TRUE(db.WriteTx(a.GetHash(), a));
        ASSERT_TRUE(db.WriteTx(b.GetHash(), b));
    }
    CWallet wallet(WALLET_FILE);
    bool fFirstRun;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    LOCK(wallet.cs_wallet);
    // Which of the two hashes is smaller can't be seen from the seeds, so the expected positions
    // follow from comparing them: the smaller hash gets 0, the larger 1.
    const bool fAFirst = a.GetHash() < b.GetHash();
    EXPECT_EQ(wallet.mapWallet.at(a.GetHash()).nOrderPos, fAFirst ? 0 : 1);
    EXPECT_EQ(wallet.mapWallet.at(b.GetHash()).nOrderPos, fAFirst ? 1 : 0);
}

TEST_F(WalletOrderTest, OrderedFileIsOnlyGivenItsNextPosition)
{
    {
        CWalletDB db(WALLET_FILE, "cr+");
        for (int i = 0; i < 3; i++) {
            // Gives times 100, 99, 98 with positions 3, 5, 7. Time order and position order
            // disagree and there are gaps, so any renumbering would show. The next position is one
            // past the highest, 7 + 1 = 8.
            const CWalletTx wtx = OrderedTx(i, 100 - i, 2 * i + 3);
            ASSERT_TRUE(db.WriteTx(wtx.GetHash(), wtx));
        }
    }
    CWallet wallet(WALLET_FILE);
    bool fFirstRun;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    CWalletDB db(WALLET_FILE);
    // Taken after loading and opening, so that the difference counts the writes of the direct call
    // alone.
    const unsigned int nBefore = nWalletDBUpdated;
    EXPECT_EQ(db.ReorderTransactions(&wallet), WALLET_LOAD_OK);
    EXPECT_EQ(nWalletDBUpdated - nBefore, 1u); // "orderposnext" alone
    EXPECT_EQ(StoredOrderPosNext(WALLET_FILE), 8);
}

// A write the library refuses (here: the file's shared handle is read-only)
// stops the reordering; nothing after it is written.
TEST_F(WalletOrderTest, FailedWriteGivesLoadFailed)
{
    {
        CWalletDB db(WALLET_FILE, "cr+");
        for (const CWalletTx& wtx : {OrderedTx(1, 10, 0), OrderedTx(2, 20, -1), OrderedTx(3, 30, 1)})
            ASSERT_TRUE(db.WriteTx(wtx.GetHash(), wtx));
        ASSERT_TRUE(db.WriteOrderPosNext(7));
    }
    // The handle used for writing has to go first, so that the read-only one can take its place in
    // the map under the same file name.
    bitdb.Flush(false);
    Db* pdb = new Db(&bitdb.Env(), 0);
    ASSERT_EQ(pdb->open(nullptr, WALLET_FILE, "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0), 0);
    {
        LOCK(bitdb.cs_db);
        bitdb.mapOpenDb[WALLET_FILE] = pdb; // closed and deleted by the fixture's flush
    }

    CWallet wallet(WALLET_FILE);
    bool fFirstRun;
    // Transaction 2 lacks a position, so loading has to reorder. Transaction 1 keeps its 0 and
    // needs no write; the first write is for transaction 2, and its refusal fails the whole load.
    EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_FAILED);
    // A finished pass would have numbered the three 0, 1, 2 and stored 3 here. The 7 written
    // beforehand shows that it never got this far.
    EXPECT_EQ(StoredOrderPosNext(WALLET_FILE), 7);
    CWalletDB db(WALLET_FILE, "r");
    CWalletTx stored;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), OrderedTx(2, 20, -1).GetHash()), stored));
    EXPECT_EQ(stored.nOrderPos, -1);
}

TEST_F(WalletOrderTest, EntriesListInKeyOrder)
{
    CWalletDB db(WALLET_FILE, "cr+");
    struct Stored {
        const char* account;
        uint64_t nEntryNo;
        CAmount nAmount;
    };
    const Stored stored[] = {{"a", 1, 10}, {"a", 256, 20}, {"b", 1, -5}, {"aa", 5, 7}, {"", 3, 100}};
    for (const Stored& s : stored)
        ASSERT_TRUE(db.WriteAccountingEntry(s.nEntryNo, Entry(s.account, 0, 0, s.nAmount)));

    struct Case {
        const char* account;
        std::vector<std::pair<std::string, uint64_t> > listed;
        CAmount nSum;
    };
    // The sums are those of the listed amounts: 10 + 20 = 30 for "a", and 10 + 20 - 5 + 7 + 100 =
    // 132 for "*". Account "c" has no records, but "aa" sorts after it, so the listing has to
    // compare names to come back empty.
    const Case cases[] = {
        // Entry numbers sort by their little-endian bytes: 256 is 00 01 ...
        {"a", {{"a", 256}, {"a", 1}}, 30},
        // The next account's records end the list, even with later accounts.
        {"b", {{"b", 1}}, -5},
        {"c", {}, 0},
        // Shorter names first, then by bytes.
        {"*", {{"", 3}, {"a", 256}, {"a", 1}, {"b", 1}, {"aa", 5}}, 132},
    };
    for (const Case& c : cases) {
        std::list<CAccountingEntry> entries;
        db.ListAccountCreditDebit(c.account, entries);
        std::vector<std::pair<std::string, uint64_t> > listed;
        for (const CAccountingEntry& e : entries)
            listed.push_back(std::make_pair(e.strAccount, e.nEntryNo));
        EXPECT_EQ(listed, c.listed) << c.account;
        EXPECT_EQ(db.GetAccountCreditDebit(c.account), c.nSum) << c.account;
    }

    CWalletDB closed("");
    std::list<CAccountingEntry> entries;
    // Caught by hand because the message is checked as well as the type; the failure line is
    // reached when nothing is thrown.
    try {
        closed.ListAccountCreditDebit("*", entries);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    }
}
