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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
// the identity of the file it was opened on and the change time its checks
// last saw. nId tells handles apart for as long as the process runs.
struct ReadHandle {
    const std::string strDataDir;
    const std::string strPath;
    const int fd;
    const dev_t dev;
    const ino_t ino;
    const uint64_t nId;
    mutable std::atomic<int64_t> nChangeTime;

    ReadHandle(const std::string& strDataDirIn, const std::string& strPathIn, int fdIn, const struct stat& st,
               uint64_t nIdIn)
        : strDataDir(strDataDirIn), strPath(strPathIn), fd(fdIn), dev(st.st_dev), ino(st.st_ino), nId(nIdIn),
          nChangeTime(ChangeTime(st))
    {
    }
    ~ReadHandle() { close(fd); }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    static int64_t ChangeTime(const struct stat& st)
    {
        return (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    }
};

// Block files are few (2 GB each), so this stays small; it is emptied should
// it ever hold more than this many.
const size_t MAX_READ_HANDLES = 64;

Mutex cs_readHandles;
// By file number; a handle of another data directory is not used.
std::map<unsigned int, std::shared_ptr<const ReadHandle> > mapReadHandles GUARDED_BY(cs_readHandles);
uint64_t nLastReadHandleId GUARDED_BY(cs_readHandles) = 0;

// The ids of the handles this thread's innermost read scope has checked.
thread_local std::vector<uint64_t>* pvScopeChecked = nullptr;

bool CheckedInScope(uint64_t nId)
{
    return pvScopeChecked && std::find(pvScopeChecked->begin(), pvScopeChecked->end(), nId) != pvScopeChecked->end();
}

// Whether the kept handle still reads the file its path names. A file that
// was removed, or replaced by another moved or written onto its name, has no
// name left; one moved away has a new change time (so has one appended to,
// which the path then tells apart). Asking the descriptor costs far less than
// resolving the path, which is done only when the change time moved.
bool StillNamed(const ReadHandle& handle)
{
    struct stat st;
    if (fstat(handle.fd, &st) != 0 || st.st_nlink == 0)
        return false;
    if (ReadHandle::ChangeTime(st) == handle.nChangeTime.load())
        return true;
    struct stat stPath;
    if (stat(handle.strPath.c_str(), &stPath) != 0 || stPath.st_dev != handle.dev || stPath.st_ino != handle.ino)
        return false;
    handle.nChangeTime.store(ReadHandle::ChangeTime(st));
    return true;
}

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
    if (handle && (CheckedInScope(handle->nId) || StillNamed(*handle))) {
        if (pvScopeChecked && !CheckedInScope(handle->nId))
            pvScopeChecked->push_back(handle->nId);
        return handle;
    }

    const std::string strPath = (GetDataDir() / strprintf("blk%04u.dat", nFile)).string();
    if (handle) {
        ExclusiveLock<Mutex> lock(cs_readHandles);
        const auto it = mapReadHandles.find(nFile);
        if (it != mapReadHandles.end() && it->second == handle)
            mapReadHandles.erase(it);
    }
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat stOpened;
    if (fstat(fd, &stOpened) != 0) {
        close(fd);
        return nullptr;
    }
    ExclusiveLock<Mutex> lock(cs_readHandles);
    std::shared_ptr<const ReadHandle> opened =
        std::make_shared<const ReadHandle>(strDataDir, strPath, fd, stOpened, ++nLastReadHandleId);
    if (mapReadHandles.size() >= MAX_READ_HANDLES)
        mapReadHandles.clear();
    mapReadHandles[nFile] = opened;
    if (pvScopeChecked)
        pvScopeChecked->push_back(opened->nId);
    return opened;
}

} // namespace

CBlockFileReadScope::CBlockFileReadScope() : pvOuter(pvScopeChecked)
{
    pvScopeChecked = &vChecked;
}

CBlockFileReadScope::~CBlockFileReadScope()
{
    pvScopeChecked = pvOuter;
}

uint64_t BlockFileReadId(unsigned int nFile)
{
    if (nFile == 0 || nFile == 0xFFFFFFFFu)
        return 0;
    const std::shared_ptr<const ReadHandle> handle = GetReadHandle(nFile);
    return handle ? handle->nId : 0;
}

long ReadBlockFileAt(unsigned int nFile, unsigned int nPos, char* pbuf, size_t nSize, uint64_t* pnReadId)
{
    if (pnReadId)
        *pnReadId = 0;
    if (nFile == 0 || nFile == 0xFFFFFFFFu)
        return -1;
    const std::shared_ptr<const ReadHandle> handle = GetReadHandle(nFile);
    if (!handle)
        return -1;
    if (pnReadId)
        *pnReadId = handle->nId;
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

namespace {

bool ReadBlockRecord(CBlock& block, unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions)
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
    return true;
}

} // namespace

bool ReadBlockFromDisk(CBlock& block, unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions)
{
    if (!ReadBlockRecord(block, nFile, nBlockPos, fReadTransactions))
        return false;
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
    // The entry's block met its work when it was accepted, and a header that
    // hashes to the entry's hash is that header: its scrypt hash, most of the
    // cost of serving a block to a peer, is not computed again.
    if (!ReadBlockRecord(block, pindex->nFile, pindex->nBlockPos, true))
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
