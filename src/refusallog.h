#ifndef TAVRIN_REFUSALLOG_H
#define TAVRIN_REFUSALLOG_H

// The pace of the log lines of refusals that cost their sender nothing but
// the check: a sender repeating a refused message must not fill the disk at
// its line rate. The clock is GetTime (so the mock clock), cut into windows
// of REFUSAL_WINDOW_SECONDS from the first refusal asked about.

#include "netbase.h"
#include "sync.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// In one window: at most this many lines per kind and sender, and at most
// this many in all (so at most that many (kind, sender) pairs are counted,
// some 100 bytes each).
static const int REFUSAL_LINES_PER_SENDER = 3;
static const int REFUSAL_LINES_PER_WINDOW = 300;
static const int64_t REFUSAL_WINDOW_SECONDS = 60;

class CRefusalLog
{
public:
    // Whether a line for this refusal (pszKind a fixed text naming what was
    // refused, sender the network address it came from, whatever the port) may
    // be written now. The first question after a window in which lines were
    // held back first writes one line saying how many.
    bool Allow(const char* pszKind, const CNetAddr& sender) LOCKS_EXCLUDED(cs);
    // Forgets every line counted and held back.
    void Clear() LOCKS_EXCLUDED(cs);

private:
    Mutex cs;
    int64_t nWindowStart GUARDED_BY(cs) = 0;
    int nLines GUARDED_BY(cs) = 0;
    int nHeldBack GUARDED_BY(cs) = 0;
    // Lines written in this window, per (kind, sender).
    std::map<std::pair<std::string, CNetAddr>, int> mapLines GUARDED_BY(cs);
};

// The node's pace of refusal lines, shared by every handler that refuses;
// tests start each on a fresh one (ClearRefusalLog).
bool LogRefusalAllowed(const char* pszKind, const CNetAddr& sender);
void ClearRefusalLog();

#endif // TAVRIN_REFUSALLOG_H
