#ifndef TAVRIN_KEYSTORE_H
#define TAVRIN_KEYSTORE_H

#include "destination.h"
#include "key.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"

#include <map>
#include <set>

// What the node needs to spend coins: private keys by key id, redeem scripts
// by script id, and scripts that are only watched. Signing and ownership code
// use only the read operations. Every operation takes cs_KeyStore for its
// duration; the lock is recursive so derived stores may call these while
// holding it. Lock order: cs_main, then cs_wallet, then cs_KeyStore; a key
// store never takes the other two.
class CKeyStore
{
protected:
    // Guards every container of this store and of the stores derived from it.
    mutable RecursiveMutex cs_KeyStore;

public:
    virtual ~CKeyStore() {}

    // Stores the key under pubkey's id, replacing an entry with that id.
    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) = 0;
    // AddKeyPubKey with the public key computed from the secret. The key must be valid.
    virtual bool AddKey(const CKey& key);

    virtual bool HaveKey(const CKeyID& address) const = 0;
    // False when the store has no key for the id (keyOut is then untouched).
    virtual bool GetKey(const CKeyID& address, CKey& keyOut) const = 0;
    // Replaces the set's content with the ids of all stored keys.
    virtual void GetKeys(std::set<CKeyID>& setAddress) const = 0;
    // The public key of the stored private key, in the key's own compression.
    virtual bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;

    // Stores a redeem script under its Hash160.
    virtual bool AddCScript(const CScript& redeemScript) = 0;
    virtual bool HaveCScript(const CScriptID& hash) const = 0;
    // False when none is stored (redeemScriptOut is then untouched).
    virtual bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const = 0;

    // Watched scripts are matched by their exact bytes.
    virtual bool AddWatchOnly(const CScript& dest) = 0;
    virtual bool RemoveWatchOnly(const CScript& dest) = 0;
    virtual bool HaveWatchOnly(const CScript& dest) const = 0;
    // Whether any script is watched.
    virtual bool HaveWatchOnly() const = 0;
};

// A redeem script is pushed as one element when spent, and no element may
// exceed this many bytes.
static const unsigned int MAX_REDEEM_SCRIPT_SIZE = 520;

typedef std::map<CKeyID, CKey> KeyMap;
typedef std::map<CScriptID, CScript> ScriptMap;
typedef std::set<CScript> WatchOnlySet;

// A key store in plain memory. Keys keep their secrets on locked pages and
// wipe them when the store is destroyed. Also used as a throw-away store when
// a raw transaction is signed with caller-supplied keys.
class CBasicKeyStore : public CKeyStore
{
protected:
    KeyMap mapKeys GUARDED_BY(cs_KeyStore); // keyed by the id of the public key given at insertion
    // The public key of each entry of mapKeys: deriving it from the secret
    // costs about as much as a signature, and every key-hash input signed
    // asks for it.
    std::map<CKeyID, CPubKey> mapPubKeys GUARDED_BY(cs_KeyStore);
    ScriptMap mapScripts GUARDED_BY(cs_KeyStore);
    WatchOnlySet setWatchOnly GUARDED_BY(cs_KeyStore);

public:
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& address) const override;
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;

    // Refuses (false, with an error log line) a script longer than the 520
    // bytes a pushed script element may have; such a script could never be
    // spent.
    bool AddCScript(const CScript& redeemScript) override;
    bool HaveCScript(const CScriptID& hash) const override;
    bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const override;

    // Both return true, also when nothing changed.
    bool AddWatchOnly(const CScript& dest) override;
    bool RemoveWatchOnly(const CScript& dest) override;
    bool HaveWatchOnly(const CScript& dest) const override;
    bool HaveWatchOnly() const override;
};

#endif // TAVRIN_KEYSTORE_H
