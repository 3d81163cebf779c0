/*
 * Checks the figures a wallet derives from its transactions: credit, debit, change, fees and
 * balances per address, along with trust, request counts and key birth times. The fixture gives
 * the wallet one confirmed transaction and one in the pool, and the tests add blocks, keys or
 * labels to that. Tests that need amounts from newly added blocks or keys call
 * ScanForWalletTransactions from the genesis block first. Amounts are cached in the wallet
 * transactions, so a change of labels is followed by MarkDirty before they are read again.
 */
#include "test/wallet/wallet_chain_fixture.h"

#include "wallet.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// List equality depends on order, so the comparisons below also check that entries follow the
// order of the transaction's outputs.
typedef std::list<std::pair<CTxDestination, CAmount> > AmountList;

// The wallet holds test key 1 and watches test key 2's script and a bare
// script without a destination. R pays key 1, key 2 and key 3 (foreign) in a
// block; P, in the pool, spends R's key-1 output to key 3 with change to key 1.
class WalletAmounts : public WalletChainTest
{
protected:
    const CScript scriptBare = CScript() << OP_TRUE;
    CTransaction r, p;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        ASSERT_TRUE(pwallet->AddWatchOnly(TestKeyScript(2)));
        ASSERT_TRUE(pwallet->AddWatchOnly(scriptBare));
        r = FundingTx({CTxOut(5 * COIN, TestKeyScript(1)), CTxOut(2 * COIN, TestKeyScript(2)),
                       CTxOut(1 * COIN, TestKeyScript(3))},
                      chain.Tip()->nTime);
        chain.AddBlock({r});
        // R alone is found. The builder's coinbases and coin stakes pay key 0, which the wallet
        // does not hold until a test adds it.
        EXPECT_EQ(pwallet->ScanForWalletTransactions(chain.Genesis()), 1);
        // 5 coins go in and 3 + 1.5 come out, so the fee is 0.5 coins; the later tests rely on
        // these figures.
        p = Spend({TestCoin{r, 0}}, {CTxOut(3 * COIN, TestKeyScript(3)), CTxOut(COIN + COIN / 2, TestKeyScript(1))});
        ASSERT_TRUE(Admit(p));
    }

    // The pointer from Record is not checked, so both accessors need the transaction to be in the
    // wallet, as SetUp arranges.
    const CWalletTx& R() const { return *Record(r.GetHash()); }
    const CWalletTx& P() const { return *Record(p.GetHash()); }
};

} // namespace

TEST_F(WalletAmounts, CreditAndDebitByFilter)
{
    struct Case {
        bool fPayment; // P, else R
        MineFilter filter;
        CAmount nCredit, nDebit;
    };
    // R's third output, 1 coin to the foreign key, counts under no filter, so MINE_ALL gives 5 + 2
    // = 7. P's debit is the full 5 coins of the output it spends, with fee and change still in it,
    // and it falls under MINE_SPENDABLE because key 1 is held.
    const Case cases[] = {
        {false, 0, 0, 0},
        {false, MINE_WATCH_ONLY, 2 * COIN, 0},
        {false, MINE_SPENDABLE, 5 * COIN, 0},
        {false, MINE_ALL, 7 * COIN, 0},
        {true, 0, 0, 0},
        {true, MINE_WATCH_ONLY, 0, 0},
        {true, MINE_SPENDABLE, COIN + COIN / 2, 5 * COIN},
        {true, MINE_ALL, COIN + COIN / 2, 5 * COIN},
    };
    LOCK2(cs_main, pwallet->cs_wallet);
    // Twice: the second round reads the caches the first filled.
    for (int nRound = 0; nRound < 2; nRound++) {
        for (const Case& c : cases) {
            const CWalletTx& wtx = c.fPayment ? P() : R();
            EXPECT_EQ(wtx.GetCredit(c.filter), c.nCredit) << c.fPayment << " " << (int)c.filter;
            EXPECT_EQ(wtx.GetDebit(c.filter), c.nDebit) << c.fPayment << " " << (int)c.filter;
        }
    }
    // An input takes the ownership of the output it spends, which is looked up in the wallet's own
    // transactions; an unknown previous transaction gives MINE_NO.
    EXPECT_EQ(pwallet->IsMine(p.vin[0]), MINE_SPENDABLE);
    EXPECT_EQ(pwallet->IsMine(CTxIn(COutPoint(r.GetHash(), 1))), MINE_WATCH_ONLY);
    EXPECT_EQ(pwallet->IsMine(CTxIn(COutPoint(r.GetHash(), 3))), MINE_NO); // beyond its outputs
    EXPECT_EQ(pwallet->IsMine(CTxIn(COutPoint(uint256(5), 0))), MINE_NO);
}

