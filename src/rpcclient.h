#ifndef TAVRIN_RPCCLIENT_H
#define TAVRIN_RPCCLIENT_H

// Turning the argument texts of a typed command (the command-line client and
// the window's debug console) into the JSON parameters the command table
// expects.

#include "jsonvalue.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// The (method, zero-based position) pairs whose argument is read as JSON;
// every other argument is passed as a string.
class CRPCConvertTable
{
public:
    CRPCConvertTable();

    // The pair is in the table (exact, case-sensitive method name).
    bool convert(const std::string& method, int idx) const
    {
        return members.count(std::make_pair(method, idx)) > 0;
    }

private:
    std::set<std::pair<std::string, int> > members;
};

extern const CRPCConvertTable rpcConvertTable;

// One element per argument, in order: a JSON string, or at a listed position
// the argument read as one JSON value (object, array, number, quoted string,
// true, false or null) with only white space around it. Throws
// std::runtime_error("Error parsing JSON:" + argument) for the first listed
// argument that is not such a value, so that "1,5" or "12abc" is refused
// rather than read as 1 or 12. The argument count is the handler's to judge.
json_spirit::Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& strParams);

#endif // TAVRIN_RPCCLIENT_H
