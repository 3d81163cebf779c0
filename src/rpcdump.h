#ifndef TAVRIN_RPCDUMP_H
#define TAVRIN_RPCDUMP_H

// Moving keys across the wallet's boundary: single keys and watched scripts
// (importprivkey, importaddress, dumpprivkey) and the wallet dump file
// (dumpwallet, importwallet), with the dump file's text conversions.

#include "jsonvalue.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

// Whole seconds since 1970-01-01 00:00:00 UTC, truncated toward zero; a
// not-a-date-time gives its raw count divided by 1,000,000.
int64_t pt_to_time_t(const boost::posix_time::ptime& pt);

// The time a dump file's field gives, read as UTC with the first of
// "%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d %H:%M:%S",
// "%d.%m.%Y %H:%M:%S" and "%Y-%m-%d" that yields a date and time. A field none
// of them reads gives 1, the time older than every block, so that an import
// rescans the key's whole history. Thread-safe.
int64_t DecodeDumpTime(const std::string& str);

// Every byte that is '%', below 33 or 128 and above as '%' and two lower-case
// hex digits; the result holds no space.
std::string EscapeDumpString(const std::string& str);
// The reverse: "%" and the two characters after it become one byte (any
// characters, hex digits of either case giving their values); a '%' with
// fewer than two characters after it stays.
std::string DecodeDumpString(const std::string& str);

json_spirit::Value importprivkey(const json_spirit::Array& params, bool fHelp);
json_spirit::Value importaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value dumpprivkey(const json_spirit::Array& params, bool fHelp);
// The dump is written to a new file beside the target (mode 0600) and renamed
// over it only once complete; a directory, a non-regular file or an existing
// file in the data directory (links followed) is refused first.
json_spirit::Value dumpwallet(const json_spirit::Array& params, bool fHelp);
// Reads regular files only (a FIFO or a device is refused before it is read).
json_spirit::Value importwallet(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCDUMP_H
