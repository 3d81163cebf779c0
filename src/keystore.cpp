/*
 * Implements the key store interface and its in-memory form, which keeps keys, public keys, redeem
 * scripts and watched scripts in maps and a set. An add writes under an id computed from the
 * public key or the script, and later lookups use that same id. CBasicKeyStore's methods hold
 * cs_KeyStore while they touch a container, and lookups copy the result out, so callers hold no
 * reference into the store.
 */
#include "keystore.h"

#include "util.h"

bool CKeyStore::AddKey(const CKey& key)
{
    return AddKeyPubKey(key, key.GetPubKey());
}

// Fallback for stores that keep no public keys: it fetches the secret and derives the public key
// from it on each call. CBasicKeyStore overrides it with a map lookup.
bool CKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    CKey key;
    if (!GetKey(address, key))
        return false;
    vchPubKeyOut = key.GetPubKey();
    return true;
}

bool CBasicKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    // A caller's key of the other compression is not the one the secret
    // gives; the store answers with the key's own.
    const CPubKey pubkeyOwn = pubkey.IsCompressed() == key.IsCompressed() ? pubkey : key.GetPubKey();
    LOCK(cs_KeyStore);
    // Both maps are written under one lock and one id, so they hold the same ids. With a
    // compressed key and an uncompressed pubkey, the id is the uncompressed one's, while GetPubKey
    // returns the compressed key.
    mapKeys[pubkey.GetID()] = key;
    mapPubKeys[pubkey.GetID()] = pubkeyOwn;
    return true;
}

bool CBasicKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapKeys.count(address) > 0;
}

bool CBasicKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    KeyMap::const_iterator mi = mapKeys.find(address);
    if (mi == mapKeys.end())
        return false;
    keyOut = mi->second;
    return true;
}

bool CBasicKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    auto mi = mapPubKeys.find(address);
    if (mi == mapPubKeys.end())
        return false;
    vchPubKeyOut = mi->second;
    return true;
}

void CBasicKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    LOCK(cs_KeyStore);
    for (const auto& entry : mapKeys)
        setAddress.insert(entry.first);
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript)
{
    // The bound is inclusive: 520 bytes are stored, 521 are refused.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE)
        return ReportError("CBasicKeyStore::AddCScript() : redeemScripts > %i bytes are invalid",
                           (int)MAX_REDEEM_SCRIPT_SIZE);
    LOCK(cs_KeyStore);
    mapScripts[CScriptID(redeemScript)] = redeemScript;
    return true;
}

bool CBasicKeyStore::HaveCScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapScripts.count(hash) > 0;
}

bool CBasicKeyStore::GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const
{
    LOCK(cs_KeyStore);
    ScriptMap::const_iterator mi = mapScripts.find(hash);
    if (mi == mapScripts.end())
        return false;
    redeemScriptOut = mi->second;
    return true;
}

bool CBasicKeyStore::AddWatchOnly(const CScript& dest)
{
    LOCK(cs_KeyStore);
    setWatchOnly.insert(dest);
    return true;
}

bool CBasicKeyStore::RemoveWatchOnly(const CScript& dest)
{
    LOCK(cs_KeyStore);
    setWatchOnly.erase(dest);
    return true;
}

bool CBasicKeyStore::HaveWatchOnly(const CScript& dest) const
{
    LOCK(cs_KeyStore);
    return setWatchOnly.count(dest) > 0;
}

bool CBasicKeyStore::HaveWatchOnly() const
{
    LOCK(cs_KeyStore);
    return !setWatchOnly.empty();
}
