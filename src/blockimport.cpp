#include "blockimport.h"

#include "block.h"
#include "blockcheck.h"
#include "blockfile.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "check.h"
#include "serialize.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <ios>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace fs = boost::filesystem;

bool LoadBlockIndex(bool fAllowNew)
{
    LOCK(cs_main);
    try {
        CTxDB txdb("cr+");
        if (!txdb.LoadBlockIndex())
            return false;
    } catch (const std::exception& e) {
        // A damaged record or database: start-up reports it and stops.
        return ReportError("LoadBlockIndex() : %s", e.what());
    }
    if (!mapBlockIndex.empty())
        return true;
    if (!fAllowNew)
        return false;

    CBlock genesis = Params().GenesisBlock();
    unsigned int nFile = 0;
    unsigned int nBlockPos = 0;
    try {
        if (!WriteBlockToDisk(genesis, nFile, nBlockPos))
            return ReportError("LoadBlockIndex() : writing genesis block to disk failed");
        if (!genesis.AddToBlockIndex(nFile, nBlockPos, Params().HashGenesisBlock()))
            return ReportError("LoadBlockIndex() : genesis block not accepted");
    } catch (const std::exception& e) {
        return ReportError("LoadBlockIndex() : genesis block not accepted: %s", e.what());
    }
    return true;
}

void UnloadBlockIndex()
{
    LOCK(cs_main);
    Checkpoints::ForgetSyncCheckpoint();
    for (auto& item : mapBlockIndex)
        delete item.second;
    mapBlockIndex.clear();
    setStakeSeen.clear();
    ClearOrphanBlocks();
    pindexGenesisBlock = nullptr;
    pindexBest = nullptr;
    pindexLastByHeight = nullptr;
    nBestHeight = -1;
    PublishBestHeight();
    hashBestChain = uint256();
    nBestChainTrust = uint256();
    nBestInvalidTrust = uint256();
}

void PrintBlockTree()
{
    LOCK(cs_main);
    std::map<CBlockIndex*, std::vector<CBlockIndex*> > mapNext;
    for (const auto& item : mapBlockIndex)
        mapNext[item.second->pprev].push_back(item.second);

    std::vector<std::pair<int, CBlockIndex*> > vStack;
    if (pindexGenesisBlock)
        vStack.push_back(std::make_pair(0, pindexGenesisBlock));
    int nPrevCol = 0;
    while (!vStack.empty()) {
        const int nCol = vStack.back().first;
        CBlockIndex* pindex = vStack.back().second;
        vStack.pop_back();

        if (nCol > nPrevCol) {
            for (int i = 0; i < nCol - 1; i++)
                LogPrintf("| ");
            LogPrintf("|\\\n");
        } else if (nCol < nPrevCol) {
            for (int i = 0; i < nCol; i++)
                LogPrintf("| ");
            LogPrintf("|\n");
        }
        nPrevCol = nCol;
        for (int i = 0; i < nCol; i++)
            LogPrintf("| ");

        CBlock block;
        ReadBlockFromDisk(block, pindex);
        LogPrintf("%d (%u,%u) %s  %08x  %s  mint %7s  tx %u", pindex->nHeight, pindex->nFile, pindex->nBlockPos,
                  block.GetHash().ToString().c_str(), block.nBits,
                  DateTimeStrFormat("%x %H:%M:%S", block.GetBlockTime()).c_str(), FormatMoney(pindex->nMint).c_str(),
                  (unsigned int)block.vtx.size());

        std::vector<CBlockIndex*>& vNext = mapNext[pindex];
        for (size_t i = 0; i < vNext.size(); i++) {
            if (vNext[i]->pnext) {
                std::swap(vNext[0], vNext[i]);
                break;
            }
        }
        for (size_t i = 0; i < vNext.size(); i++)
            vStack.push_back(std::make_pair(nCol + (int)i, vNext[i]));
    }
}

namespace {

// Size of the window searched for the next message start.
const size_t IMPORT_SEARCH_SIZE = 65536;
// Positions are 64-bit, so a file past 4 GiB is read on instead of wrapping
// round to its start.
const uint64_t IMPORT_END = UINT64_MAX;
// How much a refill of the read-ahead buffer reads at least.
const size_t IMPORT_READ_AHEAD = 1 << 20;

// Reads a file of records through one buffer that moves forward with the
// reads: a read of its own for every record (a search window, the size
// field, the block) cost more than checking many of the blocks it held.
class CRecordReader
{
public:
    explicit CRecordReader(FILE* fileIn) : file(fileIn) {}

