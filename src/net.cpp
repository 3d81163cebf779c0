#include "net.h"

#include "addrdb.h"
#include "util.h"

#include <exception>

// ---------------------------------------------------------------------------
// Ban list
// ---------------------------------------------------------------------------

RecursiveMutex CNode::cs_setBanned;
banmap_t CNode::setBanned;
bool CNode::setBannedIsDirty = false;

static const int64_t DEFAULT_MISBEHAVING_BANTIME = 60 * 60 * 24;

void CNode::Ban(const CNetAddr& addr, const BanReason& reason, int64_t bantimeoffset, bool sinceUnixEpoch)
{
    // The whole-address range: a /32 for IPv4 and a /128 for the rest.
    CSubNet subNet(addr);
    Ban(subNet, reason, bantimeoffset, sinceUnixEpoch);
}

void CNode::Ban(const CSubNet& subNet, const BanReason& reason, int64_t bantimeoffset, bool sinceUnixEpoch)
{
    const int64_t nCreated = GetTime();
    int64_t nBannedUntil;
    if (bantimeoffset <= 0) {
        bantimeoffset = GetArg("-bantime", DEFAULT_MISBEHAVING_BANTIME);
        nBannedUntil = nCreated + bantimeoffset;
    } else {
        nBannedUntil = (sinceUnixEpoch ? 0 : nCreated) + bantimeoffset;
    }

    LOCK(cs_setBanned);
    CBanEntry& entry = setBanned[subNet];
    if (entry.nBannedUntil < nBannedUntil)
        entry = CBanEntry(nCreated, nBannedUntil, reason);
    setBannedIsDirty = true;
}

bool CNode::Unban(const CNetAddr& addr)
{
    CSubNet subNet(addr);
    return Unban(subNet);
}

bool CNode::Unban(const CSubNet& subNet)
{
    LOCK(cs_setBanned);
    if (setBanned.erase(subNet) == 0)
        return false;
    setBannedIsDirty = true;
    return true;
}

bool CNode::IsBanned(CNetAddr ip)
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    for (const std::pair<const CSubNet, CBanEntry>& item : setBanned) {
        if (item.first.Match(ip) && nNow < item.second.nBannedUntil)
            return true;
    }
    return false;
}

bool CNode::IsBanned(CSubNet subnet)
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    banmap_t::const_iterator it = setBanned.find(subnet);
    return it != setBanned.end() && nNow < it->second.nBannedUntil;
}

void CNode::ClearBanned()
{
    LOCK(cs_setBanned);
    setBanned.clear();
    setBannedIsDirty = true;
}

void CNode::GetBanned(banmap_t& banMap)
{
    LOCK(cs_setBanned);
    banMap = setBanned;
}

void CNode::SetBanned(const banmap_t& banMap)
{
    LOCK(cs_setBanned);
    setBanned = banMap;
    setBannedIsDirty = true;
}

void CNode::SweepBanned()
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    for (banmap_t::iterator it = setBanned.begin(); it != setBanned.end();) {
        if (it->second.nBannedUntil < nNow) {
            setBanned.erase(it++);
            setBannedIsDirty = true;
        } else {
            ++it;
        }
    }
}

bool CNode::BannedSetIsDirty()
{
    LOCK(cs_setBanned);
    return setBannedIsDirty;
}

void CNode::SetBannedSetDirty(bool dirty)
{
    LOCK(cs_setBanned);
    setBannedIsDirty = dirty;
}

void DumpBanlist()
{
    const int64_t nStart = GetTimeMillis();
    CNode::SweepBanned();
    banmap_t banmap;
    CNode::GetBanned(banmap);
    CBanDB bandb;
    bandb.Write(banmap);
    LogPrint("net", "Flushed %d banned node ips/subnets to banlist.dat  %dms\n", (int)banmap.size(),
             (int)(GetTimeMillis() - nStart));
}

// ---------------------------------------------------------------------------
// CBanDB
// ---------------------------------------------------------------------------

CBanDB::CBanDB()
{
    pathBanFile = GetDataDir() / "banlist.dat";
}

bool CBanDB::Write(const banmap_t& banSet)
{
    CDataStream ssBanlist(SER_DISK, CLIENT_VERSION);
    WriteCompactSize(ssBanlist, banSet.size());
    for (const std::pair<const CSubNet, CBanEntry>& item : banSet)
        ssBanlist << item.first << item.second;

    std::string strTempPath, strError;
    switch (WriteNetworkFile(pathBanFile, ssBanlist, strTempPath, strError)) {
    case NetFileResult::OK:
        return true;
    case NetFileResult::OPEN_FAILED:
        return ReportError("%s: Failed to open file %s", "Write", strTempPath.c_str());
    case NetFileResult::RENAME_FAILED:
        return ReportError("%s: Rename-into-place failed", "Write");
    default:
        return ReportError("%s: Serialize or I/O error - %s", "Write", strError.c_str());
    }
}

bool CBanDB::Read(banmap_t& banSet)
{
    CDataStream ssBanlist(SER_DISK, CLIENT_VERSION);
    std::string strError;
    switch (ReadNetworkFile(pathBanFile, ssBanlist, strError)) {
    case NetFileResult::OK:
        break;
    case NetFileResult::OPEN_FAILED:
        return ReportError("%s: Failed to open file %s", "Read", pathBanFile.string().c_str());
    case NetFileResult::CHECKSUM_MISMATCH:
        return ReportError("%s: Checksum mismatch, data corrupted", "Read");
    case NetFileResult::BAD_MAGIC:
        return ReportError("%s: Invalid network magic number", "Read");
    default:
        return ReportError("%s: Deserialize or I/O error - %s", "Read", strError.c_str());
    }

    banSet.clear();
    try {
        const uint64_t nCount = ReadCompactSize(ssBanlist);
        for (uint64_t n = 0; n < nCount; n++) {
            CSubNet subNet;
            CBanEntry entry;
            ssBanlist >> subNet >> entry;
            banSet.insert(std::make_pair(subNet, entry));
        }
    } catch (const std::exception& e) {
        return ReportError("%s: Deserialize or I/O error - %s", "Read", e.what());
    }
    return true;
}
