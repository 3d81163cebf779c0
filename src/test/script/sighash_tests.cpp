// Signature hashing, the signature and key form tests, and the signature cache.

#include "interpreter.h"
#include "key.h"
#include "pubkey.h"
#include "sigcache.h"
#include "transaction.h"
#include "util.h"
#include "utilstrencodings.h"
#include "test/lib/der.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/reference.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <thread>

namespace {

// Checks signature hashing, the form rules for signatures and keys, and the cache of verified
// signatures. Hashing is compared with a second computation built here from random or fixed
// transactions, then tested end to end by signing an input and verifying it after edits. Form
// tests feed hand-built byte strings to the checkers and match both the result and the log text.
// Cache tests work on local caches, except one that goes through the process-wide instance and so
// needs a key of its own. Fixtures start the elliptic curve contexts before a test signs or parses
// signatures.
typedef std::vector<unsigned char> bytes;

//
// The signature hash recomputed from its definition: copy the transaction,
// blank and trim the copy, write its bytes by hand and hash them twice.
//

void PutLE(bytes& out, uint64_t v, int nBytes)
{
    // Low byte first: v = 300 with nBytes = 2 gives 2c 01. Higher bytes of v are dropped, so a
    // negative value passed in becomes its two's complement form cut to nBytes.
    for (int i = 0; i < nBytes; i++)
        out.push_back((unsigned char)(v >> (8 * i)));
}

void PutCompactSize(bytes& out, uint64_t n)
{
    // Lengths below 253 are their own single byte, because 253 and 254 serve as markers for a
    // 2-byte or 4-byte length. A script of 300 bytes gets the prefix fd 2c 01.
    if (n < 253) {
        PutLE(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(253);
        PutLE(out, n, 2);
    } else {
        out.push_back(254);
        PutLE(out, n, 4);
    }
}

void PutScript(bytes& out, const CScript& script)
{
    PutCompactSize(out, script.size());
    out.insert(out.end(), script.begin(), script.end());
}

// The script without the OP_CODESEPARATORs that stand between operations.
CScript WithoutSeparators(const CScript& script)
{
    CScript out;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        // ReadOp moves pc past the operation, so its beginning has to be kept to copy the
        // operation whole.
        CScript::const_iterator start = pc;
        opcodetype op;
        // A push that runs past the end cannot be split into operations. The rest is copied as it
        // stands, including 0xab bytes in it, and the walk ends.
        if (!script.ReadOp(pc, op)) {
            out.insert(out.end(), start, script.end());
            break;
        }
        // The range from start to pc holds the opcode and its pushed data. A 0xab byte inside a
        // push is therefore copied along with its operation and not taken for a separator.
        if (op != OP_CODESEPARATOR)
            out.insert(out.end(), start, pc);
    }
    return out;
}

uint256 ReferenceSignatureHash(const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    // An index past the inputs gives the number one as the hash instead of an error. SignatureHash
    // is expected to do the same, so the tests can compare the two for bad indexes as well.
    if (nIn >= txTo.vin.size())
        return uint256(1);
    // All edits below go to this copy; the caller's transaction stays as it was.
    CTransaction txTmp(txTo);
    for (CTxIn& txin : txTmp.vin)
        txin.scriptSig = CScript();
    // Has to follow the loop that blanks the scripts, or it would be wiped too. Since old
    // scriptSigs do not enter the hash, an input can be signed again without clearing its earlier
    // signature.
    txTmp.vin[nIn].scriptSig = WithoutSeparators(scriptCode);
    // The low five bits select the mode, the rest are ignored here: 0x23 & 0x1f = 3 is SINGLE,
    // 0x41 & 0x1f = 1 is ALL. Values that are neither NONE nor SINGLE, such as 0 or 0x1f, keep all
    // outputs, like ALL.
    if ((nHashType & 0x1f) == SIGHASH_NONE) {
        txTmp.vout.clear();
        // The other inputs' sequences are zeroed so that their owners can change them without
        // breaking this signature.
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
    } else if ((nHashType & 0x1f) == SIGHASH_SINGLE) {
        // Must come before the resize, which would otherwise add an empty output and hide that the
        // input has no partner.
        if (nIn >= txTmp.vout.size())
            return uint256(1);
        txTmp.vout.resize(nIn + 1);
        // Earlier outputs keep their place but lose their content. For nIn = 2 the list becomes
        // two blanks, each with eight ff bytes as value and an empty script, followed by the real
        // output 2.
        for (unsigned int i = 0; i < nIn; i++) {
            txTmp.vout[i].nValue = -1;
            txTmp.vout[i].scriptPubKey = CScript();
        }
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
    }
    // Comes last because the steps above still index by nIn. After the cut the signed input sits
    // at position 0 and nIn may lie beyond the list.
    if (nHashType & SIGHASH_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }

    bytes raw;
    PutLE(raw, (uint32_t)txTmp.nVersion, 4);
    // The transaction time is written between the version and the inputs; moving it would change
    // each hash.
    PutLE(raw, txTmp.nTime, 4);
    PutCompactSize(raw, txTmp.vin.size());
    for (const CTxIn& txin : txTmp.vin) {
        raw.insert(raw.end(), txin.prevout.hash.begin(), txin.prevout.hash.end());
        PutLE(raw, txin.prevout.n, 4);
        PutScript(raw, txin.scriptSig);
        PutLE(raw, txin.nSequence, 4);
    }
    PutCompactSize(raw, txTmp.vout.size());
    for (const CTxOut& txout : txTmp.vout) {
        PutLE(raw, (uint64_t)txout.nValue, 8);
        PutScript(raw, txout.scriptPubKey);
    }
    PutLE(raw, txTmp.nLockTime, 4);
    // All 32 bits of the hash type are hashed, not just the mode bits. Types 0 and 0x1f blank the
    // same fields and still give different hashes.
    PutLE(raw, (uint32_t)nHashType, 4);

    return ReferenceHash(raw);
}

//
// Random transactions
//

uint256 RandomHash(std::mt19937& rng)
{
    uint256 h;
    // Each byte takes one draw and keeps its low eight bits.
    for (unsigned char* p = h.begin(); p != h.end(); ++p)
        *p = (unsigned char)rng();
    return h;
}

// Scripts with separators between operations and 0xab bytes inside pushes;
// now and then one long enough for a 3-byte length.
CScript RandomScript(std::mt19937& rng)
{
    // Opcodes and data are appended through the script operators, so pushes are complete and the
    // scripts split cleanly into operations.
    static const opcodetype ops[] = {OP_0, OP_1, OP_16, OP_DUP, OP_CHECKSIG, OP_CODESEPARATOR, OP_IF, OP_RETURN};
    CScript script;
    int nOps = rng() % 10;
    for (int i = 0; i < nOps; i++) {
        // One draw in four pushes 0 to 5 bytes, each 0xab or, half the time, random. Another adds
        // nothing except for a rare push of 300 bytes. The remaining two add an opcode from the
        // table.
        switch (rng() % 4) {
        case 0: {
            bytes data(rng() % 6, 0xab);
            for (unsigned char& c : data)
                if (rng() % 2)
                    c = (unsigned char)rng();
            script << data;
            break;
        }
        case 1:
            if (rng() % 8 == 0)
                script << bytes(300, 0x01);
            break;
        default:
            script << ops[rng() % (sizeof(ops) / sizeof(ops[0]))];
        }
    }
    return script;
}

CTransaction RandomTransaction(std::mt19937& rng)
{
    CTransaction tx;
    tx.nVersion = (int)rng();
    tx.nTime = rng();
    tx.nLockTime = rng() % 2 ? 0 : rng();
    // One to four inputs against zero to three outputs, so SIGHASH_SINGLE meets inputs both with
    // and without an output at their index.
    int nIns = 1 + rng() % 4, nOuts = rng() % 4;
    for (int i = 0; i < nIns; i++) {
        CTxIn txin(RandomHash(rng), rng() % 4, RandomScript(rng), rng() % 2 ? 0xffffffff : rng());
        tx.vin.push_back(txin);
    }
    // The product reaches about 4.3 * 10^12, which puts non-zero bits in the upper half of the
    // 8-byte value.
    for (int i = 0; i < nOuts; i++)
        tx.vout.push_back(CTxOut((int64_t)rng() * 1000 + rng(), RandomScript(rng)));
    return tx;
}

// Runs the body with log text going to the standard output, and returns what
// was logged.
template <typename F>
std::string CaptureLog(F body)
{
    bool fOld = fPrintToConsole;
    fPrintToConsole = true;
    // Google Test allows one capture of standard output at a time, so calls to CaptureLog must not
    // be nested and body must not start a capture itself.
    testing::internal::CaptureStdout();
    body();
    std::string out = testing::internal::GetCapturedStdout();
    fPrintToConsole = fOld;
    return out;
}

} // namespace

