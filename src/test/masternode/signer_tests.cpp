// The message signer: compact signatures over the signed-message hash, checked
// against an independent signer in Python, and the collateral test of an
// input.

#include "fogweave.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "masternode.h"
#include "util.h"
#include "utiltime.h"
#include "utilstrencodings.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/python_child.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Signer : public WithECC<TestDataDirFixture>
{
protected:
    CFogWeaveSigner signer;

    // Builds test key 2 again from the same secret bytes in the chosen form. The form changes how
    // the public key is serialised, and with it the key's id, so one secret gives two identities.
    static CKey Key(bool fCompressed)
    {
        CKey key = TestKey(2);
        CKey copy;
        copy.Set(key.begin(), key.end(), fCompressed);
        return copy;
    }
    // Works on the whole string, zero bytes included, so binary text reaches Python unchanged.
    static std::string Hex(const std::string& str) { return HexStr(str.begin(), str.end()); }
};

// Checks both directions: Python verifies signatures made here, and signatures made by Python are
// verified here. Each text adds three jobs, and the second loop must read the answers in exactly
// the order in which the first one queued them.
TEST_F(Signer, SignaturesAgreeWithTheIndependentSigner)
{
    // Covers an ordinary text, an empty one, one of 300 characters and one with bytes that are not
    // text. The last needs its explicit length of 9, since a plain C string would end at the
    // leading zero byte.
    const std::vector<std::string> texts = {"203.0.113.5:3195317000000000", "", std::string(300, 'x'),
                                            std::string("\x00\xff binary", 9)};
    std::vector<std::string> jobs;
    for (bool fCompressed : {true, false}) {
        const CKey key = Key(fCompressed);
        const CPubKey pubkey = key.GetPubKey();
        CKey other;
        // The same secret in the opposite form.
        other.Set(key.begin(), key.end(), !fCompressed);
        for (const std::string& text : texts) {
            // A marker text, so that any write to the error string shows up even when the call
            // succeeds.
            std::string strError = "untouched";
            std::vector<unsigned char> vchSig;
            ASSERT_TRUE(signer.SignMessage(text, strError, vchSig, key));
            ASSERT_EQ(vchSig.size(), 65u);
            // Removing 27 and the two recid bits leaves the compression flag. A header of 32, for
            // example, gives 5, which is recid 1 plus the flag 4.
            EXPECT_EQ((vchSig[0] - 27) & ~3, fCompressed ? 4 : 0) << "header 27 + recid, + 4 when compressed";
            EXPECT_EQ(strError, "untouched");
            EXPECT_TRUE(signer.VerifyMessage(pubkey, vchSig, text, strError));
            // The header says which form the recovered key takes, so the recovered id matches only
            // the form that signed.
            EXPECT_FALSE(signer.VerifyMessage(other.GetPubKey(), vchSig, text, strError))
                << "the other form of the key is another key";
            EXPECT_EQ(strError, "untouched") << "a mismatch leaves the error text";
            jobs.push_back("verify:" + HexStr(pubkey.begin(), pubkey.end()) + ":" + HexStr(vchSig) + ":" + Hex(text));
            const CPubKey pubkeyOther = other.GetPubKey();
            jobs.push_back("verify:" + HexStr(pubkeyOther.begin(), pubkeyOther.end()) + ":" + HexStr(vchSig) + ":" +
                           Hex(text));
            jobs.push_back(strprintf("sign:%s:%d:", HexStr(key.begin(), key.end()).c_str(), fCompressed ? 1 : 0) + Hex(text));
        }
    }

    PythonChild python("masternode/independent_check.py", jobs);
    ASSERT_TRUE(python.Started());
    size_t nJob = 0;
    for (bool fCompressed : {true, false}) {
        const CKey key = Key(fCompressed);
        CKey other;
        other.Set(key.begin(), key.end(), !fCompressed);
        for (const std::string& text : texts) {
            std::string strLine;
            ASSERT_TRUE(python.ReadTagged("VERIFY ", strLine)) << jobs[nJob];
            EXPECT_EQ(strLine, "1") << "Python verifies ours: " << jobs[nJob++];
            ASSERT_TRUE(python.ReadTagged("VERIFY ", strLine)) << jobs[nJob];
            EXPECT_EQ(strLine, "0") << "nor for Python the other form: " << jobs[nJob++];
            ASSERT_TRUE(python.ReadTagged("SIG ", strLine)) << jobs[nJob++];
            // Python's signature is not compared byte for byte with ours. It is enough that it
            // leads back to the same key.
            const std::vector<unsigned char> vchSig = ParseHex(strLine);
            std::string strError;
            EXPECT_TRUE(signer.VerifyMessage(key.GetPubKey(), vchSig, text, strError)) << "Python's signature";
            EXPECT_FALSE(signer.VerifyMessage(other.GetPubKey(), vchSig, text, strError));
            // This check takes the key's id instead of the public key and has no error text.
            EXPECT_TRUE(VerifySignedMessage(key.GetPubKey().GetID(), vchSig, text));
        }
    }
    EXPECT_EQ(python.Wait(), 0);
}

