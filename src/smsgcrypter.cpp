/*
 * Runs one AES-256-CBC routine in both directions. SetKey copies the key and IV into the object,
 * and Encrypt and Decrypt refuse to work until it has run. Both size their output before calling
 * RunAES256CBC and then trim it to the length that call returns.
 */
#include "smsgcrypter.h"

#include "allocators.h"
#include "crypter.h"

#include <cstring>

SecMsgCrypter::SecMsgCrypter() : fKeyLoaded(false)
{
    LockedPageManager::Instance().LockRange(chCipherKey, sizeof(chCipherKey));
    LockedPageManager::Instance().LockRange(chCipherIV, sizeof(chCipherIV));
}

SecMsgCrypter::~SecMsgCrypter()
{
    // The wipe comes before the unlock: once unlocked, the pages could be swapped to disk with the
    // key still on them.
    memory_cleanse(chCipherKey, sizeof(chCipherKey));
    memory_cleanse(chCipherIV, sizeof(chCipherIV));
    fKeyLoaded = false;
    LockedPageManager::Instance().UnlockRange(chCipherKey, sizeof(chCipherKey));
    LockedPageManager::Instance().UnlockRange(chCipherIV, sizeof(chCipherIV));
}

bool SecMsgCrypter::SetKey(const uint8_t* chNewKey, const uint8_t* chNewIV)
{
    memcpy(chCipherKey, chNewKey, sizeof(chCipherKey));
    memcpy(chCipherIV, chNewIV, sizeof(chCipherIV));
    fKeyLoaded = true;
    return true;
}

bool SecMsgCrypter::SetKey(const std::vector<uint8_t>& vchNewKey, const uint8_t* chNewIV)
{
    if (vchNewKey.size() < sizeof(chCipherKey))
        return false;
    return SetKey(vchNewKey.data(), chNewIV);
}

bool SecMsgCrypter::Encrypt(const uint8_t* chPlaintext, uint32_t nPlain, std::vector<uint8_t>& vchCiphertext) const
{
    if (!fKeyLoaded)
        return false;
    // Padding adds 1 to 16 bytes, so one extra block is enough room: 20 bytes of input reserve 36
    // and keep 32.
    vchCiphertext.resize((size_t)nPlain + sizeof(chCipherIV));
    const int nOut = RunAES256CBC(true, chCipherKey, chCipherIV, chPlaintext, nPlain, vchCiphertext.data());
    if (nOut < 0)
        return false;
    vchCiphertext.resize(nOut);
    return true;
}

bool SecMsgCrypter::Decrypt(const uint8_t* chCiphertext, uint32_t nCipher, std::vector<uint8_t>& vchPlaintext) const
{
    if (!fKeyLoaded)
        return false;
    // The pass may write a whole block beyond the final plaintext before it
    // checks the padding.
    vchPlaintext.resize((size_t)nCipher + sizeof(chCipherIV));
    const int nOut = RunAES256CBC(false, chCipherKey, chCipherIV, chCiphertext, nCipher, vchPlaintext.data());
    if (nOut < 0) {
        // The failed pass may have left decrypted bytes here, and clear() alone would not erase
        // them from the vector's memory.
        memory_cleanse(vchPlaintext.data(), vchPlaintext.size());
        vchPlaintext.clear();
        return false;
    }
    vchPlaintext.resize(nOut);
    return true;
}