TEST(SignatureHash, MatchesIndependentRecomputation)
{
    // A fixed seed repeats the same run in the same build; the message of a failed comparison
    // gives the transaction number to look for.
    std::mt19937 rng(20240601);
    // Besides the six usual types, these cover extra bits over a known mode (0x41, 0x23), unknown
    // modes (0, 4, 0x1f), ANYONECANPAY without a mode (0x80) and all bits set (-1).
    const int hashTypes[] = {0, 1, 2, 3, 0x81, 0x82, 0x83, 0x41, 0x04, 0x80, 0x1f, 0x23, -1};
    int nCompared = 0;
    for (int n = 0; n < 300; n++) {
        CTransaction tx = RandomTransaction(rng);
        CScript scriptCode = RandomScript(rng);
        // one index past the inputs now and then
        unsigned int nIn = rng() % (tx.vin.size() + (n % 10 == 0 ? 1 : 0));
        for (int nHashType : hashTypes) {
            EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, nHashType), ReferenceSignatureHash(scriptCode, tx, nIn, nHashType))
                << "tx " << n << " nIn " << nIn << " hash type " << nHashType;
            nCompared++;
        }
        // A full 32-bit type also exercises the upper bytes, which go into the hash although they
        // select nothing.
        int nRandomType = (int)rng();
        EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, nRandomType), ReferenceSignatureHash(scriptCode, tx, nIn, nRandomType))
            << "tx " << n << " hash type " << nRandomType;
    }
    // Guards against loops that silently compare nothing: 300 transactions times 13 listed types
    // make 3900. The random types are not counted.
    EXPECT_GT(nCompared, 3000);
}

