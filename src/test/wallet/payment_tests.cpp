#include "test/wallet/spend_fixture.h"

#include "coincontrol.h"
#include "net.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/python_child.h"
#include "test/lib/wallet/fastcalibration.h"
#include "txadmission.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CAmount TVR = COIN;

std::string FileOrderHex(const uint256& hash)
{
    return HexStr(hash.begin(), hash.end());
}

// paymentcheck.py's line for the payment in the wallet's file.
std::string CheckInFile(const uint256& hash, const CScript& recipient)
{
    bitdb.Flush(false);
    PythonChild check("wallet/paymentcheck.py", {(GetDataDir() / "wallet.dat").string(), FileOrderHex(hash),
                                                 HexStr(recipient.begin(), recipient.end())});
    std::string line;
    EXPECT_TRUE(check.ReadLine(line));
    EXPECT_EQ(check.Wait(), 0) << line;
    return line;
}

std::vector<CInv> Outbox(CNode* pnode)
{
    LOCK(pnode->cs_invOutbox);
    return pnode->vInvOutbox;
}

typedef std::vector<std::pair<CScript, CAmount> > Recipients;

} // namespace

// A payment to an address, built, committed and read back from the file by
// an independent parser: the fee is 1000 per started 1000 bytes of the size
// it recomputes, the change sits where the pinned draw put it, every input
// is flagged spent; the payment is in the memory pool and announced to a peer.
TEST_F(SpendTest, PaymentCommittedToFileAndPool)
{
    TestPeer peer("10.4.4.4:1");
    peer.List();
    const CScript recipient = TestKeyScript(2);
    struct Case {
        const char* name;
        int nDraw; // the change position drawn
        int nChange;
    };
    const Case cases[] = {{"first", 0, 0}, {"middle", 1, 1}, {"last", 5, 2}}; // 5 % 3 == 2
    for (const Case& c : cases) {
        Receive({3 * TVR, 4 * TVR}, 12);
        // Every draw the same: the shuffle's order does not matter here.
        rnd.vRandInt.assign(20, c.nDraw);
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        ASSERT_TRUE(pwallet->CreateTransaction({{recipient, 1 * TVR}, {recipient, 2 * TVR}}, wtx, reservekey, nFee,
                                               nullptr, strReason))
            << c.name << strReason;
        ASSERT_EQ(wtx.vout.size(), 3u) << c.name;
        EXPECT_NE(wtx.vout[c.nChange].scriptPubKey, recipient) << c.name;
        const unsigned int nSize = ::GetSerializeSize(static_cast<const CTransaction&>(wtx), SER_NETWORK,
                                                      PROTOCOL_VERSION);
        EXPECT_EQ(nFee, 1000 * (1 + (CAmount)nSize / 1000)) << c.name;

        const CAmount nBalance = pwallet->GetBalance();
        ASSERT_TRUE(pwallet->CommitTransaction(wtx, reservekey, "tx")) << c.name;
        const uint256 hash = wtx.GetHash();
        EXPECT_EQ(CheckInFile(hash, recipient), strprintf("size=%u fee=%lld change=%d outputs=3 inputs=%u spent=%u",
                                                          nSize, (long long)nFee, c.nChange,
                                                          (unsigned)wtx.vin.size(), (unsigned)wtx.vin.size()))
            << c.name;
        EXPECT_TRUE(mempool.contains(hash)) << c.name;
        const std::vector<CInv> outbox = Outbox(peer.get());
        EXPECT_NE(std::find(outbox.begin(), outbox.end(), CInv(INV_TX, hash)), outbox.end()) << c.name;
        // Own unconfirmed change counts at once; the spent coins no more.
        EXPECT_EQ(pwallet->GetBalance(), nBalance - 3 * TVR - nFee) << c.name;
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapRequestCount.count(hash), 1u) << c.name;
    }
}

