/*
 * Checks how clock samples from peers become one time offset, and when the user is warned that the
 * local clock looks wrong. The fixture freezes the clock at NOW and records each message box, so a
 * test feeds samples and then reads the offset, the warnings or the debug log. Table tests build a
 * fresh filter per row, because a filter remembers its peers and samples. The rest covers the
 * process-wide offset, the median window alone, extreme times and concurrent readers.
 */
#include "test/lib/testutil.h"
#include "timedata.h"
#include "ui_interface.h"
#include "util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const int64_t NOW = 1000000;

// s_addr holds network byte order, hence htonl. Keep n below 2^24 to stay within 10.x.y.z;
// Peer(2000), for example, is 10.0.7.208.
CNetAddr Peer(uint32_t n)
{
    struct in_addr a;
    a.s_addr = htonl(0x0A000000u + n); // 10.x.y.z: distinct per n
    return CNetAddr(a);
}

// A fresh offset filter with a fixed clock, counting the clock warnings.
class TimeOffset : public TestDataDirFixture
{
protected:
    CNetworkTimeOffset offset;
    std::vector<std::string> warnings;
    std::vector<unsigned int> styles;
    std::vector<std::string> captions;
    // Disconnects when the fixture is destroyed. The slot captures this, so it must not outlive
    // the fixture in the global uiInterface.
    boost::signals2::scoped_connection conn;
    // The first sample from AddSamples therefore comes from Peer(1), which OnePeerOneSample relies
    // on.
    uint32_t nNextPeer = 1;

    void SetUp() override
    {
        SetMockTime(NOW);
        SetMiscWarning("");
        conn = uiInterface.MessageBox.connect(
            [this](const std::string& message, const std::string& caption, unsigned int style) {
                warnings.push_back(message);
                captions.push_back(caption);
                styles.push_back(style);
            });
    }
    void TearDown() override { SetMiscWarning(""); }

    // Each sample from a new peer.
    void AddSamples(const std::vector<int64_t>& samples)
    {
        for (int64_t s : samples)
            offset.Add(Peer(nNextPeer++), NOW + s);
    }
};

TEST_F(TimeOffset, MedianOfDistinctPeers)
{
    struct Case {
        std::vector<int64_t> samples;
        int64_t expected;
    };
    // A filter starts with one sample of 0, so n peers make a count of n + 1. The offset is
    // recomputed only at odd counts from five up: six samples give median 20 at count 5, keep it
    // at 6 and reach 30 at 7.
    const Case cases[] = {
        {{10, 20, 30}, 0},               // count 4: too few
        {{10, 20, 30, 40}, 20},          // window 0,10,20,30,40
        {{10, 20, 30, 40, 50}, 20},      // count 6 (even): unchanged
        {{10, 20, 30, 40, 50, 60}, 30},  // count 7
        {{-10, -20, -30, -40}, -20},
        {{4199, 4199, 4199, 4199}, 4199},
        {{4200, 4200, 4200, 4200}, 0},   // 70 minutes is already too far
        {{-4200, -4200, -4200, -4200}, 0},
    };
    for (const Case& c : cases) {
        CNetworkTimeOffset fresh;
        uint32_t n = 1000;
        for (int64_t s : c.samples)
            fresh.Add(Peer(n++), NOW + s);
        std::string label;
        for (int64_t s : c.samples)
            label += std::to_string(s) + " ";
        EXPECT_EQ(fresh.GetOffset(), c.expected) << label;
    }
}

TEST_F(TimeOffset, OnePeerOneSample)
{
    AddSamples({10, 20, 30});
    size_t nLogBefore = DebugLog().size();
    // If counted, this would be the fifth sample, and 0, 10, 20, 30, 1000 would move the offset to
    // 20. Staying at 0 shows that it was dropped.
    offset.Add(Peer(1), NOW + 1000); // a second sample from the first peer
    EXPECT_EQ(DebugLog().size(), nLogBefore); // logs nothing
    EXPECT_EQ(offset.GetOffset(), 0);
    AddSamples({40});
    EXPECT_EQ(offset.GetOffset(), 20);
}

