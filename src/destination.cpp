/*
 * Translates between output scripts and the destinations they pay, and decides whether a key store
 * can spend a script. Solver takes scripts apart and its solutions become key and script ids; a
 * visitor over the CTxDestination variant goes the other way. The ownership test and the search
 * for affected keys both follow a script hash into the redeem script held by the key store, so
 * both recurse. Nothing is kept between calls.
 */
#include "destination.h"

#include "hash.h"
#include "keystore.h"

namespace {

// A 20-byte solution as an id; zero for any other length (the templates only
// produce 20 bytes).
uint160 Uint160FromSolution(const valtype& vch)
{
    if (vch.size() != 20)
        return uint160();
    return uint160(vch);
}

// Builds the script for whichever alternative the destination holds. boost::apply_visitor needs a
// fitting overload for each alternative, so a new kind of destination needs one here too.
class CScriptVisitor : public boost::static_visitor<CScript>
{
public:
    CScript operator()(const CNoDestination&) const { return CScript(); }
    CScript operator()(const CKeyID& keyID) const
    {
        return CScript() << OP_DUP << OP_HASH160 << keyID << OP_EQUALVERIFY << OP_CHECKSIG;
    }
    CScript operator()(const CScriptID& scriptID) const { return CScript() << OP_HASH160 << scriptID << OP_EQUAL; }
    CScript operator()(const CStealthAddress&) const { return CScript(); }
};

} // namespace

CScriptID::CScriptID(const CScript& in) : uint160(Hash160(in.begin(), in.end()))
{
}

CScript GetScriptForDestination(const CTxDestination& dest)
{
    return boost::apply_visitor(CScriptVisitor(), dest);
}

unsigned int HaveKeys(const std::vector<valtype>& pubkeys, const CKeyStore& keystore)
{
    unsigned int nResult = 0;
    for (const valtype& pubkey : pubkeys) {
        CKeyID keyID = CPubKey(pubkey).GetID();
        if (keystore.HaveKey(keyID))
            ++nResult;
    }
    return nResult;
}

MineType IsMine(const CKeyStore& keystore, const CTxDestination& dest)
{
    return IsMine(keystore, GetScriptForDestination(dest));
}

// Branches that cannot prove the script spendable break out of the switch instead of returning
// MINE_NO, so that the watch-only lookup at the end still gets its turn, as it does for scripts
// Solver does not recognise.
MineType IsMine(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (Solver(scriptPubKey, whichType, vSolutions)) {
        CKeyID keyID;
        switch (whichType) {
        case TX_NONSTANDARD:
        case TX_NULL_DATA:
            break;
        case TX_PUBKEY:
            keyID = CPubKey(vSolutions[0]).GetID();
            if (keystore.HaveKey(keyID))
                return MINE_SPENDABLE;
            break;
        case TX_PUBKEYHASH:
            keyID = CKeyID(Uint160FromSolution(vSolutions[0]));
            if (keystore.HaveKey(keyID))
                return MINE_SPENDABLE;
            break;
        case TX_SCRIPTHASH: {
            CScriptID scriptID = CScriptID(Uint160FromSolution(vSolutions[0]));
            CScript subscript;
            // A watched redeem script does not make the outer script watched.
            if (keystore.GetCScript(scriptID, subscript) && IsMine(keystore, subscript) == MINE_SPENDABLE)
                return MINE_SPENDABLE;
            break;
        }
        // The solutions of a multisig script are the required count, the keys, then the key count:
        // a 2-of-3 script has five entries, and the range below takes the middle three.
        case TX_MULTISIG: {
            // Owning some of the keys counts for nothing: all are needed to
            // be sure the wallet can spend it alone.
            std::vector<valtype> keys(vSolutions.begin() + 1, vSolutions.begin() + vSolutions.size() - 1);
            if (HaveKeys(keys, keystore) == keys.size())
                return MINE_SPENDABLE;
            break;
        }
        }
    }

    if (keystore.HaveWatchOnly(scriptPubKey))
        return MINE_WATCH_ONLY;
    return MINE_NO;
}

bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TX_PUBKEY) {
        addressRet = CPubKey(vSolutions[0]).GetID();
        return true;
    } else if (whichType == TX_PUBKEYHASH) {
        addressRet = CKeyID(Uint160FromSolution(vSolutions[0]));
        return true;
    } else if (whichType == TX_SCRIPTHASH) {
        addressRet = CScriptID(Uint160FromSolution(vSolutions[0]));
        return true;
    }
    return false;
}

bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet)
{
    // The list is cleared first, so a failure never leaves a caller's older entries in it.
    // nRequiredRet is not set when Solver fails or the script is nulldata.
    addressRet.clear();
    typeRet = TX_NONSTANDARD;
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, typeRet, vSolutions))
        return false;
    if (typeRet == TX_NULL_DATA)
        return false;

    if (typeRet == TX_MULTISIG) {
        nRequiredRet = vSolutions.front()[0];
        // The first and last entries are counts, so only those between them are hashed as keys.
        for (size_t i = 1; i + 1 < vSolutions.size(); i++)
            addressRet.push_back(CPubKey(vSolutions[i]).GetID());
        return true;
    }

    nRequiredRet = 1;
    CTxDestination address;
    if (!ExtractDestination(scriptPubKey, address))
        return false;
    addressRet.push_back(address);
    return true;
}

namespace {

// Collects key ids by mutual recursion: Process lists a script's destinations, and a script id
// with a known redeem script leads back into Process. It holds references to the store and the
// result list, so it must not outlive either.
class CAffectedKeysVisitor : public boost::static_visitor<void>
{
public:
    CAffectedKeysVisitor(const CKeyStore& keystoreIn, std::vector<CKeyID>& vKeysIn)
        : keystore(keystoreIn), vKeys(vKeysIn) {}

    void Process(const CScript& script)
    {
        txnouttype type;
        std::vector<CTxDestination> vDest;
        int nRequired;
        if (ExtractDestinations(script, type, vDest, nRequired)) {
            for (const CTxDestination& dest : vDest)
                boost::apply_visitor(*this, dest);
        }
    }

    void operator()(const CKeyID& keyId)
    {
        if (keystore.HaveKey(keyId))
            vKeys.push_back(keyId);
    }
    void operator()(const CScriptID& scriptId)
    {
        CScript script;
        // An unknown redeem script adds nothing, since its keys cannot be seen from the hash.
        if (keystore.GetCScript(scriptId, script))
            Process(script);
    }
    void operator()(const CNoDestination&) {}
    void operator()(const CStealthAddress&) {}

private:
    const CKeyStore& keystore;
    std::vector<CKeyID>& vKeys;
};

} // namespace

void ExtractAffectedKeys(const CKeyStore& keystore, const CScript& scriptPubKey, std::vector<CKeyID>& vKeys)
{
    CAffectedKeysVisitor(keystore, vKeys).Process(scriptPubKey);
}
