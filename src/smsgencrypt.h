#ifndef TAVRIN_SMSGENCRYPT_H
#define TAVRIN_SMSGENCRYPT_H

// Turning a text into a secure message for one address and back. The sender
// makes a one-time key R, agrees a 32-byte secret with the recipient's public
// key K by ECDH on secp256k1 (the x coordinate of the shared point), splits
// its SHA-512 into an AES-256 key and an HMAC-SHA256 key, and encrypts the
// plaintext payload (signed by the sender, or anonymous) with AES-256-CBC;
// the MAC covers the header's timestamp and the ciphertext. The recipient
// repeats the agreement with its private key and R from the header.
//
// Both take no lock of their own and share no state: the key look-ups and
// the recording of a signer's key take cs_smsgDB inside, the wallet's key
// store its own lock. The secret and its SHA-512 live only for one call and
// are wiped on every path out.

#include "smsgmessage.h"

#include <cstdint>
#include <string>
#include <vector>

// A decrypted message.
class MessageData
{
public:
    int64_t nTimeSent = 0;          // the header's timestamp
    std::string strFromAddress;     // the signer's address, or "anon"
    std::vector<uint8_t> vchMessage; // the text and one zero byte after it
};

// Encrypts text from addressFrom (an own address, or "anon") to addressTo
// into msg: every header field but the tag, the reserved byte and the nonce,
// and the payload. 0 done; otherwise, each with an error line: 1 the
// one-time key is not compressed; 2 the text is longer than 4096 bytes; 3
// addressFrom does not parse; 4 addressFrom has no key id, or addressTo does
// not parse, has no key id, or its key is refused by the curve library; 5 no
// public key is known for addressTo (key table, then the wallet's compressed
// keys); 6 ECDH gave other than 32 bytes; 7 the wallet has no private key for
// addressFrom; 8 a buffer could not be had; 9 compression failed; 10 the MAC
// failed; 11 the cipher failed. On failure msg is partly filled; discard it.
int SecureMsgEncrypt(SecureMessage& msg, const std::string& addressFrom, const std::string& addressTo,
                     const std::string& message);

// Decrypts a message held as bytes, which should be encrypted to the own
// address `address`. 0 decrypted, or with fTestOnly only its MAC checked (out
// untouched); 1 it is not for this address (MAC mismatch: silent but for a
// debug line), or its key R, the cipher, the plaintext's prefix and stated
// length, the decompression or the signature fails; 2 byte 4 is not version
// 1; 3 the address does not parse, has no key id, or the wallet holds no
// private key for it (always so without a wallet); 8 the text buffer could
// not be had. A signed message records its signer's key in the key table.
// On failure out may be partly filled; ignore it.
int SecureMsgDecrypt(bool fTestOnly, const std::string& address, const uint8_t* pHeader, const uint8_t* pPayload,
                     uint32_t nPayload, MessageData& msg);
int SecureMsgDecrypt(bool fTestOnly, const std::string& address, const SecureMessage& smsg, MessageData& msg);

#endif // TAVRIN_SMSGENCRYPT_H
