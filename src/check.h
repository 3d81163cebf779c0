#ifndef TAVRIN_CHECK_H
#define TAVRIN_CHECK_H

// Stops the process when an internal invariant or a caller's precondition is
// broken. Unlike assert() it stays active in release builds: code that ran on
// past a broken invariant could sign garbage or follow the wrong chain. The
// message names the source file from "src/" on, the function and the condition.
// Never for outside input: bytes from peers, files and RPC callers are checked
// and refused, not asserted.
[[noreturn]] void AssertionFailure(const char* file, const char* func, const char* cond);

#define ALWAYS_ASSERT(cond) ((cond) ? (void)0 : AssertionFailure(__FILE__, __PRETTY_FUNCTION__, #cond))

#endif // TAVRIN_CHECK_H