TEST_F(TimeOffset, SampleIsPeerTimeMinusOurs)
{
    AddSamples({300, 300, 300, 300});
    EXPECT_EQ(offset.GetOffset(), 300);
    std::string log = DebugLog();
    EXPECT_NE(log.find("Added time data, samples 2, offset +300 (+5 minutes)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("nTimeOffset = +300  (+5 minutes)\n"), std::string::npos) << log;
}

TEST_F(TimeOffset, WarnsOnceWhenNoPeerAgrees)
{
    AddSamples({5000, 5000, 5000, 5000});
    EXPECT_EQ(offset.GetOffset(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: Please check that your computer's date and time are correct! If your clock is "
                           "wrong Quenrith will not work properly.");
    EXPECT_EQ(captions[0], "");
    EXPECT_EQ(styles[0], 0x10000401u);
    EXPECT_EQ(GetMiscWarning(), warnings[0]);
    EXPECT_TRUE(offset.WarningShown());

    // The count is now 7 and the median of -6000, -6000, 0 and four times 5000 is still 5000, out
    // of range again, yet no second box may appear.
    AddSamples({-6000, -6000});
    EXPECT_EQ(warnings.size(), 1u); // once per process
}

TEST_F(TimeOffset, WarningRules)
{
    struct Case {
        std::vector<int64_t> samples;
        bool warned;
    };
    // A warning needs an out-of-range median and no nonzero sample closer than 300 seconds. The
    // initial zero is no agreement either, or the row of four -5000 could not warn.
    const Case cases[] = {
        {{120, 5000, 5000, 5000}, false}, // one peer agrees within five minutes
        {{299, 5000, 5000, 5000}, false},
        {{300, 5000, 5000, 5000}, true},  // five minutes is no longer agreement
        {{0, 5000, 5000, 5000}, true},    // exact agreement does not count
        {{-120, -5000, -5000, -5000}, false},
        {{-5000, -5000, -5000, -5000}, true},
        {{10, 20, 30, 40}, false},        // in range: no question
    };
    for (const Case& c : cases) {
        CNetworkTimeOffset fresh;
        // The fixture's list grows across rows, so only the difference counts. Each fresh filter
        // can warn again.
        size_t nBefore = warnings.size();
        uint32_t n = 2000;
        for (int64_t s : c.samples)
            fresh.Add(Peer(n++), NOW + s);
        std::string label;
        for (int64_t s : c.samples)
            label += std::to_string(s) + " ";
        EXPECT_EQ(warnings.size() - nBefore, c.warned ? 1u : 0u) << label;
        EXPECT_EQ(fresh.WarningShown(), c.warned) << label;
    }
}

TEST_F(TimeOffset, FullWindowNoLongerChanges)
{
    std::vector<int64_t> samples(199, 100); // with the initial 0: 200 samples
    AddSamples(samples);
    // The last recomputation was at count 199; from 200 on the count stays even.
    EXPECT_EQ(offset.GetOffset(), 100);
    AddSamples(std::vector<int64_t>(50, 1000)); // count stays at 200, which is even
    EXPECT_EQ(offset.GetOffset(), 100);
    std::string log = DebugLog();
    EXPECT_NE(log.find("Added time data, samples 200, offset +1000"), std::string::npos);
}

// The process-wide offset that peers feed through AddTimeData. Nothing else in
// this binary touches it, so it starts from its single zero sample.
TEST_F(TimeOffset, PeersMoveTheAdjustedTime)
{
    // An earlier AddTimeData in this process would shift the count, and with it the call that
    // first moves the offset.
    ASSERT_EQ(GetTimeOffset(), 0);
    for (uint32_t n = 1; n <= 3; n++)
        AddTimeData(Peer(9000 + n), NOW + 60);
    EXPECT_EQ(GetAdjustedTime(), NOW); // four samples: not yet recomputed
    AddTimeData(Peer(9001), NOW + 60); // a peer counts once
    EXPECT_EQ(GetAdjustedTime(), NOW);
    AddTimeData(Peer(9004), NOW + 60); // five: median of 0, 60, 60, 60, 60
    EXPECT_EQ(GetTimeOffset(), 60);
    EXPECT_EQ(GetAdjustedTime(), NOW + 60);
    SetMockTime(NOW + 1000);
    EXPECT_EQ(GetAdjustedTime(), NOW + 1060);
}

TEST(MedianWindow, Median)
{
    struct Case {
        unsigned int capacity;
        int64_t initial;
        std::vector<int64_t> inputs;
        int64_t median;
        int count;
    };
    // An even count gives the mean of the two middle values in integer arithmetic: 15 and 20 make
    // 17. A full window drops its oldest value first.
    const Case cases[] = {
        {5, 15, {}, 15, 1},
        {5, 15, {20}, 17, 2},
        {5, 15, {20, 30}, 20, 3},
        {5, 15, {20, 30, 3, 7}, 15, 5},
        {5, 15, {20, 30, 3, 7, 7}, 7, 5}, // the initial 15 has been dropped
        {5, -3, {0}, -1, 2},              // the mean truncates towards zero
        {2, 0, {-7, -8}, -7, 2},
    };
    for (const Case& c : cases) {
        CMedianWindow<int64_t> w(c.capacity, c.initial);
        for (int64_t v : c.inputs)
            w.input(v);
        EXPECT_EQ(w.median(), c.median) << c.inputs.size() << " inputs";
        EXPECT_EQ(w.size(), c.count);
        std::vector<int64_t> sorted = w.sorted();
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    }
}

} // namespace

namespace {

// Peer times are the peer's own numbers: any 64-bit value may arrive.
TEST_F(TimeOffset, ExtremePeerTimes)
{
    struct Case {
        const char* name;
        std::vector<int64_t> peerTimes;
        int64_t expected;
        bool warned;
    };
    // These are absolute times. INT64_MIN - NOW does not fit in 64 bits, so a plain subtraction
    // would overflow. In the last row the sorted window is low extreme, 0, 10, 20, high extreme,
    // with median 10.
    const Case cases[] = {
        {"most negative", std::vector<int64_t>(4, INT64_MIN), 0, true},
        {"largest", std::vector<int64_t>(4, INT64_MAX), 0, true},
        {"difference of exactly the most negative", std::vector<int64_t>(4, INT64_MIN + NOW), 0, true},
        {"extremes around agreeing peers", {INT64_MIN, INT64_MAX, NOW + 10, NOW + 20}, 10, false},
    };
    for (const Case& c : cases) {
        CNetworkTimeOffset fresh;
        size_t nBefore = warnings.size();
        uint32_t n = 3000;
        for (int64_t t : c.peerTimes)
            fresh.Add(Peer(n++), t);
        EXPECT_EQ(fresh.GetOffset(), c.expected) << c.name;
        EXPECT_EQ(warnings.size() - nBefore, c.warned ? 1u : 0u) << c.name;
    }
    std::string log = DebugLog();
    // This is INT64_MIN + 1, the lowest value that can still be negated.
    EXPECT_NE(log.find("offset -9223372036854775807 ("), std::string::npos) << log;
}

} // namespace

namespace {

TEST_F(TimeOffset, ReadersRunAlongsideTheSampler)
{
    std::atomic<bool> fDone(false);
    std::atomic<int> nBadReads(0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++)
        readers.emplace_back([&] {
            // The offset is 0 up to the fourth sample in the window and 100 from the fifth, so a
            // reader may see no third value.
            while (!fDone) {
                int64_t n = offset.GetOffset();
                if (n != 0 && n != 100)
                    nBadReads++;
            }
        });
    AddSamples(std::vector<int64_t>(60, 100));
    fDone = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(nBadReads, 0);
    EXPECT_EQ(offset.GetOffset(), 100);
}

} // namespace
