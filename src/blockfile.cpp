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

#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An open read-only descriptor of one block file of one data directory, with
// the identity of the file it was opened on. Never changed once made.
struct ReadHandle {
    const std::string strDataDir;
    const std::string strPath;
    const int fd;
    const dev_t dev;
    const ino_t ino;

    ReadHandle(const std::string& strDataDirIn, const std::string& strPathIn, int fdIn, dev_t devIn, ino_t inoIn)
        : strDataDir(strDataDirIn), strPath(strPathIn), fd(fdIn), dev(devIn), ino(inoIn)
    {
    }
    ~ReadHandle() { close(fd); }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;
};

// Block files are few (2 GB each), so this stays small; it is emptied should
// it ever hold more than this many.
const size_t MAX_READ_HANDLES = 64;

Mutex cs_readHandles;
// By file number; a handle of another data directory is not used.
std::map<unsigned int, std::shared_ptr<const ReadHandle> > mapReadHandles GUARDED_BY(cs_readHandles);

// A descriptor of the file now named by nFile, or null when there is none.
std::shared_ptr<const ReadHandle> GetReadHandle(unsigned int nFile)
{
    const std::string& strDataDir = GetDataDir().string();
    std::shared_ptr<const ReadHandle> handle;
    {
        ExclusiveLock<Mutex> lock(cs_readHandles);
        const auto it = mapReadHandles.find(nFile);
        if (it != mapReadHandles.end() && it->second->strDataDir == strDataDir)
            handle = it->second;
    }
    std::string strPath;
    if (!handle)
        strPath = (GetDataDir() / strprintf("blk%04u.dat", nFile)).string();
    const std::string& path = handle ? handle->strPath : strPath;

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        ExclusiveLock<Mutex> lock(cs_readHandles);
        const auto it = mapReadHandles.find(nFile);
        if (it != mapReadHandles.end() && it->second == handle)
            mapReadHandles.erase(it);
        return nullptr;
    }
    if (handle && handle->dev == st.st_dev && handle->ino == st.st_ino)
        return handle;

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat stOpened;
    if (fstat(fd, &stOpened) != 0) {
        close(fd);
        return nullptr;
    }
    std::shared_ptr<const ReadHandle> opened =
        std::make_shared<const ReadHandle>(strDataDir, path, fd, stOpened.st_dev, stOpened.st_ino);
    ExclusiveLock<Mutex> lock(cs_readHandles);
    if (mapReadHandles.size() >= MAX_READ_HANDLES)
        mapReadHandles.clear();
    mapReadHandles[nFile] = opened;
    return opened;
}

} // namespace

long ReadBlockFileAt(unsigned int nFile, unsigned int nPos, char* pbuf, size_t nSize)
{
    if (nFile == 0 || nFile == 0xFFFFFFFFu)
        return -1;
    const std::shared_ptr<const ReadHandle> handle = GetReadHandle(nFile);
    if (!handle)
        return -1;
    size_t nRead = 0;
    while (nRead < nSize) {
        const ssize_t n = pread(handle->fd, pbuf + nRead, nSize - nRead, (off_t)nPos + (off_t)nRead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; // end of the file
        nRead += (size_t)n;
    }
    return (long)nRead;
}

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
