/*
 * Encodes and decodes stealth addresses and derives their one-time keys on secp256k1. The sender's
 * StealthSecret hashes the point (ephemeral secret * scan key) into a shared secret and adds
 * shared * G to the spend key. The receiver's StealthSecretSpend reaches the same point as scan
 * secret * ephemeral key and adds the shared secret to the spend secret, which gives the private
 * key of the sender's result. The functions that derive keys return 0 for success and 1 for
 * failure, and write their outputs only on success.
 */
#include "stealth.h"

#include "allocators.h"
#include "base58.h"
#include "hash.h"
#include "random.h"
#include "util.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <secp256k1.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Byte layout of the text form.
const size_t STEALTH_MIN_BYTES = 75;

// Big numbers and points are released with the clearing variants because they can hold secret
// scalars or the shared point; the owning pointers below thus wipe them on every return path.
struct GroupFree { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
struct CtxFree { void operator()(BN_CTX* p) const { BN_CTX_free(p); } };
struct BnClearFree { void operator()(BIGNUM* p) const { BN_clear_free(p); } };
struct PointClearFree { void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); } };

typedef std::unique_ptr<EC_GROUP, GroupFree> GroupPtr;
typedef std::unique_ptr<BN_CTX, CtxFree> CtxPtr;
typedef std::unique_ptr<BIGNUM, BnClearFree> BnPtr;
typedef std::unique_ptr<EC_POINT, PointClearFree> PointPtr;

// Reads point bytes; false for anything that is not a finite point of the curve.
bool ParsePoint(const EC_GROUP* group, const ec_point& bytes, EC_POINT* out, BN_CTX* ctx)
{
    if (bytes.empty())
        return false;
    // OpenSSL refuses a wrong length, an unknown prefix byte and coordinates that are not on the
    // curve.
    if (EC_POINT_oct2point(group, out, bytes.data(), bytes.size(), ctx) != 1)
        return false;
    // A single zero byte decodes successfully as the point at infinity. Any multiple of that point
    // is infinity again, so a shared secret made from it would not depend on the secret scalar.
    return EC_POINT_is_at_infinity(group, out) == 0;
}

// Length of the compressed encoding of a point: 0 when it cannot be encoded,
// 1 for the point at infinity, 33 otherwise. Writes it to out when it is 33.
size_t CompressPoint(const EC_GROUP* group, const EC_POINT* p, ec_point& out, BN_CTX* ctx)
{
    // With a null buffer the call only reports the length it would need.
    size_t len = EC_POINT_point2oct(group, p, POINT_CONVERSION_COMPRESSED, nullptr, 0, ctx);
    if (len != EC_COMPRESSED_SIZE)
        return len;
    // Encoding goes into a temporary, so a failure in the second call leaves out as it was.
    ec_point tmp(len);
    if (EC_POINT_point2oct(group, p, POINT_CONVERSION_COMPRESSED, tmp.data(), tmp.size(), ctx) != len)
        return 0;
    out.swap(tmp);
    return len;
}

// s = (spend + shared) mod n, 32 bytes big-endian. Log texts carry the name of
// the receiver-side function whichever of the two calls it.
int SharedToSpend(const EC_GROUP* group, BN_CTX* ctx, const ec_secret& sharedS, const ec_secret& spendSecret,
                  ec_secret& secretOut)
{
    BnPtr bnc(BN_bin2bn(sharedS.e, EC_SECRET_SIZE, nullptr));
    if (!bnc) {
        LogPrintf("StealthSecretSpend(): BN_bin2bn failed\n");
        return 1;
    }
    BnPtr order(BN_new());
    if (!order || !EC_GROUP_get_order(group, order.get(), ctx)) {
        LogPrintf("StealthSecretSpend(): EC_GROUP_get_order failed\n");
        return 1;
    }
    BnPtr bnSpend(BN_bin2bn(spendSecret.e, EC_SECRET_SIZE, nullptr));
    if (!bnSpend) {
        LogPrintf("StealthSecretSpend(): bnSpend BN_bin2bn failed.\n");
        return 1;
    }
    // Both numbers may be n or larger, since the sum is reduced. With a small order of 13, spend 9
    // and shared 7 give 3. The addition mirrors the point addition in StealthSecret: (spend +
    // shared) * G equals spend * G + shared * G.
    if (!BN_mod_add(bnSpend.get(), bnSpend.get(), bnc.get(), order.get(), ctx)) {
        LogPrintf("StealthSecretSpend(): bnSpend BN_mod_add failed.\n");
        return 1;
    }
    // Zero is not a valid private key; it arises when the two numbers cancel out modulo n.
    if (BN_is_zero(bnSpend.get())) {
        LogPrintf("StealthSecretSpend(): bnSpend is zero.\n");
        return 1;
    }
    if (BN_num_bytes(bnSpend.get()) > (int)EC_SECRET_SIZE) {
        LogPrintf("StealthSecretSpend(): bnSpend incorrect length.\n");
        return 1;
    }
    ec_secret s;
    // Padding keeps the length fixed: a sum with leading zero bytes still fills all 32, with the
    // zeros in front.
    if (BN_bn2binpad(bnSpend.get(), s.e, EC_SECRET_SIZE) != (int)EC_SECRET_SIZE) {
        LogPrintf("StealthSecretSpend(): bnSpend incorrect length.\n");
        return 1;
    }
    // Assigned only after the last check, so secretOut keeps its old content on failure.
    secretOut = s;
    memory_cleanse(s.e, sizeof(s.e));
    return 0;
}

} // namespace

