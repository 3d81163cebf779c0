// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The wallet's stealth addresses, the completion of keys found while locked,
// the detector of stealth payments and the sender's early checks.

#include "test/wallet/wallet_fixture.h"

#include "base58.h"
#include "interpreter.h"
#include "sign.h"
#include "smsgcrypter.h"
#include "stealth.h"
#include "test/lib/testutil.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"
#include "walletstealth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

const SecureString PASS("stealth-pw!");

// What the code under test prints on standard output while one lives; Text
// ends the capture.
class CaptureStdout
{
public:
    CaptureStdout()
    {
        fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~CaptureStdout()
    {
        if (!fDone)
            Text();
    }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string Text()
    {
        fflush(stdout);
        fDone = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool fDone = false;
};

// A payment as a payer makes it: the one-time key id, and the ephemeral key.
struct StealthPayment {
    CKeyID keyId;
    ec_point pkEphem;
    ec_secret sShared;
};

StealthPayment MakePayment(const CStealthAddress& sx)
{
    StealthPayment pay;
    ec_secret sEphem;
    EXPECT_EQ(GenerateRandomSecret(sEphem), 0);
    ec_point pkOneTime;
    EXPECT_EQ(StealthSecret(sEphem, sx.scan_pubkey, sx.spend_pubkey, pay.sShared, pkOneTime), 0);
    EXPECT_EQ(SecretToPublicKey(sEphem, pay.pkEphem), 0);
    pay.keyId = CPubKey(pkOneTime).GetID();
    return pay;
}

CScript PayToKeyId(const CKeyID& keyId)
{
    CScript script;
    script.SetDestination(CTxDestination(keyId));
    return script;
}

// The narration as the payer encrypts it: key the shared secret, IV the
// ephemeral key's first 16 bytes.
std::vector<uint8_t> EncryptNarration(const StealthPayment& pay, const std::string& sNarr)
{
    SecMsgCrypter crypter;
    EXPECT_TRUE(crypter.SetKey(pay.sShared.e, pay.pkEphem.data()));
    std::vector<uint8_t> vchOut;
    EXPECT_TRUE(crypter.Encrypt((const uint8_t*)sNarr.data(), (uint32_t)sNarr.size(), vchOut));
    return vchOut;
}

bool Decrypts(const StealthPayment& pay, const std::vector<uint8_t>& vchCipher)
{
    SecMsgCrypter crypter;
    std::vector<uint8_t> vchPlain;
    return crypter.SetKey(pay.sShared.e, pay.pkEphem.data()) &&
           crypter.Decrypt(vchCipher.data(), (uint32_t)vchCipher.size(), vchPlain);
}

// Change to an unrelated key first, then the ephemeral-key output, then the
// payment: the payment is output 2.
CTransaction PaymentTx(const StealthPayment& pay, const std::string& sNarr = "")
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(Hash(pay.pkEphem.begin(), pay.pkEphem.end()), 0);
    tx.vout.push_back(CTxOut(5 * COIN, PayToKeyId(TestKey().pub.GetID())));
    tx.vout.push_back(CTxOut(0, StealthEphemeralScript(pay.pkEphem, sNarr.empty() ? std::vector<uint8_t>()
                                                                                   : EncryptNarration(pay, sNarr))));
    tx.vout.push_back(CTxOut(2 * COIN, PayToKeyId(pay.keyId)));
    return tx;
}

class WalletStealthTest : public WalletDbTest
{
protected:
    void SetUp() override
    {
        WalletDbTest::SetUp();
        mapArgs["-keypool"] = "3";
    }

    static CStealthAddress NewOwned(CWallet& wallet, const std::string& sLabel = "mine")
    {
        CStealthAddress sx;
        std::string sError;
        EXPECT_TRUE(wallet.NewStealthAddress(sError, sLabel, sx)) << sError;
        return sx;
    }

