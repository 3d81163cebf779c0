/*
 * Turns shutdown requests and process signals into flag stores, leaving the stopping and the log
 * reopening to code that polls the flags.
 */
#include "shutdown.h"

#include "util.h"

std::atomic<bool> fRequestShutdown(false);

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handlers need a lock-free flag");

void StartShutdown()
{
    fRequestShutdown = true;
}

bool ShutdownRequested()
{
    return fRequestShutdown;
}

void HandleSIGTERM(int)
{
    fRequestShutdown = true;
}

void HandleSIGHUP(int)
{
    fReopenDebugLog = true;
}
