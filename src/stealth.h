#ifndef TAVRIN_STEALTH_H
#define TAVRIN_STEALTH_H

#include "pubkey.h"
#include "serialize.h"

#include <cstdint>
#include <string>
#include <vector>

// Stealth payments: the payer derives a fresh one-time key from the payee's
// scan and spend public keys and a random ephemeral secret, and publishes the
// ephemeral public key; the payee finds the payment with its scan secret and
// spends it with a key derived from its spend secret.

const size_t EC_SECRET_SIZE = 32;
const size_t EC_COMPRESSED_SIZE = 33;

// A public point in its encoded form (33-byte compressed, first byte 02 or 03).
typedef std::vector<uint8_t> ec_point;

// A secp256k1 scalar, big-endian. A plain value: holders of real secrets wipe
// it (memory_cleanse) when they are done with it.
struct ec_secret {
    uint8_t e[EC_SECRET_SIZE];
};

const uint8_t stealth_version_byte = 0x28;

class CStealthAddress
{
public:
    CStealthAddress() : options(0) {}
    CStealthAddress(const CStealthAddress&) = default;
    CStealthAddress(CStealthAddress&&) = default;
    CStealthAddress& operator=(const CStealthAddress&) = default;
    CStealthAddress& operator=(CStealthAddress&&) = default;
    // Wipes the secrets this copy holds.
    ~CStealthAddress();

    uint8_t options;
    ec_point scan_pubkey;
    ec_point spend_pubkey;
    std::string label;
    std::vector<uint8_t> scan_secret;  // 32 bytes when the wallet owns the address
    std::vector<uint8_t> spend_secret; // 32 bytes, or its encrypted form in an encrypted wallet

    // Parses a text form into options, scan_pubkey and spend_pubkey. On any
    // failure returns false and leaves the object as it was.
    bool SetEncoded(const std::string& encodedAddress);
    // The 102-character text form (with 33-byte keys).
    std::string Encoded() const;

    // Copies the key's bytes into scan_pubkey; returns false (nothing relies on it).
    bool SetScanPubKey(const CPubKey& pk);

    // Addresses are identified by their scan public key: ordered by its first
    // 33 bytes, unsigned (a shorter key that is a prefix of another sorts first).
    bool operator<(const CStealthAddress& y) const;
    bool operator==(const CStealthAddress& y) const { return !(*this < y) && !(y < *this); }
    bool operator!=(const CStealthAddress& y) const { return !(*this == y); }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << options << scan_pubkey << spend_pubkey << label << scan_secret << spend_secret;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> options >> scan_pubkey >> spend_pubkey >> label >> scan_secret >> spend_secret;
    }
};

// Whether the text decodes as a stealth address (checksum, length, version).
bool IsStealthAddress(const std::string& encodedAddress);

// Appends the 4-byte checksum of the vector's bytes (the first 4 bytes of
// their double SHA-256; 00 00 00 00 for an empty vector).
void AppendChecksum(std::vector<uint8_t>& data);
// Whether the last 4 bytes are the checksum of the bytes before them.
bool VerifyChecksum(const std::vector<uint8_t>& data);
// The first 4 bytes of the double SHA-256 of the data as a little-endian
// number; 0 for a null pointer or size 0.
uint32_t BrevaltChecksum(const uint8_t* p, uint32_t nBytes);

// The key functions below return 0 on success and 1 on failure (after a log
// line). They keep no state and may be called from any thread.

// A random secret that is a valid secp256k1 private key above 16000.
int GenerateRandomSecret(ec_secret& out);
// The 33-byte compressed public key of a secret.
int SecretToPublicKey(const ec_secret& secret, ec_point& out);
// Payer: with ephemeral secret e, scan key Q and spend key R, sharedSOut =
// SHA-256(eQ) and pkOut = R + sharedSOut*G. The payee gets the same values
// from its scan secret and the published ephemeral key eG. The outputs are
// written only on success.
int StealthSecret(const ec_secret& secret, const ec_point& pubkeyScan, const ec_point& pubkeySpend,
                  ec_secret& sharedSOut, ec_point& pkOut);
// Payee: the private key of the one-time key, spend secret + SHA-256(scan
// secret * ephemeral key) mod n.
int StealthSecretSpend(const ec_secret& scanSecret, const ec_point& ephemPubkey, const ec_secret& spendSecret,
                       ec_secret& secretOut);
// Payee, shared secret already known: spend secret + shared secret mod n.
int StealthSharedToSecretSpend(const ec_secret& sharedS, const ec_secret& spendSecret, ec_secret& secretOut);

#endif // TAVRIN_STEALTH_H
