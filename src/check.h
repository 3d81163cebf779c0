#ifndef TAVRIN_CHECK_H
#define TAVRIN_CHECK_H

#include <string>

// The one way the process stops on a broken invariant. Code that ran on past
// one could sign garbage or follow the wrong chain, so these stay active in
// release builds. Never for outside input: bytes from peers, files and RPC
// callers are checked and refused, not asserted.

// Writes strMessage as one line (a missing final "\n" is added) to standard
// error and to debug.log, then aborts. It never waits long for the log: with
// the log's lock held elsewhere, or the log itself the failing code, the line
// goes to standard error only.
[[noreturn]] void AbortProcess(const std::string& strMessage);

// A source file's path from its last "src/" on (the whole path when it has
// none), so messages read the same whatever directory the build ran in.
const char* SourceFileName(const char* file);

// AbortProcess with "<file>: <function>: Assertion `<cond>' failed.", the file
// named by SourceFileName.
[[noreturn]] void AssertionFailure(const char* file, const char* func, const char* cond);

#define ALWAYS_ASSERT(cond) ((cond) ? (void)0 : AssertionFailure(__FILE__, __PRETTY_FUNCTION__, #cond))

#endif // TAVRIN_CHECK_H
