// The wallet's stealth addresses and stealth payments: keeping owned and
// sending addresses, completing keys found while locked, detecting payments
// and sending them.

#include "walletstealth.h"

#include "base58.h"
#include "hash.h"
#include "smsgcrypter.h"
#include "standard.h"
#include "util.h"
#include "wallet.h"
#include "walletrandom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// A stealth diagnostic: standard output and the debug log. None holds a
// secret.
template <typename... Args>
void StealthPrint(const char* pszFormat, const Args&... args)
{
    // The text is formatted once, so both outputs carry the same line.
    const std::string str = strprintf(pszFormat, args...);
    fputs(str.c_str(), stdout);
    LogPrintStr(str);
}
void StealthPrint(const char* psz)
{
    // Passing the text as an argument, not as the format, prints a percent sign in it as it
    // stands.
    StealthPrint("%s", psz);
}

std::string HexBytes(const std::vector<uint8_t>& vch)
{
    return HexStr(vch.begin(), vch.end());
}

std::string KeyIdAddress(const CKeyID& keyId)
{
    return CtavrincoinAddress(keyId).ToString();
}

// The strict ownership test of adding, relabelling and completing keys.
bool HoldsStealthSecrets(const CStealthAddress& sxAddr)
{
    // Only the scan secret is looked at. The spend secret may be ciphertext of another length
    // while the wallet is locked, so code that derives keys tests its size separately.
    return sxAddr.scan_secret.size() == EC_SECRET_SIZE;
}

// Every field the wallet keeps, secrets included.
bool IdenticalStealthAddress(const CStealthAddress& a, const CStealthAddress& b)
{
    // AddStealthAddress uses this to tell a repeated add of the same address, which it accepts,
    // from a different address under the same scan key, which it refuses.
    return a.options == b.options && a.scan_pubkey == b.scan_pubkey && a.spend_pubkey == b.spend_pubkey &&
           a.label == b.label && a.scan_secret == b.scan_secret && a.spend_secret == b.spend_secret;
}

// A 32-byte secret held in a vector, as a scalar the caller wipes.
ec_secret SecretFrom(const std::vector<uint8_t>& vch)
{
    ec_secret secret;
    // The length of vch is not tested here: callers must have checked that it holds at least
    // EC_SECRET_SIZE bytes, or the copy would read past its end.
    memcpy(secret.e, vch.data(), EC_SECRET_SIZE);
    return secret;
}

// The compressed key of a derived one-time secret, which is wiped here; false
// (reported) when it cannot be made. The texts are those of both completion
// paths.
bool KeyFromDerivedSecret(ec_secret& secret, CKey& keyOut)
{
    bool fOk = false;
    ec_point pkCheck;
    // The computed point is not used further; the call serves to reject a secret that has no
    // public key before a CKey is built from it.
    if (SecretToPublicKey(secret, pkCheck) != 0) {
        StealthPrint("SecretToPublicKey() failed.\n");
    } else {
        try {
            // The last argument asks for a compressed key. The key id depends on the serialised
            // form, so an uncompressed key would not match the output that was paid.
            keyOut.Set(&secret.e[0], &secret.e[EC_SECRET_SIZE], true);
            if (!keyOut.IsValid())
                StealthPrint("Reconstructed key is invalid.\n");
            else if (!keyOut.GetPubKey().IsValid())
                StealthPrint("cpkT is invalid.\n");
            else
                fOk = true;
        } catch (const std::exception& e) {
            StealthPrint("ckey.SetSecret() threw: %s.\n", e.what());
        }
    }
    // Reached on success, on failure and after an exception alike. The secret is taken by
    // reference, so this clears the caller's own copy.
    memory_cleanse(secret.e, EC_SECRET_SIZE);
    return fOk;
}

// AddKey for a key found while locked: its empty "ckey" record is never
// overwritten, so it is erased first and written back when the add fails.
bool AddWaitingKey(CWallet& wallet, const CKey& key) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const CPubKey pubkey = key.GetPubKey();
    if (wallet.fFileBacked && !CWalletDB(wallet.strWalletFile, "r+").EraseCryptedKey(pubkey))
        return false;
    if (wallet.AddKey(key))
        return true;
    // Puts back the record with an empty secret, so that after a restart the key still counts as
    // waiting and a later unlock can try again.
    if (wallet.fFileBacked)
        CWalletDB(wallet.strWalletFile, "r+")
            .WriteCryptedKey(pubkey, std::vector<unsigned char>(), wallet.mapKeyMetadata[pubkey.GetID()]);
    return false;
}

// The first push of a plain narration's output.
const std::vector<unsigned char> PLAIN_NARRATION_MARKER{'n', 'p'};

// The detector's view of one owned address for one ephemeral key: the shared
// secret and the key id of the one-time key it would have been paid to.
struct OneTimeKey {
    // Points into the wallet's stealthAddresses, so it is good only while that entry stays there;
    // FindStealthTransactions holds cs_wallet for as long as it uses it.
    const CStealthAddress* pAddr;
    // False when the derivation failed or gave an invalid key. keyId is set only when this is
    // true, so test it before comparing.
    bool fValid;
    // Kept because the spending key and the narration key both come from it; wiped by
    // FindStealthTransactions once the ephemeral key has been dealt with.
    ec_secret sShared;
    ec_point pkOneTime;
    CKeyID keyId;
};

} // namespace