// The recipients' and the funds' refusals, with their reasons.
TEST_F(SpendTest, CreateTransactionRefusals)
{
    Receive({10 * TVR}, 5);
    const CScript p2pkh = TestKeyScript(2);
    const CScript nulldata = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3};
    const CScript noTemplate = CScript() << OP_TRUE;
    const std::string strFunds = " Insufficient funds.";
    struct Case {
        const char* name;
        Recipients vecSend;
        bool useIX;
        bool fOk;
        std::string strReason;
    };
    const Case cases[] = {
        {"no recipient", {}, false, false, "Transaction amounts must be positive"},
        {"(5, -3): the -3 is dust", {{p2pkh, 5 * TVR}, {p2pkh, -3}}, false, false, "Transaction amount too small"},
        {"(-3, 5): negative on the way", {{p2pkh, -3}, {p2pkh, 5 * TVR}}, false, false,
         "Transaction amounts must be positive"},
        {"545 granets to a key hash", {{p2pkh, 545}}, false, false, "Transaction amount too small"},
        {"546 granets to a key hash", {{p2pkh, 546}}, false, true, ""},
        {"zero to a key hash", {{p2pkh, 0}}, false, false, "Transaction amount too small"},
        {"zero nulldata", {{p2pkh, 1 * TVR}, {nulldata, 0}}, false, true, ""},
        {"zero to no template", {{noTemplate, 0}}, false, false, "Invalid scriptPubKey"},
        // value * 1000 would overflow: the amount is no dust, just too much
        {"all the money there is", {{p2pkh, MAX_MONEY}}, false, false, strFunds},
        // A sum out of the money range is refused before any coin is chosen,
        // also where it would overflow 64 bits.
        {"one granet more than all the money", {{p2pkh, MAX_MONEY}, {p2pkh, 1}}, false, false, "Invalid amount"},
        {"700 maximal amounts", Recipients(700, {p2pkh, MAX_MONEY}), false, false, "Invalid amount"},
        {"one amount beyond the range", {{p2pkh, MAX_MONEY + 1}}, false, false, "Invalid amount"},
        {"too much", {{p2pkh, 11 * TVR}}, false, false, strFunds},
        {"instant lock on 5 confirmations", {{p2pkh, 1 * TVR}}, true, false,
         strFunds + " Rapidseal requires inputs with at least 10 confirmations, you might need to wait a few minutes "
                    "and try again."},
    };
    for (const Case& c : cases) {
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        EXPECT_EQ(pwallet->CreateTransaction(c.vecSend, wtx, reservekey, nFee, nullptr, strReason, nullptr,
                                             ALL_COINS, c.useIX),
                  c.fOk)
            << c.name;
        EXPECT_EQ(strReason, c.strReason) << c.name;
    }

    const std::string strTypes[] = {
        " Unable to locate enough Fogweave non-denominated funds for this transaction.",
        " Unable to locate enough Fogweave non-denominated funds for this transaction that are not equal 1000 TVR.",
        " Unable to locate enough Fogweave denominated funds for this transaction. Fogweave uses exact denominated "
        "amounts to send funds, you might simply need to anonymize some more coins.",
    };
    const AvailableCoinsType types[] = {ONLY_NOT1000IFMN, ONLY_NONDENOMINATED_NOT1000IFMN, ONLY_DENOMINATED};
    for (int i = 0; i < 3; ++i) {
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        EXPECT_FALSE(
            pwallet->CreateTransaction({{p2pkh, 20 * TVR}}, wtx, reservekey, nFee, nullptr, strReason, nullptr, types[i]));
        EXPECT_EQ(strReason, strTypes[i]) << types[i];
    }
}

// Fees and change: the instant-lock floor, change below dust going to the
// fee, a coin-control change address that leaves the key pool alone, and
// the denominated payment whose whole surplus is the fee.
TEST_F(SpendTest, FeesAndChange)
{
    Receive({10 * TVR}, 12);
    const CScript p2pkh = TestKeyScript(2);
    auto poolSize = [&] {
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool.size();
    };
    {
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        ASSERT_TRUE(pwallet->CreateTransaction({{p2pkh, 1 * TVR}}, wtx, reservekey, nFee, nullptr, strReason,
                                               nullptr, ALL_COINS, true));
        EXPECT_GE(nFee, 1000000);
    }
    {
        // 10 TVR less the payment and the fee leaves 100 granets: no change.
        const size_t nPool = poolSize();
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        ASSERT_TRUE(pwallet->CreateTransaction({{p2pkh, 10 * TVR - 1100}}, wtx, reservekey, nFee, nullptr,
                                               strReason));
        EXPECT_EQ(wtx.vout.size(), 1u);
        EXPECT_EQ(nFee, 1100);
        EXPECT_EQ(poolSize(), nPool); // the reserved key went back
    }
    {
        const size_t nPool = poolSize();
        CCoinControl cc;
        cc.changeDestination = TestKey(3).GetPubKey().GetID();
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        std::string strReason;
        ASSERT_TRUE(pwallet->CreateTransaction({{p2pkh, 1 * TVR}}, wtx, reservekey, nFee, nullptr, strReason, &cc));
        EXPECT_EQ(poolSize(), nPool); // nothing reserved while it is alive
        ASSERT_EQ(wtx.vout.size(), 2u);
        EXPECT_TRUE(wtx.vout[0].scriptPubKey == TestKeyScript(3) || wtx.vout[1].scriptPubKey == TestKeyScript(3));

        CReserveKey reservekey2(pwallet.get());
        ASSERT_TRUE(pwallet->CreateTransaction({{p2pkh, 1 * TVR}}, wtx, reservekey2, nFee, nullptr, strReason));
        EXPECT_EQ(poolSize(), nPool - 1); // a change key held for the commit
    }
}