    // An encrypted wallet, unlocked, holding one owned address; sxOut is the
    // address with its plain secrets.
    static void EncryptedWithAddress(CWallet& wallet, CStealthAddress& sxOut)
    {
        Load(wallet);
        ASSERT_TRUE(wallet.EncryptWallet(PASS));
        ASSERT_TRUE(wallet.Unlock(PASS));
        sxOut = NewOwned(wallet);
        CStealthAddress sxAdd = sxOut;
        ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));
    }

    // An encrypted wallet with one owned address (sxOut) finds, locked, a
    // payment to it (txOut, with narration sNarr); check then runs on the
    // wallet and the narrations found, before the wallet closes.
    static void FindWhileLocked(CStealthAddress& sxOut, StealthPayment& payOut, CTransaction& txOut,
                                const std::string& sNarr,
                                const std::function<void(CWallet&, const mapValue_t&)>& check)
    {
        CWallet wallet(WALLET_FILE);
        EncryptedWithAddress(wallet, sxOut);
        ASSERT_TRUE(wallet.Lock());
        payOut = MakePayment(sxOut);
        txOut = PaymentTx(payOut, sNarr);
        mapValue_t mapNarr;
        ASSERT_TRUE(wallet.FindStealthTransactions(txOut, mapNarr));
        check(wallet, mapNarr);
    }

    static std::string SpendSecretHex(const CStealthAddress& sx)
    {
        return HexStr(sx.spend_secret.begin(), sx.spend_secret.end());
    }

    static const CStealthAddress& InSet(const CWallet& wallet, const CStealthAddress& sx)
    {
        LOCK(wallet.cs_wallet);
        const auto it = wallet.stealthAddresses.find(sx);
        EXPECT_NE(it, wallet.stealthAddresses.end());
        return *it;
    }

    // Signs a spend of the payment output with the wallet as key store and
    // verifies it.
    static bool Spends(const CWallet& wallet, const CTransaction& txPay)
    {
        CTransaction txSpend;
        txSpend.vin.resize(1);
        txSpend.vin[0].prevout = COutPoint(txPay.GetHash(), 2);
        txSpend.vout.push_back(CTxOut(COIN, PayToKeyId(TestKey().pub.GetID())));
        return SignSignature(wallet, txPay, txSpend, 0) &&
               VerifySignature(txPay, txSpend, 0, SCRIPT_FLAG_P2SH, 0);
    }

    FastCalibration fast;
};

} // namespace