// Tests the scan secret alone, so an address whose spend secret is still encrypted counts as
// owned. UnlockStealthAddresses relies on that to find the addresses it has to decrypt.
bool IsOwnedStealthAddress(const CStealthAddress& sxAddr)
{
    return sxAddr.scan_secret.size() >= EC_SECRET_SIZE;
}

// The IV is computed from public data, so it need not be stored: AddStealthAddress encrypts with
// it and UnlockStealthAddresses computes the same value to decrypt. Changing the formula would
// make spend secrets already on disk undecryptable.
uint256 StealthSecretIV(const CStealthAddress& sxAddr)
{
    return Hash(sxAddr.spend_pubkey.begin(), sxAddr.spend_pubkey.end());
}

// Builds what FindStealthTransactions parses. A 33-byte key without narration gives 1 + 1 + 33 =
// 35 bytes; a 48-byte encrypted narration adds 1 + 1 + 48, making 85. An empty narration adds
// nothing, since the parser takes only a non-empty trailing push.
CScript StealthEphemeralScript(const std::vector<uint8_t>& vchEphemPk, const std::vector<uint8_t>& vchNarr)
{
    CScript script;
    script << OP_RETURN << vchEphemPk;
    if (!vchNarr.empty())
        script << OP_RETURN << vchNarr;
    return script;
}

// Makes two independent key pairs and fills sxAddr from them. Nothing is stored in the wallet: the
// caller hands the result to AddStealthAddress for that. On failure sError names the first step
// that failed and sxAddr is left as it was.
bool CWallet::NewStealthAddress(std::string& sError, const std::string& sLabel, CStealthAddress& sxAddr) const
{
    ec_secret scan_secret;
    ec_secret spend_secret;
    ec_point scan_pubkey, spend_pubkey;
    bool fOk = false;
    if (GenerateRandomSecret(scan_secret) != 0 || GenerateRandomSecret(spend_secret) != 0)
        sError = "GenerateRandomSecret failed.";
    else if (SecretToPublicKey(scan_secret, scan_pubkey) != 0)
        sError = "Could not get scan public key.";
    else if (SecretToPublicKey(spend_secret, spend_pubkey) != 0)
        sError = "Could not get spend public key.";
    else
        fOk = true;

    if (fOk) {
        if (fDebug) {
            StealthPrint("getnewstealthaddress: ");
            StealthPrint("scan_pubkey %s\n", HexBytes(scan_pubkey).c_str());
            StealthPrint("spend_pubkey %s\n", HexBytes(spend_pubkey).c_str());
        }
        sxAddr.label = sLabel;
        sxAddr.scan_pubkey = scan_pubkey;
        sxAddr.spend_pubkey = spend_pubkey;
        sxAddr.scan_secret.assign(scan_secret.e, scan_secret.e + EC_SECRET_SIZE);
        sxAddr.spend_secret.assign(spend_secret.e, spend_secret.e + EC_SECRET_SIZE);
    } else {
        StealthPrint("Error CWallet::NewStealthAddress - %s\n", sError.c_str());
    }
    // Clears the local copies on both paths. On success sxAddr holds the plain secrets, which the
    // caller then has to look after.
    memory_cleanse(scan_secret.e, EC_SECRET_SIZE);
    memory_cleanse(spend_secret.e, EC_SECRET_SIZE);
    return fOk;
}

// Inserts the address into the set, encrypts the spend secret when the wallet is encrypted, then
// writes the record; a failure in the later steps takes a fresh insertion out again. In an
// encrypted wallet an owned sxAddr comes back with its spend secret replaced by ciphertext, while
// the set keeps the plain one for use until the wallet is locked.
bool CWallet::AddStealthAddress(CStealthAddress& sxAddr)
{
    LOCK(cs_wallet);
    const bool fOwned = HoldsStealthSecrets(sxAddr);
    // Encrypting the spend secret needs the master key, which a locked wallet does not have. An
    // address without secrets can be added at any time.
    if (fOwned && IsLocked()) {
        StealthPrint("Error: CWallet::AddStealthAddress wallet must be unlocked.\n");
        return false;
    }

    // A second address under a known scan key would overwrite the record of
    // the first, whose spend secret the set alone would then hold until the
    // next load.
    const auto itKnown = stealthAddresses.find(sxAddr);
    // Remembered for the undo steps below: an address that was already in the set must not be
    // erased when writing it again fails.
    const bool fInserted = itKnown == stealthAddresses.end();
    if (!fInserted && !IdenticalStealthAddress(*itKnown, sxAddr)) {
        StealthPrint("Error: CWallet::AddStealthAddress scan public key already in use %s\n", itKnown->Encoded().c_str());
        return false;
    }
    // Inserted before the encryption below changes sxAddr, so that the set receives the plain
    // spend secret.
    if (fInserted)
        stealthAddresses.insert(sxAddr);

    if (fOwned && IsCrypted()) {
        const CKeyingMaterial vchSecret(sxAddr.spend_secret.begin(), sxAddr.spend_secret.begin() + EC_SECRET_SIZE);
        std::vector<unsigned char> vchCrypted;
        if (!WithMasterKey([&](const CKeyingMaterial& vMasterKeyIn) {
                return EncryptSecret(vMasterKeyIn, vchSecret, StealthSecretIV(sxAddr), vchCrypted);
            })) {
            StealthPrint("Error: Failed encrypting stealth key %s\n", sxAddr.Encoded().c_str());
            if (fInserted)
                stealthAddresses.erase(sxAddr);
            return false;
        }
        // Wiped before the assignment, which may free or reuse the buffer and leave plain bytes
        // behind in memory.
        memory_cleanse(sxAddr.spend_secret.data(), sxAddr.spend_secret.size());
        sxAddr.spend_secret = vchCrypted;
    }

    const bool fWritten = !fFileBacked || CWalletDB(strWalletFile, "r+").WriteStealthAddress(sxAddr);
    if (!fWritten) {
        // Kept in memory only, it would vanish at the next start.
        StealthPrint("Error: CWallet::AddStealthAddress could not write %s\n", sxAddr.Encoded().c_str());
        // The lookup finds the entry although sxAddr now carries ciphertext, because the secrets
        // take no part in the set's order.
        if (fInserted)
            stealthAddresses.erase(sxAddr);
        return false;
    }
    NotifyAddressBookChanged(this, CTxDestination(sxAddr), sxAddr.label, fOwned, CT_NEW);
    return true;
}

