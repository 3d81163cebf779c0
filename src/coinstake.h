#ifndef TAVRIN_COINSTAKE_H
#define TAVRIN_COINSTAKE_H

// The amounts of a coin stake. The wallet's staking operations themselves are
// CWallet's (wallet.h).

#include "amount.h"
#include "transaction.h"

#include <cstddef>

// A kernel of more than this value is split into two stake outputs.
static const CAmount STAKE_SPLIT_THRESHOLD = 20000000000LL;
// Extra inputs stop once the credit exceeds this, and no coin above it is
// added as one.
static const CAmount STAKE_COMBINE_THRESHOLD = 9999999999LL;
// Extra inputs stop at this many inputs.
static const size_t STAKE_MAX_INPUTS = 10;
// The most time stamps tried per coin.
static const int64_t STAKE_MAX_SEARCH_INTERVAL = 60;
// A signed coin stake must be smaller.
static const unsigned int STAKE_MAX_SIZE = 300000;

// Sets the values of a coin stake whose outputs are the empty marker, then
// nStakeOutputs (1 or 2) stake outputs, then nPayOutputs (0, 1 or 2)
// masternode outputs: without payment the stake outputs share nCredit; with
// one, it gets nMasternodePayment; with two, the payee gets (100 -
// nRewardPercent) * (nMasternodePayment / 100) and the reward script the rest
// of the payment. Two stake outputs share what the stake keeps: the first a
// whole number of CENT, about half, the second the rest.
void SetCoinStakeAmounts(CTransaction& txNew, size_t nStakeOutputs, size_t nPayOutputs, CAmount nCredit,
                         CAmount nMasternodePayment, int nRewardPercent);

#endif // TAVRIN_COINSTAKE_H
