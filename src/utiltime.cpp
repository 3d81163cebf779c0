#include "utiltime.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <clocale>
#include <ctime>
#include <locale.h>
#include <iomanip>
#include <locale>
#include <sstream>

static std::atomic<int64_t> nMockTime(0);

const char* const DATETIME_FORMAT_UTC = "%Y-%m-%d %H:%M:%S UTC";

int64_t GetTime()
{
    int64_t nMock = nMockTime.load(std::memory_order_relaxed);
    if (nMock)
        return nMock;
    return (int64_t)time(nullptr);
}

void SetMockTime(int64_t nMockTimeIn)
{
    nMockTime.store(nMockTimeIn, std::memory_order_relaxed);
}

int64_t GetMockTime()
{
    return nMockTime.load(std::memory_order_relaxed);
}

int64_t GetTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t GetTimeMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void MilliSleep(int64_t n)
{
    boost::this_thread::sleep(boost::posix_time::milliseconds(n));
}

std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime)
{
    time_t t = (time_t)nTime;
    struct tm tmUtc;
    if (!gmtime_r(&t, &tmUtc))
        return std::string();
    // strftime in the C locale writes what the classic locale's stream
    // writes, without building a stream and a locale for every call (the
    // tip's log line formats a date for every block).
    static const locale_t localeC = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (localeC != (locale_t)0) {
        char buf[256];
        const size_t nLen = strftime_l(buf, sizeof(buf), pszFormat, &tmUtc, localeC);
        if (nLen > 0)
            return std::string(buf, nLen);
    }
    // An empty result or one longer than the buffer.
    std::ostringstream ss;
    ss.imbue(std::locale::classic());
    ss << std::put_time(&tmUtc, pszFormat);
    return ss.str();
}

std::string getTimeString(int64_t nTime, char* pszBuf, size_t nSize)
{
    if (!pszBuf || nSize == 0)
        return std::string();
    pszBuf[0] = '\0';
    time_t t = (time_t)nTime;
    struct tm tmLocal;
    if (localtime_r(&t, &tmLocal))
        strftime(pszBuf, nSize, "%Y-%m-%d %H:%M:%S %z", &tmLocal);
    return std::string(pszBuf);
}