bool CWallet::UpdateStealthAddress(const std::string& sEncoded, const std::string& sLabel, bool fAddIfMissing)
{
    LOCK(cs_wallet);
    if (fDebug)
        StealthPrint("UpdateStealthAddress %s\n", sEncoded.c_str());

    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(sEncoded))
        return false;

    ChangeType nMode;
    const auto it = stealthAddresses.find(sxAddr);
    if (it != stealthAddresses.end()) {
        // An unchanged label needs neither a write nor a notification.
        if (it->label == sLabel)
            return true;
        // The label is not part of the set's order.
        const_cast<CStealthAddress&>(*it).label = sLabel;
        sxAddr = *it;
        if (HoldsStealthSecrets(sxAddr)) {
            StealthPrint("UpdateStealthAddress: todo - update owned stealth address.\n");
            return false;
        }
        nMode = CT_UPDATED;
    } else {
        // Without fAddIfMissing an unknown address is an error, and the set stays as it was.
        if (!fAddIfMissing) {
            StealthPrint("UpdateStealthAddress %s, not in set\n", sEncoded.c_str());
            return false;
        }
        sxAddr.label = sLabel;
        stealthAddresses.insert(sxAddr);
        nMode = CT_NEW;
    }

    if (fFileBacked && !CWalletDB(strWalletFile, "r+").WriteStealthAddress(sxAddr)) {
        StealthPrint("UpdateStealthAddress(%s) Write to db failed.\n", sEncoded.c_str());
        return false;
    }
    // The ownership flag is false because an address found with its scan secret has already
    // returned above.
    NotifyAddressBookChanged(this, CTxDestination(sxAddr), sxAddr.label, false, nMode);
    return true;
}

// An empty secret in mapCryptedKeys marks a key that FindStealthTransactions recorded while the
// wallet was locked: its public key is known, its private key not yet. A key that is absent from
// the map is not waiting.
bool CWallet::IsStealthKeyWaiting(const CKeyID& keyId) const
{
    LOCK(cs_KeyStore);
    const auto it = mapCryptedKeys.find(keyId);
    return it != mapCryptedKeys.end() && it->second.second.empty();
}