TEST(SignatureHash, OutOfRangeGivesOneAndLogs)
{
    std::mt19937 rng(7);
    CTransaction tx = RandomTransaction(rng);
    // Three inputs and two outputs put both limits within reach: index 3 is past the inputs, while
    // index 2 is a real input without an output of its own.
    tx.vin.resize(3);
    tx.vout.resize(2);
    struct Case {
        unsigned int nIn;
        int nHashType;
        bool fOne;
        const char* log;
    };
    const Case cases[] = {
        {3, SIGHASH_ALL, true, "ERROR: SignatureHash() : nIn=3 out of range\n"},
        {3, SIGHASH_NONE, true, "ERROR: SignatureHash() : nIn=3 out of range\n"},
        {2, SIGHASH_SINGLE, true, "ERROR: SignatureHash() : nOut=2 out of range\n"},
        {2, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY, true, "ERROR: SignatureHash() : nOut=2 out of range\n"},
        {2, 0x43, true, "ERROR: SignatureHash() : nOut=2 out of range\n"}, // low five bits are 3
        {2, SIGHASH_NONE, false, ""},
        {2, SIGHASH_ALL, false, ""},
        {1, SIGHASH_SINGLE, false, ""},
    };
    // SINGLE with input 2 fails on the output limit, NONE and ALL with the same input do not. The
    // cases with an empty log also prove that a normal hash writes nothing.
    for (const Case& c : cases) {
        uint256 h;
        std::string log = CaptureLog([&] { h = SignatureHash(CScript() << OP_1, tx, c.nIn, c.nHashType); });
        EXPECT_EQ(h == uint256(1), c.fOne) << "nIn " << c.nIn << " type " << c.nHashType;
        EXPECT_EQ(log, c.log) << "nIn " << c.nIn << " type " << c.nHashType;
    }
}

TEST(SignatureHash, SeparatorsGoOnlyBetweenOperations)
{
    std::mt19937 rng(3);
    CTransaction tx = RandomTransaction(rng);
    // The pushed byte has the same value as OP_CODESEPARATOR, 0xab, but is data. The two real
    // separators are expected to vanish from the hash.
    const CScript withSeparator = CScript() << OP_1 << bytes{0xab} << OP_CODESEPARATOR << OP_CODESEPARATOR << OP_DUP;
    const CScript without = CScript() << OP_1 << bytes{0xab} << OP_DUP;
    const CScript withoutPushed = CScript() << OP_1 << OP_DUP;
    EXPECT_EQ(SignatureHash(withSeparator, tx, 0, SIGHASH_ALL), SignatureHash(without, tx, 0, SIGHASH_ALL));
    // The push itself is part of what is signed, so a script lacking it must hash differently.
    EXPECT_NE(SignatureHash(without, tx, 0, SIGHASH_ALL), SignatureHash(withoutPushed, tx, 0, SIGHASH_ALL));
}

namespace {

// Starts the curve contexts for a suite that signs.
class KeyTest : public ECCTestSuite
{
protected:
    // The secret is one byte repeated 32 times, which makes keys reproducible. The fill must not
    // be 0x00 or 0xff: the first gives zero and the second exceeds the curve order, and neither is
    // a valid secret.
    static CKey FixedKey(unsigned char fill, bool fCompressed = true)
    {
        unsigned char secret[32];
        memset(secret, fill, sizeof(secret));
        CKey key;
        key.Set(secret, secret + 32, fCompressed);
        return key;
    }

};

// A spending scriptSig has to push the signature first and the public key second, the order
// SignInput uses.
CScript PayToKeyHash(const CPubKey& pubkey)
{
    uint160 id = pubkey.GetID();
    return CScript() << OP_DUP << OP_HASH160 << id << OP_EQUALVERIFY << OP_CHECKSIG;
}

} // namespace

// Holds a funding and a spending transaction that match each other. Tests edit them freely, and
// those needing a clean state halfway call Build again before signing.
class SignatureHashSigning : public KeyTest
{
protected:
    void SetUp() override { Build(); }

    // A fresh pair: txFrom pays 7 coins to key's hash at output 1, which
    // input 1 of txTo spends.
    void Build()
    {
        // Build can run several times within one test, so both transactions are emptied before
        // outputs and inputs are appended.
        txFrom = CTransaction();
        txTo = CTransaction();
        key = FixedKey(0x11);
        scriptPubKey = PayToKeyHash(key.GetPubKey());
        txFrom.nTime = 1000;
        txFrom.vout.push_back(CTxOut(5 * COIN, CScript() << OP_1));
        txFrom.vout.push_back(CTxOut(7 * COIN, scriptPubKey));
        txTo.nTime = 2000;
        // The signed input stands between two others with made-up outpoints. With outputs 0 and 1
        // present, input 1 has a partner for SINGLE, and there are other inputs whose changes can
        // be tested.
        txTo.vin.push_back(CTxIn(uint256(111), 0, CScript(), 5));
        // The hash covers the outputs of txFrom, so txFrom must be complete here. A later change
        // to it requires this outpoint to be set anew.
        txTo.vin.push_back(CTxIn(txFrom.GetHash(), 1, CScript(), 6));
        txTo.vin.push_back(CTxIn(uint256(333), 2, CScript(), 7));
        txTo.vout.push_back(CTxOut(1 * COIN, CScript() << OP_2));
        txTo.vout.push_back(CTxOut(2 * COIN, CScript() << OP_3));
    }

