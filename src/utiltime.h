#ifndef TAVRIN_UTILTIME_H
#define TAVRIN_UTILTIME_H

#include <cstdint>
#include <string>

// Unix time in seconds: the mock time when one is set, else the system clock.
int64_t GetTime();
// Milliseconds and microseconds since 1970 from the system clock; the mock
// time does not change them.
int64_t GetTimeMillis();
int64_t GetTimeMicros();

// Replaces GetTime's clock with a fixed value; 0 returns to the system clock.
// Only tests set it, before any other thread runs.
void SetMockTime(int64_t nMockTimeIn);
int64_t GetMockTime();

// Sleeps; an interruption point of boost::thread (an interrupted thread unwinds
// with boost::thread_interrupted).
void MilliSleep(int64_t n);

// Shared format of block and stake times in log lines.
extern const char* const DATETIME_FORMAT_UTC; // "%Y-%m-%d %H:%M:%S UTC"

// nTime in UTC, formatted with a strftime-style pattern in the classic locale.
std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime);

// nTime in local time as "%Y-%m-%d %H:%M:%S %z", written into the caller's
// buffer (nSize bytes, at least 1) and returned as a text.
std::string getTimeString(int64_t nTime, char* pszBuf, size_t nSize);

#endif // TAVRIN_UTILTIME_H
