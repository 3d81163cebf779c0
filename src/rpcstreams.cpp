/*
 * Keeps a table of sockets with optional deadlines and shuts those whose time has passed, from one
 * thread that sleeps until the nearest deadline. Callers change the table under cs and notify the
 * thread only when it would wake too late.
 */
#include "rpcstreams.h"

#include <sys/socket.h>

void CConnectionWatch::Start()
{
    {
        LOCK(cs);
        fShutAll = false;
        fStopThread = false;
    }
    // Started after the flags are reset, or Run could see an old fStopThread and end at once.
    if (!thread.joinable())
        thread = std::thread([this] { Run(); });
}

void CConnectionWatch::Stop()
{
    {
        LOCK(cs);
        fStopThread = true;
    }
    // The join is made without cs, which Run must take again to leave its wait.
    cond.notify_all();
    if (thread.joinable())
        thread.join();
}

uint64_t CConnectionWatch::Add(int fd)
{
    LOCK(cs);
    uint64_t nId = nNextId++;
    mapEntries[nId] = Entry{fd, false, Clock::time_point()};
    if (fShutAll)
        ::shutdown(fd, SHUT_RDWR);
    return nId;
}

void CConnectionWatch::SetDeadline(uint64_t nId, int nSeconds)
{
    bool fWake = false;
    {
        LOCK(cs);
        auto it = mapEntries.find(nId);
        if (it == mapEntries.end())
            return;
        it->second.fArmed = nSeconds >= 0;
        if (nSeconds >= 0) {
            // With nextWake at 30 s, a deadline at 10 s needs a notification and one at 40 s does
            // not.
            it->second.deadline = Clock::now() + std::chrono::seconds(nSeconds);
            // The thread wakes by itself for a deadline after its next one.
            fWake = it->second.deadline < nextWake;
        }
    }
    if (fWake)
        cond.notify_all();
}

void CConnectionWatch::Remove(uint64_t nId)
{
    LOCK(cs);
    mapEntries.erase(nId);
}

void CConnectionWatch::ShutdownAll()
{
    LOCK(cs);
    fShutAll = true;
    for (const auto& item : mapEntries)
        ::shutdown(item.second.fd, SHUT_RDWR);
}

void CConnectionWatch::Run()
{
    ScopedLock lock(cs);
    while (!fStopThread) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto& item : mapEntries) {
            Entry& entry = item.second;
            if (!entry.fArmed)
                continue;
            if (entry.deadline <= now) {
                // Shut, not closed: the owner still closes the descriptor.
                ::shutdown(entry.fd, SHUT_RDWR);
                // Disarmed, so later passes neither shut it again nor count its deadline.
                entry.fArmed = false;
            } else if (entry.deadline < next) {
                next = entry.deadline;
            }
        }
        nextWake = next;
        if (next == Clock::time_point::max())
            cond.wait(lock);
        else
            cond.wait_until(lock, next);
    }
}
