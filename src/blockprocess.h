#ifndef TAVRIN_BLOCKPROCESS_H
#define TAVRIN_BLOCKPROCESS_H

// The one entry for a new block, whatever its source (a peer, the import, a
// found work block, a signed stake block, "submitblock"), and the orphan
// blocks that wait in memory for their parent.

#include "blockindex.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBlock;
class CNode;

// (-maxorphanblocks, DEFAULT_MAX_ORPHAN_BLOCKS in chainstate.h, bounds how
// many orphans beyond the first are kept.)
// The orphans' serialised bytes are kept below this too, so a peer cannot
// make the node hold gigabytes of blocks it may never connect.
static const uint64_t MAX_ORPHAN_BLOCKS_BYTES = 64 * 1024 * 1024;

// A block held back because its parent is unknown, serialised for disk.
struct COrphanBlock {
    uint256 hashBlock;
    uint256 hashPrev;
    std::pair<COutPoint, unsigned int> stake;
    std::vector<unsigned char> vchBlock;
};

// Sum of the orphans' vchBlock sizes; kept by the orphan store.
extern uint64_t nOrphanBlockBytes GUARDED_BY(cs_main);

// Checks a new block and accepts it, or keeps it as an orphan (only when it
// came from a peer, pfrom; a local source's orphan is logged and forgotten),
// then accepts every orphan that waited for it. True when the block was
// accepted or taken as an orphan (also when a local orphan was forgotten).
// Scores of failed checks are left on pblock->nDoSPenalty for the caller to
// charge.
bool ProcessBlock(CNode* pfrom, CBlock* pblock) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The hash of the block an orphan chain is missing: from pblockOrphan up the
// orphans' parents to the first parent that is not an orphan.
uint256 WantedByOrphan(const COrphanBlock* pblockOrphan) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Frees every orphan block and empties the three orphan-block stores.
void ClearOrphanBlocks() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_BLOCKPROCESS_H