TEST_F(WalletStealthTest, NewAddressesAreStoredWithTheirSecretsInTheFormOfTheWallet)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    std::vector<std::tuple<std::string, bool, ChangeType> > vNotified;
    wallet.NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination& dest, const std::string& label, bool fMine, ChangeType ct) {
            EXPECT_NE(boost::get<CStealthAddress>(&dest), nullptr);
            vNotified.emplace_back(label, fMine, ct);
        });

    CStealthAddress sxPlain = NewOwned(wallet, "plain");
    EXPECT_EQ(sxPlain.scan_pubkey.size(), 33u);
    EXPECT_EQ(sxPlain.spend_pubkey.size(), 33u);
    EXPECT_EQ(sxPlain.scan_secret.size(), 32u);
    EXPECT_EQ(sxPlain.spend_secret.size(), 32u);
    EXPECT_EQ(sxPlain.options, 0);
    CStealthAddress sxAdd = sxPlain;
    ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));
    EXPECT_EQ(SpendSecretHex(sxAdd), SpendSecretHex(sxPlain)); // no encryption in a plain wallet

    ASSERT_TRUE(wallet.EncryptWallet(PASS));
    ASSERT_TRUE(wallet.Unlock(PASS));
    EXPECT_EQ(SpendSecretHex(InSet(wallet, sxPlain)), SpendSecretHex(sxPlain));
    CStealthAddress sxCrypt = NewOwned(wallet, "crypt");
    sxAdd = sxCrypt;
    ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));
    EXPECT_EQ(sxAdd.spend_secret.size(), 48u);                         // the caller's copy: the ciphertext
    EXPECT_EQ(SpendSecretHex(InSet(wallet, sxCrypt)), SpendSecretHex(sxCrypt)); // the set: plain

    // Locked: an owned address is refused, a sending one taken.
    ASSERT_TRUE(wallet.Lock());
    EXPECT_EQ(InSet(wallet, sxCrypt).spend_secret.size(), 48u);
    CStealthAddress sxRefused = NewOwned(wallet, "refused");
    {
        CaptureStdout capture;
        EXPECT_FALSE(wallet.AddStealthAddress(sxRefused));
        EXPECT_EQ(capture.Text(), "Error: CWallet::AddStealthAddress wallet must be unlocked.\n");
    }
    CStealthAddress sxSending = NewOwned(wallet, "sending");
    sxSending.scan_secret.clear();
    sxSending.spend_secret.clear();
    EXPECT_TRUE(wallet.AddStealthAddress(sxSending));
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.stealthAddresses.size(), 3u);
    }
    EXPECT_EQ(vNotified, (std::vector<std::tuple<std::string, bool, ChangeType> >{
                             {"plain", true, CT_NEW}, {"crypt", true, CT_NEW}, {"sending", false, CT_NEW}}));

    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    ASSERT_EQ(CountRecords(fields, "sxAddr"), 3u);
    for (const CStealthAddress* p : {&sxPlain, &sxCrypt}) {
        const std::string id = "sxAddr " + HexStr(p->scan_pubkey.begin(), p->scan_pubkey.end()) + " ";
        EXPECT_EQ(fields.at(id + "scan_pubkey").size(), 66u);
        EXPECT_EQ(fields.at(id + "spend_pubkey"), HexStr(p->spend_pubkey.begin(), p->spend_pubkey.end()));
        EXPECT_EQ(fields.at(id + "scan_secret"), HexStr(p->scan_secret.begin(), p->scan_secret.end()));
        EXPECT_EQ(fields.at(id + "spend_secret").size(), 96u) << "encrypted at EncryptWallet or at the add";
    }
    const std::string idSending = "sxAddr " + HexStr(sxSending.scan_pubkey.begin(), sxSending.scan_pubkey.end());
    EXPECT_EQ(fields.at(idSending + " scan_secret"), "");

    // The stored ciphertext opens with the master key at the next unlock.
    ASSERT_TRUE(wallet.Unlock(PASS));
    EXPECT_EQ(SpendSecretHex(InSet(wallet, sxCrypt)), SpendSecretHex(sxCrypt));
}

TEST_F(WalletStealthTest, AKnownScanKeyIsRefusedUnlessTheAddressIsIdentical)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const CStealthAddress sx = NewOwned(wallet);
    CStealthAddress sxAdd = sx;
    ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));

    // Same scan key, another spend key: the stored spend secret would be lost.
    CStealthAddress sxOther = NewOwned(wallet);
    sxOther.scan_pubkey = sx.scan_pubkey;
    sxOther.scan_secret = sx.scan_secret;
    int nNotified = 0;
    wallet.NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string&, bool, ChangeType) { ++nNotified; });
    EXPECT_FALSE(wallet.AddStealthAddress(sxOther));
    CStealthAddress sxRelabelled = sx;
    sxRelabelled.label = "other label";
    EXPECT_FALSE(wallet.AddStealthAddress(sxRelabelled));
    EXPECT_EQ(nNotified, 0);
    EXPECT_EQ(SpendSecretHex(InSet(wallet, sx)), SpendSecretHex(sx));

    // The identical address is written again.
    sxAdd = sx;
    EXPECT_TRUE(wallet.AddStealthAddress(sxAdd));
    EXPECT_EQ(nNotified, 1);

    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    const std::string id = "sxAddr " + HexStr(sx.scan_pubkey.begin(), sx.scan_pubkey.end()) + " ";
    EXPECT_EQ(fields.at(id + "spend_pubkey"), HexStr(sx.spend_pubkey.begin(), sx.spend_pubkey.end()));
    EXPECT_EQ(fields.at(id + "spend_secret"), SpendSecretHex(sx));
    EXPECT_EQ(fields.at(id + "label"), HexStr(std::string("mine")));
}