// Works in two passes: first it decrypts the spend secret of each owned address, then it derives
// the private keys of payments found while locked, which needs the secrets from the first pass. A
// failure is reported and skips only that address or key, so the result is true even then. The
// caller must hold cs_wallet, as AddWaitingKey requires.
bool CWallet::UnlockStealthAddresses(const CKeyingMaterial& vMasterKeyIn)
{
    for (const CStealthAddress& sxConst : stealthAddresses) {
        if (!IsOwnedStealthAddress(sxConst))
            continue;
        const std::string sAddress = sxConst.Encoded();
        if (fDebug)
            StealthPrint("Decrypting stealth key %s\n", sAddress.c_str());
        CKeyingMaterial vchSecret;
        if (!DecryptSecret(vMasterKeyIn, sxConst.spend_secret, StealthSecretIV(sxConst), vchSecret) ||
            vchSecret.size() != EC_SECRET_SIZE) {
            StealthPrint("Error: Failed decrypting stealth key %s\n", sAddress.c_str());
            continue;
        }
        ec_secret secret;
        memcpy(secret.e, vchSecret.data(), EC_SECRET_SIZE);
        ec_point pkSpend;
        // Decryption alone does not prove the result right, so the public key is recomputed and
        // compared. Only a matching secret replaces the ciphertext; otherwise the address keeps
        // what it had.
        const bool fMatch = SecretToPublicKey(secret, pkSpend) == 0 && pkSpend == sxConst.spend_pubkey;
        memory_cleanse(secret.e, EC_SECRET_SIZE);
        if (!fMatch) {
            StealthPrint("Error: Failed decrypting stealth key, public key mismatch %s\n", sAddress.c_str());
            continue;
        }
        // The secrets are not part of the set's order.
        CStealthAddress& sxAddr = const_cast<CStealthAddress&>(sxConst);
        // This clears the old ciphertext; the plain secret then takes its place in the set, in
        // memory only. The file's record is not touched.
        memory_cleanse(sxAddr.spend_secret.data(), sxAddr.spend_secret.size());
        sxAddr.spend_secret.assign(vchSecret.begin(), vchSecret.end());
    }

    // The waiting keys are copied out first, because adding a key below can change mapCryptedKeys
    // while it would be walked. It also means cs_KeyStore is not held during the derivations.
    std::vector<CPubKey> vWaiting;
    {
        LOCK(cs_KeyStore);
        for (const CryptedKeyMap::value_type& entry : mapCryptedKeys)
            if (entry.second.second.empty())
                vWaiting.push_back(entry.second.first);
    }
    for (const CPubKey& pkWaiting : vWaiting) {
        const CKeyID keyId = pkWaiting.GetID();
        const std::string sAddress = KeyIdAddress(keyId);
        // The metadata holds the ephemeral key and the scan public key, saved when the payment was
        // found. Without it there is no telling which address and ephemeral key the one-time key
        // came from.
        const auto itMeta = mapStealthKeyMeta.find(keyId);
        if (itMeta == mapStealthKeyMeta.end()) {
            StealthPrint("Error: No metadata found to add secret for %s\n", sAddress.c_str());
            continue;
        }
        const CStealthKeyMetadata& sxKeyMeta = itMeta->second;
        const CStealthAddress* pAddr = nullptr;
        // The scan public key identifies the address, since AddStealthAddress refuses a second
        // address under the same one.
        for (const CStealthAddress& sxAddr : stealthAddresses)
            if (sxAddr.scan_pubkey.size() == sxKeyMeta.pkScan.size() &&
                std::equal(sxAddr.scan_pubkey.begin(), sxAddr.scan_pubkey.end(), sxKeyMeta.pkScan.begin())) {
                pAddr = &sxAddr;
                break;
            }
        if (!pAddr || !IsOwnedStealthAddress(*pAddr)) {
            StealthPrint("No stealth key found to add secret for %s\n", sAddress.c_str());
            continue;
        }
        if (fDebug)
            StealthPrint("Expanding secret for %s\n", sAddress.c_str());
        // SecretFrom copies a fixed number of bytes, so both lengths must be right first.
        // IsOwnedStealthAddress accepts longer scan secrets and says nothing of the spend secret.
        if (pAddr->spend_secret.size() != EC_SECRET_SIZE || pAddr->scan_secret.size() != EC_SECRET_SIZE) {
            StealthPrint("Stealth address has no secret key for %s\n", sAddress.c_str());
            continue;
        }

        // These are scalar copies made for one derivation, wiped right after it whether or not it
        // succeeds.
        ec_secret sScan = SecretFrom(pAddr->scan_secret);
        ec_secret sSpend = SecretFrom(pAddr->spend_secret);
        ec_secret sOneTime;
        const ec_point pkEphem(sxKeyMeta.pkEphem.begin(), sxKeyMeta.pkEphem.end());
        const bool fDerived = StealthSecretSpend(sScan, pkEphem, sSpend, sOneTime) == 0;
        memory_cleanse(sScan.e, EC_SECRET_SIZE);
        memory_cleanse(sSpend.e, EC_SECRET_SIZE);
        if (!fDerived) {
            StealthPrint("StealthSecretSpend() failed.\n");
            continue;
        }
        CKey key;
        if (!KeyFromDerivedSecret(sOneTime, key))
            continue;
        // The derived key must be the one that was paid. Storing another would leave the waiting
        // entry incomplete and add a key nothing refers to.
        if (key.GetPubKey() != pkWaiting) {
            StealthPrint("Error: Generated secret does not match.\n");
            continue;
        }
        if (fDebug)
            StealthPrint("Adding secret to key %s.\n", sAddress.c_str());
        if (!AddWaitingKey(*this, key)) {
            StealthPrint("AddKey failed.\n");
            continue;
        }
        // The metadata has served its purpose once the private key is stored. A failed erase is
        // only reported, as the key itself is already in place.
        if (fFileBacked && !CWalletDB(strWalletFile, "r+").EraseStealthKeyMeta(keyId))
            StealthPrint("EraseStealthKeyMeta failed for %s\n", sAddress.c_str());
    }
    return true;
}