// Change: owned, and without a label (or without a destination at all).
TEST_F(WalletAmounts, ChangeAndAmounts)
{
    struct ChangeCase {
        const char* name;
        CScript script;
        bool fChange;
    };
    // At this point no address has a label yet, and watched scripts count as owned just as held
    // keys do.
    const ChangeCase changeCases[] = {
        {"own key without label", TestKeyScript(1), true},
        {"watched key without label", TestKeyScript(2), true},
        {"owned script without destination", scriptBare, true},
        {"foreign key", TestKeyScript(3), false},
    };
    for (const ChangeCase& c : changeCases)
        EXPECT_EQ(pwallet->IsChange(CTxOut(COIN, c.script)), c.fChange) << c.name;

    LOCK2(cs_main, pwallet->cs_wallet);
    AmountList received, sent;
    // Starts at an impossible value, so the checks below show that GetAmounts sets the fee itself.
    CAmount nFee = -1;
    std::string strAccount;
    EXPECT_EQ(P().GetChange(), COIN + COIN / 2);
    P().GetAmounts(received, sent, nFee, strAccount, MINE_ALL);
    // Debit 5 less all outputs, 3 + 1.5, leaves 0.5. The 1.5 that returns to key 1 is change, so
    // it shows up neither as sent nor as received.
    EXPECT_EQ(nFee, COIN / 2);
    EXPECT_EQ(sent, (AmountList{{TestKeyDestination(3), 3 * COIN}}));
    EXPECT_TRUE(received.empty());

    // Not made by the wallet: no fee, nothing sent, what the filter owns received.
    R().GetAmounts(received, sent, nFee, strAccount, MINE_ALL);
    EXPECT_EQ(nFee, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(received, (AmountList{{TestKeyDestination(1), 5 * COIN}, {TestKeyDestination(2), 2 * COIN}}));
    R().GetAmounts(received, sent, nFee, strAccount, MINE_SPENDABLE);
    EXPECT_EQ(received, (AmountList{{TestKeyDestination(1), 5 * COIN}}));

    // A labelled own output is a payment to the wallet, not change.
    pwallet->SetAddressBookName(TestKeyDestination(1), "savings");
    EXPECT_FALSE(pwallet->IsChange(CTxOut(COIN, TestKeyScript(1))));
    // P's change was already computed above; its cached amounts have to be dropped before the new
    // label can count.
    pwallet->MarkDirty();
    EXPECT_EQ(P().GetChange(), 0);
    P().GetAmounts(received, sent, nFee, strAccount, MINE_ALL);
    // The labelled output now appears on both sides, sent by the wallet and received by it.
    EXPECT_EQ(sent, (AmountList{{TestKeyDestination(3), 3 * COIN}, {TestKeyDestination(1), COIN + COIN / 2}}));
    EXPECT_EQ(received, (AmountList{{TestKeyDestination(1), COIN + COIN / 2}}));

    struct AccountCase {
        std::string strAccount;
        CAmount nReceived;
    };
    // Received amounts go to the account named by the address label: key 1 is now under "savings",
    // while key 2 has no label and falls under the empty name.
    const AccountCase accountCases[] = {{"", 2 * COIN}, {"savings", 5 * COIN}, {"other", 0}};
    for (const AccountCase& c : accountCases) {
        CAmount nReceived = -1, nSent = -1;
        R().GetAccountAmounts(c.strAccount, nReceived, nSent, nFee, MINE_ALL);
        EXPECT_EQ(nReceived, c.nReceived) << c.strAccount;
        EXPECT_EQ(nSent, 0) << c.strAccount;
    }
    CAmount nReceived, nSent;
    P().GetAccountAmounts("", nReceived, nSent, nFee, MINE_ALL);
    // The former change counts as sent now, so 3 + 1.5 sent and the 0.5 fee add up to the 5 coins
    // spent.
    EXPECT_EQ(nSent, 3 * COIN + COIN + COIN / 2);
    EXPECT_EQ(nFee, COIN / 2);
}

TEST_F(WalletAmounts, AmountsOutOfRangeThrow)
{
    // Each output is in range by itself; only the sum of the two, twice MAX_MONEY, is not. The
    // transaction has to be in the wallet, because GetDebit finds the values of the inputs of
    // "both" there.
    CTransaction big;
    big.vin.push_back(CTxIn(COutPoint(uint256(8), 0)));
    big.vout.push_back(CTxOut(MAX_MONEY, TestKeyScript(1)));
    big.vout.push_back(CTxOut(MAX_MONEY, TestKeyScript(1)));
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), big)));
    CTransaction both;
    both.vin = {CTxIn(COutPoint(big.GetHash(), 0)), CTxIn(COutPoint(big.GetHash(), 1))};
    // This output pays a foreign key and still throws below, so the range check does not depend on
    // ownership.
    CTransaction negative;
    negative.vout.push_back(CTxOut(-1, TestKeyScript(3)));

    ExpectRuntimeErrors({
        {"CWallet::GetDebit() : value out of range", [&] { pwallet->GetDebit(both, MINE_ALL); }},
        {"CWallet::GetCredit() : value out of range", [&] { pwallet->GetCredit(big, MINE_ALL); }},
        {"CWallet::GetCredit() : value out of range", [&] { pwallet->GetCredit(negative, MINE_ALL); }},
        {"CWallet::GetChange() : value out of range", [&] { pwallet->GetChange(big); }},
        {"CWallet::GetChange() : value out of range", [&] { pwallet->GetChange(negative); }},
    });
    // Both inputs spend key-1 coins, which this filter leaves out, so the sum stays 0 and nothing
    // is thrown.
    EXPECT_EQ(pwallet->GetDebit(both, MINE_WATCH_ONLY), 0);
}