    // Signs input 1 of txTo with nHashType into its scriptSig.
    void SignInput(int nHashType)
    {
        uint256 hash = SignatureHash(scriptPubKey, txTo, 1, nHashType);
        bytes vchSig;
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on and
        // notices when it verifies.
        ASSERT_TRUE(key.Sign(hash, vchSig, 1));
        // One byte carries the type while the hash covers all 32 bits, so nHashType must fit in 0
        // to 255 for the verifier to arrive at the same hash.
        vchSig.push_back((unsigned char)nHashType);
        CPubKey pubkey = key.GetPubKey();
        txTo.vin[1].scriptSig = CScript() << vchSig << bytes(pubkey.begin(), pubkey.end());
    }

    // These belong together: scriptPubKey pays to this key, and output 1 of txFrom carries that
    // script. A test that replaces the key must update the script, the output and the outpoint,
    // then sign.
    CKey key;
    CScript scriptPubKey;
    CTransaction txFrom, txTo;
};

TEST_F(SignatureHashSigning, SignatureOverEveryHashTypeVerifies)
{
    const int hashTypes[] = {1, 2, 3, 0x81, 0x82, 0x83};
    for (int nHashType : hashTypes) {
        SignInput(nHashType);
        EXPECT_EQ(SignatureHash(scriptPubKey, txTo, 1, nHashType), ReferenceSignatureHash(scriptPubKey, txTo, 1, nHashType));
        for (unsigned int flags : {0x00u, 0x01u, 0x92u})
            EXPECT_TRUE(VerifySignature(txFrom, txTo, 1, flags, 0)) << "type " << nHashType << " flags " << flags;
    }
}

TEST_F(SignatureHashSigning, HashTypeDecidesWhatIsSigned)
{
    // Which changes of the spending transaction break a signature of input 1,
    // by hash type (ALL, NONE, SINGLE, and each with ANYONECANPAY).
    struct Change {
        const char* name;
        void (*apply)(CTransaction&);
        // The column order must match hashTypes below, since t indexes both.
        bool fBreaks[6]; // ALL, NONE, SINGLE, ALL|ACP, NONE|ACP, SINGLE|ACP
    };
    // NONE and SINGLE zero the other sequences, so "other sequence" breaks ALL alone. SINGLE
    // covers output 1, the partner of input 1, but blanks output 0 and cuts off an added third.
    // ANYONECANPAY drops the other inputs, so changing or adding one does no harm.
    const Change changes[] = {
        {"lock time", [](CTransaction& tx) { tx.nLockTime = 99; }, {1, 1, 1, 1, 1, 1}},
        {"other scriptSig", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_1; }, {0, 0, 0, 0, 0, 0}},
        {"own sequence", [](CTransaction& tx) { tx.vin[1].nSequence = 99; }, {1, 1, 1, 1, 1, 1}},
        {"other sequence", [](CTransaction& tx) { tx.vin[0].nSequence = 99; }, {1, 0, 0, 0, 0, 0}},
        {"other outpoint", [](CTransaction& tx) { tx.vin[2].prevout.n = 9; }, {1, 1, 1, 0, 0, 0}},
        {"extra input", [](CTransaction& tx) { tx.vin.push_back(CTxIn(uint256(444), 0)); }, {1, 1, 1, 0, 0, 0}},
        {"output 0 value", [](CTransaction& tx) { tx.vout[0].nValue++; }, {1, 0, 0, 1, 0, 0}},
        {"output 1 value", [](CTransaction& tx) { tx.vout[1].nValue++; }, {1, 0, 1, 1, 0, 1}},
        {"extra output", [](CTransaction& tx) { tx.vout.push_back(CTxOut(1, CScript())); }, {1, 0, 0, 1, 0, 0}},
    };
    const int hashTypes[] = {1, 2, 3, 0x81, 0x82, 0x83};
    for (int t = 0; t < 6; t++) {
        for (const Change& c : changes) {
            // Each change spoils the pair, so every cell of the table starts from a new one and a
            // new signature.
            Build();
            SignInput(hashTypes[t]);
            // Verified once unchanged, so that a failure afterwards can come only from the change.
            ASSERT_TRUE(VerifySignature(txFrom, txTo, 1, SCRIPT_FLAG_NO_CACHE_STORE, 0));
            c.apply(txTo);
            EXPECT_EQ(VerifySignature(txFrom, txTo, 1, SCRIPT_FLAG_NO_CACHE_STORE, 0), !c.fBreaks[t])
                << c.name << " with hash type " << hashTypes[t];
        }
    }
}

TEST_F(SignatureHashSigning, SingleBeyondOutputsSignsTheValueOne)
{
    // The value 1 is signed and verified like any other hash, so such a
    // signature stays valid whatever the transaction becomes.
    txTo.vout.resize(1);
    SignInput(SIGHASH_SINGLE);
    EXPECT_EQ(SignatureHash(scriptPubKey, txTo, 1, SIGHASH_SINGLE), uint256(1));
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 1, 0, 0));
    // These edits leave a single output, so input 1 still has no partner and the hash remains one.
    // A second output would give it a partner and a normal hash.
    txTo.nLockTime = 12345;
    txTo.vin[0].prevout.n = 3;
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 1, SCRIPT_FLAG_NO_CACHE_STORE, 0));
}

//
// Form tests
//