// Separates two kinds of failure. If no key can be recovered from the signature, the error text is
// set. If a key is recovered but is the wrong one, the call only returns false.
TEST_F(Signer, Failures)
{
    const CKey key = Key(true);
    std::vector<unsigned char> vchSig;
    std::string strError;
    ASSERT_TRUE(signer.SignMessage("text", strError, vchSig, key));

    struct Case {
        const char* name;
        std::vector<unsigned char> sig;
        std::string text;
        bool fOk;
        const char* pszError; // null: untouched
    };
    // Each bad signature is the good one with a single change: the last byte cut off, a header one
    // below the smallest valid value of 27, or the 32 bytes of r after the header set to zero.
    std::vector<unsigned char> vchShort(vchSig.begin(), vchSig.end() - 1);
    std::vector<unsigned char> vchBadHeader = vchSig;
    vchBadHeader[0] = 26;
    std::vector<unsigned char> vchZeroR = vchSig;
    std::fill(vchZeroR.begin() + 1, vchZeroR.begin() + 33, 0);
    // "texT" still lets a key be recovered, only a different one, so that row expects the marker
    // to stay. The four broken signatures fail before any keys are compared.
    const Case cases[] = {
        {"good", vchSig, "text", true, nullptr},
        {"another text", vchSig, "texT", false, nullptr},
        {"64 bytes", vchShort, "text", false, "Error recovering public key."},
        {"empty", {}, "text", false, "Error recovering public key."},
        {"bad header", vchBadHeader, "text", false, "Error recovering public key."},
        {"zero r", vchZeroR, "text", false, "Error recovering public key."},
    };
    for (const Case& c : cases) {
        std::string strErr = "untouched";
        EXPECT_EQ(signer.VerifyMessage(key.GetPubKey(), c.sig, c.text, strErr), c.fOk) << c.name;
        EXPECT_EQ(strErr, c.pszError ? c.pszError : "untouched") << c.name;
    }

    // With -debug a mismatch names both ids, the recovered one first.
    DebugLogMark mark;
    // The categories are switched on just for this call, and the mark set before it limits the
    // search to lines logged from here on.
    RunWithDebugCategories([&] {
        std::string strErr;
        EXPECT_FALSE(signer.VerifyMessage(key.GetPubKey(), vchSig, "texT", strErr));
    });
    CPubKey recovered;
    // The wrong key depends on the signature and the text, so it has no fixed value. The test
    // recovers it by itself to know which id the log line must name first.
    ASSERT_TRUE(recovered.RecoverCompact(SignedMessageHash("texT"), vchSig));
    EXPECT_NE(mark.Since().find("CFogWeaveSigner::VerifyMessage -- keys don't match: " +
                                recovered.GetID().ToHexString() + " " + key.GetPubKey().GetID().ToHexString() + "\n"),
              std::string::npos)
        << mark.Since();

    // An invalid key signs nothing and leaves the signature.
    std::vector<unsigned char> vchKept(3, 7);
    strError.clear();
    EXPECT_FALSE(signer.SignMessage("text", strError, vchKept, CKey()));
    EXPECT_EQ(strError, "Signing failed.");
    EXPECT_EQ(vchKept, std::vector<unsigned char>(3, 7));
}

