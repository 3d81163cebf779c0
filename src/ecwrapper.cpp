/*
 * Wraps an OpenSSL EC_KEY on the secp256k1 curve: it loads and exports keys, signs, verifies,
 * recovers a public key from a compact signature and adds a tweak to a key. A new CECKey has a
 * curve but no key, so a secret or public key must be set before the methods that use one.
 * SignCompact runs the same recovery routine as Recover to find the index that leads back to its
 * own key.
 */
#include "ecwrapper.h"

#include "pubkey.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstring>

namespace {

// Sets eckey's secret to priv_key and its public point to priv_key * G.
// Returns 1 on success, 0 on any OpenSSL failure.
int EC_KEY_regenerate_key(EC_KEY* eckey, const BIGNUM* priv_key)
{
    if (!eckey)
        return 0;
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    int ok = 0;
    BN_CTX* ctx = BN_CTX_new();
    EC_POINT* pub_key = ctx ? EC_POINT_new(group) : NULL;
    if (pub_key && EC_POINT_mul(group, pub_key, priv_key, NULL, NULL, ctx) &&
        EC_KEY_set_private_key(eckey, priv_key) && EC_KEY_set_public_key(eckey, pub_key))
        ok = 1;
    if (pub_key)
        EC_POINT_free(pub_key);
    if (ctx)
        BN_CTX_free(ctx);
    return ok;
}

// Public-key recovery from an ECDSA signature (SEC 1, 4.1.6). On success sets
// eckey's public key to the recovered point Q = (-e * G + s * R) / r, where R
// is the curve point of x = r + (recid / 2) * n with y parity recid % 2.
// With check, n * R must be the point at infinity. Returns 1 on success, 0
// when no key fits, -1 on a big-number failure, -2 on a curve failure.
int RecoverKeyFromSignature(EC_KEY* eckey, const BIGNUM* r, const BIGNUM* s, const unsigned char* msg,
                            int msglen, int recid, int check)
{
    if (!eckey)
        return 0;

    // The pointers are declared and set to null up here because C++ does not let goto jump over an
    // initialisation, and because the cleanup at err goes by them to see what must be freed.
    int ret = 0;
    BN_CTX* ctx = NULL;
    BIGNUM* x = NULL;
    BIGNUM* e = NULL;
    BIGNUM* order = NULL;
    BIGNUM* sor = NULL;
    BIGNUM* eor = NULL;
    BIGNUM* field = NULL;
    BIGNUM* rr = NULL;
    BIGNUM* zero = NULL;
    EC_POINT* R = NULL;
    EC_POINT* O = NULL;
    EC_POINT* Q = NULL;
    int n = 0;
    int i = recid / 2;

    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    if ((ctx = BN_CTX_new()) == NULL) {
        ret = -1;
        goto err;
    }
    BN_CTX_start(ctx);
    // Numbers from BN_CTX_get belong to ctx and go back to it with BN_CTX_end, so the cleanup does
    // not free them one by one.
    order = BN_CTX_get(ctx);
    if (!order || !EC_GROUP_get_order(group, order, ctx)) {
        ret = -2;
        goto err;
    }
    x = BN_CTX_get(ctx);
    // r is an x coordinate reduced modulo n, so the point's real x may have been r or r + n: recid
    // 0 and 1 try r, 2 and 3 try r + n.
    if (!x || !BN_copy(x, order) || !BN_mul_word(x, i) || !BN_add(x, x, r)) {
        ret = -1;
        goto err;
    }
    field = BN_CTX_get(ctx);
    if (!field || !EC_GROUP_get_curve(group, field, NULL, NULL, ctx)) {
        ret = -2;
        goto err;
    }
    // An x at or above the field prime is no coordinate, so this recid has no candidate: the
    // result is 0 and not an error.
    if (BN_cmp(x, field) >= 0) {
        ret = 0;
        goto err;
    }
    if ((R = EC_POINT_new(group)) == NULL) {
        ret = -2;
        goto err;
    }
    // Fails when no curve point has this x. Otherwise the low bit of recid picks one of the two
    // points that share it.
    if (!EC_POINT_set_compressed_coordinates(group, R, x, recid % 2, ctx)) {
        ret = 0;
        goto err;
    }
    if (check) {
        if ((O = EC_POINT_new(group)) == NULL) {
            ret = -2;
            goto err;
        }
        if (!EC_POINT_mul(group, O, NULL, R, order, ctx)) {
            ret = -2;
            goto err;
        }
        if (!EC_POINT_is_at_infinity(group, O)) {
            ret = 0;
            goto err;
        }
    }
    if ((Q = EC_POINT_new(group)) == NULL) {
        ret = -2;
        goto err;
    }
    n = EC_GROUP_get_degree(group);
    e = BN_CTX_get(ctx);
    if (!e || !BN_bin2bn(msg, msglen, e)) {
        ret = -1;
        goto err;
    }
    // Only curves of fewer than 256 bits need the hash cut down.
    if (8 * msglen > n && !BN_rshift(e, e, 8 - (n & 7))) {
        ret = -1;
        goto err;
    }
    zero = BN_CTX_get(ctx);
    if (!zero) {
        ret = -1;
        goto err;
    }
    BN_zero(zero);
    rr = BN_CTX_get(ctx);
    sor = BN_CTX_get(ctx);
    eor = BN_CTX_get(ctx);
    // All modulo n: e becomes -e, rr is 1 / r, sor is s / r and eor is -e / r. The last two are
    // the factors of R and G in the recovery formula.
    if (!rr || !sor || !eor || !BN_mod_sub(e, zero, e, order, ctx) || !BN_mod_inverse(rr, r, order, ctx) ||
        !BN_mod_mul(sor, s, rr, order, ctx) || !BN_mod_mul(eor, e, rr, order, ctx)) {
        ret = -1;
        goto err;
    }
    if (!EC_POINT_mul(group, Q, eor, R, sor, ctx)) {
        ret = -2;
        goto err;
    }
    if (!EC_KEY_set_public_key(eckey, Q)) {
        ret = -2;
        goto err;
    }
    ret = 1;

err:
    if (ctx) {
        BN_CTX_end(ctx);
        BN_CTX_free(ctx);
    }
    if (R)
        EC_POINT_free(R);
    if (O)
        EC_POINT_free(O);
    if (Q)
        EC_POINT_free(Q);
    return ret;
}

} // namespace

