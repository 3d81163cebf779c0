#ifndef TAVRIN_VERSION_H
#define TAVRIN_VERSION_H

// ---------------------------------------------------------------------------
// Version constants. Serialised layouts depend on these numbers: disk records
// are written with CLIENT_VERSION, hashes and the wire with PROTOCOL_VERSION.
// ---------------------------------------------------------------------------

// 1.0.0.1 as major * 1000000 + minor * 10000 + revision * 100 + build.
static const int CLIENT_VERSION = 1000001;

// Network protocol version this node speaks and hashes with.
static const int PROTOCOL_VERSION = 60010;

// ---------------------------------------------------------------------------
// Version texts (declared below by the utility layer).
// ---------------------------------------------------------------------------

#include <string>
#include <vector>

// Identity texts of this build, set during static initialisation.
extern const std::string CLIENT_NAME;  // "Tavrin"
extern const std::string CLIENT_BUILD; // "v1.0.0.1-60010"
extern const std::string CLIENT_DATE;  // this build's UTC date, as "Dec 29 2026, 06:52:53"

// "major.minor.revision.build" of a version number, without ".build" when the
// build is 0 (1000001 -> "1.0.0.1", 1020300 -> "1.2.3").
std::string FormatVersion(int nVersion);

// CLIENT_BUILD: the version text start-up logs and the RPC and GUI show.
std::string FormatFullVersion();

// The user agent: "/" + name + ":" + FormatVersion(nClientVersion), then
// "(" + comments joined by "; " + ")" when there are any, then "/".
std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments);

#endif // TAVRIN_VERSION_H