namespace {

// Takes v by value, so the caller's bytes stay intact and one good signature can yield many spoilt
// ones. The position must lie within v.
bytes With(bytes v, size_t pos, unsigned char b)
{
    v[pos] = b;
    return v;
}

// R with its top bit set (so a 00 pad) and a low S: 72 bytes with hash type.
const bytes R33 = [] {
    bytes r(33, 0x55);
    r[0] = 0x00;
    // 0x85 has the top bit set and would read as negative in DER, hence the 00 in front and a
    // length of 33.
    r[1] = 0x85;
    return r;
}();
// Starts with 0x22, so it needs no pad and lies below half the curve order.
const bytes S32(32, 0x22);
// n - 1: the highest S there is.
const bytes SHIGH = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xba,
                     0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x40};

// The form tests read signatures through the library: they need the
// verification context.
class SignatureForm : public ::testing::Test
{
protected:
    // One context serves the whole suite: created before its first test and deleted after its
    // last.
    static void SetUpTestSuite() { verifyHandle = new ECCVerifyHandle(); }
    static void TearDownTestSuite()
    {
        delete verifyHandle;
        verifyHandle = nullptr;
    }
    static ECCVerifyHandle* verifyHandle;
};
ECCVerifyHandle* SignatureForm::verifyHandle = nullptr;

} // namespace

TEST_F(SignatureForm, IsDERSignature)
{
    const bytes good = DerSignature(R33, S32, 1);
    // 2 bytes of sequence header, 2 + 33 for R, 2 + 32 for S and 1 hash type make 72. The
    // positions used below follow: R type at 2, R length at 3, S type at 37, S length at 38.
    ASSERT_EQ(good.size(), 72u);
    struct Case {
        const char* name;
        bytes sig;
        bool fHaveHashType;
        const char* error; // nullptr: passes
    };
    // Each case should trip just the check it names. An R length of 0x50 points past the 72 bytes.
    // An S length of 0x21 makes the parts add up to 73. The empty R and empty S come with a
    // two-byte partner, which brings the total to 9 and past the "too short" check at 8.
    const Case cases[] = {
        {"72 bytes with hash type", good, true, nullptr},
        {"the same read without hash type", good, false, "wrong length marker"},
        {"without hash type", DerSignature(R33, S32), false, nullptr},
        {"74 bytes", bytes(74, 0x30), true, "too long"},
        {"74 bytes without hash type", bytes(74, 0x30), false, "too long"},
        {"8 bytes", bytes(8, 0x30), true, "too short"},
        {"not a sequence", With(good, 0, 0x31), true, "wrong type"},
        {"R length past the end", With(good, 3, 0x50), true, "S length misplaced"},
        {"S length wrong", With(good, 38, 0x21), true, "R+S length mismatch"},
        {"R not an integer", With(good, 2, 0x03), true, "R value type mismatch"},
        {"R empty", DerSignature({}, {0x01, 0x01}, 1), true, "R length is zero"},
        {"R negative", DerSignature({0x80, 0x01}, S32, 1), true, "R value negative"},
        {"R 00 7f", DerSignature({0x00, 0x7f}, S32, 1), true, "R value excessively padded"},
        {"R 00 80", DerSignature({0x00, 0x80}, S32, 1), true, nullptr},
        {"R single zero byte", DerSignature({0x00}, S32, 1), true, nullptr},
        {"S not an integer", With(good, 37, 0x03), true, "S value type mismatch"},
        {"S empty", DerSignature({0x01, 0x01}, {}, 1), true, "S length is zero"},
        {"S negative", DerSignature(R33, {0x80, 0x01}, 1), true, "S value negative"},
        {"S 00 7f", DerSignature(R33, {0x00, 0x7f}, 1), true, "S value excessively padded"},
        {"S 00 80", DerSignature(R33, {0x00, 0x80}, 1), true, nullptr},
    };
    for (const Case& c : cases) {
        bool fResult = true;
        std::string log = CaptureLog([&] { fResult = IsDERSignature(c.sig, c.fHaveHashType); });
        EXPECT_EQ(fResult, c.error == nullptr) << c.name;
        // The whole log is compared, so a second message or a changed wording fails too, and a
        // passing signature must log nothing.
        std::string expected = c.error ? std::string("ERROR: Non-canonical signature: ") + c.error + "\n" : "";
        EXPECT_EQ(log, expected) << c.name;
    }
}

