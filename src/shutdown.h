#ifndef TAVRIN_SHUTDOWN_H
#define TAVRIN_SHUTDOWN_H

#include <atomic>

// Set once a shutdown has been asked for; never cleared. Any thread or a
// signal handler may set it; the main function performs the stop.
extern std::atomic<bool> fRequestShutdown;

// Asks for the node to stop; returns at once. Repeating it changes nothing.
void StartShutdown();
bool ShutdownRequested();

// Process signal handlers; each only sets a flag, so both are safe in signal
// context. SIGTERM and SIGINT request shutdown; SIGHUP makes the debug log
// reopen its file on the next write.
void HandleSIGTERM(int);
void HandleSIGHUP(int);

#endif // TAVRIN_SHUTDOWN_H
