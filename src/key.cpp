/*
 * Makes, parses, serialises and uses secp256k1 private keys, and steps through the BIP32 tree of
 * extended keys built on them. A secret comes from a random draw, a DER blob, a seed or a parent
 * key, and the key's valid flag is set only once that secret has passed a range check; the signing
 * and public-key methods depend on that flag. Work that computes with the secret goes through one
 * process-wide context, which ECC_Start must create first; needing it before then or after
 * ECC_Stop fails an assertion. The range check alone works without it.
 */
#include "key.h"

#include "hash.h"
#include "random.h"
#include "util.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace {

// Created and blinded by ECC_Start, only read afterwards, so every thread
// shares it without a lock.
secp256k1_context* secp256k1_context_sign = NULL;

const secp256k1_context* SignContext()
{
    ALWAYS_ASSERT(secp256k1_context_sign != NULL);
    return secp256k1_context_sign;
}

// The fixed parts of the DER private key GetPrivKey writes: SEC 1 ECPrivateKey,
// version 1, then the secret, then the explicit secp256k1 domain parameters,
// then the compressed public key.
const unsigned char DER_BEGIN[8] = {
    0x30, 0x81, 0xD3, 0x02, 0x01, 0x01, 0x04, 0x20,
};
// The nested lengths at the end count the 33 key bytes that follow this array: 0x22 = 34 is the
// unused-bits byte plus 33, and 0x24 = 36 adds the BIT STRING's two header bytes. A 65-byte public
// key would not fit them.
const unsigned char DER_MIDDLE[141] = {
    0xA0, 0x81, 0x85, 0x30, 0x81, 0x82, 0x02, 0x01, 0x01, 0x30, 0x2C, 0x06, 0x07, 0x2A, 0x86, 0x48,
    0xCE, 0x3D, 0x01, 0x01, 0x02, 0x21, 0x00,
    // p
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F,
    // a = 0, b = 7, G compressed
    0x30, 0x06, 0x04, 0x01, 0x00, 0x04, 0x01, 0x07, 0x04, 0x21, 0x02,
    0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE, 0x87, 0x0B, 0x07,
    0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8, 0x17, 0x98,
    // n
    0x02, 0x21, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41,
    // cofactor 1, then [1] BIT STRING of the public key
    0x02, 0x01, 0x01, 0xA1, 0x24, 0x03, 0x22, 0x00,
};
// 8 + 32 + 141 + 33. The outer length in DER_BEGIN, 0xD3 = 211, is this total less the three
// header bytes before the contents, so resizing any part means changing that byte too.
const size_t PRIVKEY_SIZE = sizeof(DER_BEGIN) + 32 + sizeof(DER_MIDDLE) + 33; // 214

// Reads the secret out of a DER private key into out32 (zeroed first).
// Accepts one- and two-byte long-form sequence lengths and octet strings of
// up to 32 bytes (left-padded); everything after the secret is ignored.
// Returns false, with out32 zeroed, for anything else or an invalid secret.
bool ParsePrivKeySecret(unsigned char* out32, const unsigned char* privkey, size_t privkeylen)
{
    const unsigned char* end = privkey + privkeylen;
    memset(out32, 0, 32);
    // The size is tested before the bytes are read, here and at each later step, so a truncated or
    // empty blob is refused without reading past its end.
    if (end - privkey < 2 || privkey[0] != 0x30)
        return false;
    if (!(privkey[1] & 0x80))
        return false;
    size_t lenb = privkey[1] & ~0x80;
    if (lenb < 1 || lenb > 2)
        return false;
    if ((size_t)(end - privkey) < 2 + lenb)
        return false;
    // Big-endian length: header bytes 81 D3 give lenb 1 and len 211, while 82 01 13 give lenb 2
    // and len 0x0113 = 275.
    size_t len = privkey[lenb + 1] | (lenb > 1 ? (size_t)privkey[lenb] << 8 : 0);
    privkey += 2 + lenb;
    if ((size_t)(end - privkey) < len)
        return false;
    if (end - privkey < 3 || privkey[0] != 0x02 || privkey[1] != 0x01 || privkey[2] != 0x01)
        return false;
    privkey += 3;
    if (end - privkey < 2 || privkey[0] != 0x04 || privkey[1] > 0x20 || end - privkey < 2 + privkey[1])
        return false;
    // Right-aligning keeps the big-endian value: a 31-byte string lands at out32 + 1 and leaves
    // out32[0] zero. An empty string copies nothing, and the all-zero secret then fails the check
    // below.
    memcpy(out32 + (32 - privkey[1]), privkey + 2, privkey[1]);
    if (!CKey::Check(out32)) {
        memset(out32, 0, 32);
        return false;
    }
    return true;
}

} // namespace

