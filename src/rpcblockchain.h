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
// The difficulty a compact target stands for; 0 for a zero mantissa.
double GetDifficultyFromBits(unsigned int nBits);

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

// The chain query commands (handlers of the command table). None changes
// anything; the dispatcher holds cs_main around each.
//   getbestblockhash, getblockcount: the tip's hash, its height.
//   getdifficulty: of the latest stake block of the best chain (the genesis
//     block when there is none), 1.0 without a chain.
//   getrawmempool: the pool's ids in ascending order.
//   getblockhash <index>: the best-chain hash at that height.
//   getblock <hash> [txinfo], getblockbynumber <number> [txinfo]: blockToJSON
//     of the block read back from its block file; a block that cannot be read
//     (or no longer hashes to its entry) fails with RPC_MISC_ERROR "Can't read
//     block from disk" rather than answering from a half-read record.
//   getcheckpoint: the rolling sync checkpoint; RPC_MISC_ERROR "No block
//     chain loaded" while start-up has not loaded one (the server already
//     answers then).
// Heights are read as 32-bit ints (a larger number wraps and is out of
// range); an unknown or unparsable hash is RPC_INVALID_ADDRESS_OR_KEY "Block
// not found"; a height outside 0..nBestHeight fails with "Block number out of
// range.".
json_spirit::Value getbestblockhash(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockcount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getdifficulty(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getrawmempool(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockhash(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblockbynumber(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getcheckpoint(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCBLOCKCHAIN_H