TEST_F(Signer, SetKeyPayloads)
{
    const CKey key = Key(true);
    const std::vector<unsigned char>& prefix = Params().Base58Prefix(CChainParams::SECRET_KEY);
    // Adds the network's prefix and a correct checksum to any payload, so that a refusal can come
    // only from the payload itself.
    auto text = [&](std::vector<unsigned char> payload) {
        std::vector<unsigned char> v = prefix;
        v.insert(v.end(), payload.begin(), payload.end());
        return EncodeBase58Check(v);
    };
    std::vector<unsigned char> secret(key.begin(), key.end());
    std::vector<unsigned char> compressed = secret;
    // A 33rd byte of 1 marks the compressed form. Any other value there, such as the 2 below, must
    // be refused and not read as a flag.
    compressed.push_back(1);
    std::vector<unsigned char> badFlag = secret;
    badFlag.push_back(2);
    struct Case {
        const char* name;
        std::string strText;
        bool fOk;
        // 65 bytes for an uncompressed public key, 33 for a compressed one and 0 when none was
        // set.
        unsigned int nPubKeySize;
    };
    // A valid secret lies between 1 and the group order minus 1, so zero and the order itself are
    // the nearest values outside the range at either end.
    const Case cases[] = {
        {"32 bytes", text(secret), true, 65},
        {"33 bytes ending in 1", text(compressed), true, 33},
        {"33 bytes ending in 2", text(badFlag), false, 0},
        {"zero secret", text(std::vector<unsigned char>(32, 0)), false, 0},
        {"at the group order", text(ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")), false, 0},
    };
    for (const Case& c : cases) {
        CKey keyOut;
        CPubKey pubkeyOut;
        std::string strError;
        EXPECT_EQ(signer.SetKey(c.strText, strError, keyOut, pubkeyOut), c.fOk) << c.name;
        EXPECT_EQ(pubkeyOut.size(), c.nPubKeySize) << c.name;
        EXPECT_EQ(strError, c.fOk ? "" : "Invalid private key.") << c.name;
    }
}

// The collateral test of an input, on a chain whose one transaction pays
// test key 0 several outputs.
class CollateralInput : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    CFogWeaveSigner signer;
};

TEST_F(CollateralInput, OnlyTheInputsOwnOutputCounts)
{
    // Output 0 holds too little, 1 the exact collateral, 2 one unit too much, and 3 the exact
    // amount for test key 1. The rows below refer to these positions.
    const CTransaction fund = FundingTx({CTxOut(5 * COIN, TestKeyScript(0)), CTxOut(MASTERNODE_COLLATERAL, TestKeyScript(0)),
                                         CTxOut(MASTERNODE_COLLATERAL + 1, TestKeyScript(0)),
                                         CTxOut(MASTERNODE_COLLATERAL, TestKeyScript(1))},
                                        chain.Tip()->nTime);
    // The transaction has to be in a block before its outputs can be looked up by hash.
    chain.AddBlock({fund});
    const CPubKey pubkey = TestKey(0).GetPubKey();
    const CKey key = TestKey(0);
    CKey uncompressed;
    // Same secret, but the uncompressed public key has another id, so the script that pays the
    // compressed key does not match it.
    uncompressed.Set(key.begin(), key.end(), false);
    struct Case {
        const char* name;
        CTxIn vin;
        CPubKey pubkey;
        bool fOk;
    };
    // The amount must match exactly, so one unit more fails just as too little does. Only the
    // output named by the input counts, and a missing output or transaction gives false.
    const Case cases[] = {
        {"70,000 coins to the key", CTxIn(fund.GetHash(), 1), pubkey, true},
        {"5 coins, while another output holds 70,000 to the key", CTxIn(fund.GetHash(), 0), pubkey, false},
        {"70,000.00000001 coins", CTxIn(fund.GetHash(), 2), pubkey, false},
        {"70,000 coins to another key", CTxIn(fund.GetHash(), 3), pubkey, false},
        {"the other key's own output", CTxIn(fund.GetHash(), 3), TestKey(1).GetPubKey(), true},
        {"the uncompressed form of the key", CTxIn(fund.GetHash(), 1), uncompressed.GetPubKey(), false},
        {"no such output", CTxIn(fund.GetHash(), 4), pubkey, false},
        {"no such transaction", CTxIn(uint256(12345), 1), pubkey, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signer.IsVinAssociatedWithPubkey(c.vin, c.pubkey), c.fOk) << c.name;
}

} // namespace
