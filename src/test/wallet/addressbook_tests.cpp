/*
 * Tests two uses of addresses in the wallet: labels in the address book and the grouping of
 * addresses by common owner. The label test follows each change from the call through the signal
 * to the in-memory map, then closes the database and reads the wallet file itself. The grouping
 * test records a small graph of transactions in a wallet without a file and compares the resulting
 * sets after each addition.
 */
#include "test/wallet/destination_print.h"
#include "test/wallet/wallet_fixture.h"

#include "base58.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

typedef WalletDbTest AddressBook;

typedef std::tuple<std::string, std::string, bool, ChangeType> Change; // address, label, is mine, change

// Each output pays one COIN. The funding transactions need different prevouts, such as uint256(1)
// and uint256(2), which no transaction in the wallet provides, so they count as payments from
// outside.
CTransaction Paying(const std::vector<COutPoint>& vPrevouts, const std::vector<CScript>& vScripts)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevouts)
        tx.vin.push_back(CTxIn(prevout));
    for (const CScript& script : vScripts)
        tx.vout.push_back(CTxOut(COIN, script));
    return tx;
}

} // namespace

// Labels raise new, updated and deleted, with the is-mine flag, and live in
// the file as "name" records under the address text.
TEST_F(AddressBook, LabelsAreSignalledAndStored)
{
    const TestKey own, foreign;
    const CTxDestination destOwn = own.pub.GetID(), destForeign = foreign.pub.GetID();
    const std::string strOwn = CtavrincoinAddress(destOwn).ToString();
    const std::string strForeign = CtavrincoinAddress(destForeign).ToString();
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        {
            LOCK(wallet.cs_wallet);
            // Added before the first label, so that the signals for destOwn carry a true is-mine
            // flag; the foreign key is never added.
            ASSERT_TRUE(wallet.AddKeyPubKey(own.key, own.pub));
        }
        std::vector<Change> changes;
        wallet.NotifyAddressBookChanged.connect(
            [&](CWallet*, const CTxDestination& dest, const std::string& label, bool fMine, ChangeType ct) {
                changes.emplace_back(CtavrincoinAddress(dest).ToString(), label, fMine, ct);
            });
        EXPECT_TRUE(wallet.SetAddressBookName(destOwn, "first"));
        EXPECT_TRUE(wallet.SetAddressBookName(destOwn, "savings"));
        EXPECT_TRUE(wallet.SetAddressBookName(destForeign, "shop"));
        EXPECT_TRUE(wallet.DelAddressBookName(destForeign));
        wallet.DelAddressBookName(destForeign); // absent: still signalled
        // Order and count are both compared. Setting a label reports new or updated depending on
        // whether the address already had one, and deletion reports an empty label.
        EXPECT_EQ(changes, (std::vector<Change>{{strOwn, "first", true, CT_NEW},
                                                {strOwn, "savings", true, CT_UPDATED},
                                                {strForeign, "shop", false, CT_NEW},
                                                {strForeign, "", false, CT_DELETED},
                                                {strForeign, "", false, CT_DELETED}}));
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.mapAddressBook, (std::map<CTxDestination, std::string>{{destOwn, "savings"}}));
    }
    // The wallet object is gone by now. Flushing and closing the environment comes first, so that
    // the file read below holds the final records.
    bitdb.Flush(true);
    bitdb.EnvShutdown();

    const std::map<std::string, std::string> fields = DecodedFields(WalletPath());
    // Renaming replaced the record of destOwn, and the one for the foreign address was erased, so
    // one is left.
    EXPECT_EQ(CountRecords(fields, "name"), 1u);
    const std::string strLabel = "savings";
    // Both the address in the key and the label are compared as hex of their characters; "savings"
    // appears as 736176696e6773.
    EXPECT_EQ(fields.at("name " + HexStr(strOwn.begin(), strOwn.end()) + " label"),
              HexStr(strLabel.begin(), strLabel.end()));

    // A wallet without a file keeps the label in memory only.
    CWallet scratch;
    // False here means that nothing was written to a file, not that the label was refused.
    EXPECT_FALSE(scratch.SetAddressBookName(destForeign, "shop"));
    LOCK(scratch.cs_wallet);
    EXPECT_EQ(scratch.mapAddressBook.at(destForeign), "shop");
}

// Destinations spent together, or receiving the change of such a spend, are
// one owner's; a receiving address never spent stands alone.
TEST_F(AddressBook, GroupingsFollowCommonSpends)
{
    const TestKey a, b, c, change, alone, foreign;
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    for (const TestKey* k : {&a, &b, &c, &change, &alone})
        ASSERT_TRUE(wallet.AddKeyPubKey(k->key, k->pub));
    auto script = [](const TestKey& k) { return GetScriptForDestination(k.pub.GetID()); };

    // Two outputs to a, because each coin can join a with a different partner: output 0 is spent
    // with b and output 1 with c. Since a is in both spends, the pairs merge into one group of
    // three.
    const CTransaction fundA = Paying({COutPoint(uint256(1), 0)}, {script(a), script(a)});
    const CTransaction fundB = Paying({COutPoint(uint256(2), 0)}, {script(b)});
    const CTransaction fundC = Paying({COutPoint(uint256(3), 0)}, {script(c)});
    // a and b together; later c with a's second coin.
    const CTransaction spendAB =
        Paying({COutPoint(fundA.GetHash(), 0), COutPoint(fundB.GetHash(), 0)}, {script(foreign)});
    const CTransaction spendCA =
        Paying({COutPoint(fundC.GetHash(), 0), COutPoint(fundA.GetHash(), 1)}, {script(foreign)});
    const CTransaction toAlone = Paying({COutPoint(uint256(4), 0)}, {script(alone)});
    for (const CTransaction& tx : {fundA, fundB, fundC, spendAB, spendCA, toAlone})
        wallet.AddToWallet(CWalletTx(nullptr, tx), true);

    const std::set<CTxDestination> abc = {a.pub.GetID(), b.pub.GetID(), c.pub.GetID()};
    const std::set<CTxDestination> lone = {alone.pub.GetID()};
    EXPECT_EQ(wallet.GetAddressGroupings(), (std::set<std::set<CTxDestination> >{abc, lone}));

    // Change of a spend by b joins the group; labelled it is a payment, not change.
    const CTransaction spendB = Paying({COutPoint(fundB.GetHash(), 0)}, {script(foreign), script(change)});
    wallet.AddToWallet(CWalletTx(nullptr, spendB), true);
    std::set<CTxDestination> withChange = abc;
    withChange.insert(change.pub.GetID());
    EXPECT_EQ(wallet.GetAddressGroupings(), (std::set<std::set<CTxDestination> >{withChange, lone}));
    // Written straight into the map, under the lock taken at the top. With a label the address
    // leaves the group of b and, having received a coin, forms a group of its own.
    wallet.mapAddressBook[change.pub.GetID()] = "label";
    EXPECT_EQ(wallet.GetAddressGroupings(),
              (std::set<std::set<CTxDestination> >{abc, lone, {change.pub.GetID()}}));
}