bool CKey::Check(const unsigned char* vch)
{
    // The check touches no secret-dependent precomputation, so the library's
    // static context serves and keys can be checked before ECC_Start.
    return secp256k1_ec_seckey_verify(secp256k1_context_static, vch) == 1;
}

bool CKey::MakeNewKey(bool fCompressedIn)
{
    RandAddSeedPerfmon();
    do {
        // Draws go straight into the key's own locked bytes, so no copy of the secret is left
        // elsewhere. A draw that is zero or not below n is simply replaced by the next one.
        if (!GetRandBytes(vch, sizeof(vch))) {
            memory_cleanse(vch, sizeof(vch));
            fValid = false;
            return ReportError("CKey::MakeNewKey() : random source failed, no key made");
        }
    } while (!Check(vch));
    fValid = true;
    fCompressed = fCompressedIn;
    return true;
}

bool CKey::SetPrivKey(const CPrivKey& privkey, bool fCompressedIn)
{
    // The parser writes directly into vch, so a failure has already destroyed any earlier secret;
    // the valid flag must drop with it.
    if (!ParsePrivKeySecret(vch, privkey.data(), privkey.size())) {
        fValid = false;
        return false;
    }
    fCompressed = fCompressedIn;
    fValid = true;
    return true;
}

CPrivKey CKey::GetPrivKey() const
{
    ALWAYS_ASSERT(fValid);
    const secp256k1_context* ctx = SignContext();
    secp256k1_pubkey pubkey;
    int ret = secp256k1_ec_pubkey_create(ctx, &pubkey, vch);
    ALWAYS_ASSERT(ret);
    CPrivKey privkey(PRIVKEY_SIZE);
    unsigned char* ptr = privkey.data();
    memcpy(ptr, DER_BEGIN, sizeof(DER_BEGIN));
    ptr += sizeof(DER_BEGIN);
    memcpy(ptr, vch, 32);
    ptr += 32;
    memcpy(ptr, DER_MIDDLE, sizeof(DER_MIDDLE));
    ptr += sizeof(DER_MIDDLE);
    // In: the room available. Out: the bytes written, which the assertion below uses to prove that
    // the parts fill the buffer exactly.
    size_t pubkeylen = 33;
    secp256k1_ec_pubkey_serialize(ctx, ptr, &pubkeylen, &pubkey, SECP256K1_EC_COMPRESSED);
    ALWAYS_ASSERT(ptr + pubkeylen == privkey.data() + privkey.size());
    return privkey;
}

