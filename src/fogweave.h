#ifndef TAVRIN_FOGWEAVE_H
#define TAVRIN_FOGWEAVE_H

// Coin mixing as far as it is built: the pool's settings and its test of
// whether the chain is recent enough to take part, the signer of every short
// signed text the masternode network exchanges, and the maintenance thread.
// The mixing sessions themselves come later; until then the thread only
// keeps the masternode list clean.

#include "key.h"
#include "masternodeview.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"
#include "transaction.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CFogweavePool : public CMixingPoolInterface
{
public:
    // Blocks that must follow a successful mixing action before the next
    // automatic one (-liquidityprovider sets it); 0 until set.
    int nMinBlockSpacing = 0;
    // Where mixing collateral fees are paid, and the output of every
    // masternode collateral test; empty until set (and on the test networks,
    // whose address is the main network's).
    CScript collateralPubKey;

    // The collateral script from an address text of the active network.
    // False (logged), changing nothing, for text that is no address.
    bool SetCollateralAddress(const std::string& strAddress);

    // Whether the chain is recent enough for the masternode and mixing
    // messages: once the best block is at most 3600 s older than now
    // (GetTime) the answer latches to true, until a call comes more than
    // 3600 s after the previous one (a suspended machine), which resets the
    // client's mixing run and tests again. False while block files are
    // imported or reindexed, and while another thread holds cs_main (taken
    // only by try-lock). Any thread.
    bool IsBlockchainSynced();

    // Ends the client's mixing run. Until mixing sessions are built: nothing.
    void Reset();

private:
    std::atomic<bool> fBlockchainSynced{false};
    // GetTime of the previous call; 0 before the first.
    std::atomic<int64_t> nLastSyncedCall{0};
};

// The node's one pool; start-up installs it as fogWeavePool before any other
// thread runs.
extern CFogweavePool fogWeavePoolMain;

// Signs and verifies the short texts masternodes, the payment and spork
// signers, the mixing pool and the lock votes exchange: 65-byte compact
// signatures over the signed-message hash (SignedMessageHash). Holds no
// state; any thread. Error texts are written only on the failures named and
// are translated.
class CFogWeaveSigner
{
public:
    // Decodes a private-key text of the active network into key and pubkey.
    // False with strErrorMessage "Invalid private key." (key and pubkey
    // unchanged) for anything else, a secret that is no valid key included.
    bool SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey);

    // Signs strMessage into vchSig (65 bytes). False with "Signing failed."
    // and vchSig unchanged when the key is not valid.
    bool SignMessage(const std::string& strMessage, std::string& strErrorMessage, std::vector<unsigned char>& vchSig,
                     const CKey& key);

    // Whether the key recovered from vchSig over strMessage has pubkey's id
    // (so a compressed and an uncompressed form of one key never stand for
    // each other). False with "Error recovering public key." when no key can
    // be recovered; a mismatch leaves the error text alone and, with -debug,
    // logs both ids.
    bool VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig, const std::string& strMessage,
                       std::string& strErrorMessage);

    // Whether the output vin spends is exactly MASTERNODE_COLLATERAL paid to
    // pubkey's pay-to-key-hash script. Only that output counts: another
    // output of the same transaction paying the same key backs nothing, so one
    // collateral never backs two masternodes. Finds the transaction in the
    // memory pool or the index (takes cs_main).
    bool IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey);
};

extern CFogWeaveSigner fogWeaveSigner;

// The key of a node that signs for the network (the spork and the payment
// winner signers): given once as private-key text, decoded once, its secret
// kept only in the key's locked memory; the text itself is not kept and
// never logged. Any thread.
class CSignerKey
{
public:
    enum SignResult {
        SIGNED,
        NO_KEY,        // no valid key was given; strErrorRet is the decoder's text
        SIGN_FAILED,   // strErrorRet is the signer's text
        VERIFY_FAILED, // the new signature does not verify against the key
    };

    // Decodes the text of the active network; a text that is no valid key
    // leaves no key at all (a key given earlier is dropped too). False then.
    bool SetSecret(const std::string& strSecret) LOCKS_EXCLUDED(cs);
    bool IsSet() const LOCKS_EXCLUDED(cs);

    // Signs strMessage into vchSig and verifies it against the key's public
    // key; vchSig is untouched unless SIGNED.
    SignResult Sign(const std::string& strMessage, std::vector<unsigned char>& vchSig, std::string& strErrorRet) const
        LOCKS_EXCLUDED(cs);
    // Sign, a failure logged as both signers log it, pszKeyName naming the
    // key in the line of a missing one.
    bool SignLogged(const std::string& strMessage, std::vector<unsigned char>& vchSig, const char* pszKeyName) const
        LOCKS_EXCLUDED(cs);

private:
    mutable Mutex cs;
    CKey key GUARDED_BY(cs);
    CPubKey pubkey GUARDED_BY(cs);
};

// Whether vchSig over strMessage verifies against the public key of the
// given bytes (a chain setting such as the spork key).
bool VerifyWithChainKey(const std::vector<unsigned char>& vchPubKey, const std::vector<unsigned char>& vchSig,
                        const std::string& strMessage);

// The mixing and masternode maintenance thread, "tavrin-fogweave" (not
// started in lite mode: it returns at once). Every second it asks whether the
// chain is synced and counts only synced seconds; every 60th such second it
// cleans the masternode list (CheckAndRemove), the payment winners
// (CleanPaymentList) and the instant locks (CleanTransactionLocksList), and on
// the first of every 60 (the first synced second included) it runs the local
// masternode's ManageStatus. Ends at the thread group's interruption.
void ThreadCheckFogWeavePool();

#endif // TAVRIN_FOGWEAVE_H
