// The masternode list under concurrent use: a message handler, the
// maintenance clean-up, the probe runner, a writer and readers at once. Run
// under ThreadSanitizer (a build by hand, see README) it shows data races and
// uses after free; in the ordinary build it shows that every answer stays
// consistent.

#include "masternodelist.h"

#include "fogweave.h"
#include "timedata.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/net/testpeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers each probe at once without touching the network, so the prober thread spends its time in
// the list's own code.
class AlwaysReachable : public CMasternodeConnector
{
public:
    bool Probe(const CAddress&) override { return true; }
};

class MasternodeListThreads : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    static const int COLLATERALS = 6;

    CMasternodeMan man;
    AlwaysReachable connector;
    std::vector<CTransaction> vFunds;

    void SetUp() override
    {
        // Each collateral is a real funded output, buried under enough blocks to count as
        // confirmed. The clock is set once here and not moved while the threads run.
        for (int i = 0; i < COLLATERALS; i++)
            vFunds.push_back(Fund({MASTERNODE_COLLATERAL}, (uint32_t)i + 1));
        chain.AddBlocks(MASTERNODE_MIN_CONFIRMATIONS);
        SetMockTime(chain.Tip()->nTime + 100);
        man.SetConnector(&connector);
    }

    CMasternodeAnnouncement Announcement(int i) const
    {
        CMasternodeAnnouncement mnb;
        mnb.vin = CTxIn(vFunds[i].GetHash(), 0);
        mnb.addr = CService("203.0.113." + std::to_string(70 + i) + ":31953");
        mnb.sigTime = GetAdjustedTime() - 10;
        mnb.pubkey = TestKey(0).GetPubKey();
        mnb.pubkey2 = TestKey(1).GetPubKey();
        std::string strError;
        // Signed last, because the signed text is taken from the fields filled in above.
        EXPECT_TRUE(fogWeaveSigner.SignMessage(mnb.SignedText(), strError, mnb.vchSig, TestKey(0)));
        return mnb;
    }
};

TEST_F(MasternodeListThreads, HandlerMaintenanceProbesWriterAndReaders)
{
    const int nRounds = 150;
    std::vector<std::string> vAnnouncements;
    for (int i = 0; i < COLLATERALS; i++)
        vAnnouncements.push_back(MessagePayload(Announcement(i)));
    // Pings of collateral 0 with rising signing times.
    std::vector<std::string> vPings;
    const CService addr0 = Announcement(0).addr;
    for (int i = 0; i < nRounds; i++) {
        // The times run from 3000 to 2851 seconds before now, so each ping is newer than the one
        // delivered before it.
        const int64_t nSigTime = GetAdjustedTime() - 3000 + i;
        std::vector<unsigned char> vchSig;
        std::string strError;
        EXPECT_TRUE(fogWeaveSigner.SignMessage(MasternodePingText(addr0, nSigTime, false), strError, vchSig, TestKey(1)));
        vPings.push_back(MessagePayload(CTxIn(vFunds[0].GetHash(), 0), vchSig, nSigTime, false));
    }

    TestPeer peer("203.0.113.60:31953");
    peer.CompleteHandshake();
    // Shared by several threads, hence atomic. The threads count bad answers instead of asserting,
    // and the main thread checks the total after the joins.
    std::atomic<bool> fStop{false};
    std::atomic<int> nBadAnswers{0};

    std::thread handler([&] {
        for (int r = 0; r < nRounds; r++) {
            auto deliver = [&](const char* pszCommand, const std::string& strPayload) {
                // Reading a message consumes its stream, so each delivery gets a fresh one over
                // the stored payload.
                CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
                man.ProcessMessage(peer.get(), pszCommand, ss);
            };
            deliver("fwee", vAnnouncements[r % COLLATERALS]);
            deliver("fweep", vPings[r]);
            // An empty input asks for the whole list; the next request names a single record.
            deliver("fweg", MessagePayload(CTxIn()));
            deliver("fweg", MessagePayload(CTxIn(vFunds[r % COLLATERALS].GetHash(), 0)));
            // Takes the replies off the peer so that they do not pile up over the rounds.
            peer.Received();
        }
    });
    std::thread maintenance([&] {
        while (!fStop) {
            man.CheckAndRemove();
            std::this_thread::yield();
        }
    });
    std::thread prober([&] {
        while (!fStop)
            if (man.RunPendingProbes() == 0)
                std::this_thread::yield();
    });
    std::thread writer([&] {
        for (int r = 0; r < nRounds; r++) {
            // Since 7 leaves a remainder of 1 when divided by 6, the index equals r % 6 and walks
            // the collaterals in turn. The removals at r = 0, 3, 6 and so on therefore hit only
            // collaterals 0 and 3.
            const CTxIn vin(vFunds[(r * 7) % COLLATERALS].GetHash(), 0);
            man.UpdateLastPaid(vin, GetAdjustedTime() - r);
            man.ClearAllowFreeTx(vin);
            CPubKey pubkey;
            bool fFree;
            man.FindMixingSigner(vin, pubkey, fFree);
            if (r % 3 == 0)
                man.Remove(vin);
            CMasternode extra(CService("10.40.0.1:31953"), CTxIn(uint256(1000 + r), 0), TestKey(2).GetPubKey(),
                              std::vector<unsigned char>(), GetAdjustedTime(), TestKey(3).GetPubKey(), 60010, CScript(),
                              0);
            // These outpoints belong to no funded transaction. Records of even rounds skip the
            // collateral test and may stay, while those of odd rounds are left for the clean-up to
            // remove.
            extra.fSkipCollateralCheck = r % 2 == 0;
            extra.UpdateLastSeen();
            man.Add(extra);
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; t++) {
        readers.emplace_back([&] {
            for (int r = 0; r < nRounds; r++) {
                // The list may change between two calls, so the size and the count are not
                // compared with each other, only with zero.
                const int nSize = man.size();
                const int nEnabled = man.CountEnabled();
                if (nEnabled < 0 || nSize < 0)
                    nBadAnswers++;
                const std::vector<std::pair<int, CMasternode> > vRanks = man.GetMasternodeRanks(0);
                // Within one answer the ranks must run 1, 2, 3 without a gap, whatever the other
                // threads do meanwhile.
                for (size_t i = 0; i < vRanks.size(); i++)
                    if (vRanks[i].first != (int)i + 1)
                        nBadAnswers++;
                if (!vRanks.empty())
                    man.GetMasternodeRank(vRanks[0].second.vin, 0);
                man.GetMasternodeByRank(1, 0);
                man.GetCurrentMasterNode(1, 0, 0);
                for (const CMasternode& mn : man.Snapshot())
                    if (mn.vin.prevout.IsNull())
                        nBadAnswers++;
                man.Find(CTxIn(vFunds[r % COLLATERALS].GetHash(), 0));
                man.ToString();
                man.FindRandomNotInVec({}, -1);
            }
        });
    }

    // The threads with a fixed number of rounds are joined first, so that clean-up and probes run
    // against them to the end. Joining the two looping threads before fStop is set would wait
    // forever.
    handler.join();
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    fStop = true;
    maintenance.join();
    prober.join();
    EXPECT_EQ(nBadAnswers, 0);

    // What is left is a consistent list: one record per outpoint.
    const std::vector<CMasternode> vLeft = man.Snapshot();
    std::set<COutPoint> setSeen;
    for (const CMasternode& mn : vLeft)
        EXPECT_TRUE(setSeen.insert(mn.vin.prevout).second) << mn.vin.ToString();
}

} // namespace
