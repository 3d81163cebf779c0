#ifndef TAVRIN_JSONWRITER_H
#define TAVRIN_JSONWRITER_H

// Writing a Value as JSON text. The output is always valid JSON (RFC 8259)
// whatever the value holds, and writing never throws (short of running out of
// memory):
// - ints in plain decimal (an is_uint64 one as unsigned);
// - reals in fixed notation with exactly eight decimals (1 coin is
//   "1.00000000", a tenth "0.10000000"); a NaN or infinity is written null;
// - strings in double quotes with '"' and '\' escaped, \b \f \n \r \t for
//   those controls and \u00XX for the other bytes below 0x20 and for 0x7f;
//   valid UTF-8 stays as it is, and every byte that is not part of a valid
//   UTF-8 character (a stray continuation byte, a cut-off or overlong
//   sequence, an encoded surrogate, a code point above U+10FFFF) is written
//   \u00XX, the code point of that byte's value;
// - members and elements in stored order, repeated names included.
// Numbers never pass through the process locale (the window sets the user's).

#include "jsonvalue.h"

#include <string>

namespace json_spirit {

// The compact form (no white space at all) when fPretty is false, as requests
// and replies travel. With fPretty, the form the command-line client prints:
// every member and element on a line of its own, indented four spaces per
// level, a member as "name" : value, a comma after all but the last, and the
// closing bracket on a line of its own at the indentation of its opening line
// (an empty array is "[", a line break and "]"). No final line break.
std::string write_string(const Value& value, bool fPretty);
// The same, appended to out (so that a large reply is written into one buffer).
void write_string(const Value& value, bool fPretty, std::string& out);

} // namespace json_spirit

#endif // TAVRIN_JSONWRITER_H