TEST_F(SignatureForm, CheckSignatureFormHashTypesAndLowS)
{
    struct Case {
        bytes sig;
        bool fOk;
    };
    // Only modes 1 to 3 are accepted, with or without 0x80. Type 0x41 is refused here although the
    // signature hash treats it as ALL.
    const Case cases[] = {
        {DerSignature(R33, S32, 0x01), true},  {DerSignature(R33, S32, 0x02), true},  {DerSignature(R33, S32, 0x03), true},
        {DerSignature(R33, S32, 0x81), true},  {DerSignature(R33, S32, 0x82), true},  {DerSignature(R33, S32, 0x83), true},
        {DerSignature(R33, S32, 0x00), false}, {DerSignature(R33, S32, 0x04), false}, {DerSignature(R33, S32, 0x41), false},
        {DerSignature(R33, S32, 0x80), false}, {DerSignature(R33, S32, 0x84), false},
        {DerSignature(R33, SHIGH, 0x01), false}, // high S
        {DerSignature({0x00, 0x7f}, S32, 0x01), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSignatureForm(c.sig), c.fOk) << BytesToHex(c.sig);

    // The unknown hash type is logged, a high S is not.
    EXPECT_EQ(CaptureLog([] { CheckSignatureForm(DerSignature(R33, S32, 0x04)); }),
              "ERROR: Non-canonical signature: unknown hashtype byte\n");
    // Callers see only the false result for a high S.
    EXPECT_EQ(CaptureLog([] { CheckSignatureForm(DerSignature(R33, SHIGH, 0x01)); }), "");
}

TEST_F(SignatureForm, CheckPubKeyForm)
{
    struct Case {
        const char* name;
        bytes key;
        const char* error;
    };
    // Writes k[0], so len must be at least 1; the empty key below is given as bytes() instead. The
    // filler is not chosen to be a curve point, as the cases differ only in first byte and length.
    auto key = [](unsigned char first, size_t len) {
        bytes k(len, 0x01);
        k[0] = first;
        return k;
    };
    const Case cases[] = {
        {"compressed 02", key(0x02, 33), nullptr},
        {"compressed 03", key(0x03, 33), nullptr},
        {"uncompressed", key(0x04, 65), nullptr},
        {"32 bytes", key(0x02, 32), "too short"},
        {"empty", bytes(), "too short"},
        {"compressed, 65 bytes", key(0x02, 65), "invalid length for compressed key"},
        {"uncompressed, 33 bytes", key(0x04, 33), "invalid length for uncompressed key"},
        {"hybrid 06", key(0x06, 65), "neither compressed nor uncompressed"},
        {"hybrid 07", key(0x07, 65), "neither compressed nor uncompressed"},
        {"first byte 05", key(0x05, 33), "neither compressed nor uncompressed"},
    };
    for (const Case& c : cases) {
        bool fResult = true;
        std::string log = CaptureLog([&] { fResult = CheckPubKeyForm(c.key); });
        EXPECT_EQ(fResult, c.error == nullptr) << c.name;
        EXPECT_EQ(log, c.error ? std::string("ERROR: Non-canonical public key: ") + c.error + "\n" : "") << c.name;
    }
}

TEST_F(SignatureForm, CheckSignatureByFlags)
{
    const bytes good = DerSignature(R33, S32, 0x01);
    // The R value 00 7f carries a pad it does not need, which breaks strict DER.
    const bytes ber = DerSignature({0x00, 0x7f}, S32, 0x01);
    const bytes badType = DerSignature(R33, S32, 0x00);
    const bytes highS = DerSignature(R33, SHIGH, 0x01);
    const unsigned int ENC = SCRIPT_FLAG_STRICT_ENCODING, DER = SCRIPT_FLAG_STRICT_DER, LOWS = SCRIPT_FLAG_LOW_S;
    struct Case {
        const char* name;
        bytes sig;
        unsigned int flags;
        bool fOk;
        ScriptError_t error; // what the caller's code holds afterwards
    };
    // Each of the three flags alone makes bad DER fail with SIG_DER, an empty signature passes
    // when no flag is set, and the hash type is refused under STRICT_ENCODING but not under
    // STRICT_DER.
    const Case cases[] = {
        {"good, every flag", good, ENC | DER | LOWS, true, SCRIPT_ERR_UNKNOWN_ERROR},
        {"BER, no flags", ber, 0, true, SCRIPT_ERR_UNKNOWN_ERROR},
        {"BER, STRICT_DER", ber, DER, false, SCRIPT_ERR_SIG_DER},
        {"BER, LOW_S", ber, LOWS, false, SCRIPT_ERR_SIG_DER},
        {"BER, STRICT_ENCODING", ber, ENC, false, SCRIPT_ERR_SIG_DER},
        {"empty, STRICT_ENCODING", bytes(), ENC, false, SCRIPT_ERR_SIG_DER},
        {"empty, no flags", bytes(), 0, true, SCRIPT_ERR_UNKNOWN_ERROR},
        {"hash type 0, STRICT_ENCODING", badType, ENC, false, SCRIPT_ERR_SIG_HASHTYPE},
        {"hash type 0, STRICT_DER", badType, DER, true, SCRIPT_ERR_UNKNOWN_ERROR},
        {"high S, LOW_S", highS, LOWS, false, SCRIPT_ERR_UNKNOWN_ERROR},
        {"high S, 0x92", highS, 0x92, true, SCRIPT_ERR_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        // Preset so that a code written by the call can be told from an untouched one. Passing
        // cases must leave it alone, and a high S is refused with this same value still in place.
        ScriptError_t err = SCRIPT_ERR_UNKNOWN_ERROR;
        EXPECT_EQ(CheckSignatureByFlags(c.sig, c.flags, &err), c.fOk) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
        // The error pointer is optional; passing null must not change the result.
        EXPECT_EQ(CheckSignatureByFlags(c.sig, c.flags, nullptr), c.fOk) << c.name << " without error out";
    }
}

//
// The signature cache
//

namespace {

// Sets -maxsigcachesize for one test.
class MaxSigCacheSize
{
public:
    // Create this before the cache under test, so that the limit is in place whenever the cache
    // looks it up and is put back after the cache is gone.
    explicit MaxSigCacheSize(const std::string& value)
    {
        auto it = mapArgs.find("-maxsigcachesize");
        // Remembers whether the option was set at all, since an absent option must be erased
        // afterwards and not left behind as an empty string.
        fHad = it != mapArgs.end();
        if (fHad)
            old = it->second;
        mapArgs["-maxsigcachesize"] = value;
    }
    ~MaxSigCacheSize()
    {
        if (fHad)
            mapArgs["-maxsigcachesize"] = old;
        else
            mapArgs.erase("-maxsigcachesize");
    }

private:
    bool fHad;
    std::string old;
};

// Different values of b give different keys of valid length and prefix. They serve as cache keys
// and need not be points on the curve.
CPubKey SomeKey(unsigned char b)
{
    bytes k(33, b);
    k[0] = 0x02;
    return CPubKey(k);
}

} // namespace

TEST(SignatureCache, LimitAndEviction)
{
    struct Case {
        const char* limit;
        int nInserts;
        size_t nSize;
    };
    // A limit of zero or less stores nothing. Otherwise the size settles at the limit plus one:
    // with limit 2 it goes 1, 2, 3 and stays at 3, because room is made only once the size has
    // passed the limit.
    const Case cases[] = {
        {"0", 5, 0}, {"-3", 5, 0}, {"2", 2, 2}, {"2", 3, 3}, {"2", 4, 3}, {"2", 20, 3}, {"5", 10, 6},
    };
    for (const Case& c : cases) {
        MaxSigCacheSize setting(c.limit);
        CVerifiedSignatureCache cache;
        for (int i = 0; i < c.nInserts; i++) {
            cache.Insert(uint256(i + 1), bytes{(unsigned char)i}, SomeKey(1));
            if (c.nSize) {
                // Eviction must spare the entry being inserted, so it is looked up at once.
                EXPECT_TRUE(cache.Contains(uint256(i + 1), bytes{(unsigned char)i}, SomeKey(1)));
            }
        }
        EXPECT_EQ(cache.Size(), c.nSize) << "limit " << c.limit << ", " << c.nInserts << " inserts";
    }
}

TEST(SignatureCache, EntryIsTheWholeTriple)
{
    MaxSigCacheSize setting("100");
    CVerifiedSignatureCache cache;
    cache.Insert(uint256(5), bytes{1, 2}, SomeKey(1));
    // Inserting the same triple again must not add a second entry.
    cache.Insert(uint256(5), bytes{1, 2}, SomeKey(1));
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_TRUE(cache.Contains(uint256(5), bytes{1, 2}, SomeKey(1)));
    // From here on one part differs at a time: the hash, a longer signature, a shorter one, and
    // the key.
    EXPECT_FALSE(cache.Contains(uint256(6), bytes{1, 2}, SomeKey(1)));
    EXPECT_FALSE(cache.Contains(uint256(5), bytes{1, 2, 3}, SomeKey(1)));
    EXPECT_FALSE(cache.Contains(uint256(5), bytes{1}, SomeKey(1)));
    EXPECT_FALSE(cache.Contains(uint256(5), bytes{1, 2}, SomeKey(2)));
}

TEST(SignatureCache, ConcurrentUseKeepsTheLimit)
{
    MaxSigCacheSize setting("50");
    CVerifiedSignatureCache cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // The cache is shared by reference and must outlive the threads, which the joins below
        // ensure. The thread number is copied because the loop variable changes.
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; i++) {
                cache.Insert(uint256(t * 1000 + i), bytes{(unsigned char)t}, SomeKey(3));
                // The result is ignored: another thread may already have evicted the entry. The
                // call is there to mix reads with writes.
                cache.Contains(uint256(t * 1000 + i / 2), bytes{(unsigned char)t}, SomeKey(3));
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // The four threads use separate hash ranges, so 2000 different entries compete for 50 places,
    // and the size ends at the limit plus one.
    EXPECT_EQ(cache.Size(), 51u);
}

// Many more entries than the limit: the table grows and evicts throughout,
// each entry is found right after its insertion, and in the end exactly the
// limit plus one of the inserted entries are found, nothing else.
TEST(SignatureCache, GrowthAndEvictionKeepExactlyTheEntriesCounted)
{
    MaxSigCacheSize setting("1000");
    CVerifiedSignatureCache cache;
    const int nInserts = 5000;
    int nNotFound = 0;
    for (int i = 0; i < nInserts; i++) {
        // Two bytes are enough for every i: 4999 is 0x1387 and gives 87 13. The signatures are
        // therefore all different, as are the hashes.
        const bytes sig{(unsigned char)(i & 0xff), (unsigned char)(i >> 8)};
        cache.Insert(uint256(i + 1), sig, SomeKey((unsigned char)(1 + i % 7)));
        nNotFound += !cache.Contains(uint256(i + 1), sig, SomeKey((unsigned char)(1 + i % 7)));
    }
    EXPECT_EQ(nNotFound, 0);
    ASSERT_EQ(cache.Size(), 1001u);
    size_t nFound = 0;
    for (int i = 0; i < nInserts; i++) {
        const bytes sig{(unsigned char)(i & 0xff), (unsigned char)(i >> 8)};
        nFound += cache.Contains(uint256(i + 1), sig, SomeKey((unsigned char)(1 + i % 7)));
        // The same hash and signature under the next key were never stored.
        EXPECT_FALSE(cache.Contains(uint256(i + 1), sig, SomeKey((unsigned char)(1 + (i + 1) % 7)))) << i;
    }
    EXPECT_EQ(nFound, cache.Size());
}

// Adds nothing to the transaction pair and key it inherits; it gives the tests that go through
// CheckSig a suite name of their own.
class SignatureCacheCheckSig : public SignatureHashSigning
{
};

TEST_F(SignatureCacheCheckSig, StoreUnlessNoCacheStoreThenAnswer)
{
    MaxSigCacheSize setting("50000");
    // This instance outlives the test and is shared with the others in the process, so entries
    // left by one test can be seen by the next.
    CVerifiedSignatureCache& cache = CVerifiedSignatureCache::Instance();
    key = FixedKey(0x37); // a key no other test signs with
    scriptPubKey = PayToKeyHash(key.GetPubKey());
    // The order matters: the new script changes the hash of txFrom, the outpoint must follow that
    // hash, and the signature covers the outpoint.
    txFrom.vout[1].scriptPubKey = scriptPubKey;
    txTo.vin[1].prevout.hash = txFrom.GetHash();
    SignInput(SIGHASH_ALL);

    std::vector<bytes> pushes;
    // Running the scriptSig is a simple way to get back its two pushes, first the signature and
    // then the key.
    ASSERT_TRUE(EvalScript(pushes, txTo.vin[1].scriptSig, txTo, 1, 0, 0));
    const bytes vchSig = pushes[0], vchPubKey = pushes[1];
    // The cache is keyed by the signature without its trailing hash type byte, so lookups must
    // strip it.
    const bytes vchSigBare(vchSig.begin(), vchSig.end() - 1);
    const uint256 hash = SignatureHash(scriptPubKey, txTo, 1, SIGHASH_ALL);
    const CPubKey pubkey(vchPubKey);

    // Without this the later checks would prove nothing, as the entry might already be there.
    ASSERT_FALSE(cache.Contains(hash, vchSigBare, pubkey));
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptPubKey, txTo, 1, 0, SCRIPT_FLAG_NO_CACHE_STORE));
    EXPECT_FALSE(cache.Contains(hash, vchSigBare, pubkey)) << "stored despite NO_CACHE_STORE";
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptPubKey, txTo, 1, 0, 0));
    EXPECT_TRUE(cache.Contains(hash, vchSigBare, pubkey)) << "not stored";
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptPubKey, txTo, 1, 0, 0));

    // A cached triple is believed without verification: bytes that are no
    // signature at all pass once they are in the cache.
    const bytes junk = {0x30, 0x01, 0x02};
    bytes junkSig = junk;
    junkSig.push_back(SIGHASH_ALL);
    // Must fail before the insertion, to show that the later success comes from the cache and not
    // from verification.
    EXPECT_FALSE(CheckSig(junkSig, vchPubKey, scriptPubKey, txTo, 1, 0, 0));
    // Inserted without the hash type byte, the form in which CheckSig looks it up. The entry stays
    // in the shared cache, bound to the key used in this test alone.
    cache.Insert(hash, junk, pubkey);
    EXPECT_TRUE(CheckSig(junkSig, vchPubKey, scriptPubKey, txTo, 1, 0, 0));
}