    // Up to nWant bytes from nPos on, fewer only where the file ends or a
    // read fails; p points at them until the next call.
    size_t Get(uint64_t nPos, size_t nWant, const unsigned char*& p)
    {
        if (nPos < nBufStart || nPos + nWant > nBufStart + vchBuf.size()) {
            // What the buffer holds past nPos already reaches the end.
            if (fEnd && !fError && nPos >= nBufStart && nPos <= nBufStart + vchBuf.size()) {
                p = vchBuf.data() + (nPos - nBufStart);
                return (size_t)(nBufStart + vchBuf.size() - nPos);
            }
            Fill(nPos, std::max(nWant, IMPORT_READ_AHEAD));
        }
        if (nPos < nBufStart || nPos > nBufStart + vchBuf.size()) {
            p = vchBuf.data();
            return 0;
        }
        p = vchBuf.data() + (nPos - nBufStart);
        return std::min<uint64_t>(nWant, nBufStart + vchBuf.size() - nPos);
    }

    // The last refill stopped at the end of the file, or on a failed read.
    bool AtEnd() const { return fEnd && !fError; }
    bool Failed() const { return fError; }

private:
    FILE* file;
    std::vector<unsigned char> vchBuf;
    uint64_t nBufStart = 0;
    bool fEnd = false;
    bool fError = false;

    void Fill(uint64_t nPos, size_t nSize)
    {
        vchBuf.resize(nSize);
        nBufStart = nPos;
        size_t nRead = 0;
        if (fseeko(file, (off_t)nPos, SEEK_SET) == 0)
            nRead = fread(vchBuf.data(), 1, nSize, file);
        vchBuf.resize(nRead);
        fEnd = nRead < nSize;
        fError = ferror(file) != 0;
    }
};

// The position just past the next message start at or after nPos, or
// IMPORT_END when the file has no further record; fReadError tells a failed
// read from the end of the file.
uint64_t FindNextRecord(CRecordReader& reader, uint64_t nPos, bool& fReadError)
{
    const CChainParams::MessageStartChars& pchMessageStart = Params().MessageStart();
    for (;;) {
        boost::this_thread::interruption_point();
        const unsigned char* pData = nullptr;
        const size_t nRead = reader.Get(nPos, IMPORT_SEARCH_SIZE, pData);
        if (nRead <= 8) {
            fReadError = reader.Failed();
            return IMPORT_END;
        }
        const void* pFind = memchr(pData, pchMessageStart[0], nRead - 3);
        if (pFind == nullptr) {
            nPos += IMPORT_SEARCH_SIZE - 3;
            continue;
        }
        const unsigned int nOffset = (unsigned int)((const unsigned char*)pFind - pData);
        if (memcmp(pFind, pchMessageStart, sizeof(pchMessageStart)) == 0)
            return nPos + nOffset + sizeof(pchMessageStart);
        nPos += nOffset + 1;
    }
}

// The 4-byte little-endian number at p (a record's size field).
uint32_t ReadSizeField(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// What the import's reader found next, in file order.
struct CImportRecord {
    enum Kind {
        BLOCK,
        // No further message start: the search ended at the end of the file
        // or (fReadError) on a failed read.
        END,
        // A record cut off, or a read that threw: the read stops there.
        FAULT,
    };
    Kind kind = END;
    // BLOCK: just past the record's message start, and its size field.
    uint64_t nPos = 0;
    unsigned int nSize = 0;
    CBlock block;
    // BLOCK: CheckBlockContent passed.
    bool fContentChecked = false;
    bool fReadError = false;
    // FAULT: the reader had reached the end of the file.
    bool fAtEnd = false;
};

std::atomic<ImportChecksAhead> importChecksAhead{ImportChecksAhead::AS_GOING};

// Most records, and record bytes, found ahead of the block being processed.
const size_t IMPORT_AHEAD_RECORDS = 16;
const size_t IMPORT_AHEAD_BYTES = 8 << 20;

// Reads records ahead of the importing thread on a thread of its own and
// runs the checks that read each block alone, which need no lock, while the
// importing thread holds cs_main for the blocks before it. It searches on
// past each block as if it were accepted; the importing thread restarts it
// at the refused record's position otherwise, so the records taken are those
// a single thread finds. A record the importing thread is already waiting
// for is handed over unchecked, so that thread is never idle while this one
// checks.
class CImportReadAhead
{
public:
    explicit CImportReadAhead(FILE* file) : reader(file), thread([this] { Run(); }) {}
    ~CImportReadAhead()
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            fStop = true;
        }
        cond.notify_all();
        thread.join();
    }
    CImportReadAhead(const CImportReadAhead&) = delete;
    CImportReadAhead& operator=(const CImportReadAhead&) = delete;

