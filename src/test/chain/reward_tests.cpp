#include "reward.h"

#include "blockindex.h"
#include "chainstate.h"

#include <gtest/gtest.h>

namespace {

// A band of heights, both edges included, and what it pays in whole coins.
struct Band {
    int nFirst, nLast;
    CAmount nCoins;
};

const CAmount FEES = 12345;

} // namespace

TEST(Reward, ProofOfWorkBandsAtBothEdges)
{
    const Band bands[] = {
        {0, 0, 50},
        {1, 2, 37500000}, // the premine
        {3, 5000, 50},
        {5001, 10000, 10},
        {10001, 15001, 300},
        {15002, 20002, 70},
        {20003, 25003, 100},
        {25004, 30004, 1000},
        {30005, 2147483647, 25},
    };
    for (const Band& band : bands) {
        for (int nHeight : {band.nFirst, band.nLast}) {
            EXPECT_EQ(GetProofOfWorkReward(nHeight, 0), band.nCoins * COIN) << nHeight;
            EXPECT_EQ(GetProofOfWorkReward(nHeight, FEES), band.nCoins * COIN + FEES) << nHeight;
        }
    }
}

TEST(Reward, ProofOfStakeBandsFollowTheParentHeight)
{
    const Band bands[] = {
        {-1, 5000, 0},
        {5001, 10000, 300},
        {10001, 15001, 80},
        {15002, 20002, 250},
        {20003, 25003, 70},
        {25004, 30004, 2000},
        {30005, 35005, 60},
        {35006, 40006, 150},
        {40007, 45007, 50},
        {45008, 50008, 1000},
        {50009, 55009, 40},
        {55010, 60010, 5000},
        {60011, 65011, 40},
        {65012, 70012, 50},
        {70013, 75013, 100},
        {75014, 80014, 60},
        {80015, 85015, 1500},
        {85016, 90016, 70},
        {90017, 95017, 2000},
        {95018, 100018, 700},
        {100019, 250019, 1000},
        {250020, 500020, 750},
        {500021, 750021, 500},
        {750022, 1000022, 250},
        {1000023, 2147483647, 200},
    };
    for (const Band& band : bands) {
        for (int nHeight : {band.nFirst, band.nLast}) {
            // -1 stands for a block without a parent.
            CBlockIndex parent;
            parent.nHeight = nHeight;
            const CBlockIndex* pparent = nHeight < 0 ? nullptr : &parent;
            EXPECT_EQ(GetProofOfStakeReward(pparent, 0, FEES), band.nCoins * COIN + FEES) << nHeight;
            // Neither the coin age nor the best chain chooses the band.
            LOCK(cs_main);
            const int nSavedBest = nBestHeight;
            nBestHeight = band.nCoins == 0 ? 10000 : 0;
            EXPECT_EQ(GetProofOfStakeReward(pparent, 1000000 * COIN, 0), band.nCoins * COIN) << nHeight;
            nBestHeight = nSavedBest;
        }
    }
}

TEST(Reward, MasternodeShareTruncates)
{
    struct Case {
        CAmount value, share;
    };
    const Case cases[] = {
        {0, 0}, {1, 0}, {100, 85}, {101, 85}, {30000000000, 25500000000}, {-100, -85},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMasternodePayment(0, c.value), c.share) << c.value;
        EXPECT_EQ(GetMasternodePayment(500000, c.value), c.share) << c.value; // the height is not used
    }
}