// An address whose record cannot be written is not kept in memory either: it
// would vanish at the next start.
TEST_F(WalletStealthTest, AnUnwrittenAddressIsNotKept)
{
    CWallet wallet(""); // a file no handle opens
    ASSERT_TRUE(wallet.fFileBacked);
    CStealthAddress sx = NewOwned(wallet, "unwritten");
    int nNotified = 0;
    wallet.NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string&, bool, ChangeType) { ++nNotified; });
    {
        CaptureStdout capture;
        EXPECT_FALSE(wallet.AddStealthAddress(sx));
    }
    EXPECT_EQ(nNotified, 0);
    LOCK(wallet.cs_wallet);
    EXPECT_TRUE(wallet.stealthAddresses.empty());
}

TEST_F(WalletStealthTest, UpdateRelabelsOrAddsSendingAddressesOnly)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    CStealthAddress sxOwned = NewOwned(wallet, "owned");
    CStealthAddress sxAdd = sxOwned;
    ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));
    CStealthAddress sxSend = NewOwned(wallet);
    const std::string sSend = sxSend.Encoded();

    std::vector<std::tuple<std::string, bool, ChangeType> > vNotified;
    wallet.NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string& label, bool fMine, ChangeType ct) {
            vNotified.emplace_back(label, fMine, ct);
        });

    struct Case {
        std::string sText;
        std::string sLabel;
        bool fAdd;
        bool fResult;
        std::string sPrinted;
        size_t nNotified; // notifications so far
    };
    const Case cases[] = {
        {"not-an-address", "x", true, false, "", 0},
        {sSend, "payee", false, false, "UpdateStealthAddress " + sSend + ", not in set\n", 0},
        {sSend, "payee", true, true, "", 1},           // added as a sending address
        {sSend, "payee", false, true, "", 1},          // same label: no write, no notification
        {sSend, "new payee", false, true, "", 2},      // relabelled
        {sxOwned.Encoded(), "renamed", false, false, "UpdateStealthAddress: todo - update owned stealth address.\n", 2},
    };
    for (const Case& c : cases) {
        CaptureStdout capture;
        EXPECT_EQ(wallet.UpdateStealthAddress(c.sText, c.sLabel, c.fAdd), c.fResult) << c.sText << " " << c.sLabel;
        EXPECT_EQ(capture.Text(), c.sPrinted) << c.sText << " " << c.sLabel;
        EXPECT_EQ(vNotified.size(), c.nNotified) << c.sText << " " << c.sLabel;
    }
    EXPECT_EQ(vNotified, (std::vector<std::tuple<std::string, bool, ChangeType> >{{"payee", false, CT_NEW},
                                                                                 {"new payee", false, CT_UPDATED}}));
    EXPECT_EQ(InSet(wallet, sxOwned).label, "renamed"); // in memory only

    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(fields.at("sxAddr " + HexStr(sxOwned.scan_pubkey.begin(), sxOwned.scan_pubkey.end()) + " label"),
              HexStr(std::string("owned")));
    const std::string idSend = "sxAddr " + HexStr(sxSend.scan_pubkey.begin(), sxSend.scan_pubkey.end()) + " ";
    EXPECT_EQ(fields.at(idSend + "label"), HexStr(std::string("new payee")));
    EXPECT_EQ(fields.at(idSend + "scan_secret"), "");
}

