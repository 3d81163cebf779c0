/*
 * Turns a text into an encrypted, authenticated message and back. SecureMsgEncrypt makes a
 * one-time key R, agrees on a secret with the destination's public key through SharedKeys,
 * encrypts a prefix and the text, and ends with a MAC over the ciphertext. SecureMsgDecrypt
 * reaches the same secret from the address's private key and the R in the header, and checks the
 * MAC before it decrypts or parses anything. Both must agree exactly on the prefix layout, the
 * compression threshold and the MAC input, or messages already sent become unreadable.
 */
#include "smsgencrypt.h"

#include "allocators.h"
#include "base58.h"
#include "ecwrapper.h"
#include "hash.h"
#include "key.h"
#include "random.h"
#include "smsgcrypter.h"
#include "smsgkeys.h"
#include "smsgstate.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <climits>
#include <exception>

#include <lz4.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdh.h>

namespace {

// The ECDH secret and the two keys derived from it, wiped when the call
// that made them ends, however it ends.
class SharedKeys
{
public:
    uint8_t chSecret[32];
    uint8_t chHashed[CSHA512::OUTPUT_SIZE]; // AES key, then MAC key

    SharedKeys() = default;
    ~SharedKeys()
    {
        memory_cleanse(chSecret, sizeof(chSecret));
        memory_cleanse(chHashed, sizeof(chHashed));
    }
    SharedKeys(const SharedKeys&) = delete;
    SharedKeys& operator=(const SharedKeys&) = delete;

    // x of own secret times the peer's point; false unless it gives 32 bytes.
    bool Agree(const CECKey& own, const CECKey& peer, int& nLen)
    {
        // Without a derivation function OpenSSL returns the raw x coordinate. It is the same on
        // both sides, since r times K and k times R are one point when R and K are the public
        // points of r and k.
        nLen = ECDH_compute_key(chSecret, sizeof(chSecret), EC_KEY_get0_public_key(peer.GetECKey()), own.GetECKey(),
                                nullptr);
        if (nLen != (int)sizeof(chSecret))
            return false;
        // SHA-512 stretches the 32-byte secret to 64 bytes: 0 to 31 become the AES key and 32 to
        // 63 the MAC key, so the two uses never share a key.
        CSHA512().Write(chSecret, sizeof(chSecret)).Finalize(chHashed);
        return true;
    }
    const uint8_t* CipherKey() const { return chHashed; }
    const uint8_t* MacKey() const { return chHashed + 32; }

    // The MAC of a message: over the header's 8 timestamp bytes, then the
    // ciphertext.
    void Mac(const uint8_t* pHeader, const uint8_t* pCipher, size_t nCipher, uint8_t out[32]) const
    {
        // Covering the timestamp means a message cannot be given another time without failing the
        // check. Sender and receiver must feed the same bytes in the same order.
        CHMAC_SHA256(MacKey(), 32)
            .Write(pHeader + SECMSG_OFS_TIMESTAMP, 8)
            .Write(pCipher, nCipher)
            .Finalize(out);
    }
};

// Loads only the secret: the agreement needs no public point, and computing
// it would cost a second curve multiplication on every try of a message
// against an own address.
void LoadSecret(CECKey& ecKey, const CKey& key)
{
    BIGNUM* bn = BN_bin2bn(key.begin(), 32, nullptr);
    // Only the private number is set, so this key object serves as the own side of Agree, not as
    // the peer, whose public point is read there.
    const bool fSet = bn && EC_KEY_set_private_key(ecKey.GetECKey(), bn) == 1;
    // This clears the secret number as it frees it, and accepts null if the conversion failed.
    BN_clear_free(bn);
    // If the direct way fails, the ordinary setter loads the secret instead.
    if (!fSet)
        ecKey.SetSecretBytes(key.begin());
}

void WriteLE32(std::vector<uint8_t>& v, size_t nPos, uint32_t n)
{
    SecMsgWriteLE32(v.data() + nPos, n);
}

} // namespace

