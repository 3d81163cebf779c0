#ifndef TAVRIN_JSONREADER_H
#define TAVRIN_JSONREADER_H

// Reading JSON text (RFC 8259) into a Value. The text may come from anyone who
// can reach the RPC port, so the reader never throws on bad input, never
// recurses without bound and never reads past the end of the text; any text it
// cannot take is a plain failure.
//
// What it takes:
// - white space (space, tab, line feed, carriage return) around tokens;
// - numbers in JSON's grammar only (no "+", no leading zeros, no ".5" or "1."):
//   one without a point or exponent is an int (signed 64-bit, or unsigned
//   64-bit with is_uint64 above INT64_MAX); an integer beyond 64 bits, and
//   every other number, is a real. A number that a double cannot hold (it
//   would become infinite, or zero while its digits are not all zero) fails;
// - strings in double quotes: the escapes \" \\ \/ \b \f \n \r \t and \uXXXX,
//   a surrogate pair becoming one UTF-8 character and a lone surrogate
//   failing; \u0000 gives a NUL byte. A raw byte below 0x20 fails; other bytes
//   are taken as they stand, valid UTF-8 or not;
// - objects with repeated names, kept in order.
// What always fails: text longer than MAX_JSON_TEXT_SIZE bytes, and arrays or
// objects nested deeper than MAX_JSON_DEPTH levels.
//
// Numbers never pass through the process locale.

#include "jsonvalue.h"

#include <cstddef>
#include <string>

namespace json_spirit {

// 32 MiB, the largest body the RPC server accepts.
static const size_t MAX_JSON_TEXT_SIZE = 0x2000000;
// Levels of nested arrays and objects; a value inside 512 arrays still reads.
static const int MAX_JSON_DEPTH = 512;

// Reads the first value of the text (after leading white space) and ignores
// whatever follows it, as request bodies and replies have always been read.
// On success stores it in value and returns true; on failure returns false and
// leaves value unchanged.
bool read_string(const std::string& text, Value& value);

// The same, but only white space may follow the value: "12abc" fails here
// while read_string takes the 12.
bool read_string_exact(const std::string& text, Value& value);

} // namespace json_spirit

#endif // TAVRIN_JSONREADER_H
