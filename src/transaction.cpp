/*
 * Builds the log text, hashes, byte size and output total of transactions and their parts. Hashes
 * cover the serialised bytes, so the memory-only nDoSPenalty and nMixRounds never affect them. The
 * size is summed from field widths instead, so it must change together with the Serialize methods.
 */
#include "transaction.h"

#include "hash.h"
#include "timedata.h"
#include "utilstrencodings.h"

#include <stdexcept>

std::string COutPoint::ToString() const
{
    return strprintf("COutPoint(%s, %u)", hash.ToHexString().substr(0, 10).c_str(), n);
}

std::string COutPoint::ToStringShort() const
{
    return strprintf("%s-%u", hash.ToHexString().c_str(), n);
}

std::string CTxIn::ToString() const
{
    std::string str;
    str += "CTxIn(";
    str += prevout.ToString();
    if (prevout.IsNull())
        str += strprintf(", coinbase %s", BytesToHex(scriptSig).c_str());
    else
        str += strprintf(", scriptSig=%s", scriptSig.ToString().substr(0, 24).c_str());
    if (nSequence != std::numeric_limits<uint32_t>::max())
        str += strprintf(", nSequence=%u", nSequence);
    str += ")";
    return str;
}

uint256 CTxOut::GetHash() const
{
    // Outputs that differ only in nMixRounds compare unequal yet hash the same.
    return SerializeHash(*this);
}

std::string CTxOut::ToString() const
{
    if (IsEmpty())
        return "CTxOut(empty)";
    return strprintf("CTxOut(nValue=%s, scriptPubKey=%s)", FormatMoney(nValue).c_str(),
                     scriptPubKey.ToString().c_str());
}

void CTransaction::SetNull()
{
    nVersion = CTransaction::CURRENT_VERSION;
    // Read from the clock, so two default-made transactions can differ in nTime and hence in hash.
    nTime = (uint32_t)GetAdjustedTime();
    vin.clear();
    vout.clear();
    nLockTime = 0;
    nDoSPenalty = 0;
}

uint256 CTransaction::GetHash() const
{
    // scriptSig is among the hashed bytes, so signing an input changes the id.
    return SerializeHash(*this);
}

unsigned int CTransaction::GetSerializedSize() const
{
    // nVersion, nTime and nLockTime.
    uint64_t nSize = 12;
    nSize += GetSizeOfCompactSize(vin.size());
    // 40 is the 36-byte outpoint plus the 4-byte nSequence. One input with a 107-byte scriptSig
    // and one output with a 25-byte script give 12 + 1 + 148 + 1 + 34 = 196.
    for (const CTxIn& txin : vin)
        nSize += 40 + GetSizeOfCompactSize(txin.scriptSig.size()) + txin.scriptSig.size();
    nSize += GetSizeOfCompactSize(vout.size());
    for (const CTxOut& txout : vout)
        nSize += 8 + GetSizeOfCompactSize(txout.scriptPubKey.size()) + txout.scriptPubKey.size();
    return (unsigned int)nSize;
}

CAmount CTransaction::GetValueOut() const
{
    CAmount nValueOut = 0;
    for (const CTxOut& txout : vout) {
        if (!MoneyRange(txout.nValue))
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
        // Both terms lie in 0..MAX_MONEY, so the sum cannot overflow.
        nValueOut += txout.nValue;
        // Checked after each addition, so the next one starts from a sum within range.
        if (!MoneyRange(nValueOut))
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
    }
    return nValueOut;
}

std::string CTransaction::ToString() const
{
    std::string str;
    // At most one label fits: a coinbase needs a null first outpoint, a coinstake a real one.
    str += IsCoinBase() ? "Coinbase" : (IsCoinStake() ? "Coinstake" : "CTransaction");
    str += strprintf("(hash=%s, nTime=%d, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%d)\n",
                     GetHash().ToHexString().c_str(), (int)nTime, nVersion, (unsigned int)vin.size(),
                     (unsigned int)vout.size(), (int)nLockTime);
    for (const CTxIn& txin : vin)
        str += "    " + txin.ToString() + "\n";
    for (const CTxOut& txout : vout)
        str += "    " + txout.ToString() + "\n";
    return str;
}
