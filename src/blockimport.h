#ifndef TAVRIN_BLOCKIMPORT_H
#define TAVRIN_BLOCKIMPORT_H

// The block index at start-up (loaded from the index database, or begun with
// the network's genesis block on a new data directory) and the import of
// blocks from external files: the -loadblock files and bootstrap.dat.

#include "blockindex.h"
#include "sync.h"

#include <cstdio>
#include <functional>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

// Loads the block index (CTxDB::LoadBlockIndex, with the database opened
// "cr+"). On an empty index and with fAllowNew, writes the genesis block to
// the block files and makes it the only entry and the tip. False (logged)
// when the load fails, when the index is empty and fAllowNew is not set, or
// when the genesis block cannot be stored; start-up then fails with "Error
// loading block database".
bool LoadBlockIndex(bool fAllowNew = true) LOCKS_EXCLUDED(cs_main);

// The height of the highest block stored in the block files after the last
// record the loaded index names (from the start of the first file when it
// names none) that links to an indexed block or to the genesis block, through
// other such blocks; -1 when there is none. A height above the best one shows
// that the index lost what the files still hold. Reads only past that record.
int HighestStoredHeightPastIndex() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Frees every index entry and the orphan blocks and puts the chain globals
// back to "no chain", so the index can be loaded again in the same process
// (tests). No other thread may use the chain meanwhile.
void UnloadBlockIndex() LOCKS_EXCLUDED(cs_main);

// Writes the block tree to the log, the best chain in the first column.
void PrintBlockTree() LOCKS_EXCLUDED(cs_main);

// How a read of an external block file went.
struct CExternalLoadResult {
    // Blocks that entered the index.
    int nLoaded = 0;
    // Blocks taken without error whose parent was unknown: not kept.
    int nOrphansDropped = 0;
    // The read went to the end of the file, rather than stopping at a read
    // error or an interruption.
    bool fReachedEnd = false;
    // Blocks processed whose content checks had passed on the read-ahead
    // thread, so that ProcessBlock repeated only the others.
    int nCheckedAhead = 0;
};

// Whether the import's read-ahead thread checks a block's content before
// handing it over: as it goes (a block the importing thread is already
// waiting for goes unchecked, and that thread checks it), always, or never.
// Tests force each; returns the previous setting.
enum class ImportChecksAhead { AS_GOING, ALWAYS, NEVER };
ImportChecksAhead SetImportChecksAhead(ImportChecksAhead mode);

// Feeds every block record found in the file to ProcessBlock, one at a time
// under cs_main, skipping garbage, bad sizes, undecodable and refused
// records. Takes ownership of the file and closes it. True when at least one
// block entered the index. Never throws, except Boost's thread interruption
// (the file is closed first). presult, when given, receives the details.
bool LoadExternalBlockFile(FILE* fileIn, CExternalLoadResult* presult = nullptr) LOCKS_EXCLUDED(cs_main);

// Sets fImporting for its lifetime; only one may exist at a time.
class CImportingNow
{
public:
    CImportingNow();
    ~CImportingNow();

    CImportingNow(const CImportingNow&) = delete;
    CImportingNow& operator=(const CImportingNow&) = delete;
};

// Body of the import thread "tavrin-loadblk": imports each file of
// vImportFiles that opens, in order, then bootstrap.dat from the data
// directory, which is renamed bootstrap.dat.old once a read of it reached
// its end. fnStarted, when given, is called once fImporting is set: whoever
// starts the thread waits for that before starting the network, which would
// otherwise begin a download whose block traffic the import, once it has
// started, ignores.
void ThreadImport(std::vector<boost::filesystem::path> vImportFiles, const std::function<void()>& fnStarted = nullptr)
    LOCKS_EXCLUDED(cs_main);

// Starts ThreadImport in the group and returns once it has set fImporting.
void StartImportThread(boost::thread_group& threadGroup, const std::vector<boost::filesystem::path>& vImportFiles);

#endif // TAVRIN_BLOCKIMPORT_H