TEST_F(SignatureCacheCheckSig, KeyHashTypeAndEmptySignature)
{
    SignInput(SIGHASH_ALL);
    std::vector<std::vector<unsigned char> > pushes;
    ASSERT_TRUE(EvalScript(pushes, txTo.vin[1].scriptSig, txTo, 1, 0, 0));
    const bytes vchSig = pushes[0], vchPubKey = pushes[1];
    bytes keyTooLong = vchPubKey;
    keyTooLong.push_back(0);
    bytes keyBadPrefix = vchPubKey;
    keyBadPrefix[0] = 0x05;
    struct Case {
        const char* name;
        bytes sig;
        bytes key;
        int nHashType;
        bool fOk;
    };
    // Made over the SIGHASH_NONE hash but marked SIGHASH_ALL: only the
    // comparison with the given hash type can refuse it.
    bytes sigNoneMarkedAll;
    // This is a valid signature of the NONE hash. With NONE given it would verify if the marker
    // were ignored. With 0 given the type comes from the marker, the ALL hash is computed, and
    // verification fails.
    ASSERT_TRUE(key.Sign(SignatureHash(scriptPubKey, txTo, 1, SIGHASH_NONE), sigNoneMarkedAll, 1));
    sigNoneMarkedAll.push_back(SIGHASH_ALL);
    const Case cases[] = {
        {"as signed", vchSig, vchPubKey, 0, true},
        {"marked ALL, made over NONE, NONE given", sigNoneMarkedAll, vchPubKey, SIGHASH_NONE, false},
        {"marked ALL, made over NONE, none given", sigNoneMarkedAll, vchPubKey, 0, false},
        {"hash type given and matching", vchSig, vchPubKey, SIGHASH_ALL, true},
        {"hash type given and different", vchSig, vchPubKey, SIGHASH_NONE, false},
        {"empty signature", bytes(), vchPubKey, 0, false},
        {"key one byte too long", vchSig, keyTooLong, 0, false},
        {"key with unknown prefix", vchSig, keyBadPrefix, 0, false},
        {"empty key", vchSig, bytes(), 0, false},
    };
    // NO_CACHE_STORE keeps these signatures out of the shared cache, so no case can be answered by
    // an entry that an earlier one stored.
    for (const Case& c : cases)
        EXPECT_EQ(CheckSig(c.sig, c.key, scriptPubKey, txTo, 1, c.nHashType, SCRIPT_FLAG_NO_CACHE_STORE), c.fOk)
            << c.name;
}