    // The next record; waits for it (a Boost interruption point).
    CImportRecord Next()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        fWaiting = true;
        cond.notify_all();
        cond.wait(lock, [this] { return !queue.empty(); });
        fWaiting = false;
        CImportRecord record = std::move(queue.front());
        queue.pop_front();
        if (record.kind == CImportRecord::BLOCK)
            nQueuedBytes -= record.nSize;
        cond.notify_all();
        return record;
    }

    // Drops what was read ahead and searches on from nPos.
    void RestartAt(uint64_t nPos)
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            queue.clear();
            nQueuedBytes = 0;
            nRestartPos = nPos;
            nGeneration++;
        }
        cond.notify_all();
    }

private:
    // Used by the thread alone.
    CRecordReader reader;

    // Guards the fields below.
    boost::mutex mutex;
    boost::condition_variable cond;
    std::deque<CImportRecord> queue;
    size_t nQueuedBytes = 0;
    bool fWaiting = false;
    bool fStop = false;
    uint64_t nGeneration = 0;
    uint64_t nRestartPos = 0;

    std::thread thread;

    // Finds the next record from nPos on as the import always did: false when
    // record is a block, whose successor is searched for from nPos.
    bool FindRecord(uint64_t& nPos, CImportRecord& record)
    {
        for (;;) {
            bool fReadError = false;
            nPos = FindNextRecord(reader, nPos, fReadError);
            if (nPos == IMPORT_END) {
                record.kind = CImportRecord::END;
                record.fReadError = fReadError;
                return true;
            }
            const unsigned char* pSize = nullptr;
            if (reader.Get(nPos, 4, pSize) != 4)
                throw std::ios_base::failure("size field cut off");
            const unsigned int nSize = ReadSizeField(pSize);
            if (nSize == 0 || nSize > MAX_BLOCK_SIZE)
                continue;

            // Read whole before decoding, so bytes that do not form a block
            // are skipped like a refused one instead of ending the read.
            const unsigned char* pBlock = nullptr;
            if (reader.Get(nPos + 4, nSize, pBlock) != nSize)
                throw std::ios_base::failure("block cut off");
            try {
                CDataStream ss((const char*)pBlock, (const char*)pBlock + nSize, SER_DISK, CLIENT_VERSION);
                ss >> record.block;
            } catch (const std::exception&) {
                record.block.SetNull();
                continue;
            }
            record.kind = CImportRecord::BLOCK;
            record.nPos = nPos;
            record.nSize = nSize;
            nPos += 4 + nSize;
            return false;
        }
    }

    void Run()
    {
        RenameThread("tavrin-loadahead");
        uint64_t nPos = 0;
        uint64_t nMyGeneration = 0;
        bool fFinished = false;
        for (;;) {
            {
                boost::unique_lock<boost::mutex> lock(mutex);
                cond.wait(lock, [&] {
                    return fStop || nGeneration != nMyGeneration ||
                           (!fFinished && (queue.size() < IMPORT_AHEAD_RECORDS && nQueuedBytes < IMPORT_AHEAD_BYTES));
                });
                if (fStop)
                    return;
                if (nGeneration != nMyGeneration) {
                    nMyGeneration = nGeneration;
                    nPos = nRestartPos;
                    fFinished = false;
                }
            }
            CImportRecord record;
            try {
                fFinished = FindRecord(nPos, record);
            } catch (const std::exception&) {
                record.kind = CImportRecord::FAULT;
                record.fAtEnd = reader.AtEnd();
                fFinished = true;
            }
            if (record.kind == CImportRecord::BLOCK) {
                const ImportChecksAhead mode = importChecksAhead.load();
                bool fHandOver = mode == ImportChecksAhead::NEVER;
                if (mode == ImportChecksAhead::AS_GOING) {
                    boost::lock_guard<boost::mutex> lock(mutex);
                    fHandOver = fWaiting && queue.empty();
                }
                if (!fHandOver) {
                    try {
                        record.fContentChecked = record.block.CheckBlockContent(true, true, true);
                    } catch (const std::exception&) {
                        // The importing thread's own check meets the same.
                    }
                }
            }
            {
                boost::lock_guard<boost::mutex> lock(mutex);
                if (nGeneration != nMyGeneration)
                    continue;
                if (record.kind == CImportRecord::BLOCK)
                    nQueuedBytes += record.nSize;
                queue.push_back(std::move(record));
            }
            cond.notify_all();
        }
    }
};

} // namespace

