// New keys made ahead on workers or on the calling thread, handed out in order.

#include "keymaker.h"

#include "test/lib/ecc_fixture.h"
#include "util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace {

typedef ECCTestSuite KeyMakerTest;

// Key number n of a run has the secret n + 1: the order is visible.
void SetNumbered(uint64_t nIndex, CKey& secret, bool fCompressed)
{
    unsigned char vch[32] = {0};
    for (int i = 0; i < 8; i++)
        vch[31 - i] = (unsigned char)((nIndex + 1) >> (8 * i));
    secret.Set(vch, vch + 32, fCompressed);
}

KeyMade MakeNumbered(uint64_t nIndex, CKey& secret, CPubKey& pubkeyOut, bool fCompressed)
{
    SetNumbered(nIndex, secret, fCompressed);
    pubkeyOut = secret.GetPubKey();
    return KeyMade::OK;
}

// Keys 3, 5 and 7 fail each in its own way; the others are numbered.
KeyMade MakeWithFailures(uint64_t nIndex, CKey& secret, CPubKey& pubkeyOut, bool fCompressed)
{
    if (nIndex == 3) {
        secret.Clear();
        return KeyMade::NO_SECRET;
    }
    if (nIndex == 7)
        throw std::runtime_error("key 7");
    MakeNumbered(nIndex, secret, pubkeyOut, fCompressed);
    return nIndex == 5 ? KeyMade::SELFTEST_FAILED : KeyMade::OK;
}

} // namespace

// Every key reaches the caller once, in the order of the run, with its own
// public key and the compression asked for, however many workers made it;
// the workers live exactly as long as the maker.
TEST_F(KeyMakerTest, HandsOutEachKeyInOrder)
{
    const struct {
        unsigned int nWorkers;
        uint64_t nKeys;
        bool fCompressed;
    } cases[] = {
        {0, 1, true}, {0, 40, false}, {1, 1, true}, {1, 5, false}, {1, 40, true}, {3, 40, true}, {3, 2, false},
    };
    ASSERT_EQ(CKeyMaker::LiveWorkers(), 0);
    for (const auto& c : cases) {
        const std::string strCase = strprintf("workers=%u keys=%u compressed=%d", c.nWorkers, (unsigned int)c.nKeys,
                                              c.fCompressed);
        {
            CKeyMaker maker(c.nKeys, c.fCompressed, c.nWorkers, MakeNumbered);
            EXPECT_EQ(maker.Workers(), c.nWorkers) << strCase;
            EXPECT_EQ(CKeyMaker::LiveWorkers(), (int)c.nWorkers) << strCase;
            for (uint64_t i = 0; i < c.nKeys; i++) {
                CKey secret, expected;
                CPubKey pubkey;
                ASSERT_EQ(maker.Next(secret, pubkey), KeyMade::OK) << strCase << " key " << i;
                SetNumbered(i, expected, c.fCompressed);
                EXPECT_TRUE(secret == expected) << strCase << " key " << i;
                EXPECT_EQ(pubkey, expected.GetPubKey()) << strCase << " key " << i;
            }
        }
        EXPECT_EQ(CKeyMaker::LiveWorkers(), 0) << strCase;
    }
}

// A key whose making failed reaches the caller at its place in the run, and
// the keys around it are unaffected.
TEST_F(KeyMakerTest, FailuresReachTheCallerAtTheirKey)
{
    for (unsigned int nWorkers : {0u, 1u, 2u}) {
        CKeyMaker maker(10, true, nWorkers, MakeWithFailures);
        for (uint64_t i = 0; i < 10; i++) {
            CKey secret;
            CPubKey pubkey;
            if (i == 7) {
                EXPECT_THROW(maker.Next(secret, pubkey), std::runtime_error) << nWorkers;
                continue;
            }
            const KeyMade expected = i == 3 ? KeyMade::NO_SECRET : i == 5 ? KeyMade::SELFTEST_FAILED : KeyMade::OK;
            EXPECT_EQ(maker.Next(secret, pubkey), expected) << "workers " << nWorkers << " key " << i;
            EXPECT_EQ(secret.IsValid(), i != 3) << "workers " << nWorkers << " key " << i;
        }
    }
    EXPECT_EQ(CKeyMaker::LiveWorkers(), 0);
}

// Real keys made on workers pass their self-test and are all distinct; a run
// left part-way (the workers still making keys ahead) joins them.
TEST_F(KeyMakerTest, RealKeysFromWorkersAndAnEarlyEnd)
{
    for (unsigned int nWorkers : {0u, 2u}) {
        std::set<CPubKey> seen;
        {
            CKeyMaker maker(1000, true, nWorkers);
            for (int i = 0; i < 40; i++) {
                CKey secret;
                CPubKey pubkey;
                ASSERT_EQ(maker.Next(secret, pubkey), KeyMade::OK) << nWorkers << " " << i;
                EXPECT_EQ(secret.GetPubKey(), pubkey) << nWorkers << " " << i;
                EXPECT_TRUE(secret.IsCompressed()) << nWorkers << " " << i;
                EXPECT_TRUE(seen.insert(pubkey).second) << nWorkers << " " << i;
            }
        }
        EXPECT_EQ(CKeyMaker::LiveWorkers(), 0) << nWorkers;
    }
}

// Short runs and single processors make keys inline; the settings pick the rest.
TEST_F(KeyMakerTest, WorkersForARun)
{
    const uint64_t nMinSaved = CKeyMaker::nMinKeysForWorkers.load();
    const unsigned int nWorkersSaved = CKeyMaker::nWorkersPerRun.load();
    CKeyMaker::nMinKeysForWorkers = 10;
    CKeyMaker::nWorkersPerRun = 3;
    const unsigned int nProcessors = std::thread::hardware_concurrency();
    const unsigned int nExpected = nProcessors < 2 ? 0 : std::min(3u, nProcessors - 1);
    EXPECT_EQ(CKeyMaker::WorkersFor(1), 0u);
    EXPECT_EQ(CKeyMaker::WorkersFor(9), 0u);
    EXPECT_EQ(CKeyMaker::WorkersFor(10), nExpected);
    EXPECT_EQ(CKeyMaker::WorkersFor(1000), nExpected);
    CKeyMaker::nWorkersPerRun = 1000;
    EXPECT_EQ(CKeyMaker::WorkersFor(1000), nProcessors < 2 ? 0 : nProcessors - 1);
    CKeyMaker::nMinKeysForWorkers = nMinSaved;
    CKeyMaker::nWorkersPerRun = nWorkersSaved;
    // The defaults keep a refill of one key (every new address) inline.
    EXPECT_EQ(CKeyMaker::WorkersFor(1), 0u);
}
