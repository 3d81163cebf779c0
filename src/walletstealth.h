#ifndef TAVRIN_WALLETSTEALTH_H
#define TAVRIN_WALLETSTEALTH_H

// What the wallet's stealth code shares with the rest of the wallet: the
// ownership test of a stealth address, the IV of its encrypted spend secret
// and the form of the ephemeral-key output of a stealth payment. The
// operations themselves are CWallet's (wallet.h).

#include "script.h"
#include "stealth.h"
#include "uint256.h"

#include <cstdint>
#include <vector>

// Whether the wallet holds the address's secrets, in the loose form the lock,
// encryption and first unlock phase use (a scan secret of at least 32 bytes).
bool IsOwnedStealthAddress(const CStealthAddress& sxAddr);

// The IV source of an owned address's encrypted spend secret: the double
// SHA-256 of its spend public key.
uint256 StealthSecretIV(const CStealthAddress& sxAddr);

// The zero-value output of a stealth payment: OP_RETURN and the ephemeral
// public key, followed by OP_RETURN and the encrypted narration when that is
// not empty.
CScript StealthEphemeralScript(const std::vector<uint8_t>& vchEphemPk, const std::vector<uint8_t>& vchNarr);

#endif // TAVRIN_WALLETSTEALTH_H
