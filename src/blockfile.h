#ifndef TAVRIN_BLOCKFILE_H
#define TAVRIN_BLOCKFILE_H

#include "blockindex.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class CBlock;

// Block files blk0001.dat, blk0002.dat, ... in the network's data directory hold
// block records one after another: the network's 4 message-start bytes, the
// int32 size of the block, then the block in its disk form. Nothing is ever
// removed from a block file.

// The block record itself (block.h) sits in a lower layer than the files, so
// its disk operations are free functions here.

// A file receives no further record once it has reached this size.
static const unsigned int MAX_BLOCKFILE_SIZE = 0x7D000000; // 2,097,152,000 bytes

// The free space that must remain after any write.
static const uint64_t MIN_DISK_SPACE = 52428800; // 50 MiB

// The file that new records go to; starts at 1 in every run and only grows.
extern unsigned int nAppendBlockFile GUARDED_BY(cs_main);

// Opens block file nFile with the C mode pszMode. For a read mode (no 'a' or
// 'w') a non-zero nBlockPos is seeked to from the start. Returns null for the
// numbers 0 and 0xFFFFFFFF, which never name a file, and on any failure. The
// caller owns the handle.
FILE* OpenBlockFile(unsigned int nFile, unsigned int nBlockPos, const char* pszMode = "rb");

// Reads up to nSize bytes at byte nPos of block file nFile into pbuf, through
// a descriptor kept open between reads and shared by all threads, so reading
// many transactions does not open and close the file for each. A file that
// was removed, replaced by another moved or written onto its name, or moved
// away is never read through its old descriptor: before every read the
// descriptor is asked whether its file still has a name and an unchanged
// change time, and only when the change time moved (an append moves it too)
// is the path looked up again. Returns the number of bytes read (fewer than
// nSize only at the end of the file), or -1 for the numbers 0 and 0xFFFFFFFF
// and when the file cannot be opened or read. With pnReadId, the id of the
// descriptor read through (0 on failure; see BlockFileReadId).
long ReadBlockFileAt(unsigned int nFile, unsigned int nPos, char* pbuf, size_t nSize, uint64_t* pnReadId = nullptr);

// The id of the descriptor a read of block file nFile would go through now,
// after the same checks; 0 when the file cannot be opened. An id is never
// given to another descriptor, so while it stays the same the bytes already
// written at a position read the same.
uint64_t BlockFileReadId(unsigned int nFile);

// While one lives, a descriptor the reads of its thread have checked once is
// trusted for the rest of its life: a block connection reads many previous
// transactions from the same few files, and no file changes under it. Scopes
// nest; each ends on the thread that made it, in reverse order of making.
class CBlockFileReadScope
{
public:
    CBlockFileReadScope();
    ~CBlockFileReadScope();
    CBlockFileReadScope(const CBlockFileReadScope&) = delete;
    CBlockFileReadScope& operator=(const CBlockFileReadScope&) = delete;

private:
    std::vector<uint64_t> vChecked;
    std::vector<uint64_t>* pvOuter;
};

// The file to append to, open in "ab" mode and positioned at its end, rolling
// over to the next number past full files. nFileRet is its number, 0 on failure
// (then null is returned).
FILE* AppendBlockFile(unsigned int& nFileRet) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Appends the block's record to the current block file. On success nFileRet and
// nBlockPosRet name the file and the position of the block's header. Returns
// false (and logs) on any write failure; the file may then end in a torn record,
// which the importer skips.
bool WriteBlockToDisk(const CBlock& block, unsigned int& nFileRet, unsigned int& nBlockPosRet)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Reads the block whose header lies at nBlockPos in file nFile. Without
// fReadTransactions only the header is read. A full read of a proof-of-work
// block also checks its proof of work. False (logged) on any failure; block
// then holds what was read so far.
bool ReadBlockFromDisk(CBlock& block, unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions = true);

// Reads the block of an index entry and checks that it hashes to the entry's
// hash, which stands for the proof of work checked when the block was
// accepted: that is not checked again. Without fReadTransactions nothing is
// read from disk: block becomes the header rebuilt from the entry.
bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex, bool fReadTransactions = true)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether the data directory's volume has room for nAdditionalBytes more plus
// MIN_DISK_SPACE. When it has not, the low-space warning is stored, shown and
// logged, shutdown is requested, and false is returned.
bool CheckDiskSpace(uint64_t nAdditionalBytes = 0);

// Reports a fatal error (strMessage to the log and the status warning,
// userMessage or a generic text to the user), requests shutdown, returns false.
bool AbortNode(const std::string& strMessage, const std::string& userMessage = "");

// Where CheckDiskSpace learns the bytes available to the user on the volume of
// a path. The default asks the file system; tests install their own. Passing an
// empty function restores the default.
typedef std::function<uint64_t(const boost::filesystem::path&)> DiskSpaceSource;
void SetDiskSpaceSource(DiskSpaceSource source);

#endif // TAVRIN_BLOCKFILE_H