TEST_F(WalletStealthTest, APaymentIsFoundUnlockedWithItsNarrationAndOnlyOnce)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const CStealthAddress sxOther = NewOwned(wallet, "other");
    const CStealthAddress sx = NewOwned(wallet);
    for (CStealthAddress sxAdd : {sxOther, sx})
        ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));

    const StealthPayment pay = MakePayment(sx);
    const CTransaction tx = PaymentTx(pay, std::string(47, 'n'));
    mapValue_t mapNarr;
    ASSERT_TRUE(wallet.FindStealthTransactions(tx, mapNarr));
    EXPECT_EQ(mapNarr, (mapValue_t{{"n_2", std::string(47, 'n')}}));
    EXPECT_TRUE(wallet.HaveKey(pay.keyId));
    CKey key;
    ASSERT_TRUE(wallet.GetKey(pay.keyId, key));
    EXPECT_TRUE(Spends(wallet, tx));
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nStealth, 1u);
        EXPECT_EQ(wallet.nFoundStealth, 1u);
    }

    // Known now: counted as an ephemeral key, not found again, no narration.
    ASSERT_TRUE(wallet.FindStealthTransactions(tx, mapNarr));
    EXPECT_TRUE(mapNarr.empty());
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.nStealth, 2u);
    EXPECT_EQ(wallet.nFoundStealth, 1u);
    EXPECT_TRUE(wallet.mapStealthKeyMeta.empty());
}

TEST_F(WalletStealthTest, APaymentFoundLockedIsCompletedAtUnlockAndSpent)
{
    CStealthAddress sx;
    StealthPayment pay;
    CTransaction tx;
    FindWhileLocked(sx, pay, tx, "for the rent", [&](CWallet& wallet, const mapValue_t& mapNarr) {
        EXPECT_EQ(mapNarr, (mapValue_t{{"n_2", "for the rent"}})); // readable with the scan secret alone
        EXPECT_TRUE(wallet.HaveKey(pay.keyId));
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nFoundStealth, 1u);
        ASSERT_EQ(wallet.mapStealthKeyMeta.count(pay.keyId), 1u);
        EXPECT_EQ(wallet.mapStealthKeyMeta[pay.keyId].pkEphem, CPubKey(pay.pkEphem));
        EXPECT_EQ(wallet.mapStealthKeyMeta[pay.keyId].pkScan, CPubKey(sx.scan_pubkey));
    });
    bitdb.Flush(false);
    const std::string idMeta = "sxKeyMeta " + HexStr(pay.keyId.begin(), pay.keyId.end()) + " ";
    {
        const auto fields = DecodedFields(WalletPath());
        EXPECT_EQ(fields.at(idMeta + "ephem_pubkey"), HexStr(pay.pkEphem.begin(), pay.pkEphem.end()));
        const CPubKey pkOneTime = [&] {
            CWallet w(WALLET_FILE);
            Load(w);
            CPubKey pk;
            EXPECT_TRUE(w.GetPubKey(pay.keyId, pk));
            return pk;
        }();
        EXPECT_EQ(fields.at("ckey " + HexStr(pkOneTime.begin(), pkOneTime.end()) + " secret"), "");
    }
    bitdb.Flush(false);

    // After a restart: the unlock completes the key and erases its metadata
    // record; a second unlock finds nothing to do.
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        CKey key;
        EXPECT_FALSE(wallet.GetKey(pay.keyId, key));
        EXPECT_FALSE(Spends(wallet, tx));
        ASSERT_TRUE(wallet.Unlock(PASS));
        ASSERT_TRUE(wallet.GetKey(pay.keyId, key));
        EXPECT_TRUE(Spends(wallet, tx));
        ASSERT_TRUE(wallet.Lock());
        CaptureStdout capture;
        ASSERT_TRUE(wallet.Unlock(PASS));
        EXPECT_EQ(capture.Text(), "");
    }
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "sxKeyMeta"), 0u);
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    ASSERT_TRUE(wallet.Unlock(PASS));
    EXPECT_TRUE(Spends(wallet, tx));
}

