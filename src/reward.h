#ifndef TAVRIN_REWARD_H
#define TAVRIN_REWARD_H

// How much new money a block may create, and the masternode's share of a
// staked block. Block creation and the coin-stake builder pay themselves by
// these; block connection refuses a block that pays more.

#include "amount.h"
#include "blockindex.h"
#include "sync.h"

// The subsidy of a proof-of-work block at nHeight (its own height), plus
// nFees.
CAmount GetProofOfWorkReward(int nHeight, CAmount nFees);

// The stake subsidy plus nFees. The subsidy follows the best height
// nBestHeight at the moment of the call (the parent's height for a block that
// extends the tip); pindexPrev and nCoinAge are not used.
CAmount GetProofOfStakeReward(const CBlockIndex* pindexPrev, CAmount nCoinAge, CAmount nFees)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// 85 % of blockValue, truncated toward zero. nHeight is not used.
CAmount GetMasternodePayment(int nHeight, CAmount blockValue);

#endif // TAVRIN_REWARD_H