// Returns 0 on success and otherwise a code for the step that failed. The fields of msg are filled
// along the way, so after an error it may be half built and must not be sent.
int SecureMsgEncrypt(SecureMessage& msg, const std::string& addressFrom, const std::string& addressTo,
                     const std::string& message)
{
    SMSG_DEBUG("SecureMsgEncrypt(%s, %s, ...)\n", addressFrom.c_str(), addressTo.c_str());

    // The limit is checked before any other work, and the later narrowing of the length to
    // uint32_t and int relies on it.
    if (message.size() > SECMSG_MAX_TEXT_BYTES) {
        ReportError("%s: Message is too long, %u.", __func__, (unsigned int)message.size());
        return 2;
    }

    msg.chVersion[0] = 1;
    msg.chVersion[1] = 1;
    // The time must be final before the MAC is computed, since the MAC covers it.
    msg.nTimestamp = SecMsgNow();

    const bool fSendAnonymous = addressFrom == "anon";
    CtavrincoinAddress coinAddrFrom;
    CKeyID ckidFrom;
    if (!fSendAnonymous) {
        if (!coinAddrFrom.SetString(addressFrom)) {
            ReportError("%s: addressFrom is not valid.", __func__);
            return 3;
        }
        if (!coinAddrFrom.GetKeyID(ckidFrom)) {
            ReportError("%s: coinAddrFrom.GetKeyID failed: %s.", __func__, coinAddrFrom.ToString().c_str());
            return 4;
        }
    }

    CtavrincoinAddress coinAddrDest;
    CKeyID ckidDest;
    if (!coinAddrDest.SetString(addressTo)) {
        ReportError("%s: addressTo is not valid.", __func__);
        return 4;
    }
    if (!coinAddrDest.GetKeyID(ckidDest)) {
        ReportError("%s: coinAddrDest.GetKeyID failed: %s.", __func__, coinAddrDest.ToString().c_str());
        return 4;
    }

    CPubKey cpkDestK;
    // Zero means found. The key database is asked first, and the local lookup only if that has no
    // key; without a public key there is nothing to encrypt to.
    if (SecureMsgGetStoredKey(ckidDest, cpkDestK) != 0 && SecureMsgGetLocalKey(ckidDest, cpkDestK) != 0) {
        ReportError("%s: Could not get public key for destination address.", __func__);
        return 5;
    }

    RandAddSeedPerfmon();
    GetRandBytes(msg.chIV, sizeof(msg.chIV));

    CKey keyR;
    // A new key pair for each message gives each its own secret, even between the same two
    // addresses. True asks for the compressed form, which the header's 33-byte field needs.
    if (!keyR.MakeNewKey(true)) {
        ReportError("%s: Could not get public key for key R.", __func__);
        return 1;
    }
    CECKey ecKeyR, ecKeyK;
    LoadSecret(ecKeyR, keyR);
    if (!ecKeyK.SetPubKey(cpkDestK.begin(), cpkDestK.size())) {
        ReportError("%s: Could not set pubkey for K: %s.", __func__, HexStr(cpkDestK.begin(), cpkDestK.end()).c_str());
        return 4;
    }

    SharedKeys shared;
    int lenP = 0;
    if (!shared.Agree(ecKeyR, ecKeyK, lenP)) {
        ReportError("%s: ECDH_compute_key failed, lenP: %d.", __func__, lenP);
        return 6;
    }

    const CPubKey cpkR = keyR.GetPubKey();
    // An uncompressed point would take 65 bytes and be cut short by the copy of 33 below.
    if (!cpkR.IsValid() || !cpkR.IsCompressed()) {
        ReportError("%s: Could not get public key for key R.", __func__);
        return 1;
    }
    memcpy(msg.cpkR, cpkR.begin(), 33);

    const uint32_t lenMsg = (uint32_t)message.size();
    const uint8_t* pMsgData = (const uint8_t*)message.data();
    std::vector<uint8_t> vchCompressed;
    uint32_t lenMsgData = lenMsg;
    // No flag in the message says that it is compressed: the receiver concludes it from the text
    // length and the same threshold. Changing the threshold on one side would make it misread
    // texts between the two values.
    if (lenMsg > SECMSG_COMPRESS_ABOVE) {
        // The bound is LZ4's worst case, slightly above the input, so text that does not shrink
        // still fits: 1000 bytes give 1000 + 3 + 16 = 1019.
        const int nBound = LZ4_compressBound((int)lenMsg);
        try {
            vchCompressed.resize(nBound);
        } catch (const std::exception& e) {
            ReportError("%s: vchCompressed.resize %u threw: %s.", __func__, (unsigned int)nBound, e.what());
            return 8;
        }
        const int nCompressed = LZ4_compress_default(message.data(), (char*)vchCompressed.data(), (int)lenMsg, nBound);
        if (nCompressed < 1) {
            ReportError("%s: Could not compress message data.", __func__);
            return 9;
        }
        lenMsgData = (uint32_t)nCompressed;
        pMsgData = vchCompressed.data();
    }

    // The prefix stands before the text inside the encrypted part, so the sender's address and
    // signature are hidden from anyone without the key.
    const size_t nPrefix = fSendAnonymous ? SECMSG_ANON_PREFIX_BYTES : SECMSG_SIGNED_PREFIX_BYTES;
    std::vector<uint8_t> vchPayload;
    try {
        vchPayload.resize(nPrefix + lenMsgData);
    } catch (const std::exception& e) {
        ReportError("%s: vchPayload.resize %u threw: %s.", __func__, (unsigned int)(nPrefix + lenMsgData), e.what());
        return 8;
    }
    memcpy(vchPayload.data() + nPrefix, pMsgData, lenMsgData);

    if (fSendAnonymous) {
        vchPayload[0] = SECMSG_ANON_MARKER;
        // The anonymous prefix is the marker, four zero bytes and the text length at 5 to 8. The
        // length must be the last 4 bytes of either prefix, where SecureMsgDecrypt looks for it.
        WriteLE32(vchPayload, 1, 0);
        WriteLE32(vchPayload, 5, lenMsg);
    } else {
        CKey keyFrom;
        CWallet* pwallet = pwalletMain;
        // Only the wallet holding the sender's private key can sign, so a valid address that is
        // not its own fails here with 7.
        if (!pwallet || !pwallet->GetKey(ckidFrom, keyFrom)) {
            ReportError("%s: Could not get private key for addressFrom.", __func__);
            return 7;
        }
        // The signature covers the text before compression, so the receiver can check it only
        // after decompressing.
        const uint256 hashText = Hash(message.begin(), message.end());
        std::vector<unsigned char> vchSignature;
        // A compact signature is 65 bytes and lets the receiver recover the public key from it, so
        // the key itself is not sent.
        if (!keyFrom.SignCompact(hashText, vchSignature) || vchSignature.size() != 65) {
            ReportError("%s: Could not get private key for addressFrom.", __func__);
            return 7;
        }
        // The signed prefix holds the address version at 0, the key id at 1 to 20, the signature
        // at 21 to 85 and the length at 86 to 89, 90 bytes in all. The version byte must differ
        // from SECMSG_ANON_MARKER, because the receiver tells the two forms apart by this byte
        // alone.
        vchPayload[0] = Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0];
        memcpy(vchPayload.data() + 1, ckidFrom.begin(), 20);
        memcpy(vchPayload.data() + 21, vchSignature.data(), 65);
        WriteLE32(vchPayload, 86, lenMsg);
    }

    std::vector<uint8_t> vchCiphertext;
    {
        // The inner block ends the crypter, and so wipes its copy of the key, as soon as the
        // ciphertext is made.
        SecMsgCrypter crypter;
        crypter.SetKey(shared.CipherKey(), msg.chIV);
        if (!crypter.Encrypt(vchPayload.data(), (uint32_t)vchPayload.size(), vchCiphertext)) {
            ReportError("%s: crypter.Encrypt failed.", __func__);
            return 11;
        }
    }

    try {
        msg.SetPayload(vchCiphertext.data(), (uint32_t)vchCiphertext.size());
    } catch (const std::exception& e) {
        ReportError("%s: Could not allocate pPayload, exception: %s.", __func__, e.what());
        return 8;
    }

    // The MAC comes last because it needs the final ciphertext and timestamp. Changing either
    // afterwards means computing it again.
    shared.Mac(msg.Header(), msg.pPayload, msg.nPayloadSize, msg.chMAC);
    return 0;
}