// Looks at every output for an ephemeral key or a plain narration. For an ephemeral key it derives
// what each owned address would have been paid to and compares that with the key ids of the other
// outputs; a match adds the key to the wallet. Narrations go into mapNarr under "n_" and the index
// of the paid output. The map is cleared first, and the result is true whether or not anything was
// found.
bool CWallet::FindStealthTransactions(const CTransaction& tx, mapValue_t& mapNarr)
{
    if (fDebug)
        LogPrintf("FindStealthTransactions() tx: %s\n", tx.GetHash().GetHex().c_str());
    mapNarr.clear();
    LOCK(cs_wallet);

    // The key id each output pays, read once per transaction rather than once
    // per ephemeral key, as a peer's transaction may carry many of both.
    std::vector<CKeyID> vKeyIds;
    std::vector<bool> vPaysKeyId;
    const auto ReadKeyIds = [&] {
        // An empty vector means the outputs have not been read yet. This works because the lambda
        // runs only inside the loop over tx.vout, where there is at least one output.
        if (!vPaysKeyId.empty())
            return;
        vKeyIds.resize(tx.vout.size());
        vPaysKeyId.resize(tx.vout.size(), false);
        for (size_t j = 0; j < tx.vout.size(); ++j) {
            CTxDestination dest;
            if (!ExtractDestination(tx.vout[j].scriptPubKey, dest))
                continue;
            if (const CKeyID* pKeyId = boost::get<CKeyID>(&dest)) {
                vKeyIds[j] = *pKeyId;
                vPaysKeyId[j] = true;
            }
        }
    };

    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CScript& script = tx.vout[i].scriptPubKey;
        CScript::const_iterator pc = script.begin();
        opcodetype opcode;
        std::vector<unsigned char> vchData;
        // An output that does not start with OP_RETURN carries neither an ephemeral key nor a
        // narration. It may still be the paid output, which the inner loop finds.
        if (!script.ReadOp(pc, opcode, vchData) || opcode != OP_RETURN)
            continue;
        const bool fSecond = script.ReadOp(pc, opcode, vchData);

        // What follows the first push: OP_RETURN and a non-empty push.
        const auto ReadTrailingPush = [&](std::vector<unsigned char>& vchOut) {
            // Reads from a copy of the position, so pc itself stays behind the first push.
            CScript::const_iterator pcNext = pc;
            std::vector<unsigned char> vchSkip;
            return script.ReadOp(pcNext, opcode, vchSkip) && opcode == OP_RETURN &&
                   script.ReadOp(pcNext, opcode, vchOut) && !vchOut.empty();
        };

        // The length alone marks a candidate. Data of this size that is not an ephemeral key
        // either fails to derive or yields key ids that match no output.
        if (fSecond && vchData.size() == EC_COMPRESSED_SIZE) {
            const ec_point pkEphem(vchData.begin(), vchData.end());
            ++nStealth;

            // Each owned address's one-time key is derived once per ephemeral
            // key, on the first output that could be paid to it.
            std::vector<OneTimeKey> vOneTime;
            bool fDerived = false;
            // Taken once, so that every output tried for this ephemeral key is handled the same
            // way.
            const bool fLocked = IsLocked();
            bool fPaid = false;
            ReadKeyIds();
            // One ephemeral key pays one output, so the search ends at the first match handled in
            // full. The payment may stand before or after output i, because AppendStealthPayment
            // swaps the two at random.
            for (size_t j = 0; j < tx.vout.size() && !fPaid; ++j) {
                if (j == i || !vPaysKeyId[j])
                    continue;
                const CKeyID* pKeyId = &vKeyIds[j];
                // Once derived, an output no one-time key matches is passed
                // over before the key store is asked about it.
                if (fDerived && std::none_of(vOneTime.begin(), vOneTime.end(), [&](const OneTimeKey& k) {
                        return k.fValid && k.keyId == *pKeyId;
                    }))
                    continue;
                // A key found while locked counts as unknown once the secret
                // can be derived, so it is completed here.
                const bool fWaiting = !fLocked && IsStealthKeyWaiting(*pKeyId);
                // A key that is already complete needs no work. While the wallet is locked, a
                // waiting key is skipped here too, as nothing could be added to it.
                if (HaveKey(*pKeyId) && !fWaiting)
                    continue;

                // The curve arithmetic is put off until an output pays an unknown or waiting key.
                // With outputs [ephemeral, K1, K2] and three owned addresses, the three
                // derivations happen at K1, and K2 is then only compared with their key ids.
                if (!fDerived) {
                    fDerived = true;
                    for (const CStealthAddress& sxAddr : stealthAddresses) {
                        if (!HoldsStealthSecrets(sxAddr))
                            continue;
                        OneTimeKey k;
                        k.pAddr = &sxAddr;
                        ec_secret sScan = SecretFrom(sxAddr.scan_secret);
                        // This mirrors MakeStealthPayment: the sender combines the ephemeral
                        // secret with the scan public key, the receiver the scan secret with the
                        // ephemeral public key, and both reach the same shared secret. The spend
                        // secret is not needed, so detection also works while the wallet is
                        // locked.
                        k.fValid = StealthSecret(sScan, pkEphem, sxAddr.spend_pubkey, k.sShared, k.pkOneTime) == 0;
                        memory_cleanse(sScan.e, EC_SECRET_SIZE);
                        if (!k.fValid) {
                            StealthPrint("StealthSecret failed.\n");
                        } else {
                            const CPubKey pk(k.pkOneTime);
                            k.fValid = pk.IsValid();
                            if (k.fValid)
                                k.keyId = pk.GetID();
                        }
                        vOneTime.push_back(k);
                    }
                    // No owned address: no later output can match either.
                    if (vOneTime.empty())
                        break;
                }

                for (OneTimeKey& k : vOneTime) {
                    if (!k.fValid || k.keyId != *pKeyId)
                        continue;
                    const CStealthAddress& sxAddr = *k.pAddr;
                    const std::string sAddress = sxAddr.Encoded();
                    if (fDebug)
                        StealthPrint("Found stealth txn to address %s\n", sAddress.c_str());

                    if (fLocked) {
                        if (fDebug)
                            StealthPrint("Wallet is locked, adding key without secret.\n");
                        const CPubKey pkOneTime(k.pkOneTime);
                        // The empty secret is the mark IsStealthKeyWaiting looks for. The wallet
                        // can now recognise the output as its own, though it cannot spend it
                        // before the next unlock.
                        AddCryptedKey(pkOneTime, std::vector<unsigned char>());
                        SetAddressBookName(CTxDestination(*pKeyId), sAddress);
                        // Both public keys are kept because UnlockStealthAddresses needs them: the
                        // scan key to find the address, the ephemeral key to derive the one-time
                        // secret again.
                        const CStealthKeyMetadata sxKeyMeta(CPubKey(pkEphem), CPubKey(sxAddr.scan_pubkey));
                        if (fFileBacked && !CWalletDB(strWalletFile, "r+").WriteStealthKeyMeta(*pKeyId, sxKeyMeta))
                            StealthPrint("WriteStealthKeyMeta failed for %s\n", KeyIdAddress(*pKeyId).c_str());
                        mapStealthKeyMeta[*pKeyId] = sxKeyMeta;
                        ++nFoundStealth;
                    } else {
                        // A spend secret of any other length cannot be used as a scalar, and
                        // SecretFrom would not notice.
                        if (sxAddr.spend_secret.size() != EC_SECRET_SIZE)
                            continue;
                        ec_secret sSpend = SecretFrom(sxAddr.spend_secret);
                        ec_secret sOneTime;
                        // Starts from the shared secret already derived above, which spares a
                        // second curve multiplication with the scan secret.
                        const bool fSpend = StealthSharedToSecretSpend(k.sShared, sSpend, sOneTime) == 0;
                        memory_cleanse(sSpend.e, EC_SECRET_SIZE);
                        if (!fSpend) {
                            StealthPrint("StealthSharedToSecretSpend() failed.\n");
                            continue;
                        }
                        CKey key;
                        if (!KeyFromDerivedSecret(sOneTime, key))
                            continue;
                        const CKeyID keyId = key.GetPubKey().GetID();
                        if (fDebug)
                            StealthPrint("Adding key %s.\n", KeyIdAddress(keyId).c_str());
                        // A waiting key already has a "ckey" record, which a plain AddKey would
                        // not overwrite, so it goes through AddWaitingKey.
                        if (!(fWaiting ? AddWaitingKey(*this, key) : AddKey(key))) {
                            StealthPrint("AddKey failed.\n");
                            continue;
                        }
                        if (fWaiting && fFileBacked && !CWalletDB(strWalletFile, "r+").EraseStealthKeyMeta(keyId))
                            StealthPrint("EraseStealthKeyMeta failed for %s\n", KeyIdAddress(keyId).c_str());
                        // The one-time address is labelled with the stealth address it belongs to,
                        // just as in the locked case.
                        SetAddressBookName(CTxDestination(keyId), sAddress);
                        ++nFoundStealth;
                    }

                    std::vector<unsigned char> vchNarr;
                    if (ReadTrailingPush(vchNarr)) {
                        SecMsgCrypter crypter;
                        // These are the same two inputs MakeStealthPayment gives its crypter, so
                        // the narration decrypts with the key it was encrypted under.
                        crypter.SetKey(k.sShared.e, pkEphem.data());
                        std::vector<uint8_t> vchPlain;
                        if (!crypter.Decrypt(vchNarr.data(), (uint32_t)vchNarr.size(), vchPlain)) {
                            StealthPrint("Decrypt narration failed.\n");
                            continue;
                        }
                        // The index is that of the paid output, not of the one carrying the
                        // narration: with the ephemeral key in output 0 and the payment in output
                        // 1, the text is stored as "n_1". RecordStealthNarration uses the same
                        // form on the payer's side.
                        mapNarr[strprintf("n_%d", (int)j)] = std::string(vchPlain.begin(), vchPlain.end());
                    }
                    fPaid = true;
                    break;
                }
            }
            // Done after the loop, because a shared secret may be needed for any output up to the
            // last.
            for (OneTimeKey& k : vOneTime)
                memory_cleanse(k.sShared.e, EC_SECRET_SIZE);
        } else if (vchData.size() >= 2 && vchData[0] == 'n' && vchData[1] == 'p') {
            std::vector<unsigned char> vchNarr;
            if (ReadTrailingPush(vchNarr))
                mapNarr[strprintf("n_%d", (int)i - 1)] = std::string(vchNarr.begin(), vchNarr.end());
            else
                StealthPrint("Warning: FindStealthTransactions() tx: %s, Could not extract plaintext narration.\n",
                             tx.GetHash().GetHex().c_str());
        }
    }
    return true;
}