CPubKey CKey::GetPubKey() const
{
    ALWAYS_ASSERT(fValid);
    const secp256k1_context* ctx = SignContext();
    secp256k1_pubkey pubkey;
    unsigned char pub[65];
    size_t clen = 65;
    int ret = secp256k1_ec_pubkey_create(ctx, &pubkey, vch);
    ALWAYS_ASSERT(ret);
    secp256k1_ec_pubkey_serialize(ctx, pub, &clen, &pubkey,
                                  fCompressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    CPubKey result(pub, pub + clen);
    ALWAYS_ASSERT(result.size() == clen);
    ALWAYS_ASSERT(result.IsValid());
    return result;
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig, uint32_t test_case) const
{
    if (!fValid)
        return false;
    const secp256k1_context* ctx = SignContext();
    // 72 is the DER ceiling: a 2-byte sequence header plus two integers of at most 2 + 33 bytes
    // each. The serialiser reports the real length, and the vector is cut to it.
    vchSig.resize(72);
    size_t nSigLen = 72;
    unsigned char extra_entropy[32] = {0};
    // Little-endian, with the other 28 bytes zero: test_case 0x01020304 becomes 04 03 02 01.
    extra_entropy[0] = test_case & 0xFF;
    extra_entropy[1] = (test_case >> 8) & 0xFF;
    extra_entropy[2] = (test_case >> 16) & 0xFF;
    extra_entropy[3] = (test_case >> 24) & 0xFF;
    secp256k1_ecdsa_signature sig;
    // Zero passes NULL rather than 32 zero bytes, because the nonce function hashes in whatever
    // data it is given; only NULL yields the plain RFC 6979 nonce.
    int ret = secp256k1_ecdsa_sign(ctx, &sig, hash.begin(), vch, secp256k1_nonce_function_rfc6979,
                                   test_case ? extra_entropy : NULL);
    ALWAYS_ASSERT(ret);
    secp256k1_ecdsa_signature_serialize_der(ctx, vchSig.data(), &nSigLen, &sig);
    vchSig.resize(nSigLen);
    return true;
}

bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid)
        return false;
    const secp256k1_context* ctx = SignContext();
    vchSig.resize(65);
    int rec = -1;
    secp256k1_ecdsa_recoverable_signature sig;
    int ret = secp256k1_ecdsa_sign_recoverable(ctx, &sig, hash.begin(), vch, secp256k1_nonce_function_rfc6979, NULL);
    ALWAYS_ASSERT(ret);
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, &vchSig[1], &rec, &sig);
    ALWAYS_ASSERT(rec != -1);
    // The recovery id is 0 to 3, so the header is 27 to 30 for an uncompressed key and 31 to 34
    // for a compressed one; id 1 with a compressed key gives 32.
    vchSig[0] = 27 + rec + (fCompressed ? 4 : 0);
    return true;
}

bool CKey::VerifyPubKey(const CPubKey& pubkey) const
{
    if (pubkey.IsCompressed() != fCompressed)
        return false;
    // The random tail only keeps the signed text from repeating; should the
    // draw fail, the zero tail still makes a sound check.
    static const char strMsg[] = "Brevalt key verification\n";
    unsigned char msg[25 + 8] = {0};
    // The 25 characters include the newline but not the terminator; the 8 random bytes follow
    // directly.
    memcpy(msg, strMsg, 25);
    GetRandBytes(msg + 25, 8);
    unsigned char once[32];
    uint256 hash;
    CSHA256().Write(msg, sizeof(msg)).Finalize(once);
    CSHA256().Write(once, sizeof(once)).Finalize(hash.begin());
    std::vector<unsigned char> vchSig;
    Sign(hash, vchSig, 0);
    return pubkey.Verify(hash, vchSig);
}

bool CKey::Load(const CPrivKey& privkey, const CPubKey& pubkey, bool fSkipCheck)
{
    if (!ParsePrivKeySecret(vch, privkey.data(), privkey.size())) {
        fValid = false;
        return false;
    }
    // Both fields must be set before VerifyPubKey runs: it compares the compression flags, which
    // therefore agree here, and Sign refuses a key not marked valid. What is left to detect is a
    // public key belonging to another secret.
    fCompressed = pubkey.IsCompressed();
    fValid = true;
    if (fSkipCheck)
        return true;
    return VerifyPubKey(pubkey);
}