TEST_F(WalletStealthTest, AWaitingKeyWithoutMetadataIsCompletedByTheNextUnlockedScan)
{
    CStealthAddress sx;
    StealthPayment pay;
    CTransaction tx;
    // As if the metadata write had failed: only the waiting key survives.
    FindWhileLocked(sx, pay, tx, "", [&](CWallet&, const mapValue_t&) {
        ASSERT_TRUE(CWalletDB(WALLET_FILE).EraseStealthKeyMeta(pay.keyId));
    });
    bitdb.Flush(false);

    CWallet wallet(WALLET_FILE);
    Load(wallet);
    {
        CaptureStdout capture;
        ASSERT_TRUE(wallet.Unlock(PASS));
        EXPECT_EQ(capture.Text(), "Error: No metadata found to add secret for " +
                                      CtavrincoinAddress(pay.keyId).ToString() + "\n");
    }
    CKey key;
    EXPECT_FALSE(wallet.GetKey(pay.keyId, key));

    mapValue_t mapNarr;
    ASSERT_TRUE(wallet.FindStealthTransactions(tx, mapNarr));
    ASSERT_TRUE(wallet.GetKey(pay.keyId, key));
    EXPECT_TRUE(Spends(wallet, tx));
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.nFoundStealth, 1u);
}

TEST_F(WalletStealthTest, DetectorCases)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const CStealthAddress sxA = NewOwned(wallet, "a");
    const CStealthAddress sxB = NewOwned(wallet, "b");
    for (CStealthAddress sxAdd : {sxA, sxB})
        ASSERT_TRUE(wallet.AddStealthAddress(sxAdd));
    const StealthPayment payA = MakePayment(sxA);
    const StealthPayment payB = MakePayment(sxB);
    // A narration under another key passes the cipher's padding check about
    // once in 256 key pairs; the case needs a pair where it fails, as nearly
    // every real one does.
    const std::vector<uint8_t> vchForeignNarr = EncryptNarration(payB, "xx");
    StealthPayment payA2;
    do {
        payA2 = MakePayment(sxA);
    } while (Decrypts(payA2, vchForeignNarr));

    // Two ephemeral keys, each paying one output, the second paid first.
    CTransaction txTwo;
    txTwo.vout.push_back(CTxOut(0, StealthEphemeralScript(payA.pkEphem, EncryptNarration(payA, "to a"))));
    txTwo.vout.push_back(CTxOut(COIN, PayToKeyId(payB.keyId)));
    txTwo.vout.push_back(CTxOut(COIN, PayToKeyId(payA.keyId)));
    txTwo.vout.push_back(CTxOut(0, StealthEphemeralScript(payB.pkEphem, EncryptNarration(payB, "to b"))));

    // A 33-byte push that is no point, with three candidate outputs.
    ec_point pkBad(33, 0x07);
    CTransaction txBad;
    txBad.vout.push_back(CTxOut(0, StealthEphemeralScript(pkBad, {})));
    for (int i = 0; i < 3; ++i)
        txBad.vout.push_back(CTxOut(COIN, PayToKeyId(TestKey().pub.GetID())));

    // Plain narrations: in the first output (index -1), and one without its text.
    const auto PlainNarration = [](const std::string& sText) {
        CScript script;
        script << OP_RETURN << std::vector<uint8_t>{'n', 'p'};
        if (!sText.empty())
            script << OP_RETURN << std::vector<uint8_t>(sText.begin(), sText.end());
        return script;
    };
    CTransaction txPlain;
    txPlain.vout.push_back(CTxOut(0, PlainNarration("first")));
    txPlain.vout.push_back(CTxOut(COIN, PayToKeyId(TestKey().pub.GetID())));
    txPlain.vout.push_back(CTxOut(0, PlainNarration("second")));
    CTransaction txPlainBare;
    txPlainBare.vout.push_back(CTxOut(COIN, PayToKeyId(TestKey().pub.GetID())));
    txPlainBare.vout.push_back(CTxOut(0, PlainNarration("")));

    // A narration under another key does not decrypt; the key stays added.
    CTransaction txBadNarr;
    txBadNarr.vout.push_back(CTxOut(COIN, PayToKeyId(payA2.keyId)));
    txBadNarr.vout.push_back(CTxOut(0, StealthEphemeralScript(payA2.pkEphem, vchForeignNarr)));

    struct Case {
        const char* name;
        const CTransaction* tx;
        mapValue_t narrations;
        unsigned int nStealth;
        unsigned int nFound;
        std::string sPrinted;
        std::vector<CKeyID> added;
    };
    const Case cases[] = {
        {"two ephemeral keys", &txTwo, {{"n_2", "to a"}, {"n_1", "to b"}}, 2, 2, "", {payA.keyId, payB.keyId}},
        // Derived once per owned address, not once per candidate output.
        {"bad 33-byte push", &txBad, {}, 1, 0, "StealthSecret failed.\nStealthSecret failed.\n", {}},
        {"plain narrations", &txPlain, {{"n_-1", "first"}, {"n_1", "second"}}, 0, 0, "", {}},
        {"plain narration without text", &txPlainBare, {}, 0, 0,
         "Warning: FindStealthTransactions() tx: " + txPlainBare.GetHash().GetHex() +
             ", Could not extract plaintext narration.\n",
         {}},
        {"undecryptable narration", &txBadNarr, {}, 1, 1, "Decrypt narration failed.\n", {payA2.keyId}},
    };
    for (const Case& c : cases) {
        {
            LOCK(wallet.cs_wallet);
            wallet.nStealth = wallet.nFoundStealth = 0;
        }
        mapValue_t mapNarr{{"stale", "x"}};
        CaptureStdout capture;
        EXPECT_TRUE(wallet.FindStealthTransactions(*c.tx, mapNarr));
        EXPECT_EQ(capture.Text(), c.sPrinted) << c.name;
        EXPECT_EQ(mapNarr, c.narrations) << c.name;
        for (const CKeyID& keyId : c.added)
            EXPECT_TRUE(wallet.HaveKey(keyId)) << c.name;
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nStealth, c.nStealth) << c.name;
        EXPECT_EQ(wallet.nFoundStealth, c.nFound) << c.name;
    }
}

