#ifndef TAVRIN_BLOCKACCEPT_H
#define TAVRIN_BLOCKACCEPT_H

// Block acceptance: CBlock::AcceptBlock and CBlock::AddToBlockIndex (declared
// with the record, defined in blockaccept.cpp) check a block against its
// parent, store it in a block file and give it its index entry and record.

#include <cstdint>

// The first block version this node does not know; such blocks are refused.
static const int BLOCK_VERSION_UNKNOWN = 8;

// How far a stake block's time may run past its coinbase's, in seconds.
static const int64_t MAX_COINBASE_TIME_DRIFT = 120;

// How far a block's time may lie before its parent's, in seconds (exclusive).
static const int64_t MAX_BLOCK_PAST_DRIFT = 120;

#endif // TAVRIN_BLOCKACCEPT_H