CStealthAddress::~CStealthAddress()
{
    // An empty vector may have a null data pointer, so the wipe is skipped for it.
    if (!scan_secret.empty())
        memory_cleanse(scan_secret.data(), scan_secret.size());
    if (!spend_secret.empty())
        memory_cleanse(spend_secret.data(), spend_secret.size());
}

// Only the scan key takes part in the order. Two addresses with the same scan key but different
// spend keys are equivalent, so an ordered set or map keyed by address holds just one of them.
bool CStealthAddress::operator<(const CStealthAddress& y) const
{
    // Keys shorter than 33 bytes (a default address) compare over what they have.
    size_t na = std::min(scan_pubkey.size(), EC_COMPRESSED_SIZE);
    size_t nb = std::min(y.scan_pubkey.size(), EC_COMPRESSED_SIZE);
    return std::lexicographical_compare(scan_pubkey.begin(), scan_pubkey.begin() + na,
                                        y.scan_pubkey.begin(), y.scan_pubkey.begin() + nb);
}

bool CStealthAddress::SetScanPubKey(const CPubKey& pk)
{
    scan_pubkey.assign(pk.begin(), pk.end());
    return false;
}

std::string CStealthAddress::Encoded() const
{
    std::vector<uint8_t> raw;
    // With two 33-byte keys the layout is version at 0, options at 1, scan key at 2 to 34, key
    // count at 35, spend key at 36 to 68, signature count at 69, prefix length at 70 and checksum
    // at 71 to 74, 75 bytes in all. The key lengths are not checked here, and SetEncoded relies on
    // these fixed offsets.
    raw.reserve(STEALTH_MIN_BYTES);
    raw.push_back(stealth_version_byte);
    raw.push_back(options);
    raw.insert(raw.end(), scan_pubkey.begin(), scan_pubkey.end());
    raw.push_back(1); // number of spend keys
    raw.insert(raw.end(), spend_pubkey.begin(), spend_pubkey.end());
    raw.push_back(0); // number of signatures
    raw.push_back(0); // prefix length in bits
    // Must come after the last field, because the checksum covers everything already in the
    // buffer.
    AppendChecksum(raw);
    return EncodeBase58(raw);
}

bool CStealthAddress::SetEncoded(const std::string& encodedAddress)
{
    std::vector<uint8_t> raw;
    if (!DecodeBase58(encodedAddress, raw)) {
        if (fDebug)
            LogPrintf("CStealthAddress::SetEncoded DecodeBase58 falied.\n");
        return false;
    }
    // Works on input of any length, so it can run before the size test.
    if (!VerifyChecksum(raw)) {
        if (fDebug)
            LogPrintf("CStealthAddress::SetEncoded verify_checksum falied.\n");
        return false;
    }
    // The reads below reach up to byte 68, which this minimum covers.
    if (raw.size() < STEALTH_MIN_BYTES) {
        if (fDebug)
            LogPrintf("CStealthAddress::SetEncoded() too few bytes provided.\n");
        return false;
    }
    if (raw[0] != stealth_version_byte) {
        LogPrintf("CStealthAddress::SetEncoded version mismatch 0x%x != 0x%x.\n", (unsigned)raw[0],
                  (unsigned)stealth_version_byte);
        return false;
    }
    // The members change only from here on, so a refused text leaves the address as it was.
    options = raw[1];
    scan_pubkey.assign(raw.begin() + 2, raw.begin() + 2 + EC_COMPRESSED_SIZE);
    spend_pubkey.assign(raw.begin() + 36, raw.begin() + 36 + EC_COMPRESSED_SIZE);
    return true;
}

