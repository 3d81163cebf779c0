#ifndef TAVRIN_RPCBLOCKCHAIN_H
#define TAVRIN_RPCBLOCKCHAIN_H

// The block-chain query commands, with the difficulty and network-rate
// estimates that the information, mining and staking commands and the window
// share, and the JSON form of a block. They read the block index and the best
// chain, which cs_main guards, and change nothing.

#include "blockindex.h"
#include "jsonvalue.h"

class CBlock;

// The difficulty of an entry as a multiple of the minimum: 65535 over the
// mantissa of its compact target, times 256 for each step its exponent lies
// below 29 (divided for each step above). Without an entry: the latest
// proof-of-work entry of the best chain, or 1.0 while there is no chain.
double GetDifficulty(const CBlockIndex* blockindex = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The network's proof-of-work rate in millions of hashes a second, from the
// difficulty of the latest work block and a smoothed spacing of the work
// blocks (at least 30 s). 0 once the best height has reached the last work
// height, and 0 without a chain. Walks the whole best chain on each call.
double GetPoWMHashPS() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Stake kernels the network tries a second, over the latest 72 intervals
// between stake blocks of the best chain; 0 without a chain, with fewer than
// two stake blocks, or when their times add up to no time at all.
double GetPoSKernelPS() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The reply of getblock: the block record, what its index entry adds (height,
// mint, supply, trust, flags, proof hash, modifier), the neighbours' hashes
// and the transactions, as ids or, with fPrintTransactionDetail, as objects
// that start with "txid" and then hold TxToJSON's members without block
// members (so "txid" twice). "confirmations" is -1 for an entry off the best
// chain; "signature" is there only for a proof-of-stake block. blockindex
// must not be null.
json_spirit::Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool fPrintTransactionDetail)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_RPCBLOCKCHAIN_H