CECKey::CECKey()
{
    pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    ALWAYS_ASSERT(pkey != NULL);
}

CECKey::~CECKey()
{
    EC_KEY_free(pkey);
}

void CECKey::GetSecretBytes(unsigned char vch[32]) const
{
    const BIGNUM* bn = EC_KEY_get0_private_key(pkey);
    ALWAYS_ASSERT(bn);
    // BN_bn2bin writes no leading zeros, so the number goes to the end of the buffer and the front
    // is cleared afterwards: a 30-byte secret fills bytes 2 to 31, and bytes 0 and 1 become zero.
    int nBytes = BN_num_bytes(bn);
    ALWAYS_ASSERT(nBytes <= 32);
    int n = BN_bn2bin(bn, &vch[32 - nBytes]);
    ALWAYS_ASSERT(n == nBytes);
    memset(vch, 0, 32 - nBytes);
}

void CECKey::SetSecretBytes(const unsigned char vch[32])
{
    BIGNUM* bn = BN_bin2bn(vch, 32, NULL);
    bool ret = bn != NULL;
    ALWAYS_ASSERT(ret);
    ret = EC_KEY_regenerate_key(pkey, bn) == 1;
    BN_clear_free(bn);
    ALWAYS_ASSERT(ret);
}

// A null output pointer makes OpenSSL return just the length. The encoding includes the public
// key, so a buffer sized here must be filled by GetPrivKey with the same fCompressed.
int CECKey::GetPrivKeySize(bool fCompressed)
{
    EC_KEY_set_conv_form(pkey, fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    return i2d_ECPrivateKey(pkey, NULL);
}

int CECKey::GetPrivKey(unsigned char* privkey, bool fCompressed)
{
    EC_KEY_set_conv_form(pkey, fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    return i2d_ECPrivateKey(pkey, &privkey);
}

// Without fSkipCheck the public point is also checked against the secret, which costs curve
// arithmetic. Skipping it suits only keys already known to be consistent.
bool CECKey::SetPrivKey(const unsigned char* privkey, size_t size, bool fSkipCheck)
{
    if (d2i_ECPrivateKey(&pkey, &privkey, (long)size)) {
        if (fSkipCheck)
            return true;
        return EC_KEY_check_key(pkey) == 1;
    }
    return false;
}

void CECKey::GetPubKey(std::vector<unsigned char>& pubkey, bool fCompressed)
{
    EC_KEY_set_conv_form(pkey, fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    int nSize = i2o_ECPublicKey(pkey, NULL);
    ALWAYS_ASSERT(nSize);
    ALWAYS_ASSERT(nSize <= 65);
    pubkey.clear();
    pubkey.resize(nSize);
    unsigned char* pbegin = pubkey.data();
    int nSize2 = i2o_ECPublicKey(pkey, &pbegin);
    ALWAYS_ASSERT(nSize == nSize2);
}

bool CECKey::SetPubKey(const unsigned char* pubkey, size_t size)
{
    return o2i_ECPublicKey(&pkey, &pubkey, (long)size) != NULL;
}

// Returns the DER form of the signature with s brought into the lower half of its range. Both s
// and n - s verify, so without this step one signature would have two valid forms.
bool CECKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig)
{
    vchSig.clear();
    ECDSA_SIG* sig = ECDSA_do_sign(hash.begin(), 32, pkey);
    if (sig == NULL)
        return false;
    bool ok = false;
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* order = BN_new();
    BIGNUM* halforder = BN_new();
    if (ctx && order && halforder && EC_GROUP_get_order(EC_KEY_get0_group(pkey), order, ctx) &&
        BN_rshift1(halforder, order)) {
        const BIGNUM* r = NULL;
        const BIGNUM* s = NULL;
        ECDSA_SIG_get0(sig, &r, &s);
        ok = true;
        // With a small order of 23, halforder is 11: an s of 15 is replaced by 8, and an s of 11
        // stays.
        if (BN_cmp(s, halforder) > 0) {
            // The other root of the same signature: s' = n - s.
            BIGNUM* r2 = BN_dup(r);
            BIGNUM* s2 = BN_new();
            // ECDSA_SIG_set0 takes over both numbers and frees the old pair, so r has to be handed
            // in as a duplicate. If a step fails, the new numbers still belong to this function
            // and are freed below.
            if (r2 && s2 && BN_sub(s2, order, s) && ECDSA_SIG_set0(sig, r2, s2)) {
                // sig owns r2 and s2 now.
            } else {
                BN_free(r2);
                BN_free(s2);
                ok = false;
            }
        }
    }
    if (ok) {
        // This is an upper bound; the vector is cut to the real length after encoding.
        int nSize = ECDSA_size(pkey);
        vchSig.resize(nSize);
        unsigned char* pos = vchSig.data();
        nSize = i2d_ECDSA_SIG(sig, &pos);
        if (nSize > 0)
            vchSig.resize(nSize);
        else {
            vchSig.clear();
            ok = false;
        }
    }
    BN_free(halforder);
    BN_free(order);
    BN_CTX_free(ctx);
    ECDSA_SIG_free(sig);
    return ok;
}

bool CECKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    // ECDSA_verify answers 1 for valid, 0 for invalid and -1 for an error, so comparing with 1
    // keeps an error from counting as success.
    return ECDSA_verify(0, hash.begin(), 32, vchSig.data(), (int)vchSig.size(), pkey) == 1;
}

// Finds rec by trial: candidate indexes go through recovery until one yields this key's own public
// key. rec is set only on success.
bool CECKey::SignCompact(const uint256& hash, unsigned char* p64, int& rec)
{
    bool fOk = false;
    ECDSA_SIG* sig = ECDSA_do_sign(hash.begin(), 32, pkey);
    if (sig == NULL)
        return false;
    const BIGNUM* r = NULL;
    const BIGNUM* s = NULL;
    ECDSA_SIG_get0(sig, &r, &s);
    memset(p64, 0, 64);
    int nBitsR = BN_num_bits(r);
    int nBitsS = BN_num_bits(s);
    if (nBitsR <= 256 && nBitsS <= 256) {
        std::vector<unsigned char> pubkey;
        GetPubKey(pubkey, true);
        for (int i = 0; i < 4; i++) {
            CECKey keyRec;
            if (RecoverKeyFromSignature(keyRec.pkey, r, s, hash.begin(), 32, i, 1) == 1) {
                std::vector<unsigned char> pubkeyRec;
                keyRec.GetPubKey(pubkeyRec, true);
                if (pubkeyRec == pubkey) {
                    rec = i;
                    fOk = true;
                    break;
                }
            }
        }
        ALWAYS_ASSERT(fOk);
        // Right-aligns each number in its zeroed half: an r of 240 bits takes 30 bytes and starts
        // at p64[2], an s of 248 bits takes 31 and starts at p64[33].
        BN_bn2bin(r, &p64[32 - (nBitsR + 7) / 8]);
        BN_bn2bin(s, &p64[64 - (nBitsS + 7) / 8]);
    }
    ECDSA_SIG_free(sig);
    return fOk;
}

bool CECKey::Recover(const uint256& hash, const unsigned char* p64, int rec)
{
    if (rec < 0 || rec >= 3)
        return false;
    BIGNUM* r = BN_bin2bn(&p64[0], 32, NULL);
    BIGNUM* s = BN_bin2bn(&p64[32], 32, NULL);
    // The n * R check is left out, which loses nothing on secp256k1: its cofactor is 1, so every
    // curve point passes it.
    bool ret = r && s && RecoverKeyFromSignature(pkey, r, s, hash.begin(), 32, rec, 0) == 1;
    BN_free(r);
    BN_free(s);
    return ret;
}

// The output is (in + tweak) mod n. With an order of 23, 20 + 8 gives 5, while 20 + 3 gives 0,
// which is no key and returns false. Both inputs are read before the output is written, so they
// may share its buffer. The output is written even when the result is false and must then be
// discarded.
bool CECKey::TweakSecret(unsigned char vchSecretOut[32], const unsigned char vchSecretIn[32],
                         const unsigned char vchTweak[32])
{
    bool ret = true;
    BN_CTX* ctx = BN_CTX_new();
    ALWAYS_ASSERT(ctx != NULL);
    BN_CTX_start(ctx);
    BIGNUM* bnSecret = BN_CTX_get(ctx);
    BIGNUM* bnTweak = BN_CTX_get(ctx);
    BIGNUM* bnOrder = BN_CTX_get(ctx);
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    ALWAYS_ASSERT(group != NULL);
    // Once a BN_CTX_get fails the later ones return null too, so testing the last covers all
    // three.
    ALWAYS_ASSERT(bnOrder != NULL);
    EC_GROUP_get_order(group, bnOrder, ctx);
    BN_bin2bn(vchTweak, 32, bnTweak);
    if (BN_cmp(bnTweak, bnOrder) >= 0)
        ret = false;
    BN_bin2bn(vchSecretIn, 32, bnSecret);
    BN_add(bnSecret, bnSecret, bnTweak);
    BN_nnmod(bnSecret, bnSecret, bnOrder, ctx);
    if (BN_is_zero(bnSecret))
        ret = false;
    int nBits = BN_num_bits(bnSecret);
    memset(vchSecretOut, 0, 32);
    BN_bn2bin(bnSecret, &vchSecretOut[32 - (nBits + 7) / 8]);
    EC_GROUP_free(group);
    BN_clear(bnSecret);
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ret;
}

// Public counterpart of TweakSecret: since (k + t) * G = k * G + t * G, applying one tweak to a
// secret and to its public key leaves a matching pair. A tweak at or above n returns false, but
// the stored key is not kept from changing.
bool CECKey::TweakPublic(const unsigned char vchTweak[32])
{
    bool ret = true;
    BN_CTX* ctx = BN_CTX_new();
    ALWAYS_ASSERT(ctx != NULL);
    BN_CTX_start(ctx);
    BIGNUM* bnTweak = BN_CTX_get(ctx);
    BIGNUM* bnOrder = BN_CTX_get(ctx);
    BIGNUM* bnOne = BN_CTX_get(ctx);
    ALWAYS_ASSERT(bnOne != NULL);
    const EC_GROUP* group = EC_KEY_get0_group(pkey);
    EC_GROUP_get_order(group, bnOrder, ctx);
    BN_bin2bn(vchTweak, 32, bnTweak);
    if (BN_cmp(bnTweak, bnOrder) >= 0)
        ret = false;
    const EC_POINT* point = EC_KEY_get0_public_key(pkey);
    ALWAYS_ASSERT(point != NULL);
    EC_POINT* sum = EC_POINT_new(group);
    ALWAYS_ASSERT(sum != NULL);
    BN_one(bnOne);
    // tweak * G + 1 * point
    EC_POINT_mul(group, sum, bnTweak, point, bnOne, ctx);
    if (EC_POINT_is_at_infinity(group, sum))
        ret = false;
    EC_KEY_set_public_key(pkey, sum);
    EC_POINT_free(sum);
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ret;
}

// Makes the constructor's curve request without its assertion, so a caller can learn that the
// OpenSSL build lacks secp256k1 before a CECKey aborts on it.
bool CECKey::SanityCheck()
{
    EC_KEY* pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    if (pkey == NULL)
        return false;
    EC_KEY_free(pkey);
    return true;
}