// Applies the same tests as SetEncoded without storing or logging anything, so the two must be
// kept in step. Whether the keys are points of the curve is not tested; StealthSecret finds that
// out when it parses them.
bool IsStealthAddress(const std::string& encodedAddress)
{
    std::vector<uint8_t> raw;
    if (!DecodeBase58(encodedAddress, raw))
        return false;
    if (!VerifyChecksum(raw))
        return false;
    if (raw.size() < STEALTH_MIN_BYTES)
        return false;
    return raw[0] == stealth_version_byte;
}

uint32_t BrevaltChecksum(const uint8_t* p, uint32_t nBytes)
{
    if (!p || nBytes == 0)
        return 0;
    uint256 hash = Hash(p, p + nBytes);
    const unsigned char* h = hash.begin();
    // Takes the first four hash bytes with the lowest first: 12 34 56 78 becomes 0x78563412.
    // AppendChecksum writes the low byte first too, so the text carries the hash bytes in their
    // original order.
    return (uint32_t)h[0] | ((uint32_t)h[1] << 8) | ((uint32_t)h[2] << 16) | ((uint32_t)h[3] << 24);
}

void AppendChecksum(std::vector<uint8_t>& data)
{
    uint32_t checksum = BrevaltChecksum(data.data(), data.size());
    for (int i = 0; i < 4; ++i)
        data.push_back((uint8_t)(checksum >> (8 * i)));
}

bool VerifyChecksum(const std::vector<uint8_t>& data)
{
    // Without this test the subtraction below would wrap around for short input.
    if (data.size() < 4)
        return false;
    const size_t n = data.size() - 4;
    uint32_t stored = (uint32_t)data[n] | ((uint32_t)data[n + 1] << 8) | ((uint32_t)data[n + 2] << 16) |
                      ((uint32_t)data[n + 3] << 24);
    return BrevaltChecksum(data.data(), n) == stored;
}

int GenerateRandomSecret(ec_secret& out)
{
    RandAddSeedPerfmon();

    // The secret is read big-endian, as the curve uses it: valid as a private
    // key and above a small lower bound.
    for (int i = 0; i < 32; ++i) {
        ec_secret candidate;
        if (RAND_bytes(candidate.e, EC_SECRET_SIZE) != 1) {
            // A pool that cannot deliver leaves the buffer unusable; never
            // hand out whatever it holds.
            memory_cleanse(candidate.e, sizeof(candidate.e));
            LogPrintf("GenerateRandomSecret(): RAND_bytes failed\n");
            // Leaves the loop instead of trying again and ends in the common failure return; the
            // other rejections use up one of the 32 attempts.
            break;
        }
        bool fAboveLower = false;
        // Covers bytes 0 to 29. One nonzero byte there makes the number at least 65536, which is
        // above the bound whatever the last two bytes are.
        for (size_t j = 0; j + 2 < EC_SECRET_SIZE; ++j)
            if (candidate.e[j] != 0)
                fAboveLower = true;
        // With 30 leading zero bytes the last two decide: 0x3E80 is 16000 and fails, 0x3E81
        // passes.
        if (!fAboveLower)
            fAboveLower = (((unsigned)candidate.e[30] << 8) | candidate.e[31]) > 16000;
        // The library check refuses zero and anything not below the group order.
        if (fAboveLower && secp256k1_ec_seckey_verify(secp256k1_context_static, candidate.e) == 1) {
            out = candidate;
            memory_cleanse(candidate.e, sizeof(candidate.e));
            return 0;
        }
        memory_cleanse(candidate.e, sizeof(candidate.e));
    }
    printf("Error: GenerateRandomSecret failed to generate a valid key.");
    fflush(stdout);
    return 1;
}

