#include "reward.h"

namespace {

// A band of heights, up to and including nLastHeight, and its subsidy in
// whole coins. Each table ends with the band that runs to the last height.
struct RewardBand {
    int nLastHeight;
    CAmount nCoins;
};

const int LAST_HEIGHT = 2147483647;

const RewardBand POW_BANDS[] = {
    {5000, 50},
    {10000, 10},
    {15001, 300},
    {20002, 70},
    {25003, 100},
    {30004, 1000},
    {LAST_HEIGHT, 25},
};

const RewardBand POS_BANDS[] = {
    {5000, 0},
    {10000, 300},
    {15001, 80},
    {20002, 250},
    {25003, 70},
    {30004, 2000},
    {35005, 60},
    {40006, 150},
    {45007, 50},
    {50008, 1000},
    {55009, 40},
    {60010, 5000},
    {65011, 40},
    {70012, 50},
    {75013, 100},
    {80014, 60},
    {85015, 1500},
    {90016, 70},
    {95017, 2000},
    {100018, 700},
    {250019, 1000},
    {500020, 750},
    {750021, 500},
    {1000022, 250},
    {LAST_HEIGHT, 200},
};

template <size_t N>
CAmount BandSubsidy(const RewardBand (&bands)[N], int nHeight)
{
    for (const RewardBand& band : bands) {
        if (nHeight <= band.nLastHeight)
            return band.nCoins * COIN;
    }
    return bands[N - 1].nCoins * COIN;
}

} // namespace

CAmount GetProofOfWorkReward(int nHeight, CAmount nFees)
{
    // The two premine blocks.
    if (nHeight == 1 || nHeight == 2)
        return 37500000 * COIN + nFees;
    return BandSubsidy(POW_BANDS, nHeight) + nFees;
}

CAmount GetProofOfStakeReward(const CBlockIndex* pindexPrev, CAmount nCoinAge, CAmount nFees)
{
    (void)nCoinAge;
    return BandSubsidy(POS_BANDS, pindexPrev ? pindexPrev->nHeight : -1) + nFees;
}

CAmount GetMasternodePayment(int nHeight, CAmount blockValue)
{
    (void)nHeight;
    return (CAmount)(blockValue * 0.85);
}