// Checks the amount, derives a fresh one-time destination with MakeStealthPayment and passes its
// parts to SendStealthMoney. True means the transaction was committed; otherwise sError holds the
// reason, or "ABORTED" when the user declined the fee.
bool CWallet::SendStealthMoneyToDestination(const CStealthAddress& sxAddress, CAmount nValue,
                                            const std::string& sNarr, CWalletTx& wtxNew, std::string& sError,
                                            bool fAskFee)
{
    if (nValue <= 0) {
        sError = "Invalid amount";
        return false;
    }
    // Equality is refused as well: with a balance of 100 and a fee setting of 1, an amount of 99
    // fails and 98 passes. The fee actually required is known only once the transaction has been
    // built.
    if (nValue + nTransactionFee >= GetBalance()) {
        sError = "Insufficient funds";
        return false;
    }
    CStealthPayment payment;
    if (!MakeStealthPayment(sxAddress, nValue, sNarr, payment, sError))
        return false;
    sError = SendStealthMoney(payment.scriptPubKey, nValue, payment.vchEphemPk, payment.vchNarr, sNarr, wtxNew,
                              fAskFee);
    return sError.empty();
}

// Returns an empty string on success and the reason otherwise, so a caller tests the text for
// emptiness. Creation comes before the fee question because only a built transaction knows its
// fee, and nothing is committed until the user agrees.
std::string CWallet::SendStealthMoney(const CScript& scriptPubKey, CAmount nValue,
                                      const std::vector<uint8_t>& vchEphemPk, const std::vector<uint8_t>& vchNarr,
                                      const std::string& sNarr, CWalletTx& wtxNew, bool fAskFee)
{
    CReserveKey reservekey(this);
    std::string sError;
    if (IsLocked()) {
        sError = _("Error: Wallet locked, unable to create transaction  ");
        LogPrintf("SendStealthMoney() : %s\n", sError.c_str());
        return sError;
    }
    // An unlock meant for staking leaves IsLocked false, so spending has to be refused by a test
    // of its own.
    if (fWalletUnlockStakingOnly) {
        sError = _("Error: Wallet unlocked for staking only, unable to create transaction.");
        LogPrintf("SendStealthMoney() : %s\n", sError.c_str());
        return sError;
    }
    CAmount nFeeRequired = 0;
    if (!CreateStealthTransaction(scriptPubKey, nValue, vchEphemPk, vchNarr, sNarr, wtxNew, reservekey,
                                  nFeeRequired)) {
        // The failed creation has reported its fee through nFeeRequired, which tells a shortage
        // caused by the fee from other failures: an amount of 100 with a fee of 1 and a balance of
        // 100 gives the fee message.
        if (nValue + nFeeRequired > GetBalance())
            sError = strprintf(_("Error: This transaction requires a transaction fee of at least %s because of its "
                                 "amount, complexity, or use of recently received funds  ")
                                   .c_str(),
                               FormatMoney(nFeeRequired).c_str());
        else
            sError = "Failed to Create transaction";
        LogPrintf("SendStealthMoney() : %s\n", sError.c_str());
        return sError;
    }
    if (fAskFee && !uiInterface.AskFee(nFeeRequired, _("Sending...")))
        return "ABORTED";
    if (!CommitTransaction(wtxNew, reservekey, "tx"))
        return _("Error: The transaction was rejected.  This might happen if some of the coins in your wallet were "
                 "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                 "marked as spent here.");
    return "";
}

bool CWallet::CreateStealthTransaction(const CScript& scriptPubKey, CAmount nValue,
                                       const std::vector<uint8_t>& vchEphemPk, const std::vector<uint8_t>& vchNarr,
                                       const std::string& sNarr, CWalletTx& wtxNew, CReserveKey& reservekey,
                                       CAmount& nFeeRet, const CCoinControl* coinControl)
{
    // The separate arguments are gathered into a CStealthPayment so that the outputs and the
    // narration record are made by the same helpers MakeStealthPayment's callers can use.
    CStealthPayment payment;
    payment.scriptPubKey = scriptPubKey;
    payment.nValue = nValue;
    payment.vchEphemPk = vchEphemPk;
    payment.vchNarr = vchNarr;
    // Only an encrypted narration travels; the payer records nothing else.
    if (!vchNarr.empty())
        payment.sNarr = sNarr;
    std::vector<std::pair<CScript, CAmount> > vecSend;
    AppendStealthPayment(vecSend, payment);

    std::string strFailReason;
    const bool fCreated =
        CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nullptr, strFailReason, coinControl, ALL_COINS, false);
    if (!strFailReason.empty())
        LogPrintf("CreateStealthTransaction(): %s\n", strFailReason.c_str());
    // Recorded only now, because the payment's index is not settled before the transaction is
    // built: AppendStealthPayment may swap its outputs, and change may be placed among them.
    if (fCreated)
        RecordStealthNarration(wtxNew, payment);
    return fCreated;
}

