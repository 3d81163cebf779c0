// The mixing relay record: its text, wire form, shared-key signature, and the
// choice of the two masternodes it goes to.

#include "fogweaverelay.h"

#include "base58.h"
#include "masternodelist.h"
#include "serialize.h"
#include "timedata.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class FogWeaveRelay : public WithECC<TestDataDirFixture>
{
protected:
    static std::string Secret(int n) { return CtavrincoinSecret(TestKey(n)).ToString(); }

    static CFogWeaveRelay Sample()
    {
        const CTxIn vinMasternode(uint256(7), 1);
        const CTxIn in(uint256(8), 2, CScript() << OP_TRUE, 5);
        const CTxOut out(123456789, CScript() << OP_DUP);
        return CFogWeaveRelay(vinMasternode, std::vector<unsigned char>{1, 2, 3}, 40, 2, in, out);
    }
};

} // namespace

TEST_F(FogWeaveRelay, TextsAndWireForm)
{
    const CFogWeaveRelay empty;
    EXPECT_EQ(empty.SignedText(), CTxIn().ToString() + CTxOut().ToString());
    EXPECT_EQ(empty.out.nValue, -1);
    EXPECT_EQ(empty.out.nMixRounds, -10);
    EXPECT_EQ(empty.in.nSequence, 0xffffffffu);

    const CFogWeaveRelay r = Sample();
    EXPECT_EQ(r.ToString(), "vin: " + r.vin.ToString() + " nBlockHeight: 40 nRelayType: 2 in " + r.in.ToString() +
                                " out " + r.out.ToString());
    EXPECT_EQ(r.SignedText(), r.in.ToString() + r.out.ToString());

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << r;
    CDataStream expected(SER_NETWORK, PROTOCOL_VERSION);
    expected << r.vin << r.vchSig << r.vchSharedSig << (int32_t)40 << (int32_t)2 << r.in << r.out;
    EXPECT_EQ(ss.str(), expected.str());
    CFogWeaveRelay back;
    ss >> back;
    EXPECT_EQ(back.ToString(), r.ToString());
    EXPECT_EQ(back.vchSig, r.vchSig);
}

TEST_F(FogWeaveRelay, SharedKeySignature)
{
    CFogWeaveRelay r = Sample();
    EXPECT_FALSE(r.Sign("not a key"));
    EXPECT_TRUE(r.vchSharedSig.empty());
    EXPECT_FALSE(r.VerifyMessage(Secret(1))) << "nothing signed yet";

    ASSERT_TRUE(r.Sign(Secret(1)));
    EXPECT_EQ(r.vchSharedSig.size(), 65u);
    EXPECT_TRUE(r.VerifyMessage(Secret(1)));
    EXPECT_FALSE(r.VerifyMessage(Secret(2)));
    EXPECT_FALSE(r.VerifyMessage("not a key"));

    // The signature covers the carried input and output, nothing else.
    CFogWeaveRelay moved = r;
    moved.nBlockHeight = 41;
    moved.vin = CTxIn(uint256(9), 0);
    EXPECT_TRUE(moved.VerifyMessage(Secret(1)));
    CFogWeaveRelay changed = r;
    changed.out.nValue += 1;
    EXPECT_FALSE(changed.VerifyMessage(Secret(1)));
    changed = r;
    changed.in.nSequence = 6;
    EXPECT_FALSE(changed.VerifyMessage(Secret(1)));

    CFogWeaveRelay empty;
    ASSERT_TRUE(empty.Sign(Secret(3)));
    EXPECT_TRUE(empty.VerifyMessage(Secret(3)));
}

// Two distinct ranks among the first min(n, 20); none with fewer than two
// masternodes, where a second distinct rank cannot be drawn.
TEST_F(FogWeaveRelay, RankDraws)
{
    srand(11);
    for (int n : {-1, 0, 1}) {
        int nFirst = 99, nSecond = 99;
        EXPECT_FALSE(DrawRelayRanks(n, nFirst, nSecond)) << n;
        EXPECT_EQ(std::make_pair(nFirst, nSecond), std::make_pair(99, 99)) << n;
    }
    const struct {
        int nEnabled;
        int nMaxRank;
    } cases[] = {{2, 2}, {3, 3}, {20, 20}, {500, 20}};
    for (const auto& c : cases) {
        std::set<std::pair<int, int> > seen;
        for (int i = 0; i < 400; i++) {
            int nFirst = 0, nSecond = 0;
            ASSERT_TRUE(DrawRelayRanks(c.nEnabled, nFirst, nSecond));
            EXPECT_NE(nFirst, nSecond);
            EXPECT_GE(std::min(nFirst, nSecond), 1);
            EXPECT_LE(std::max(nFirst, nSecond), c.nMaxRank);
            seen.insert(std::make_pair(nFirst, nSecond));
        }
        if (c.nEnabled == 2)
            EXPECT_EQ(seen, (std::set<std::pair<int, int> >{{1, 2}, {2, 1}}));
        else
            EXPECT_GT(seen.size(), 2u) << c.nEnabled;
    }
}

// With no masternode, or one, Relay returns at once without a connection.
TEST_F(FogWeaveRelay, RelayWithTooFewMasternodes)
{
    CFogWeaveRelay r = Sample();
    ASSERT_EQ(mnodemanMain.CountEnabled(-1), 0);
    r.Relay();
    CMasternode mn(CService("127.0.0.1:1"), CTxIn(uint256(3), 0), TestKey(1).GetPubKey(), std::vector<unsigned char>(),
                   GetAdjustedTime(), TestKey(2).GetPubKey(), MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
    mn.fSkipCollateralCheck = true;
    mn.UpdateLastSeen();
    ASSERT_TRUE(mnodemanMain.Add(mn));
    EXPECT_EQ(mnodemanMain.CountEnabled(-1), 1);
    r.Relay();
    LOCK(cs_vNodes);
    EXPECT_TRUE(vNodes.empty());
    mnodemanMain.Clear();
}
