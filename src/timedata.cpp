#include "timedata.h"

#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include <cinttypes>
#include <cstdlib>

// Offsets beyond this are not believed, whatever the peers say.
static const int64_t MAX_TIME_OFFSET = 70 * 60;
// A peer this close to our clock means our clock is probably right.
static const int64_t CLOCK_AGREEMENT = 5 * 60;
static const unsigned int TIME_SAMPLES = 200;

CNetworkTimeOffset::CNetworkTimeOffset() : nTimeOffset(0), vTimeOffsets(TIME_SAMPLES, 0), fDone(false)
{
}

int64_t CNetworkTimeOffset::GetOffset() const
{
    LOCK(cs_timeOffset);
    return nTimeOffset;
}

bool CNetworkTimeOffset::WarningShown() const
{
    LOCK(cs_timeOffset);
    return fDone;
}

// peer time - our time. The peer's number is whatever it sent: a difference
// beyond the 64-bit range is held at the range's ends (both far outside any
// believed offset), and the most negative value, which has no magnitude, is
// never produced.
static int64_t OffsetSample(int64_t nPeerTime, int64_t nNow)
{
    int64_t nSample;
    if (__builtin_sub_overflow(nPeerTime, nNow, &nSample))
        return nPeerTime < 0 ? -INT64_MAX : INT64_MAX;
    return nSample == INT64_MIN ? -INT64_MAX : nSample;
}

void CNetworkTimeOffset::Add(const CNetAddr& ip, int64_t nTime)
{
    int64_t nOffsetSample = OffsetSample(nTime, GetTime());
    std::string strWarning;
    {
        LOCK(cs_timeOffset);
        if (!setKnown.insert(ip).second)
            return;

        vTimeOffsets.input(nOffsetSample);
        LogPrintf("Added time data, samples %d, offset %+" PRId64 " (%+" PRId64 " minutes)\n", vTimeOffsets.size(),
                  nOffsetSample, nOffsetSample / 60);

        if (vTimeOffsets.size() >= 5 && vTimeOffsets.size() % 2 == 1) {
            int64_t nMedian = vTimeOffsets.median();
            std::vector<int64_t> vSorted = vTimeOffsets.sorted();
            if (llabs(nMedian) < MAX_TIME_OFFSET) {
                nTimeOffset = nMedian;
            } else {
                nTimeOffset = 0;
                if (!fDone) {
                    bool fMatch = false;
                    for (int64_t nOffset : vSorted)
                        if (nOffset != 0 && llabs(nOffset) < CLOCK_AGREEMENT)
                            fMatch = true;
                    if (!fMatch) {
                        fDone = true;
                        strWarning = _("Warning: Please check that your computer's date and time are correct! If "
                                       "your clock is wrong Quenrith will not work properly.");
                        SetMiscWarning(strWarning);
                        LogPrintf("*** %s\n", strWarning.c_str());
                    }
                }
            }
            if (fDebug) {
                for (int64_t n : vSorted)
                    LogPrintf("%+" PRId64 "  ", n);
                LogPrintf("|  ");
            }
            LogPrintf("nTimeOffset = %+" PRId64 "  (%+" PRId64 " minutes)\n", nTimeOffset, nTimeOffset / 60);
        }
    }
    // A modal box waits for the person; never while holding the lock.
    if (!strWarning.empty())
        uiInterface.MessageBox(strWarning, "", CUIInterface::MSG_WARNING);
}

static CNetworkTimeOffset& NetworkTimeOffset()
{
    static CNetworkTimeOffset offset;
    return offset;
}

int64_t GetTimeOffset()
{
    return NetworkTimeOffset().GetOffset();
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}

void AddTimeData(const CNetAddr& ip, int64_t nTime)
{
    NetworkTimeOffset().Add(ip, nTime);
}