bool CKey::Derive(CKey& keyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const
{
    ALWAYS_ASSERT(IsValid());
    ALWAYS_ASSERT(IsCompressed());
    std::vector<unsigned char, secure_allocator<unsigned char> > out(64);
    // The top bit picks the hash input. Index 5 hashes the public key, so the same step can be
    // computed from the extended public key; index 0x80000005 hashes a zero byte and the secret,
    // so it cannot.
    if ((nChild >> 31) == 0) {
        CPubKey pubkey = GetPubKey();
        ALWAYS_ASSERT(pubkey.begin() + 33 == pubkey.end());
        BIP32Hash(cc, nChild, *pubkey.begin(), pubkey.begin() + 1, out.data());
    } else {
        ALWAYS_ASSERT(begin() + 32 == end());
        BIP32Hash(cc, nChild, 0, begin(), out.data());
    }
    // The first 32 bytes of out are the tweak and the last 32 the child's chain code. Since out is
    // already complete, ccChild may be the same array as cc.
    memcpy(ccChild, out.data() + 32, 32);
    memmove(keyChild.vch, vch, 32); // keyChild may be this key
    // Adds the tweak to the copied parent secret modulo n, in place. On failure the child is
    // marked invalid, though ccChild has already been written.
    bool ret = secp256k1_ec_seckey_tweak_add(SignContext(), keyChild.vch, out.data()) == 1;
    keyChild.fCompressed = true;
    keyChild.fValid = ret;
    return ret;
}

void CExtKey::Encode(unsigned char code[74]) const
{
    // size() is 0 for an invalid key, so this is the validity check.
    ALWAYS_ASSERT(key.size() == 32);
    EncodeHead(code);
    // The zero byte pads the 32-byte secret to 33, the width a compressed public key takes in the
    // public form.
    code[41] = 0;
    memcpy(code + 42, key.begin(), 32);
}

void CExtKey::Decode(const unsigned char code[74])
{
    DecodeHead(code);
    // Marked compressed because CKey::Derive asserts that flag.
    key.Set(code + 42, code + 74, true);
}

bool CExtKey::Derive(CExtKey& out, unsigned int nChildIn) const
{
    // The parent's identifier is taken before the next statement writes out.key. The head is
    // filled in even when that derivation then fails, so callers must go by the result. The key
    // must be valid, or GetPubKey asserts.
    out.SetChildHead(key.GetPubKey().GetID(), nDepth, nChildIn);
    return key.Derive(out.key, out.vchChainCode, nChildIn, vchChainCode);
}

CExtPubKey CExtKey::Neuter() const
{
    CExtPubKey ret;
    // Copies only the shared head, chain code included, so the public key can derive the same
    // non-hardened children; the secret stays behind.
    static_cast<CExtKeyHead&>(ret) = *this;
    ret.pubkey = key.GetPubKey();
    return ret;
}

void CExtKey::SetMaster(const unsigned char* seed, unsigned int nSeedLen)
{
    // The HMAC key BIP32 fixes for master keys.
    static const char hashkey[] = "Bitcoin seed";
    std::vector<unsigned char, secure_allocator<unsigned char> > out(64);
    HMAC_SHA512_CTX ctx;
    // The minus one keeps the string's terminator out of the HMAC key; including it would give
    // different master keys for every seed.
    HMAC_SHA512_Init(&ctx, hashkey, sizeof(hashkey) - 1);
    HMAC_SHA512_Update(&ctx, seed, nSeedLen);
    HMAC_SHA512_Final(out.data(), &ctx);
    key.Set(out.data(), out.data() + 32, true);
    memcpy(vchChainCode, out.data() + 32, 32);
    nDepth = 0;
    nChild = 0;
    memset(vchFingerprint, 0, sizeof(vchFingerprint));
}

void ECC_Start()
{
    ALWAYS_ASSERT(secp256k1_context_sign == NULL);

    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    ALWAYS_ASSERT(ctx != NULL);

    {
        // Blinding guards the secret against timing and power side channels.
        // A failed draw stops the process inside GetRandBytes; the branch
        // below only keeps stale bytes out should a draw report failure.
        std::vector<unsigned char, secure_allocator<unsigned char> > vseed(32);
        if (GetRandBytes(vseed.data(), 32)) {
            bool ret = secp256k1_context_randomize(ctx, vseed.data());
            ALWAYS_ASSERT(ret);
        } else {
            ReportError("ECC_Start() : random source failed, signing context not blinded");
        }
    }

    // Published last, once blinding has been attempted, so SignContext cannot hand out a
    // half-prepared context.
    secp256k1_context_sign = ctx;
}

void ECC_Stop()
{
    secp256k1_context* ctx = secp256k1_context_sign;
    // Cleared before the context is destroyed, so the global does not point at freed memory and
    // ECC_Start may run again.
    secp256k1_context_sign = NULL;
    if (ctx)
        secp256k1_context_destroy(ctx);
}

bool ECC_InitSanityCheck()
{
    CKey key;
    if (!key.MakeNewKey(true))
        return false;
    CPubKey pubkey = key.GetPubKey();
    return key.VerifyPubKey(pubkey);
}
