#include "pubkey.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Exists while at least one ECCVerifyHandle does; never blinded (it only
// handles public data).
secp256k1_context* secp256k1_context_verify = NULL;

// Reads one INTEGER of a lenient DER signature at pos: the 0x02 tag, a length
// (short form, or long form whose length bytes may carry leading zeros), and
// the bytes, which must lie within the input. On success sets start and len
// to the integer's bytes and moves pos past them.
bool ReadLaxInteger(const unsigned char* input, size_t inputlen, size_t& pos, size_t& start, size_t& len)
{
    if (pos == inputlen || input[pos] != 0x02)
        return false;
    pos++;
    if (pos == inputlen)
        return false;
    size_t lenbyte = input[pos++];
    if (lenbyte & 0x80) {
        lenbyte -= 0x80;
        if (lenbyte > inputlen - pos)
            return false;
        while (lenbyte > 0 && input[pos] == 0) {
            pos++;
            lenbyte--;
        }
        // Eight or more significant bytes could overflow the length.
        if (lenbyte >= 8)
            return false;
        len = 0;
        while (lenbyte > 0) {
            len = (len << 8) + input[pos];
            pos++;
            lenbyte--;
        }
    } else {
        len = lenbyte;
    }
    if (len > inputlen - pos)
        return false;
    start = pos;
    pos += len;
    return true;
}

// Copies a big-endian integer right-aligned into out32, its leading zeros
// dropped. False when more than 32 significant bytes remain.
bool CopyRightAligned(unsigned char* out32, const unsigned char* p, size_t len)
{
    while (len > 0 && *p == 0) {
        len--;
        p++;
    }
    if (len > 32)
        return false;
    memcpy(out32 + 32 - len, p, len);
    return true;
}

// Reads a DER signature the lenient way the chain has always accepted:
// negative-looking integers, excess zero padding, a sequence length that does
// not match, bytes after S and long-form length fields all pass. Only a
// missing tag or a length running past the input fails it. R or S of more
// than 32 significant bytes, or not below the group order, still succeed but
// yield the r = s = 0 signature, which never verifies.
int ecdsa_signature_parse_der_lax(const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig,
                                  const unsigned char* input, size_t inputlen)
{
    size_t pos = 0;
    size_t rpos = 0, rlen = 0, spos = 0, slen = 0;
    unsigned char tmpsig[64] = {0};

    // Whatever happens below, the caller is left with a well-formed signature.
    secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);

    if (pos == inputlen || input[pos] != 0x30)
        return 0;
    pos++;

    // The sequence length is skipped, never used.
    if (pos == inputlen)
        return 0;
    size_t lenbyte = input[pos++];
    if (lenbyte & 0x80) {
        lenbyte -= 0x80;
        if (lenbyte > inputlen - pos)
            return 0;
        pos += lenbyte;
    }

    if (!ReadLaxInteger(input, inputlen, pos, rpos, rlen) || !ReadLaxInteger(input, inputlen, pos, spos, slen))
        return 0;
    // Anything after S is ignored.

    bool overflow = !CopyRightAligned(tmpsig, input + rpos, rlen) || !CopyRightAligned(tmpsig + 32, input + spos, slen);
    if (!overflow)
        overflow = !secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);
    if (overflow) {
        memset(tmpsig, 0, 64);
        secp256k1_ecdsa_signature_parse_compact(ctx, sig, tmpsig);
    }
    return 1;
}

const secp256k1_context* VerifyContext()
{
    ALWAYS_ASSERT(secp256k1_context_verify != NULL);
    return secp256k1_context_verify;
}

// Decompressing a key (a square root) costs about a seventh of a
// verification, and the same keys come back: a wallet's several coins at one
// address in one transaction, a staker's key in each of its stakes. Each
// thread keeps the keys it parsed last, in a slot chosen by a byte of the
// key. Only successful parses are kept, and a parse depends on the bytes
// alone, so a hit answers exactly as the parse would; a key that keeps
// missing costs a comparison more than before.
struct ParsedKeySlot {
    unsigned char vch[65]; // vch[0] == 0: empty, as no key starts so
    secp256k1_pubkey parsed;
};
const size_t PARSED_KEY_SLOTS = 128;
thread_local ParsedKeySlot parsedKeys[PARSED_KEY_SLOTS];

// len is that of a valid key, so at least 33.
bool ParseKeyCached(const secp256k1_context* ctx, secp256k1_pubkey& pubkey, const unsigned char* vch, size_t len)
{
    ParsedKeySlot& slot = parsedKeys[vch[1] % PARSED_KEY_SLOTS];
    if (slot.vch[0] == vch[0] && memcmp(slot.vch, vch, len) == 0) {
        pubkey = slot.parsed;
        return true;
    }
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, len))
        return false;
    memcpy(slot.vch, vch, len);
    slot.parsed = pubkey;
    return true;
}

} // namespace

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid())
        return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature sig;
    if (!ParseKeyCached(ctx, pubkey, vch, size()))
        return false;
    if (vchSig.empty())
        return false;
    if (!ecdsa_signature_parse_der_lax(ctx, &sig, vchSig.data(), vchSig.size()))
        return false;
    // The library verifies low-S signatures only; high-S ones are valid here.
    secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
    return secp256k1_ecdsa_verify(ctx, &sig, hash.begin(), &pubkey) == 1;
}

