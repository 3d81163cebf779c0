#include "blockfile.h"

#include "block.h"
#include "blockindex.h"
#include "chainparams.h"
#include "difficulty.h"
#include "chainstate.h"
#include "serialize.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"

#include <cstring>
#include <exception>

#include <boost/filesystem/operations.hpp>

unsigned int nAppendBlockFile = 1;

namespace {

// A volume whose free space cannot be learned counts as full: the caller then
// stops the node instead of writing blind.
uint64_t FileSystemSpace(const boost::filesystem::path& path)
{
    boost::system::error_code ec;
    const boost::filesystem::space_info info = boost::filesystem::space(path, ec);
    if (ec) {
        LogPrintf("CheckDiskSpace() : cannot learn the free space of %s: %s\n", path.string().c_str(), ec.message().c_str());
        return 0;
    }
    return info.available;
}

Mutex cs_diskSpaceSource;
DiskSpaceSource diskSpaceSource GUARDED_BY(cs_diskSpaceSource) = FileSystemSpace;

uint64_t AvailableDiskSpace(const boost::filesystem::path& path)
{
    DiskSpaceSource source;
    {
        ExclusiveLock<Mutex> lock(cs_diskSpaceSource);
        source = diskSpaceSource;
    }
    return source(path);
}

} // namespace

void SetDiskSpaceSource(DiskSpaceSource source)
{
    ExclusiveLock<Mutex> lock(cs_diskSpaceSource);
    diskSpaceSource = source ? source : DiskSpaceSource(FileSystemSpace);
}

FILE* OpenBlockFile(unsigned int nFile, unsigned int nBlockPos, const char* pszMode)
{
    if (nFile == 0 || nFile == 0xFFFFFFFFu)
        return nullptr;
    const boost::filesystem::path path = GetDataDir() / strprintf("blk%04u.dat", nFile);
    FILE* file = fopen(path.string().c_str(), pszMode);
    if (!file)
        return nullptr;
    if (nBlockPos != 0 && !strchr(pszMode, 'a') && !strchr(pszMode, 'w')) {
        if (fseek(file, nBlockPos, SEEK_SET) != 0) {
            fclose(file);
            return nullptr;
        }
    }
    return file;
}

FILE* AppendBlockFile(unsigned int& nFileRet)
{
    AssertLockHeld(cs_main);
    nFileRet = 0;
    while (true) {
        FILE* file = OpenBlockFile(nAppendBlockFile, 0, "ab");
        if (!file)
            return nullptr;
        if (fseek(file, 0, SEEK_END) != 0) {
            fclose(file);
            return nullptr;
        }
        const long nEnd = ftell(file);
        if (nEnd >= 0 && (unsigned long)nEnd < MAX_BLOCKFILE_SIZE) {
            nFileRet = nAppendBlockFile;
            return file;
        }
        fclose(file);
        if (nEnd < 0)
            return nullptr;
        nAppendBlockFile++;
    }
}

bool WriteBlockToDisk(const CBlock& block, unsigned int& nFileRet, unsigned int& nBlockPosRet)
{
    AssertLockHeld(cs_main);
    CAutoFile fileout(AppendBlockFile(nFileRet), SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return ReportError("CBlock::WriteToDisk() : AppendBlockFile failed");

    try {
        const unsigned int nSize = GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        fileout.write((const char*)Params().MessageStart(), 4);
        fileout << nSize;

        const long fileOutPos = ftell(fileout.Get());
        if (fileOutPos < 0)
            return ReportError("CBlock::WriteToDisk() : ftell failed");
        nBlockPosRet = (unsigned int)fileOutPos;
        fileout << block;
    } catch (const std::exception& e) {
        // A full disk or a failing device: report it here rather than let the
        // stream exception unwind through block acceptance.
        return ReportError("CBlock::WriteToDisk() : %s", e.what());
    }

    if (fflush(fileout.Get()) != 0)
        return ReportError("CBlock::WriteToDisk() : CAutoFile::write : write failed");
    if (!IsInitialBlockDownload() || (nBestHeight + 1) % 500 == 0) {
        if (!FileCommit(fileout.Get()))
            return ReportError("CBlock::WriteToDisk() : FileCommit failed");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions)
{
    block.SetNull();

    const int nType = SER_DISK | (fReadTransactions ? 0 : SER_BLOCKHEADERONLY);
    CAutoFile filein(OpenBlockFile(nFile, nBlockPos, "rb"), nType, CLIENT_VERSION);
    if (filein.IsNull())
        return ReportError("CBlock::ReadFromDisk() : OpenBlockFile failed");

    try {
        filein >> block;
    } catch (const std::exception&) {
        return ReportError("%s() : deserialize or I/O error", "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)");
    }

    if (fReadTransactions && block.IsProofOfWork() && !CheckProofOfWork(block.GetWorkHash(), block.nBits))
        return ReportError("CBlock::ReadFromDisk() : errors in block header");
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex, bool fReadTransactions)
{
    AssertLockHeld(cs_main);
    if (!fReadTransactions) {
        block = pindex->GetBlockHeader();
        return true;
    }
    if (!ReadBlockFromDisk(block, pindex->nFile, pindex->nBlockPos, true))
        return false;
    if (block.GetHash() != pindex->GetBlockHash())
        return ReportError("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    return true;
}

bool CheckDiskSpace(uint64_t nAdditionalBytes)
{
    const uint64_t nFreeBytesAvailable = AvailableDiskSpace(GetDataDir());

    // Compared as a subtraction so a huge request cannot wrap the sum.
    if (nFreeBytesAvailable >= MIN_DISK_SPACE && nFreeBytesAvailable - MIN_DISK_SPACE >= nAdditionalBytes)
        return true;

    const std::string strMessage = _("Error: Disk space is low!");
    SetMiscWarning(strMessage);
    LogPrintf("*** %s\n", strMessage.c_str());
    uiInterface.MessageBox(strMessage, "", CUIInterface::MSG_ERROR);
    StartShutdown();
    return false;
}

bool AbortNode(const std::string& strMessage, const std::string& userMessage)
{
    SetMiscWarning(strMessage);
    LogPrintf("*** %s\n", strMessage.c_str());
    uiInterface.MessageBox(
        userMessage.empty() ? _("Error: A fatal internal error occured, see debug.log for details") : userMessage,
        "", CUIInterface::MSG_ERROR);
    StartShutdown();
    return false;
}
