#ifndef TAVRIN_SMSGCRYPTER_H
#define TAVRIN_SMSGCRYPTER_H

// The cipher of secure messages and of stealth-payment narrations:
// AES-256-CBC with PKCS#7 padding under a 32-byte key and a 16-byte IV.

#include <cstdint>
#include <vector>

// A short-lived local object: its key and IV sit on locked pages and are
// wiped when it is destroyed; it is never copied.
class SecMsgCrypter
{
private:
    uint8_t chCipherKey[32];
    uint8_t chCipherIV[16];
    bool fKeyLoaded;

public:
    SecMsgCrypter();
    ~SecMsgCrypter();
    SecMsgCrypter(const SecMsgCrypter&) = delete;
    SecMsgCrypter& operator=(const SecMsgCrypter&) = delete;

    // Copies 32 bytes of key and 16 bytes of IV; true.
    bool SetKey(const uint8_t* chNewKey, const uint8_t* chNewIV);
    // The first 32 bytes of the vector as key; false, changing nothing, when
    // it holds fewer.
    bool SetKey(const std::vector<uint8_t>& vchNewKey, const uint8_t* chNewIV);

    // The ciphertext (a multiple of 16 bytes, longer than the input) into
    // vchCiphertext. False without a key or on a cipher failure.
    bool Encrypt(const uint8_t* chPlaintext, uint32_t nPlain, std::vector<uint8_t>& vchCiphertext) const;
    // The plaintext into vchPlaintext. False without a key, on bad padding
    // (a wrong key or IV shows so) or another cipher failure.
    bool Decrypt(const uint8_t* chCiphertext, uint32_t nCipher, std::vector<uint8_t>& vchPlaintext) const;
};

#endif // TAVRIN_SMSGCRYPTER_H
