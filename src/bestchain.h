#ifndef TAVRIN_BESTCHAIN_H
#define TAVRIN_BESTCHAIN_H

// The best chain is the chain of greatest accumulated trust. CBlock::SetBestChain
// and CBlock::SetBestChainInner (declared with the record, defined in
// bestchain.cpp) switch it, directly or by reorganising in one index batch;
// the stored best chain, the pnext links and the globals of chainstate.h
// change only after that batch has committed, so memory and disk always name
// the same tip.

#include "blockindex.h"
#include "sync.h"

#include <cstdint>
#include <string>

// Heights at which the wallets receive a new locator: every multiple of the
// first, and outside the initial download every multiple of the second.
static const int WALLET_LOCATOR_INTERVAL = 20160;
static const int WALLET_LOCATOR_INTERVAL_SYNCED = 144;

// Records pindexNew as the tip of a branch that failed to connect: raises
// nBestInvalidTrust (and its stored record) when its trust is the highest so
// far, and logs it beside the current best.
void InvalidChainFound(CBlockIndex* pindexNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The trust pindex's own block adds to its parent's, as the low 64 bits
// printed in the chain's log lines.
// The decimal text of a chain trust, as CBigNum's ToString gives it, without
// its big-number allocations: the tip's log line formats one for every block.
std::string TrustToString(const uint256& nTrust);
int64_t BlockTrustForLog(const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_BESTCHAIN_H