TEST_F(SpendTest, DenominatedPaymentPaysItsSurplusAsFee)
{
    const std::vector<CAmount> d = Denominations();
    const CWalletTx* base = Receive({d[2], d[4]}, 2);
    CTransaction mixed;
    mixed.nTime = chain.Tip()->nTime;
    mixed.vin.push_back(CTxIn(COutPoint(base->GetHash(), 0)));
    mixed.vin.push_back(CTxIn(COutPoint(base->GetHash(), 1)));
    for (CAmount v : {d[2], d[4]})
        mixed.vout.push_back(CTxOut(v, TestKeyScript(0)));
    Confirm(mixed, 2);
    nFogweaveRounds = 1;

    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    CAmount nFee = 0;
    std::string strReason;
    ASSERT_TRUE(pwallet->CreateTransaction({{TestKeyScript(2), d[2]}}, wtx, reservekey, nFee, nullptr, strReason,
                                           nullptr, ONLY_DENOMINATED))
        << strReason;
    EXPECT_EQ(wtx.vout.size(), 1u);
    EXPECT_EQ(nFee, d[4]);
    EXPECT_EQ(wtx.mapValue["FW"], "1");
}

// SendMoney's refusals come before anything is built, but for those of the
// build itself.
TEST_F(SpendTest, SendMoneyRefusals)
{
    Receive({10 * TVR}, 12);
    const CScript p2pkh = TestKeyScript(2);
    struct Case {
        const char* name;
        CAmount nValue;
        std::string strNarration;
        bool fStakingOnly;
        std::string strResult;
    };
    const Case cases[] = {
        {"staking only", 1 * TVR, "", true, "Error: Wallet unlocked for staking only, unable to create transaction."},
        // No standard output carries a longer one.
        {"narration of 25 bytes", 1 * TVR, std::string(25, 'n'), false, "Failed to Create transaction"},
        {"beyond the balance", 11 * TVR, "", false,
         "Error: This transaction requires a transaction fee of at least 0.00001 because of its amount, "
         "complexity, or use of recently received funds!"},
        {"dust", 100, "", false, "Failed to Create transaction"},
    };
    for (const Case& c : cases) {
        fWalletUnlockStakingOnly = c.fStakingOnly;
        CWalletTx wtx;
        EXPECT_EQ(pwallet->SendMoney(p2pkh, c.nValue, c.strNarration, wtx), c.strResult) << c.name;
        EXPECT_TRUE(wtx.vin.empty()) << c.name;
    }
    fWalletUnlockStakingOnly = false;

    CWalletTx wtx;
    const CTxDestination dest = TestKey(2).GetPubKey().GetID();
    EXPECT_EQ(pwallet->SendMoneyToDestination(dest, 0, "", wtx), "Invalid amount");
    EXPECT_EQ(pwallet->SendMoneyToDestination(dest, 10 * TVR, "", wtx), "Insufficient funds");
    EXPECT_EQ(pwallet->SendMoneyToDestination(dest, 1 * TVR, "", wtx), "");
    EXPECT_TRUE(mempool.contains(wtx.GetHash()));
}

