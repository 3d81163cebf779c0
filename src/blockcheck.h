#ifndef TAVRIN_BLOCKCHECK_H
#define TAVRIN_BLOCKCHECK_H

// The context-free block checks: CBlock::CheckBlock and
// CBlock::CheckBlockSignature (declared with the record, defined here), run on
// every block from a peer or a local producer, again when a block is
// connected, and on stored blocks at start-up.

#include <cstdint>

class CBlock;
class CScript;

// Most transactions in one block (the byte limit is MAX_BLOCK_SIZE).
static const unsigned int MAX_BLOCK_TX = 3000000;
// Most signature operations in one block: legacy ones in CheckBlock, legacy
// and pay-to-script-hash ones together in ConnectBlock.
static const unsigned int MAX_BLOCK_SIGOPS = 60000;
// How far a block's time may run ahead of the adjusted time, in seconds.
static const int64_t MAX_BLOCK_FUTURE_DRIFT = 120;
// Blocks dated after this (2017-11-27 17:00:00 UTC) must pay the masternode.
static const int64_t MASTERNODE_PAYMENTS_START_TIME = 1511802000;

// Whether the masternode payment rule judges block: a stake block on the tip,
// outside the initial download and dated after MASTERNODE_PAYMENTS_START_TIME.
// Then nHeightRet is its height and payeeRet the payee script of the winner
// stored for that height, or empty when none is (any payee passes). With fLog
// the reasons are logged under -debug as CheckBlock logs them. Takes cs_main,
// then the pool's lock.
bool GetMasternodePayee(const CBlock& block, bool fLog, CScript& payeeRet, int& nHeightRet);

// While one lives, CheckBlock on exactly this block object skips the checks
// that depend on its contents alone, which it passed whole just before: the
// connection of a block that has just been checked repeats only the checks
// of time, instant locks and masternode payment. Set by ProcessBlock around
// the acceptance of a block it checked, and by the import and the block
// message's handler around ProcessBlock for a block whose CheckBlockContent
// (with every flag) passed on another thread; the block must not change
// meanwhile.
class CBlockContentCheckedScope
{
public:
    explicit CBlockContentCheckedScope(const CBlock& block);
    ~CBlockContentCheckedScope();
    CBlockContentCheckedScope(const CBlockContentCheckedScope&) = delete;
    CBlockContentCheckedScope& operator=(const CBlockContentCheckedScope&) = delete;

private:
    const CBlock* pblockOuter;
};

#endif // TAVRIN_BLOCKCHECK_H
