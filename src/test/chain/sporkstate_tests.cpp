#include "sporkstate.h"

#include "masternodeview.h"
#include "test/lib/testutil.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Sporks : public TestDataDirFixture
{
protected:
    void TearDown() override
    {
        LOCK(cs_sporks);
        mapSporksActive.clear();
    }

    static void Store(int nSporkId, int64_t nValue)
    {
        LOCK(cs_sporks);
        mapSporksActive[nSporkId] = CSporkMessage(nSporkId, nValue, 1);
    }
};

} // namespace

TEST_F(Sporks, DefaultsTable)
{
    struct Case {
        int id;
        const char* name;
        int64_t value;
        bool active; // now, long after 2001 and long before 2046
    };
    const Case cases[] = {
        {10000, "SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT", 2428537599LL, false},
        {10001, "SPORK_2_RAPIDSEAL", 978307200, true},
        {10002, "SPORK_3_RAPIDSEAL_BLOCK_FILTERING", 978307200, true},
        {10004, "SPORK_5_MAX_VALUE", 500, true},
        {10005, "SPORK_6_REPLAY_BLOCKS", 0, true},
        {10006, "SPORK_7_MASTERNODE_SCANNING", 10006, true},
        {10007, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 4070908800LL, false},
        {10008, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT", 4070908800LL, false},
        {10009, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES", 4070908800LL, false},
        {10010, "SPORK_11_RESET_BUDGET", 0, true},
        {10011, "SPORK_12_RECONSIDER_BLOCKS", 0, true},
        {10012, "SPORK_13_ENABLE_SUPERBLOCKS", 4070908800LL, false},
    };
    ASSERT_EQ(SporkDefaults().size(), sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < SporkDefaults().size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(SporkDefaults()[i].nSporkId, c.id);
        EXPECT_EQ(std::string(SporkDefaults()[i].pszName), c.name);
        EXPECT_EQ(GetSporkValue(c.id), c.value) << c.name;
        EXPECT_EQ(IsSporkActive(c.id), c.active) << c.name;
        EXPECT_EQ(sporkManager->GetSporkIDByName(c.name), c.id) << c.name;
        EXPECT_EQ(sporkManager->GetSporkNameByID(c.id), c.name) << c.name;
    }
}

TEST_F(Sporks, UnknownIdsAreOffAndLogged)
{
    for (int id : {10003, 9999, 10013}) {
        DebugLogMark mark;
        EXPECT_EQ(GetSporkValue(id), -1) << id;
        EXPECT_NE(mark.Since().find(strprintf("GetSpork::Unknown Spork %d\n", id)), std::string::npos) << id;
        EXPECT_FALSE(IsSporkActive(id)) << id;
    }
}

TEST_F(Sporks, StoredValuesWinOverTheDefaults)
{
    SetMockTime(2000000000);
    struct Case {
        int64_t value;
        bool active;
    };
    // Strictly before the current time.
    const Case cases[] = {{1999999999, true}, {2000000000, false}, {2000000001, false}, {-1, false}};
    for (const Case& c : cases) {
        Store(SPORK_2_RAPIDSEAL, c.value);
        DebugLogMark mark;
        EXPECT_EQ(GetSporkValue(SPORK_2_RAPIDSEAL), c.value);
        EXPECT_EQ(IsSporkActive(SPORK_2_RAPIDSEAL), c.active) << c.value;
        EXPECT_EQ(mark.Since(), "") << c.value; // -1 stored is no unknown id
    }
    Store(SPORK_5_MAX_VALUE, 250);
    EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 250);
    // A later time turns -1 into "on" only after 2099.
    Store(SPORK_2_RAPIDSEAL, -1);
    SetMockTime(SPORK_OFF_TIME + 1);
    EXPECT_TRUE(IsSporkActive(SPORK_2_RAPIDSEAL));
}

namespace {

class KnownPayee : public CMasternodePaymentsInterface
{
public:
    bool GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet) override
    {
        payeeRet = CScript() << OP_TRUE;
        vinRet = CTxIn(COutPoint(uint256(nBlockHeight), 0));
        return true;
    }
};

} // namespace

TEST(MasternodeView, BuiltInViewsKnowNothingUntilReplaced)
{
    CScript payee;
    CTxIn vin;
    EXPECT_FALSE(masternodePayments->GetBlockPayee(100, payee, vin));
    EXPECT_TRUE(payee.empty());
    EXPECT_FALSE(masternodePayments->ProcessBlock(100));
    EXPECT_FALSE(mnodeman->UpdateLastPaid(CTxIn(COutPoint(uint256(1), 0)), 1600000000));

    CMasternodePaymentsInterface* builtIn = masternodePayments;
    KnownPayee known;
    masternodePayments = &known;
    EXPECT_TRUE(masternodePayments->GetBlockPayee(7, payee, vin));
    EXPECT_EQ(vin.prevout.hash, uint256(7));
    masternodePayments = builtIn;
}

TEST_F(Sporks, NamesOutsideTheTableAndTheKeylessSigner)
{
    for (const char* name : {"", "SPORK_4", "spork_2_rapidseal", "SPORK_2_RAPIDSEAL ", "show"})
        EXPECT_EQ(sporkManager->GetSporkIDByName(name), -1) << name;
    for (int id : {10003, 9999, 10013, 0, -1})
        EXPECT_EQ(sporkManager->GetSporkNameByID(id), "Unknown") << id;
    // Without a signing key nothing is signed, so nothing is stored.
    EXPECT_FALSE(sporkManager->UpdateSpork(SPORK_2_RAPIDSEAL, 4070908800LL));
    LOCK(cs_sporks);
    EXPECT_TRUE(mapSporksActive.empty());
    EXPECT_TRUE(mapSporks.empty());
}
