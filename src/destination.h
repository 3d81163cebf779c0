#ifndef TAVRIN_DESTINATION_H
#define TAVRIN_DESTINATION_H

#include "pubkey.h"
#include "script.h"
#include "standard.h"
#include "stealth.h"
#include "uint256.h"

#include <boost/variant.hpp>

#include <vector>

class CKeyStore;

// Identifies a redeem script: Hash160 of its bytes.
class CScriptID : public uint160
{
public:
    CScriptID() : uint160() {}
    CScriptID(const uint160& in) : uint160(in) {}
    explicit CScriptID(const CScript& in);
};

// No address: the default destination.
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

typedef boost::variant<CNoDestination, CKeyID, CScriptID, CStealthAddress> CTxDestinationBase;

// What an output pays to: nothing, a key id, a script id or a stealth
// address, in that alternative order. Ordered by alternative first, then by
// value (ids as 160-bit numbers, stealth addresses by scan key), so it can
// key the address book. A class rather than a typedef so that lower headers
// can declare it without pulling in the alternatives; it is used exactly like
// the variant (boost::get, apply_visitor, which()).
class CTxDestination : public CTxDestinationBase
{
public:
    CTxDestination() : CTxDestinationBase() {}
    CTxDestination(const CTxDestination&) = default;
    CTxDestination(CTxDestination&&) = default;
    CTxDestination& operator=(const CTxDestination&) = default;
    CTxDestination& operator=(CTxDestination&&) = default;

    CTxDestination(const CNoDestination& d) : CTxDestinationBase(d) {}
    CTxDestination(const CKeyID& d) : CTxDestinationBase(d) {}
    CTxDestination(const CScriptID& d) : CTxDestinationBase(d) {}
    CTxDestination(const CStealthAddress& d) : CTxDestinationBase(d) {}

    friend bool operator==(const CTxDestination& a, const CTxDestination& b)
    {
        return static_cast<const CTxDestinationBase&>(a) == static_cast<const CTxDestinationBase&>(b);
    }
    friend bool operator!=(const CTxDestination& a, const CTxDestination& b) { return !(a == b); }
    friend bool operator<(const CTxDestination& a, const CTxDestination& b)
    {
        return static_cast<const CTxDestinationBase&>(a) < static_cast<const CTxDestinationBase&>(b);
    }
};

// Ownership of a script by a key store; the values are bit flags so that
// wallet filters can combine them.
enum MineType {
    MINE_NO = 0,
    MINE_WATCH_ONLY = 1, // the exact script is watched, but cannot be spent
    MINE_SPENDABLE = 2,  // the store holds every key (and redeem script) needed
};

// The standard output script of a destination: pay-to-key-hash for a key id,
// pay-to-script-hash for a script id, empty for CNoDestination and for a
// stealth address (which is paid through a one-time key).
CScript GetScriptForDestination(const CTxDestination& dest);

// MINE_SPENDABLE when the store can spend the script (for multisig: holds
// every key; for scripthash: knows the redeem script and can spend that),
// else MINE_WATCH_ONLY when exactly these bytes are watched, else MINE_NO.
// Each key-store query takes the store's lock; callers wanting one consistent
// view hold the wallet's lock.
MineType IsMine(const CKeyStore& keystore, const CScript& scriptPubKey);
// Ownership of the destination's standard script; a stealth address or no
// destination gives the empty script.
MineType IsMine(const CKeyStore& keystore, const CTxDestination& dest);

// How many of the public keys (script bytes) the store has private keys for.
unsigned int HaveKeys(const std::vector<valtype>& pubkeys, const CKeyStore& keystore);

// The single destination of a pubkey, pubkeyhash or scripthash script. False
// for anything else (addressRet is then untouched).
bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet);

// All destinations of a standard script and the number of signatures it
// needs: every key of a multisig script, else the single destination. False
// for a nonstandard or nulldata script (typeRet says which), with the list
// empty.
bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet);

// Appends the ids of the store's keys that the script involves, following
// known redeem scripts depth-first. An id may be appended more than once.
void ExtractAffectedKeys(const CKeyStore& keystore, const CScript& scriptPubKey, std::vector<CKeyID>& vKeys);

#endif // TAVRIN_DESTINATION_H
