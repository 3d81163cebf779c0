#include "addrdb.h"

#include "addrman.h"
#include "chainparams.h"
#include "hash.h"
#include "net.h"
#include "random.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace fs = boost::filesystem;

NetFileResult WriteNetworkFile(const fs::path& path, const CDataStream& ssBody, std::string& strTempPath,
                               std::string& strError)
{
    unsigned short randv = 0;
    GetRandBytes((unsigned char*)&randv, sizeof(randv));
    const fs::path pathTmp = path.parent_path() / strprintf("%s.%04x", path.filename().string().c_str(), randv);
    strTempPath = pathTmp.string();

    CDataStream ssImage(SER_DISK, CLIENT_VERSION);
    ssImage.write((const char*)Params().MessageStart(), sizeof(CChainParams::MessageStartChars));
    ssImage << ssBody;
    const uint256 hash = Hash(ssImage.begin(), ssImage.end());
    ssImage << hash;

    return WriteFileOver(pathTmp, path, ssImage, strError);
}

NetFileResult WriteFileOver(const fs::path& pathTmp, const fs::path& path, const CDataStream& ss,
                            std::string& strError)
{
    FILE* file = fopen(pathTmp.string().c_str(), "wb");
    CAutoFile fileout(file, SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return NetFileResult::OPEN_FAILED;

    bool fWritten = false;
    try {
        fileout << ss;
        fWritten = FileCommit(fileout.Get());
        if (!fWritten)
            strError = "FileCommit failed";
    } catch (const std::exception& e) {
        strError = e.what();
    }
    if (fclose(fileout.release()) != 0 && fWritten) {
        fWritten = false;
        strError = "fclose failed";
    }
    NetFileResult result = NetFileResult::OK;
    if (!fWritten)
        result = NetFileResult::IO_ERROR;
    else if (!RenameOver(pathTmp, path))
        result = NetFileResult::RENAME_FAILED;
    if (result != NetFileResult::OK) {
        boost::system::error_code ec;
        fs::remove(pathTmp, ec);
    }
    return result;
}

NetFileResult ReadNetworkFile(const fs::path& path, CDataStream& ssBody, std::string& strError)
{
    FILE* file = fopen(path.string().c_str(), "rb");
    CAutoFile filein(file, SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return NetFileResult::OPEN_FAILED;

    // Everything but the trailing checksum is data.
    boost::system::error_code ec;
    uintmax_t nFileSize = fs::file_size(path, ec);
    size_t nDataSize = (!ec && nFileSize > sizeof(uint256)) ? (size_t)(nFileSize - sizeof(uint256)) : 0;
    std::vector<unsigned char> vchData(nDataSize);
    uint256 hashIn;
    try {
        filein.read((char*)vchData.data(), vchData.size());
        filein >> hashIn;
    } catch (const std::exception& e) {
        strError = e.what();
        return NetFileResult::IO_ERROR;
    }
    filein.fclose();

    if (Hash(vchData.begin(), vchData.end()) != hashIn)
        return NetFileResult::CHECKSUM_MISMATCH;

    const size_t nMagic = sizeof(CChainParams::MessageStartChars);
    if (vchData.size() < nMagic || memcmp(vchData.data(), Params().MessageStart(), nMagic) != 0)
        return NetFileResult::BAD_MAGIC;

    ssBody = CDataStream(vchData.begin() + nMagic, vchData.end(), SER_DISK, CLIENT_VERSION);
    return NetFileResult::OK;
}

// ---------------------------------------------------------------------------
// CAddrDB
// ---------------------------------------------------------------------------

CAddrDB::CAddrDB()
{
    pathPeersFile = GetDataDir() / "peers.dat";
}

bool CAddrDB::Write(const CAddrMan& addr)
{
    CDataStream ssPeers(SER_DISK, CLIENT_VERSION);
    addr.Serialize(ssPeers);
    std::string strTempPath, strError;
    switch (WriteNetworkFile(pathPeersFile, ssPeers, strTempPath, strError)) {
    case NetFileResult::OK:
        return true;
    case NetFileResult::OPEN_FAILED:
        return ReportError("CAddrman::Write() : open failed");
    case NetFileResult::RENAME_FAILED:
        return ReportError("CAddrman::Write() : Rename-into-place failed");
    default:
        return ReportError("CAddrman::Write() : I/O error");
    }
}

bool CAddrDB::Read(CAddrMan& addr)
{
    CDataStream ssPeers(SER_DISK, CLIENT_VERSION);
    std::string strError;
    switch (ReadNetworkFile(pathPeersFile, ssPeers, strError)) {
    case NetFileResult::OK:
        break;
    case NetFileResult::OPEN_FAILED:
        return ReportError("CAddrman::Read() : open failed");
    case NetFileResult::CHECKSUM_MISMATCH:
        return ReportError("CAddrman::Read() : checksum mismatch; data corrupted");
    case NetFileResult::BAD_MAGIC:
        return ReportError("CAddrman::Read() : invalid network magic number");
    default:
        return ReportError("CAddrman::Read() 2 : I/O error or stream data corrupted");
    }
    try {
        addr.Unserialize(ssPeers);
    } catch (const std::exception&) {
        return ReportError("CAddrman::Read() : I/O error or stream data corrupted");
    }
    return true;
}

void DumpAddresses()
{
    const int64_t nStart = GetTimeMillis();
    CAddrDB adb;
    adb.Write(addrman);
    LogPrint("net", "Flushed %d addresses to peers.dat  %dms\n", addrman.size(), (int)(GetTimeMillis() - nStart));
}

void DumpData()
{
    DumpAddresses();
    if (CNode::BannedSetIsDirty()) {
        DumpBanlist();
        CNode::SetBannedSetDirty(false);
    }
}