// Trust before the first confirmation: only the wallet's own payment in the
// pool, spending only its spendable coins, and never under -confchange.
TEST_F(WalletAmounts, TrustOfUnconfirmedTransactions)
{
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const CTransaction own = FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(4 * COIN, TestKeyScript(1))},
                                       chain.Tip()->nTime, 1);
    chain.AddBlock({own});
    pwallet->ScanForWalletTransactions(chain.Genesis());

    // Spends one coin of key 1 and one from the outside funding; the single foreign input is
    // enough to lose trust.
    const CTransaction mixed = Spend({TestCoin{own, 0}, TestCoin{fund, 0}}, {CTxOut(13 * COIN, TestKeyScript(3))});
    const CTransaction received = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction dropped = Spend({TestCoin{own, 1}}, {CTxOut(3 * COIN, TestKeyScript(3))});
    ASSERT_TRUE(Admit(mixed));
    ASSERT_TRUE(Admit(received));
    // Added to the wallet without being admitted to the pool, unlike the two above.
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), dropped)));

    struct Case {
        const char* name;
        uint256 hash;
        bool fConfChange;
        bool fTrusted;
    };
    const Case cases[] = {
        {"confirmed", r.GetHash(), false, true},
        {"confirmed, -confchange", r.GetHash(), true, true},
        {"own payment in the pool", p.GetHash(), false, true},
        {"own payment in the pool, -confchange", p.GetHash(), true, false},
        {"one input another wallet's", mixed.GetHash(), false, false},
        {"received from another wallet", received.GetHash(), false, false},
        {"own payment out of the pool", dropped.GetHash(), false, false},
    };
    LOCK2(cs_main, pwallet->cs_wallet);
    for (const Case& c : cases) {
        fConfChange = c.fConfChange;
        EXPECT_EQ(Record(c.hash)->IsTrustedForBalance(), c.fTrusted) << c.name;
    }
    // The flag is global and outlives this test, so it is put back for the tests that follow.
    fConfChange = false;
}