int HighestStoredHeightPastIndex()
{
    AssertLockHeld(cs_main);
    // Where the index's records end: the furthest record any entry names.
    // Entries named only as a parent or successor have no file.
    unsigned int nFile = 1;
    uint64_t nPos = 0;
    std::map<uint256, int> mapHeight;
    const CBlockIndex* pindexLast = nullptr;
    for (const auto& item : mapBlockIndex) {
        const CBlockIndex* pindex = item.second;
        if (pindex->nFile != 0 && (pindexLast == nullptr || std::make_pair(pindex->nFile, pindex->nBlockPos) >
                                                                std::make_pair(pindexLast->nFile, pindexLast->nBlockPos)))
            pindexLast = pindex;
    }
    if (pindexLast) {
        // The search starts after that record, whose size precedes the block.
        nFile = pindexLast->nFile;
        nPos = pindexLast->nBlockPos;
        unsigned char size[4];
        if (pindexLast->nBlockPos >= 4 &&
            ReadBlockFileAt(nFile, pindexLast->nBlockPos - 4, (char*)size, sizeof(size)) == (long)sizeof(size))
            nPos += ReadSizeField(size);
    } else {
        mapHeight[Params().HashGenesisBlock()] = 0;
    }
    const auto HeightOf = [&](const uint256& hash) {
        AssertLockHeld(cs_main);
        const auto it = mapHeight.find(hash);
        if (it != mapHeight.end())
            return it->second;
        const BlockMap::const_iterator mi = mapBlockIndex.find(hash);
        return mi != mapBlockIndex.end() && mi->second->nFile != 0 ? mi->second->nHeight : -1;
    };

    int nHighest = -1;
    for (;; nFile++, nPos = 0) {
        FILE* file = OpenBlockFile(nFile, 0, "rb");
        if (file == nullptr)
            break;
        CRecordReader reader(file);
        for (;;) {
            bool fReadError = false;
            nPos = FindNextRecord(reader, nPos, fReadError);
            if (nPos == IMPORT_END)
                break;
            const unsigned char* buf = nullptr;
            const size_t nRecordStart = 4 + BLOCK_HEADER_SIZE;
            if (reader.Get(nPos, nRecordStart, buf) != nRecordStart)
                break;
            const uint32_t nSize = ReadSizeField(buf);
            if (nSize < BLOCK_HEADER_SIZE || nSize > MAX_BLOCK_SIZE)
                continue;
            CBlock header;
            CDataStream ss((const char*)buf + 4, (const char*)buf + nRecordStart, SER_DISK, CLIENT_VERSION);
            ss >> header.nVersion >> header.hashPrevBlock >> header.hashMerkleRoot >> header.nTime >> header.nBits >>
                header.nNonce;
            const int nPrevHeight = HeightOf(header.hashPrevBlock);
            if (nPrevHeight >= 0) {
                const uint256 hash = header.GetHash();
                if (HeightOf(hash) < 0) {
                    mapHeight[hash] = nPrevHeight + 1;
                    nHighest = std::max(nHighest, nPrevHeight + 1);
                }
            }
            nPos += 4 + nSize;
        }
        fclose(file);
    }
    return nHighest;
}