// A wallet owning no stealth address (a sending one only) still counts each
// ephemeral key, reads the plain narrations after it, and adds no key.
TEST_F(WalletStealthTest, AWalletWithoutOwnedAddressesStillCountsKeysAndReadsLaterNarrations)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    CStealthAddress sxSending = NewOwned(wallet, "sending");
    const StealthPayment pay = MakePayment(sxSending);
    sxSending.scan_secret.clear();
    sxSending.spend_secret.clear();
    ASSERT_TRUE(wallet.AddStealthAddress(sxSending));

    CTransaction tx;
    for (int i = 0; i < 2; ++i) {
        tx.vout.push_back(CTxOut(0, StealthEphemeralScript(MakePayment(sxSending).pkEphem, {})));
        tx.vout.push_back(CTxOut(COIN, PayToKeyId(TestKey().pub.GetID())));
    }
    tx.vout.push_back(CTxOut(COIN, PayToKeyId(pay.keyId)));
    tx.vout.push_back(CTxOut(0, StealthEphemeralScript(pay.pkEphem, {})));
    const std::string sText = "later";
    tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << std::vector<uint8_t>{'n', 'p'} << OP_RETURN
                                          << std::vector<uint8_t>(sText.begin(), sText.end())));

    mapValue_t mapNarr;
    CaptureStdout capture;
    EXPECT_TRUE(wallet.FindStealthTransactions(tx, mapNarr));
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(mapNarr, (mapValue_t{{"n_5", "later"}}));
    EXPECT_FALSE(wallet.HaveKey(pay.keyId));
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.nStealth, 3u);
    EXPECT_EQ(wallet.nFoundStealth, 0u);
}

