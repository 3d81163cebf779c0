/*
 * Makes a coin stake for staking tests by signing one preset coin, with no kernel search.
 */
#include "test/lib/chain/minerdoubles.h"

bool StakingWalletDouble::CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees,
                                          CTransaction& txNew, CKey& key)
{
    (void)nBits;
    ++nCreateCalls;
    EXPECT_EQ(nSearchInterval, 1);
    if (!fHaveCoin)
        return false;
    nClaimedFees = nFees;
    const CPubKey pubkey = TestKey(0).GetPubKey();
    CAmount nPaid = 0;
    for (const CTxOut& txout : vPay)
        nPaid += txout.nValue;
    // The empty first output is what marks a coin stake.
    std::vector<CTxOut> vout = {CTxOut(0, CScript()),
                                CTxOut(coin.Output().nValue + nFees - nPaid, CScript() << valtype(pubkey.begin(), pubkey.end()) << OP_CHECKSIG)};
    vout.insert(vout.end(), vPay.begin(), vPay.end());
    // The caller's time stamp is read here before the assignment replaces txNew.
    txNew = SignedSpend({coin}, vout, txNew.nTime - nTimeBack);
    key = TestKey(0);
    return true;
}
