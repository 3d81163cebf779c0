#ifndef TAVRIN_WALLETSTEALTH_H
#define TAVRIN_WALLETSTEALTH_H

// What the wallet's stealth code shares with the rest of the wallet and with
// the window: the ownership test of a stealth address, the IV of its
// encrypted spend secret, and the outputs of payments with narrations, plain
// and stealth, which every payment path builds through these. The
// operations on the wallet itself are CWallet's (wallet.h).

#include "amount.h"
#include "script.h"
#include "stealth.h"
#include "uint256.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CWalletTx;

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

// The zero-value output of a plain narration: OP_RETURN, "np", OP_RETURN and
// the text. It names the output just before it.
CScript PlainNarrationScript(const std::string& strNarration);
bool IsPlainNarrationScript(const CScript& script);

// A plain payment's outputs: the payment, then its narration's output when
// the narration is not empty.
void AppendPayment(std::vector<std::pair<CScript, CAmount> >& vecSend, const CScript& scriptPubKey, CAmount nValue,
                   const std::string& strNarration);

// A stealth payment before its coins are chosen: the payment to a new
// one-time key of the payee, the ephemeral public key and the encrypted
// narration of the ephemeral-key output, and the plain narration for the
// payer's own record.
struct CStealthPayment {
    CScript scriptPubKey;
    CAmount nValue = 0;
    std::vector<uint8_t> vchEphemPk;
    std::vector<uint8_t> vchNarr;
    std::string sNarr;
};

// Draws the ephemeral key, derives the payee's one-time key from it and
// encrypts the narration (an empty one stays empty). False with sError set
// ("GenerateRandomSecret failed.", "Could not generate receiving public
// key.", "Invalid public key generated.", "Could not generate ephem public
// key.", "Narration encryption failed.", "Encrypted narration is too long.").
// Every secret it drew is wiped.
bool MakeStealthPayment(const CStealthAddress& sxAddress, CAmount nValue, const std::string& sNarr,
                        CStealthPayment& payment, std::string& sError);
// Appends the payment and its ephemeral-key output in random order, so the
// order tells no one which output pays.
void AppendStealthPayment(std::vector<std::pair<CScript, CAmount> >& vecSend, const CStealthPayment& payment);
// Once the transaction is made: the plain narration under "n_<index>" of the
// first output paying the one-time key; nothing for an empty narration.
void RecordStealthNarration(CWalletTx& wtx, const CStealthPayment& payment);

#endif // TAVRIN_WALLETSTEALTH_H