TEST_F(WalletStealthTest, TheStoredSecretFindsThePaidKeyIndependently)
{
    CWallet wallet(WALLET_FILE);
    CStealthAddress sx;
    EncryptedWithAddress(wallet, sx);
    const StealthPayment pay = MakePayment(sx);
    const CTransaction tx = PaymentTx(pay);
    // The ephemeral-key output of a payment without narration.
    EXPECT_EQ(HexStr(tx.vout[1].scriptPubKey.begin(), tx.vout[1].scriptPubKey.end()),
              "6a21" + HexStr(pay.pkEphem.begin(), pay.pkEphem.end()));
    bitdb.Flush(false);

    PythonChild tool("wallet/stealth_check.py", {WalletPath().string(), HexStr(pay.pkEphem.begin(), pay.pkEphem.end())});
    ASSERT_TRUE(tool.Started());
    ToolRun run;
    std::string line;
    while (tool.ReadLine(line, 120000))
        run.lines.push_back(line);
    run.status = tool.Wait(120000);
    ASSERT_EQ(run.status, 0) << run.Text();
    EXPECT_EQ(run.Tagged("PAID "), std::vector<std::string>({HexStr(sx.scan_pubkey.begin(), sx.scan_pubkey.end()) +
                                                             " " + HexStr(pay.keyId.begin(), pay.keyId.end())}));
}

TEST_F(WalletStealthTest, TheSenderRefusesBeforeTouchingCoins)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const CStealthAddress sx = NewOwned(wallet);
    struct Case {
        CAmount nValue;
        std::string sNarr;
        std::string sError;
    };
    const Case cases[] = {
        {0, "", "Invalid amount"},
        {-1, "", "Invalid amount"},
        {COIN, "a note", "Insufficient funds"},
        {COIN, "", "Insufficient funds"},
    };
    for (const Case& c : cases) {
        CWalletTx wtx;
        std::string sError;
        EXPECT_FALSE(wallet.SendStealthMoneyToDestination(sx, c.nValue, c.sNarr, wtx, sError)) << c.nValue;
        EXPECT_EQ(sError, c.sError) << c.nValue << " " << c.sNarr;
        EXPECT_TRUE(wtx.vout.empty());
    }
}

TEST_F(WalletStealthTest, AnAddressWhoseSecretDoesNotDecryptStaysEncryptedAndFindsNothing)
{
    CStealthAddress sx;
    StealthPayment payLocked;
    CTransaction txLocked;
    // Found while locked; then the stored spend secret is damaged.
    FindWhileLocked(sx, payLocked, txLocked, "", [&](CWallet&, const mapValue_t&) {
        CStealthAddress sxDamaged = sx;
        sxDamaged.spend_secret.assign(48, 0x5a);
        ASSERT_TRUE(CWalletDB(WALLET_FILE).WriteStealthAddress(sxDamaged));
    });
    bitdb.Flush(false);

    CWallet wallet(WALLET_FILE);
    Load(wallet);
    {
        CaptureStdout capture;
        ASSERT_TRUE(wallet.Unlock(PASS));
        EXPECT_EQ(capture.Text(), "Error: Failed decrypting stealth key " + sx.Encoded() +
                                      "\nStealth address has no secret key for " +
                                      CtavrincoinAddress(payLocked.keyId).ToString() + "\n");
    }
    EXPECT_EQ(InSet(wallet, sx).spend_secret, std::vector<uint8_t>(48, 0x5a));
    CKey key;
    EXPECT_FALSE(wallet.GetKey(payLocked.keyId, key)); // still waiting

    // Unlocked, a new payment to it is not taken: its spend secret is unknown.
    const StealthPayment pay = MakePayment(sx);
    mapValue_t mapNarr;
    ASSERT_TRUE(wallet.FindStealthTransactions(PaymentTx(pay), mapNarr));
    EXPECT_FALSE(wallet.HaveKey(pay.keyId));
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.nFoundStealth, 0u);
}
