#ifndef TAVRIN_REWARD_H
#define TAVRIN_REWARD_H

// How much new money a block may create, and the masternode's share of a
// staked block. Block creation and the coin-stake builder pay themselves by
// these; block connection refuses a block that pays more.

#include "amount.h"
#include "blockindex.h"

// The subsidy of a proof-of-work block at nHeight (its own height), plus
// nFees.
CAmount GetProofOfWorkReward(int nHeight, CAmount nFees);

// The stake subsidy of a block whose parent is pindexPrev, plus nFees. The
// band follows the parent's height (-1 without a parent), so a block is judged
// alike whenever and wherever it is connected, a reorganisation included;
// nCoinAge is not used.
CAmount GetProofOfStakeReward(const CBlockIndex* pindexPrev, CAmount nCoinAge, CAmount nFees);

// 85 % of blockValue, truncated toward zero. nHeight is not used.
CAmount GetMasternodePayment(int nHeight, CAmount blockValue);

#endif // TAVRIN_REWARD_H