bool LoadExternalBlockFile(FILE* fileIn, CExternalLoadResult* presult)
{
    const int64_t nStart = GetTimeMillis();
    CExternalLoadResult result;
    {
        CAutoFile blkdat(fileIn, SER_DISK, CLIENT_VERSION);
        // Stopped and joined before the file closes, also when interrupted.
        CImportReadAhead ahead(blkdat.Get());
        while (blkdat.good()) {
            boost::this_thread::interruption_point();
            // With the records read ahead, cs_main is free for a moment only
            // between blocks: without this, peers and RPC calls went unanswered
            // for seconds while a file was imported.
            HandOffMainLock();
            CImportRecord record = ahead.Next();
            if (record.kind != CImportRecord::BLOCK) {
                // A record cut off by the end of the file still means the file
                // was read to its end; a failing read does not.
                result.fReachedEnd = record.kind == CImportRecord::END ? !record.fReadError : record.fAtEnd;
                if (record.kind == CImportRecord::FAULT || record.fReadError)
                    LogPrintf("%s() : Deserialize or I/O error caught during load\n", "bool LoadExternalBlockFile(FILE *)");
                break;
            }

            CBlock& block = record.block;
            LOCK(cs_main);
            bool fAccepted = false;
            try {
                std::optional<CBlockContentCheckedScope> checked;
                if (record.fContentChecked)
                    checked.emplace(block);
                fAccepted = ProcessBlock(nullptr, &block);
            } catch (const std::exception& e) {
                ReportError("LoadExternalBlockFile() : block %s refused: %s", block.GetHash().ToString().c_str(),
                            e.what());
            }
            if (record.fContentChecked)
                result.nCheckedAhead++;
            if (fAccepted) {
                if (mapBlockIndex.count(block.GetHash()))
                    result.nLoaded++;
                else
                    result.nOrphansDropped++;
            } else {
                // The search goes on inside the refused record.
                ahead.RestartAt(record.nPos);
            }
        }
    }
    LogPrintf("Loaded %i blocks from external file in %dms\n", result.nLoaded, (int)(GetTimeMillis() - nStart));
    if (result.nOrphansDropped > 0)
        LogPrintf("Dropped %i blocks from external file whose parent was not known\n", result.nOrphansDropped);
    if (presult)
        *presult = result;
    return result.nLoaded > 0;
}

ImportChecksAhead SetImportChecksAhead(ImportChecksAhead mode)
{
    return importChecksAhead.exchange(mode);
}

CImportingNow::CImportingNow()
{
    ALWAYS_ASSERT(fImporting == false);
    fImporting = true;
}

CImportingNow::~CImportingNow()
{
    ALWAYS_ASSERT(fImporting == true);
    fImporting = false;
}

void ThreadImport(std::vector<fs::path> vImportFiles, const std::function<void()>& fnStarted)
{
    RenameThread("tavrin-loadblk");
    CImportingNow imp;
    if (fnStarted)
        fnStarted();

    for (const fs::path& path : vImportFiles) {
        FILE* file = fopen(path.string().c_str(), "rb");
        if (file)
            LoadExternalBlockFile(file);
    }

    const fs::path pathBootstrap = GetDataDir() / "bootstrap.dat";
    if (fs::exists(pathBootstrap)) {
        FILE* file = fopen(pathBootstrap.string().c_str(), "rb");
        if (file) {
            CExternalLoadResult result;
            LoadExternalBlockFile(file, &result);
            // A read cut short would otherwise lose the rest of the file
            // for the next start.
            if (result.fReachedEnd)
                RenameOver(pathBootstrap, GetDataDir() / "bootstrap.dat.old");
            else
                LogPrintf("ThreadImport: %s not read to its end; kept for the next start\n",
                          pathBootstrap.string().c_str());
        }
    }
}

void StartImportThread(boost::thread_group& threadGroup, const std::vector<fs::path>& vImportFiles)
{
    auto started = std::make_shared<std::promise<void> >();
    std::future<void> fStarted = started->get_future();
    threadGroup.create_thread([vImportFiles, started] {
        try {
            ThreadImport(vImportFiles, [started] { started->set_value(); });
        } catch (const boost::thread_interrupted&) {
            // An interruption only ends the import.
        }
    });
    fStarted.wait();
}
