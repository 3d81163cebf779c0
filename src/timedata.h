#ifndef TAVRIN_TIMEDATA_H
#define TAVRIN_TIMEDATA_H

#include "check.h"
#include "netbase.h"
#include "sync.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

// The last nSize values added, with their median.
template <typename T>
class CMedianWindow
{
private:
    std::deque<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;

public:
    CMedianWindow(unsigned int size, T initial_value) : nSize(size)
    {
        vValues.push_back(initial_value);
        vSorted.push_back(initial_value);
    }

    // Drops the oldest value first when the window is full.
    void input(T value)
    {
        if (vValues.size() == nSize)
            vValues.pop_front();
        vValues.push_back(value);
        vSorted.assign(vValues.begin(), vValues.end());
        std::sort(vSorted.begin(), vSorted.end());
    }

    // The middle value, or the mean of the two middle values (truncated towards
    // zero) for an even count. The window is never empty.
    T median() const
    {
        size_t size = vSorted.size();
        ALWAYS_ASSERT(size > 0);
        if (size & 1)
            return vSorted[size / 2];
        return (vSorted[size / 2 - 1] + vSorted[size / 2]) / 2;
    }

    int size() const { return (int)vValues.size(); }

    std::vector<T> sorted() const { return vSorted; }
};

// The network time offset: the median of the clock differences of distinct
// peers (one sample per address, ports ignored), applied while it stays within
// 70 minutes. The process uses one instance through the functions below; tests
// may make their own.
class CNetworkTimeOffset
{
public:
    CNetworkTimeOffset();

    // Adds the sample peer time - GetTime() of a peer. Recomputes the offset
    // when the window holds an odd count of at least 5. When the median is out
    // of range and no peer is within five minutes of our clock, the clock
    // warning is raised, once per object: it is stored as the status warning,
    // logged, and shown through uiInterface.MessageBox (after the lock is
    // released).
    void Add(const CNetAddr& ip, int64_t nTime);

    int64_t GetOffset() const;

    // Whether the clock warning has been raised.
    bool WarningShown() const;

private:
    mutable RecursiveMutex cs_timeOffset;
    int64_t nTimeOffset GUARDED_BY(cs_timeOffset);
    std::set<CNetAddr> setKnown GUARDED_BY(cs_timeOffset);
    CMedianWindow<int64_t> vTimeOffsets GUARDED_BY(cs_timeOffset);
    bool fDone GUARDED_BY(cs_timeOffset);
};

// The offset in seconds, under its lock.
int64_t GetTimeOffset();
// GetTime() + GetTimeOffset().
int64_t GetAdjustedTime();
// One peer's clock sample (see CNetworkTimeOffset::Add); the network code calls
// it with the time a peer reports when it connects.
void AddTimeData(const CNetAddr& ip, int64_t nTime);

#endif // TAVRIN_TIMEDATA_H