// ---------------------------------------------------------------------------
// Outputs of payments with narrations
// ---------------------------------------------------------------------------

CScript PlainNarrationScript(const std::string& strNarration)
{
    // For the text "hi" this gives OP_RETURN, a push of "np", OP_RETURN and a push of "hi": 1 + 3
    // + 1 + 3 = 8 bytes.
    return CScript() << OP_RETURN << PLAIN_NARRATION_MARKER << OP_RETURN
                     << std::vector<uint8_t>(strNarration.begin(), strNarration.end());
}

// Looks only at the start of the script and does not require the text to follow. The first push
// must be exactly the marker, whereas FindStealthTransactions accepts any push that begins with
// it.
bool IsPlainNarrationScript(const CScript& script)
{
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    std::vector<unsigned char> vchData;
    return script.ReadOp(pc, opcode, vchData) && opcode == OP_RETURN && script.ReadOp(pc, opcode, vchData) &&
           vchData == PLAIN_NARRATION_MARKER;
}

void AppendPayment(std::vector<std::pair<CScript, CAmount> >& vecSend, const CScript& scriptPubKey, CAmount nValue,
                   const std::string& strNarration)
{
    // The payment goes in first and the narration directly after it, since the receiver assigns
    // the text to the output just before. The narration's output carries no value.
    vecSend.push_back(std::make_pair(scriptPubKey, nValue));
    if (!strNarration.empty())
        vecSend.push_back(std::make_pair(PlainNarrationScript(strNarration), (CAmount)0));
}