bool CPubKey::CheckLowS(const std::vector<unsigned char>& vchSig)
{
    return CheckLowS(vchSig.data(), vchSig.size());
}

bool CPubKey::CheckLowS(const unsigned char* pchSig, size_t nSig)
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_ecdsa_signature sig;
    if (nSig == 0)
        return false;
    if (!ecdsa_signature_parse_der_lax(ctx, &sig, pchSig, nSig))
        return false;
    return !secp256k1_ecdsa_signature_normalize(ctx, NULL, &sig);
}

bool CPubKey::RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != 65)
        return false;
    const secp256k1_context* ctx = VerifyContext();
    // Headers 27..30 are uncompressed keys with recovery ids 0..3, 31..34 the
    // same compressed; other values are read the same way, modulo 8.
    int header = vchSig[0] - 27;
    int recid = header & 3;
    bool fComp = (header & 4) != 0;
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vchSig[1], recid))
        return false;
    if (!secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.begin()))
        return false;
    unsigned char pub[65];
    size_t publen = 65;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey,
                                  fComp ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid())
        return false;
    secp256k1_pubkey pubkey;
    return secp256k1_ec_pubkey_parse(VerifyContext(), &pubkey, vch, size()) == 1;
}

bool CPubKey::Decompress()
{
    if (!IsValid())
        return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size()))
        return false;
    unsigned char pub[65];
    size_t publen = 65;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::Derive(CPubKey& pubkeyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const
{
    ALWAYS_ASSERT(IsValid());
    ALWAYS_ASSERT((nChild >> 31) == 0);
    ALWAYS_ASSERT(begin() + 33 == end());
    const secp256k1_context* ctx = VerifyContext();
    unsigned char out[64];
    BIP32Hash(cc, nChild, *begin(), begin() + 1, out);
    memcpy(ccChild, out + 32, 32);
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size()))
        return false;
    if (!secp256k1_ec_pubkey_tweak_add(ctx, &pubkey, out))
        return false;
    unsigned char pub[33];
    size_t publen = 33;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_COMPRESSED);
    pubkeyChild.Set(pub, pub + publen);
    return true;
}

void CExtKeyHead::EncodeHead(unsigned char code[41]) const
{
    code[0] = nDepth;
    memcpy(code + 1, vchFingerprint, 4);
    code[5] = (nChild >> 24) & 0xFF;
    code[6] = (nChild >> 16) & 0xFF;
    code[7] = (nChild >> 8) & 0xFF;
    code[8] = (nChild >> 0) & 0xFF;
    memcpy(code + 9, vchChainCode, 32);
}

void CExtKeyHead::DecodeHead(const unsigned char code[41])
{
    nDepth = code[0];
    memcpy(vchFingerprint, code + 1, 4);
    nChild = ((unsigned int)code[5] << 24) | ((unsigned int)code[6] << 16) | ((unsigned int)code[7] << 8) | code[8];
    memcpy(vchChainCode, code + 9, 32);
}

void CExtKeyHead::SetChildHead(const CKeyID& parent, unsigned char nParentDepth, unsigned int nChildIn)
{
    nDepth = nParentDepth + 1;
    memcpy(vchFingerprint, parent.begin(), 4);
    nChild = nChildIn;
}

void CExtPubKey::Encode(unsigned char code[74]) const
{
    ALWAYS_ASSERT(pubkey.size() == 33);
    EncodeHead(code);
    memcpy(code + 41, pubkey.begin(), 33);
}

void CExtPubKey::Decode(const unsigned char code[74])
{
    DecodeHead(code);
    if (code[41] == 2 || code[41] == 3)
        pubkey.Set(code + 41, code + 74);
    else
        pubkey = CPubKey();
}

bool CExtPubKey::Derive(CExtPubKey& out, unsigned int nChildIn) const
{
    out.SetChildHead(pubkey.GetID(), nDepth, nChildIn);
    return pubkey.Derive(out.pubkey, out.vchChainCode, nChildIn, vchChainCode);
}

int ECCVerifyHandle::refcount = 0;

ECCVerifyHandle::ECCVerifyHandle()
{
    if (refcount == 0) {
        ALWAYS_ASSERT(secp256k1_context_verify == NULL);
        secp256k1_context_verify = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
        ALWAYS_ASSERT(secp256k1_context_verify != NULL);
    }
    refcount++;
}

ECCVerifyHandle::~ECCVerifyHandle()
{
    refcount--;
    if (refcount == 0) {
        ALWAYS_ASSERT(secp256k1_context_verify != NULL);
        secp256k1_context_destroy(secp256k1_context_verify);
        secp256k1_context_verify = NULL;
    }
}
