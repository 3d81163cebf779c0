/*
 * Builds and checks pieces of the peer protocol: addresses with default fields, message headers,
 * and inventory items that name an object by type number and hash. The header constructors and
 * IsValid take the magic bytes from Params(), so the network must be chosen before a header is
 * made. An item's type number is an index into ppszTypeName, whose length decides which numbers
 * count as known.
 */
#include "protocol.h"

#include "chainparams.h"
#include "util.h"

#include <cstring>
#include <stdexcept>

CAddress::CAddress() : CService()
{
    Init();
}

CAddress::CAddress(const CService& ipIn, uint64_t nServiceBitsIn) : CService(ipIn)
{
    Init();
    // Must follow Init, which sets the service bits to NODE_NETWORK.
    nServiceBits = nServiceBitsIn;
}

void CAddress::Init()
{
    nServiceBits = NODE_NETWORK;
    nSeenTime = 100000000;
    nLastTryTime = 0;
}

// ---------------------------------------------------------------------------
// Message header
// ---------------------------------------------------------------------------

CMessageHeader::CMessageHeader()
{
    memcpy(pchNetMagic, Params().MessageStart(), MESSAGE_START_SIZE);
    memset(pchCommandName, 0, sizeof(pchCommandName));
    // A nonzero byte after a leading zero breaks the padding rule in IsValid, so a header that was
    // never filled in is refused.
    pchCommandName[1] = 1;
    nMessageSize = 0xFFFFFFFF;
    nChecksum = 0;
}

CMessageHeader::CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn)
{
    memcpy(pchNetMagic, Params().MessageStart(), MESSAGE_START_SIZE);
    memset(pchCommandName, 0, sizeof(pchCommandName));
    // A command of full length leaves no terminating zero, which is why GetCommand bounds its read
    // with strnlen.
    strncpy(pchCommandName, pszCommand, COMMAND_BYTES);
    nMessageSize = nMessageSizeIn;
    nChecksum = 0;
}

std::string CMessageHeader::GetCommand() const
{
    return std::string(pchCommandName, strnlen(pchCommandName, COMMAND_BYTES));
}

bool CMessageHeader::IsValid() const
{
    if (memcmp(pchNetMagic, Params().MessageStart(), MESSAGE_START_SIZE) != 0)
        return false;

    for (const char* p = pchCommandName; p < pchCommandName + COMMAND_BYTES; p++) {
        if (*p == 0) {
            // Only padding may follow the first zero.
            for (; p < pchCommandName + COMMAND_BYTES; p++)
                if (*p != 0)
                    return false;
            break;
        }
        if ((unsigned char)*p < ' ' || (unsigned char)*p > 0x7E)
            return false;
    }

    if (nMessageSize > MAX_SIZE) {
        LogPrintf("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n", GetCommand().c_str(),
                  nMessageSize);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Inventory items
// ---------------------------------------------------------------------------

namespace {

// Indexed by type; entry 0 is never returned.
const char* const ppszTypeName[] = {
    "ERROR",
    "tx",
    "block",
    "filtered block",
    "tx lock request",
    "tx lock vote",
    "spork",
    "masternode winner",
    "unknown",
    "fwtx",
    "unknown",
    "unknown",
    "unknown",
    "unknown",
    "unknown",
};
const int nKnownTypes = (int)(sizeof(ppszTypeName) / sizeof(ppszTypeName[0]));

} // namespace

CInv::CInv() : nInvType(0), hashItem() {}

CInv::CInv(int typeIn, const uint256& hashIn) : nInvType(typeIn), hashItem(hashIn) {}

CInv::CInv(const std::string& strType, const uint256& hashIn) : hashItem(hashIn)
{
    // Starting at 1 keeps "ERROR" from matching. For a repeated name the first entry wins:
    // "unknown" gives 8.
    int i = 1;
    for (; i < nKnownTypes; i++) {
        if (strType == ppszTypeName[i]) {
            nInvType = i;
            break;
        }
    }
    if (i == nKnownTypes)
        throw std::out_of_range(strprintf("CInv::CInv(string, uint256) : unknown type '%s'", strType.c_str()));
}

bool operator<(const CInv& a, const CInv& b)
{
    // Orders by type, then by hash, a strict order as sorted containers need for their keys.
    return a.nInvType < b.nInvType || (a.nInvType == b.nInvType && a.hashItem < b.hashItem);
}

bool CInv::IsKnownType() const
{
    // The table has 15 entries, so 1 to 14 pass, including those named "unknown" (8 and 10 to 14);
    // 0 and 15 do not.
    return nInvType >= 1 && nInvType < nKnownTypes;
}

const char* CInv::GetCommand() const
{
    if (!IsKnownType())
        throw std::out_of_range(strprintf("CInv::GetCommand() : type=%d unknown type", nInvType));
    return ppszTypeName[nInvType];
}

std::string CInv::ToString() const
{
    // Unlike GetCommand, does not throw on a type outside the table, so it can be used to log one.
    return strprintf("%s %s", IsKnownType() ? ppszTypeName[nInvType] : "unknown", hashItem.ToString().c_str());
}