// A coinbase or coin stake earns nothing until it has matured.
TEST_F(WalletAmounts, GeneratedCreditWaitsForMaturity)
{
    // The key has to be added before the rescan, or the generated transactions would not be
    // recorded and Record would find none.
    AddTestKey(*pwallet, 0); // the key the builder's coinbases and coin stakes pay
    chain.AddBlocks(3);
    pwallet->ScanForWalletTransactions(chain.Genesis());
    const int nMaturity = Params().CoinbaseMaturity();

    LOCK2(cs_main, pwallet->cs_wallet);
    int nChecked = 0;
    for (CBlockIndex* pindex = chain.Tip(); pindex != chain.Genesis(); pindex = pindex->pprev) {
        // The tip has depth 1, its parent 2, and so on down; a block is mature once its depth
        // reaches nMaturity.
        const int nDepth = chain.Tip()->nHeight - pindex->nHeight + 1;
        const bool fMature = nDepth >= nMaturity;
        const CWalletTx* coinbase = Record(chain.CoinbaseCoin(pindex).tx.GetHash());
        const CWalletTx* coinstake = Record(chain.CoinstakeCoin(pindex).tx.GetHash());
        ASSERT_TRUE(coinbase && coinstake) << nDepth;
        for (MineFilter filter : std::vector<MineFilter>{MINE_WATCH_ONLY, MINE_SPENDABLE, MINE_ALL}) {
            // Key 0 is held, not watched, so the watch-only filter gives 0 even for mature blocks.
            const bool fSpendable = filter & MINE_SPENDABLE;
            EXPECT_EQ(coinbase->GetCredit(filter), fMature && fSpendable ? TestChainBuilder::COINBASE_VALUE : 0)
                << nDepth;
            EXPECT_EQ(coinstake->GetCredit(filter), fMature && fSpendable ? TestChainBuilder::COINSTAKE_VALUE : 0)
                << nDepth;
        }
        nChecked++;
    }
    // Guards against a chain too short to prove anything: depths 1 to nMaturity + 1 cover both
    // sides of the limit.
    EXPECT_GE(nChecked, nMaturity + 1);
}

TEST_F(WalletAmounts, RequestCounts)
{
    const uint256 hashBlock = chain.Tip()->GetBlockHash();
    const CTransaction generated = chain.CoinbaseCoin(chain.Tip()).tx;
    struct Case {
        const char* name;
        bool fGenerated;
        bool fEntry;     // the transaction's own hash has an entry (0)
        bool fInBlock;   // hashBlock is set
        int nBlockEntry; // the block's entry, -1 for none
        int nRequests;   // IncRequestCount calls for the transaction
        int nExpected;
    };
    // -1 stands for no count. An ordinary transaction uses its own count if that is above 0; at 0
    // and in a block it takes the block's count, or 1 if the block has none. So 0 with a block at
    // 4 gives 4, but 1 with the same block stays 1. A generated transaction goes by its block
    // alone.
    const Case cases[] = {
        {"never counted", false, false, false, -1, 1, -1},
        {"nobody asked yet", false, true, false, -1, 0, 0},
        {"asked twice", false, true, false, -1, 2, 2},
        {"in a block nobody asked for", false, true, true, -1, 0, 1},
        {"in a block asked for 4 times", false, true, true, 4, 0, 4},
        {"asked once, in a block", false, true, true, 4, 1, 1},
        {"generated, block asked for 3 times", true, false, true, 3, 0, 3},
        {"generated, block never counted", true, false, true, -1, 0, -1},
        {"generated without a block", true, false, false, 3, 0, -1},
    };
    for (const Case& c : cases) {
        CWalletTx wtx(pwallet.get(), c.fGenerated ? generated : p);
        {
            LOCK(pwallet->cs_wallet);
            // Entries left from the previous case would change the result, since all cases use the
            // same block and mostly the same transaction.
            pwallet->mapRequestCount.clear();
            if (c.fEntry)
                pwallet->mapRequestCount[wtx.GetHash()] = 0;
            if (c.nBlockEntry >= 0)
                pwallet->mapRequestCount[hashBlock] = c.nBlockEntry;
        }
        if (c.fInBlock)
            wtx.hashBlock = hashBlock;
        for (int i = 0; i < c.nRequests; i++)
            pwallet->IncRequestCount(wtx.GetHash());
        EXPECT_EQ(wtx.GetRequestCount(), c.nExpected) << c.name;
        LOCK(pwallet->cs_wallet);
        // Neither IncRequestCount nor GetRequestCount may create an entry: the "never counted"
        // case makes one request and must still have none.
        EXPECT_EQ(pwallet->mapRequestCount.count(wtx.GetHash()), c.fEntry ? 1u : 0u) << c.name;
    }
}

