/*
 * Seals two text values under a password into one line of ASCII and opens such a line again. Both
 * directions derive the AES key from the password and the file's salt with DeriveKey, then pass
 * the text through RunGCM. Open checks the line's shape first and reports a failed tag separately
 * from a malformed file. The functions share only constants, which fix the form both directions
 * must agree on.
 */
#include "gui/tradingkeyfile.h"

#include "allocators.h"
#include "random.h"

#include <QList>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace TradingKeyFile {

namespace {
const char MARKER[] = "TVRKEYS2";
const int MARKER_SIZE = sizeof(MARKER) - 1;
const char SEPARATOR = '$';

// What scrypt takes with these parameters, with room to spare: OpenSSL
// refuses a derivation above its limit.
const uint64_t SCRYPT_MAXMEM = 128 * SCRYPT_R * (SCRYPT_N + 2) + 128 * SCRYPT_R * SCRYPT_P + (uint64_t(1) << 20);

// Open compares the decoded salt and nonce with these sizes, so changing either one makes existing
// files DAMAGED.
const int SALT_SIZE = 16;
const int NONCE_SIZE = 12;
const int TAG_SIZE = 16;
const int KEY_SIZE = 32;
// Two API values take a few hundred bytes; anything far larger is no file of
// ours.
const int MAX_SEALED_SIZE = 64 * 1024;

struct CipherContextFree {
    // Freeing the context wipes the key schedule it holds.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool DeriveKey(const QString& password, const unsigned char* salt, SecureVector& key)
{
    const WipedUtf8 utf8(password);
    key.assign(KEY_SIZE, 0);
    return EVP_PBE_scrypt(utf8.bytes.constData(), (size_t)utf8.bytes.size(), salt, SALT_SIZE, SCRYPT_N, SCRYPT_R,
                          SCRYPT_P, SCRYPT_MAXMEM, key.data(), key.size()) == 1;
}

// AES-256-GCM over nIn bytes (at most MAX_SEALED_SIZE) with the marker as
// associated data. Encrypting writes the tag; decrypting checks it and fails
// when it does not match.
bool RunGCM(bool fEncrypt, const SecureVector& key, const unsigned char* nonce, const unsigned char* in, int nIn,
            unsigned char* out, unsigned char* tag)
{
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    const int enc = fEncrypt ? 1 : 0;
    int n = 0, nFinal = 0;
    // The order matters: the nonce length is set before the nonce itself, and the marker goes in
    // ahead of the text with a null output, which makes it associated data.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce, enc) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(MARKER), MARKER_SIZE) != 1 ||
        EVP_CipherUpdate(ctx.get(), out, &n, in, nIn) != 1)
        return false;
    // The expected tag must be in place before the final call, which compares it. Until that call
    // succeeds the bytes in out are unverified, so a caller must drop them on false.
    if (!fEncrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + n, &nFinal) != 1)
        return false;
    return !fEncrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
}

// A field's bytes, or false when it is not strict base64.
bool Decode(const QByteArray& field, QByteArray& out)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(field, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text, so each value has one accepted spelling:
    // "QR==" fails, since the byte 'A' encodes as "QQ==".
    if (!decoded || decoded.decoded.toBase64() != field)
        return false;
    out = decoded.decoded;
    return true;
}
} // namespace

WipedUtf8::~WipedUtf8()
{
    // data() detaches a shared buffer and would then wipe only the new copy, so bytes should be
    // read in place, not copied to another QByteArray.
    if (!bytes.isEmpty())
        memory_cleanse(bytes.data(), (size_t)bytes.size());
}

bool IsSealed(const QByteArray& file)
{
    return file.startsWith(QByteArray(MARKER) + SEPARATOR);
}

bool Seal(const QString& secret, const QString& key, const QString& password, QByteArray& fileOut)
{
    fileOut.clear();
    unsigned char salt[SALT_SIZE], nonce[NONCE_SIZE], tag[TAG_SIZE];
    GetRandBytes(salt, SALT_SIZE);
    GetRandBytes(nonce, NONCE_SIZE);
    SecureVector derived;
    if (!DeriveKey(password, salt, derived))
        return false;

    SecureVector plain;
    {
        const WipedUtf8 secretUtf8(secret), keyUtf8(key);
        plain.assign(secretUtf8.bytes.begin(), secretUtf8.bytes.end());
        plain.push_back('\n');
        plain.insert(plain.end(), keyUtf8.bytes.begin(), keyUtf8.bytes.end());
    }
    // Open applies the same limit, and the int casts below rely on it.
    if (plain.size() > (size_t)MAX_SEALED_SIZE)
        return false;
    // GCM ciphertext is as long as its text: two values of 32 bytes make 65 bytes with the line
    // feed, and 81 with the tag.
    QByteArray sealed((int)plain.size() + TAG_SIZE, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (!RunGCM(true, derived, nonce, plain.data(), (int)plain.size(), out, tag))
        return false;
    memcpy(out + plain.size(), tag, TAG_SIZE);

    fileOut = QByteArray(MARKER) + SEPARATOR + QByteArray(reinterpret_cast<const char*>(salt), SALT_SIZE).toBase64() +
              SEPARATOR + QByteArray(reinterpret_cast<const char*>(nonce), NONCE_SIZE).toBase64() + SEPARATOR +
              sealed.toBase64();
    return true;
}

Opened Open(const QByteArray& file, const QString& password, QString& secretOut, QString& keyOut)
{
    const QList<QByteArray> fields = file.split(SEPARATOR);
    // The shape is checked before the costly derivation, and the size checks keep nPlain below
    // from being negative.
    QByteArray salt, nonce, sealed;
    if (fields.size() != 4 || fields[0] != MARKER || !Decode(fields[1], salt) || !Decode(fields[2], nonce) ||
        !Decode(fields[3], sealed) || salt.size() != SALT_SIZE || nonce.size() != NONCE_SIZE ||
        sealed.size() < TAG_SIZE || sealed.size() > MAX_SEALED_SIZE + TAG_SIZE)
        return Opened::DAMAGED;

    SecureVector derived;
    if (!DeriveKey(password, reinterpret_cast<const unsigned char*>(salt.constData()), derived))
        return Opened::DAMAGED;
    const int nPlain = sealed.size() - TAG_SIZE;
    unsigned char tag[TAG_SIZE];
    memcpy(tag, sealed.constData() + nPlain, TAG_SIZE);
    // One byte more than the text, so that an empty one still has a buffer.
    SecureVector plain(nPlain + 1);
    if (!RunGCM(false, derived, reinterpret_cast<const unsigned char*>(nonce.constData()),
                reinterpret_cast<const unsigned char*>(sealed.constData()), nPlain, plain.data(), tag))
        return Opened::WRONG_PASSWORD;
    plain.resize(nPlain);

    // Exactly one line feed is accepted, so the split is unambiguous. For "ab\ncd" nPlain is 5,
    // the line feed is at 2 and the key gets 5 - 2 - 1 = 2 bytes.
    const auto lineFeed = std::find(plain.begin(), plain.end(), '\n');
    if (lineFeed == plain.end() || std::find(lineFeed + 1, plain.end(), '\n') != plain.end())
        return Opened::DAMAGED;
    secretOut = QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), int(lineFeed - plain.begin()));
    // The 1 is added to the pointer because, with an empty key, lineFeed + 1 is end() and must not
    // be dereferenced.
    keyOut = QString::fromUtf8(reinterpret_cast<const char*>(&*lineFeed) + 1, int(plain.end() - lineFeed - 1));
    return Opened::OK;
}

} // namespace TradingKeyFile