// Returns 0 when the message belongs to the address and, unless fTestOnly is set, was read in
// full. On another result msg may be partly filled and must not be used.
int SecureMsgDecrypt(bool fTestOnly, const std::string& address, const uint8_t* pHeader, const uint8_t* pPayload,
                     uint32_t nPayload, MessageData& msg)
{
    SMSG_DEBUG("%s: using %s, testonly %d.\n", __func__, address.c_str(), fTestOnly);

    if (!pHeader || !pPayload) {
        ReportError("%s: null pointer to header or payload.", __func__);
        return 1;
    }
    if (pHeader[SECMSG_OFS_VERSION] != 1) {
        ReportError("%s: Unknown version number.", __func__);
        return 2;
    }

    CtavrincoinAddress coinAddrDest;
    CKeyID ckidDest;
    CKey keyDest;
    if (!coinAddrDest.SetString(address)) {
        ReportError("%s: Address is not valid.", __func__);
        return 3;
    }
    if (!coinAddrDest.GetKeyID(ckidDest)) {
        ReportError("%s: coinAddrDest.GetKeyID failed: %s.", __func__, coinAddrDest.ToString().c_str());
        return 3;
    }
    CWallet* pwallet = pwalletMain;
    if (!pwallet || !pwallet->GetKey(ckidDest, keyDest)) {
        ReportError("%s: Could not get private key for addressDest.", __func__);
        return 3;
    }

    const uint8_t* pR = pHeader + SECMSG_OFS_PUBKEY_R;
    // 2 and 3 are the first bytes of a compressed point, the only form that fits the 33 bytes read
    // here.
    if (pR[0] != 2 && pR[0] != 3) {
        ReportError("%s: Could not get pubkey for key R.", __func__);
        return 1;
    }
    CECKey ecKeyR, ecKeyDest;
    if (!ecKeyR.SetPubKey(pR, 33)) {
        ReportError("%s: Could not set pubkey for key R: %s.", __func__, HexStr(pR, pR + 33).c_str());
        return 1;
    }
    LoadSecret(ecKeyDest, keyDest);

    SharedKeys shared;
    int lenPdec = 0;
    if (!shared.Agree(ecKeyDest, ecKeyR, lenPdec)) {
        ReportError("%s: ECDH_compute_key failed, lenPdec: %d.", __func__, lenPdec);
        return 1;
    }

    uint8_t chMAC[32];
    shared.Mac(pHeader, pPayload, nPayload, chMAC);
    // A mismatch is the usual result when a message is tried against an address it was not sent
    // to, so it gets only a debug line and no error report. The comparison takes the same time
    // wherever the bytes differ.
    if (CRYPTO_memcmp(chMAC, pHeader + SECMSG_OFS_MAC, sizeof(chMAC)) != 0) {
        SMSG_DEBUG("MAC does not match.\n");
        return 1;
    }
    // A matching MAC already shows that this address shares the secret, so a test ends before
    // decryption and leaves msg untouched.
    if (fTestOnly)
        return 0;

    std::vector<uint8_t> vchPayload;
    {
        SecMsgCrypter crypter;
        crypter.SetKey(shared.CipherKey(), pHeader + SECMSG_OFS_IV);
        if (!crypter.Decrypt(pPayload, nPayload, vchPayload)) {
            ReportError("%s: Decrypt failed.", __func__);
            return 1;
        }
    }
    msg.nTimeSent = SecMsgHeaderTime(pHeader);

    // The prefix and the stated length come from the sender: nothing is sized
    // or read on their word before they are checked against the plaintext.
    const bool fFromAnonymous = !vchPayload.empty() && vchPayload[0] == SECMSG_ANON_MARKER;
    // An empty plaintext counts as signed and is turned away by the size check that follows.
    const size_t nPrefix = fFromAnonymous ? SECMSG_ANON_PREFIX_BYTES : SECMSG_SIGNED_PREFIX_BYTES;
    if (vchPayload.size() < nPrefix) {
        ReportError("%s: Plaintext of %u bytes is shorter than its prefix.", __func__, (unsigned int)vchPayload.size());
        return 1;
    }
    // Both prefixes end with the length, so one read serves both. The size check above guarantees
    // that these 4 bytes exist.
    const uint32_t lenPlain = SecMsgReadLE32(vchPayload.data() + nPrefix - 4);
    const size_t lenData = vchPayload.size() - nPrefix;
    const uint8_t* pMsgData = vchPayload.data() + nPrefix;
    // This cap limits the memory a sender can make the receiver allocate, whatever length is
    // stated.
    if (lenPlain > SECMSG_MAX_TEXT_BYTES) {
        ReportError("%s: Stated text length %u is above %u.", __func__, lenPlain, (unsigned int)SECMSG_MAX_TEXT_BYTES);
        return 1;
    }
    const bool fCompressed = lenPlain > SECMSG_COMPRESS_ABOVE;
    // An uncompressed text must lie wholly within the data, or the copy below would read past it.
    // A compressed one may well be longer than its data, so its length is checked by
    // decompressing.
    if (!fCompressed && lenPlain > lenData) {
        ReportError("%s: Stated text length %u exceeds the %u bytes of data.", __func__, lenPlain,
                    (unsigned int)lenData);
        return 1;
    }

    try {
        // The extra byte holds a closing zero, so an empty text still yields a one-byte vector.
        msg.vchMessage.resize((size_t)lenPlain + 1);
    } catch (const std::exception& e) {
        ReportError("%s: msg.vchMessage.resize %u threw: %s.", __func__, lenPlain + 1, e.what());
        return 8;
    }
    if (fCompressed) {
        const int nDecompressed =
            lenData > (size_t)INT_MAX ? -1
                                      : LZ4_decompress_safe((const char*)pMsgData, (char*)msg.vchMessage.data(),
                                                            (int)lenData, (int)lenPlain);
        // LZ4 writes at most lenPlain bytes and returns a negative number on damaged data. A
        // shorter result is refused too, since the stated length would then be false.
        if (nDecompressed != (int)lenPlain) {
            ReportError("%s: Could not decompress message data.", __func__);
            return 1;
        }
    } else {
        memcpy(msg.vchMessage.data(), pMsgData, lenPlain);
    }
    msg.vchMessage[lenPlain] = '\0';

    if (fFromAnonymous) {
        msg.strFromAddress = "anon";
    } else {
        CKeyID ckidFrom;
        memcpy(ckidFrom.begin(), vchPayload.data() + 1, 20);
        CtavrincoinAddress coinAddrFrom;
        coinAddrFrom.Set(ckidFrom);
        if (!coinAddrFrom.IsValid()) {
            ReportError("%s: From Address is invalid.", __func__);
            return 1;
        }

        const std::vector<unsigned char> vchSig(vchPayload.begin() + 21, vchPayload.begin() + 86);
        // The range stops before the closing zero, which the sender did not hash.
        const uint256 hashText = Hash(msg.vchMessage.begin(), msg.vchMessage.begin() + lenPlain);
        CPubKey cpkFromSig;
        if (!cpkFromSig.RecoverCompact(hashText, vchSig) || !cpkFromSig.IsValid()) {
            ReportError("%s: Signature validation failed.", __func__);
            return 1;
        }
        CtavrincoinAddress coinAddrFromSig;
        coinAddrFromSig.Set(cpkFromSig.GetID());
        // Recovery can yield a valid key even from a signature made by someone else or over
        // another text. Only the match with the claimed address proves the sender.
        if (coinAddrFromSig.CompareTo(coinAddrFrom) != 0) {
            ReportError("%s: Signature validation failed.", __func__);
            return 1;
        }

        // Starting from 5 sends an exception into the error branch below. Storing the key is a
        // convenience for replying, so a failure is logged and the message is still delivered.
        int rv = 5;
        try {
            rv = SecureMsgInsertAddress(ckidFrom, cpkFromSig);
        } catch (const std::exception& e) {
            SMSG_LOG("SecureMsgInsertAddress(), exception: %s.\n", e.what());
        }
        if (rv == 0)
            SMSG_LOG("Sender public key added to db.\n");
        else if (rv == 4)
            SMSG_LOG("Sender public key already in db.\n");
        else
            SMSG_LOG("Error adding sender public key to db.\n");

        msg.strFromAddress = coinAddrFrom.ToString();
    }

    SMSG_DEBUG("Decrypted message for %s.\n", address.c_str());
    return 0;
}

int SecureMsgDecrypt(bool fTestOnly, const std::string& address, const SecureMessage& smsg, MessageData& msg)
{
    return SecureMsgDecrypt(fTestOnly, address, smsg.Header(), smsg.pPayload, smsg.nPayloadSize, msg);
}