// A payment with a narration: the narration's output (value 0) comes right
// after the payment wherever the change is drawn to go, the memory pool
// takes it, and the payer's record holds the narration under the payment's
// index.
TEST_F(SpendTest, NarrationFollowsItsPayment)
{
    Receive({10 * TVR, 10 * TVR, 10 * TVR}, 12);
    const CScript payee = TestKeyScript(2);
    struct Case {
        int nDraw; // of the two places open to the change
        std::string strNarration;
        size_t nPayment;
    };
    const Case cases[] = {
        {0, "for the rent", 1},
        {1, "for the rent", 0}, // the place between the two is not open
        {1, std::string(24, 'n'), 0},
    };
    for (const Case& c : cases) {
        // Every draw pinned: the coin selection draws among equal coins too.
        rnd.vRandInt.assign(20, c.nDraw);
        CWalletTx wtx;
        ASSERT_EQ(pwallet->SendMoney(payee, 1 * TVR, c.strNarration, wtx), "") << c.nDraw;
        EXPECT_TRUE(mempool.contains(wtx.GetHash())) << c.nDraw;
        ASSERT_EQ(wtx.vout.size(), 3u) << c.nDraw;
        EXPECT_EQ(wtx.vout[c.nPayment], CTxOut(1 * TVR, payee)) << c.nDraw;
        const CScript narration = CScript() << OP_RETURN << std::vector<unsigned char>{'n', 'p'} << OP_RETURN
                                            << std::vector<unsigned char>(c.strNarration.begin(), c.strNarration.end());
        EXPECT_EQ(wtx.vout[c.nPayment + 1], CTxOut(0, narration)) << c.nDraw;
        EXPECT_EQ(wtx.mapValue["n_" + std::to_string(c.nPayment)], c.strNarration) << c.nDraw;
        EXPECT_EQ(pwallet->GetWalletTx(wtx.GetHash())->mapValue.at("n_" + std::to_string(c.nPayment)),
                  c.strNarration);
    }
}

// A payment the memory pool refuses (a fee above 0.1 coins) leaves the
// balance, the records and the file as they were; the change key stays used.
TEST_F(SpendTest, RefusedCommitChangesNothing)
{
    const CWalletTx* coin = Receive({10 * TVR}, 12);
    const uint256 hashCoin = coin->GetHash();
    nTransactionFee = 20000000;
    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    CAmount nFee = 0;
    std::string strReason;
    ASSERT_TRUE(pwallet->CreateTransaction({{TestKeyScript(2), 1 * TVR}}, wtx, reservekey, nFee, nullptr, strReason));
    EXPECT_GT(nFee, MAX_ADMISSION_FEE);
    const CAmount nBalance = pwallet->GetBalance();
    size_t nRecords;
    {
        LOCK(pwallet->cs_wallet);
        nRecords = pwallet->mapWallet.size();
    }
    EXPECT_FALSE(pwallet->CommitTransaction(wtx, reservekey, "tx"));
    EXPECT_EQ(pwallet->GetBalance(), nBalance);
    EXPECT_FALSE(mempool.contains(wtx.GetHash()));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapWallet.size(), nRecords);
        EXPECT_EQ(pwallet->mapWallet.count(wtx.GetHash()), 0u);
        EXPECT_FALSE(pwallet->mapWallet[hashCoin].IsSpent(0));
        EXPECT_EQ(pwallet->mapRequestCount.count(wtx.GetHash()), 0u);
    }

    // The file agrees: a fresh load finds the coin unspent and no payment.
    pwallet.reset();
    pwallet.reset(new CWallet(WALLET_FILE));
    bool fFirstRun = false;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(pwallet->mapWallet.size(), nRecords);
    EXPECT_EQ(pwallet->mapWallet.count(wtx.GetHash()), 0u);
    ASSERT_EQ(pwallet->mapWallet.count(hashCoin), 1u);
    EXPECT_FALSE(pwallet->mapWallet[hashCoin].IsSpent(0));
}

// The payer hears why the pool refused a fee; a refusal for another reason
// (here: another pool transaction spends the coin) keeps the text about coins
// spent elsewhere.
TEST_F(SpendTest, SendMoneyGivesThePoolsReasonForAFee)
{
    const CWalletTx* coin = Receive({10 * TVR}, 12);
    nTransactionFee = 20000000; // 0.2 coins a kB: above what the pool takes
    CWalletTx wtx;
    EXPECT_EQ(pwallet->SendMoney(TestKeyScript(2), 1 * TVR, "", wtx),
              "Error: The transaction was rejected: its fee of 0.20 TVR is above the 0.10 TVR the memory pool takes.");
    nTransactionFee = nSavedFee;

    CTransaction conflict = SignedSpend({TestCoin{*coin, 0}}, {CTxOut(9 * TVR, TestKeyScript(3))});
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, conflict, false, nullptr));
    }
    CWalletTx wtx2;
    EXPECT_EQ(pwallet->SendMoney(TestKeyScript(2), 1 * TVR, "", wtx2),
              "Error: The transaction was rejected! This might happen if some of the coins in your wallet were already "
              "spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as "
              "spent here.");
    mempool.clear();
}