int SecretToPublicKey(const ec_secret& secret, ec_point& out)
{
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_secp256k1));
    if (!group) {
        LogPrintf("SecretToPublicKey(): EC_GROUP_new_by_curve_name failed.\n");
        return 1;
    }
    BnPtr bnSecret(BN_bin2bn(secret.e, EC_SECRET_SIZE, nullptr));
    if (!bnSecret) {
        LogPrintf("SecretToPublicKey(): BN_bin2bn failed\n");
        return 1;
    }
    PointPtr pub(EC_POINT_new(group.get()));
    // The scalar in this position multiplies the generator, so the result is secret * G. No
    // context is passed, and OpenSSL then creates its own.
    if (!pub || !EC_POINT_mul(group.get(), pub.get(), bnSecret.get(), nullptr, nullptr, nullptr)) {
        LogPrintf("SecretToPublicKey(): EC_POINT_mul failed\n");
        return 1;
    }
    size_t len = CompressPoint(group.get(), pub.get(), out, nullptr);
    if (len == 0) {
        LogPrintf("SecretToPublicKey(): point2bn failed\n");
        return 1;
    }
    // A secret that is zero modulo the group order gives the point at infinity, whose encoding is
    // one byte long, and is refused here.
    if (len != EC_COMPRESSED_SIZE) {
        LogPrintf("SecretToPublicKey(): bnOut incorrect length.\n");
        return 1;
    }
    return 0;
}

int StealthSecret(const ec_secret& secret, const ec_point& pubkeyScan, const ec_point& pubkeySpend,
                  ec_secret& sharedSOut, ec_point& pkOut)
{
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_secp256k1));
    if (!group) {
        LogPrintf("StealthSecret(): EC_GROUP_new_by_curve_name failed.\n");
        return 1;
    }
    CtxPtr ctx(BN_CTX_new());
    if (!ctx) {
        LogPrintf("StealthSecret(): BN_CTX_new failed.\n");
        return 1;
    }
    BnPtr bnEphem(BN_bin2bn(secret.e, EC_SECRET_SIZE, nullptr));
    if (!bnEphem) {
        LogPrintf("StealthSecret(): bnEphem BN_bin2bn failed.\n");
        return 1;
    }
    PointPtr Q(EC_POINT_new(group.get()));
    if (!Q || !ParsePoint(group.get(), pubkeyScan, Q.get(), ctx.get())) {
        LogPrintf("StealthSecret(): Q EC_POINT_bn2point failed\n");
        return 1;
    }
    PointPtr eQ(EC_POINT_new(group.get()));
    // The null generator scalar leaves just ephemeral secret * scan key.
    if (!eQ || !EC_POINT_mul(group.get(), eQ.get(), nullptr, Q.get(), bnEphem.get(), ctx.get())) {
        LogPrintf("StealthSecret(): eQ EC_POINT_mul failed\n");
        return 1;
    }
    ec_point vchOutQ;
    size_t len = CompressPoint(group.get(), eQ.get(), vchOutQ, ctx.get());
    if (len == 0) {
        LogPrintf("StealthSecret(): Q EC_POINT_bn2point failed\n");
        return 1;
    }
    if (len != EC_COMPRESSED_SIZE) {
        LogPrintf("StealthSecret(): bnOutQ incorrect length.\n");
        return 1;
    }

    ec_secret shared;
    // The hash covers all 33 bytes of the compressed point, prefix byte included.
    // StealthSecretSpend must hash exactly the same form, or the two sides end up with different
    // secrets.
    SHA256(vchOutQ.data(), vchOutQ.size(), shared.e);
    memory_cleanse(vchOutQ.data(), vchOutQ.size());

    // The hash is not reduced first. Multiplying G by it gives the same point as its remainder
    // modulo n, which agrees with the modular addition on the receiver's side.
    BnPtr bnc(BN_bin2bn(shared.e, EC_SECRET_SIZE, nullptr));
    if (!bnc) {
        // Unlike the owned numbers and points, this buffer is wiped by hand, so each return from
        // here on needs its own wipe.
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): BN_bin2bn failed\n");
        return 1;
    }
    PointPtr C(EC_POINT_new(group.get()));
    if (!C) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): C EC_POINT_new failed\n");
        return 1;
    }
    if (!EC_POINT_mul(group.get(), C.get(), bnc.get(), nullptr, nullptr, ctx.get())) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): C EC_POINT_mul failed\n");
        return 1;
    }
    PointPtr R(EC_POINT_new(group.get()));
    if (!R || !ParsePoint(group.get(), pubkeySpend, R.get(), ctx.get())) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): R EC_POINT_bn2point failed\n");
        return 1;
    }
    PointPtr Rout(EC_POINT_new(group.get()));
    if (!Rout) {
        memory_cleanse(shared.e, sizeof(shared.e));
        printf("StealthSecret(): Rout EC_POINT_new failed");
        fflush(stdout);
        return 1;
    }
    // Rout is spend key + shared * G, the public key that only the holder of the spend secret can
    // match with a private one.
    if (!EC_POINT_add(group.get(), Rout.get(), R.get(), C.get(), ctx.get())) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): Rout EC_POINT_add failed\n");
        return 1;
    }
    ec_point vchRout;
    len = CompressPoint(group.get(), Rout.get(), vchRout, ctx.get());
    if (len == 0) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): Rout EC_POINT_bn2point failed\n");
        return 1;
    }
    // If the two points cancel out, the sum is infinity with a one-byte encoding, which is no
    // usable key.
    if (len != EC_COMPRESSED_SIZE) {
        memory_cleanse(shared.e, sizeof(shared.e));
        LogPrintf("StealthSecret(): pkOut incorrect length.\n");
        return 1;
    }
    // Both outputs are set together after the last check, so a caller never sees a shared secret
    // without its key.
    sharedSOut = shared;
    pkOut.swap(vchRout);
    memory_cleanse(shared.e, sizeof(shared.e));
    return 0;
}