// Balances per owned destination: trusted and mature only; a spent output
// keeps its destination at 0.
TEST_F(WalletAmounts, AddressBalances)
{
    const CTransaction fund3 = FundingTx({CTxOut(10 * COIN, TestKeyScript(3))}, chain.Tip()->nTime, 1);
    chain.AddBlock({fund3});
    const CTransaction received = Spend({TestCoin{fund3, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    ASSERT_TRUE(Admit(received)); // someone else's, unconfirmed: nothing yet
    AddTestKey(*pwallet, 0);      // the builder's generated coins
    chain.AddBlocks(1);           // matures those of the first block only
    pwallet->ScanForWalletTransactions(chain.Genesis());
    // Sums what the first block's first two transactions, its coinbase and coin stake, pay to key
    // 0, to get the expected balance from the chain instead of from the wallet.
    CAmount nGenerated = 0;
    const CBlockIndex* pindexFirst = chain.Genesis()->pnext;
    for (const CTransaction& tx : {chain.Block(pindexFirst).vtx[0], chain.Block(pindexFirst).vtx[1]})
        for (const CTxOut& txout : tx.vout)
            if (txout.scriptPubKey == TestKeyScript(0))
                nGenerated += txout.nValue;

    typedef std::map<CTxDestination, CAmount> Balances;
    // Key 1 has R's 5 coins and P's 1.5 of change, 6.5 in all, as R's output is not marked spent
    // until the block below. The 9 coins received unconfirmed are left out, and key 3 has no entry
    // because it is foreign.
    EXPECT_EQ(pwallet->GetAddressBalances(), (Balances{{TestKeyDestination(0), nGenerated},
                                                       {TestKeyDestination(1), 5 * COIN + COIN + COIN / 2},
                                                       {TestKeyDestination(2), 2 * COIN}}));
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.at(r.GetHash()).MarkSpent(0);
        pwallet->mapWallet.at(r.GetHash()).MarkSpent(1);
    }
    const Balances balances = pwallet->GetAddressBalances();
    // Only P's 1.5 is left for key 1. Key 2 had a single output, now spent, and at() would throw
    // if its entry were gone.
    EXPECT_EQ(balances.at(TestKeyDestination(1)), COIN + COIN / 2);
    EXPECT_EQ(balances.at(TestKeyDestination(2)), 0);
}

// Key times: from the metadata, else 7200 s before the block that first paid
// the key, but no later than 7200 s before the block 144 below the tip.
TEST_F(WalletAmounts, KeyBirthTimes)
{
    CKey unpaid;
    ASSERT_TRUE(unpaid.MakeNewKey(true));
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddKeyPubKey(unpaid, unpaid.GetPubKey()));
    }
    // Puts R's block below the reference block: with 150 blocks on top of it, the block 144 below
    // the tip is at least 6 higher.
    chain.AddBlocks(150);
    // Here key2 is the unpaid key, not test key 2, whose script is only watched and which gets no
    // birth time.
    const CKeyID key1 = TestKey(1).GetPubKey().GetID(), key2 = unpaid.GetPubKey().GetID();
    {
        LOCK(pwallet->cs_wallet);
        // A creation time of 0 counts as unknown, which forces GetKeyBirthTimes to work from the
        // blocks.
        pwallet->mapKeyMetadata[key1].nCreateTime = 0;
        pwallet->mapKeyMetadata[key2].nCreateTime = 0;
    }
    LOCK2(cs_main, pwallet->cs_wallet);
    const CBlockIndex* pindexR = mapBlockIndex.at(R().hashBlock);
    const CBlockIndex* pindexRef = FindBlockByHeight(nBestHeight - 144);
    ASSERT_LT(pindexR->nHeight, pindexRef->nHeight);

    // The entry put in beforehand must be gone afterwards, which shows that the map is cleared
    // before it is filled.
    std::map<CKeyID, int64_t> mapKeyBirth = {{CKeyID(), 1}};
    pwallet->GetKeyBirthTimes(mapKeyBirth);
    // R's block is older than the reference block, so key1 takes its time from R; key2 was never
    // paid and falls back to the reference block.
    EXPECT_EQ(mapKeyBirth, (std::map<CKeyID, int64_t>{{key1, pindexR->GetBlockTime() - 7200},
                                                       {key2, pindexRef->GetBlockTime() - 7200}}));

    pwallet->mapKeyMetadata[key2].nCreateTime = 12345;
    pwallet->GetKeyBirthTimes(mapKeyBirth);
    EXPECT_EQ(mapKeyBirth.at(key2), 12345);
}