// A locked wallet refuses to send; with its key pool drained and no default
// key, a payment needing change and a collateral transaction fail clearly,
// without spending or locking anything.
TEST_F(SpendTest, LockedWalletAndNoChangeKey)
{
    FastCalibration fast;
    Receive({10 * TVR, 3000 * TVR}, 12);
    ASSERT_TRUE(pwallet->EncryptWallet(SecureString("pass")));
    CWalletTx wtx;
    EXPECT_EQ(pwallet->SendMoney(TestKeyScript(2), 1 * TVR, "", wtx),
              "Error: Wallet locked, unable to create transaction!");

    CPubKey key;
    while (pwallet->GetKeyFromPool(key)) {
    }
    CReserveKey reservekey(pwallet.get());
    CAmount nFee = 0;
    std::string strReason;
    EXPECT_FALSE(pwallet->CreateTransaction({{TestKeyScript(2), 1 * TVR}}, wtx, reservekey, nFee, nullptr, strReason));
    EXPECT_EQ(strReason, "Error: The key pool is empty and no key is left for the change; unlock the wallet to refill "
                         "the key pool.");
    EXPECT_TRUE(wtx.vin.empty());

    // The collateral's change key is missing as well.
    CTransaction txCollateral;
    EXPECT_FALSE(pwallet->CreateCollateralTransaction(txCollateral, strReason));
    EXPECT_EQ(strReason, "Error: The key pool is empty and no key is left for a mixing output; unlock the wallet to "
                         "refill the key pool.");
    LOCK(pwallet->cs_wallet);
    EXPECT_TRUE(pwallet->setLockedCoins.empty());
}

// A move between accounts is written first, then listed in memory after the
// entries of the same order position.
TEST_F(SpendTest, AccountingEntry)
{
    CAccountingEntry entry;
    entry.strAccount = "rent";
    entry.nCreditDebit = -5 * TVR;
    entry.strOtherAccount = "savings";
    {
        LOCK(pwallet->cs_wallet);
        entry.nOrderPos = pwallet->IncOrderPosNext();
    }
    CWalletDB walletdb(WALLET_FILE);
    ASSERT_TRUE(pwallet->AddAccountingEntry(entry, walletdb));
    CAccountingEntry second = entry;
    second.strComment = "again";
    ASSERT_TRUE(pwallet->AddAccountingEntry(second, walletdb));

    LOCK(pwallet->cs_wallet);
    ASSERT_EQ(pwallet->laccentries.size(), 2u);
    auto range = pwallet->wtxOrdered.equal_range(entry.nOrderPos);
    ASSERT_EQ(std::distance(range.first, range.second), 2);
    EXPECT_EQ(range.first->second.first, nullptr);
    EXPECT_EQ(range.first->second.second->strComment, "");
    EXPECT_EQ(std::next(range.first)->second.second->strComment, "again");

    std::list<CAccountingEntry> stored;
    walletdb.ListAccountCreditDebit("rent", stored);
    EXPECT_EQ(stored.size(), 2u);
}

// The change position handed back names the change output wherever the
// draw put it, 0 included, and is -1 when the surplus went to the fee; a
// failed call leaves no stale position.
TEST_F(SpendTest, ChangePositionNamesTheChangeOutput)
{
    Receive({10 * TVR}, 12);
    const CScript payee = TestKeyScript(2);
    for (int nDraw : {0, 1, 2}) {
        rnd.vRandInt.assign({nDraw});
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        CAmount nFee = 0;
        int32_t nChangePos = -7;
        std::string strReason;
        ASSERT_TRUE(pwallet->CreateTransaction({{payee, 1 * TVR}, {payee, 2 * TVR}}, wtx, reservekey, nFee,
                                               &nChangePos, strReason));
        ASSERT_EQ(wtx.vout.size(), 3u);
        EXPECT_EQ(nChangePos, nDraw);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(wtx.vout[k].scriptPubKey != payee, k == nChangePos) << nDraw << " " << k;
    }

    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    CAmount nFee = 0;
    int32_t nChangePos = 5;
    std::string strReason;
    ASSERT_TRUE(pwallet->CreateTransaction({{payee, 10 * TVR - 1100}}, wtx, reservekey, nFee, &nChangePos,
                                           strReason));
    EXPECT_EQ(wtx.vout.size(), 1u);
    EXPECT_EQ(nChangePos, -1);

    nChangePos = 5;
    EXPECT_FALSE(pwallet->CreateTransaction({{payee, 20 * TVR}}, wtx, reservekey, nFee, &nChangePos, strReason));
    EXPECT_EQ(nChangePos, -1);
}