int StealthSecretSpend(const ec_secret& scanSecret, const ec_point& ephemPubkey, const ec_secret& spendSecret,
                       ec_secret& secretOut)
{
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_secp256k1));
    if (!group) {
        LogPrintf("StealthSecretSpend(): EC_GROUP_new_by_curve_name failed.\n");
        return 1;
    }
    CtxPtr ctx(BN_CTX_new());
    if (!ctx) {
        LogPrintf("StealthSecretSpend(): BN_CTX_new failed.\n");
        return 1;
    }
    BnPtr bnScanSecret(BN_bin2bn(scanSecret.e, EC_SECRET_SIZE, nullptr));
    if (!bnScanSecret) {
        LogPrintf("StealthSecretSpend(): bnScanSecret BN_bin2bn failed.\n");
        return 1;
    }
    PointPtr P(EC_POINT_new(group.get()));
    if (!P || !ParsePoint(group.get(), ephemPubkey, P.get(), ctx.get())) {
        LogPrintf("StealthSecretSpend(): P EC_POINT_bn2point failed\n");
        return 1;
    }
    PointPtr dP(EC_POINT_new(group.get()));
    // With scan key = scan secret * G and ephemeral key = ephemeral secret * G, this product is
    // the very point that StealthSecret computed from the other two halves.
    if (!dP || !EC_POINT_mul(group.get(), dP.get(), nullptr, P.get(), bnScanSecret.get(), ctx.get())) {
        LogPrintf("StealthSecretSpend(): dP EC_POINT_mul failed\n");
        return 1;
    }
    ec_point vchOutP;
    size_t len = CompressPoint(group.get(), dP.get(), vchOutP, ctx.get());
    if (len == 0) {
        LogPrintf("StealthSecretSpend(): P EC_POINT_bn2point failed\n");
        return 1;
    }
    if (len != EC_COMPRESSED_SIZE) {
        LogPrintf("StealthSecretSpend(): bnOutP incorrect length.\n");
        return 1;
    }
    ec_secret shared;
    SHA256(vchOutP.data(), vchOutP.size(), shared.e);
    memory_cleanse(vchOutP.data(), vchOutP.size());
    // The result is held back so that the shared secret can be wiped on success and failure alike.
    int ret = SharedToSpend(group.get(), ctx.get(), shared, spendSecret, secretOut);
    memory_cleanse(shared.e, sizeof(shared.e));
    return ret;
}

// For a caller that already holds the shared secret, such as the one StealthSecret returns:
// neither the scan secret nor the ephemeral key is needed, and no point is multiplied.
int StealthSharedToSecretSpend(const ec_secret& sharedS, const ec_secret& spendSecret, ec_secret& secretOut)
{
    // The group is needed only for its order, the modulus of the addition.
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_secp256k1));
    if (!group) {
        LogPrintf("StealthSecretSpend(): EC_GROUP_new_by_curve_name failed.\n");
        return 1;
    }
    CtxPtr ctx(BN_CTX_new());
    if (!ctx) {
        LogPrintf("StealthSecretSpend(): BN_CTX_new failed.\n");
        return 1;
    }
    return SharedToSpend(group.get(), ctx.get(), sharedS, spendSecret, secretOut);
}