// Draws a new ephemeral secret, derives the one-time key and shared secret from it and the
// recipient's public keys, and encrypts the narration if there is one. payment is filled only at
// the end, so a failure leaves it untouched and sError says why.
bool MakeStealthPayment(const CStealthAddress& sxAddress, CAmount nValue, const std::string& sNarr,
                        CStealthPayment& payment, std::string& sError)
{
    ec_secret sEphem;
    if (GenerateRandomSecret(sEphem) != 0) {
        sError = "GenerateRandomSecret failed.";
        return false;
    }
    ec_secret sShared;
    ec_point pkSendTo;
    if (StealthSecret(sEphem, sxAddress.scan_pubkey, sxAddress.spend_pubkey, sShared, pkSendTo) != 0) {
        // The guard below does not exist yet at this point, so the ephemeral secret is cleared by
        // hand.
        memory_cleanse(sEphem.e, EC_SECRET_SIZE);
        sError = "Could not generate receiving public key.";
        return false;
    }
    // Wiped on every way out from here.
    struct Wipe {
        ec_secret& a;
        ec_secret& b;
        ~Wipe()
        {
            memory_cleanse(a.e, EC_SECRET_SIZE);
            memory_cleanse(b.e, EC_SECRET_SIZE);
        }
    } wipe{sEphem, sShared};
    const CPubKey cpkTo(pkSendTo);
    if (!cpkTo.IsValid()) {
        sError = "Invalid public key generated.";
        return false;
    }
    const CKeyID ckidTo = cpkTo.GetID();
    ec_point pkEphem;
    if (SecretToPublicKey(sEphem, pkEphem) != 0) {
        sError = "Could not generate ephem public key.";
        return false;
    }
    if (fDebug) {
        LogPrintf("Stealth send to generated pubkey %zu: %s\n", pkSendTo.size(), HexBytes(pkSendTo).c_str());
        LogPrintf("hash %s\n", KeyIdAddress(ckidTo).c_str());
        LogPrintf("ephem_pubkey %zu: %s\n", pkEphem.size(), HexBytes(pkEphem).c_str());
    }

    std::vector<uint8_t> vchNarr;
    if (!sNarr.empty()) {
        SecMsgCrypter crypter;
        crypter.SetKey(sShared.e, pkEphem.data());
        if (!crypter.Encrypt((const uint8_t*)sNarr.data(), (uint32_t)sNarr.size(), vchNarr)) {
            sError = "Narration encryption failed.";
            return false;
        }
        // The limit applies to the encrypted bytes, the form that goes into the output, so it can
        // be tested only after encryption.
        if (vchNarr.size() > MAX_ENCRYPTED_NARRATION_SIZE) {
            sError = "Encrypted narration is too long.";
            return false;
        }
    }
    payment.scriptPubKey = GetScriptForDestination(CTxDestination(ckidTo));
    payment.nValue = nValue;
    payment.vchEphemPk = pkEphem;
    payment.vchNarr = vchNarr;
    // The plain text stays with the payment for the payer's own record; only vchNarr goes into the
    // transaction.
    payment.sNarr = sNarr;
    return true;
}

void AppendStealthPayment(std::vector<std::pair<CScript, CAmount> >& vecSend, const CStealthPayment& payment)
{
    vecSend.push_back(std::make_pair(payment.scriptPubKey, payment.nValue));
    vecSend.push_back(std::make_pair(StealthEphemeralScript(payment.vchEphemPk, payment.vchNarr), (CAmount)0));
    // The swap is drawn evenly, so the order of the two outputs does not show which is the
    // payment. The receiver copes with both orders, and entries already in vecSend keep their
    // places.
    if (pwalletRandom->RandInt(2) == 1)
        std::swap(vecSend[vecSend.size() - 2], vecSend[vecSend.size() - 1]);
}

// Finds the payment's output in the finished transaction and stores the narration under its index:
// a payment that ended up in output 2 gives "n_2". An empty narration records nothing.
void RecordStealthNarration(CWalletTx& wtx, const CStealthPayment& payment)
{
    if (payment.sNarr.empty())
        return;
    for (size_t k = 0; k < wtx.vout.size(); ++k) {
        // Script and amount must both match, and the first such output takes the narration; when
        // none matches, mapValue stays unchanged.
        if (wtx.vout[k].scriptPubKey == payment.scriptPubKey && wtx.vout[k].nValue == payment.nValue) {
            wtx.mapValue[strprintf("n_%u", (unsigned int)k)] = payment.sNarr;
            return;
        }
    }
}
