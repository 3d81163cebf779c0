#include "rpcclient.h"

#include "jsonwriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The positions each command takes as JSON, written out independently of the
// table in rpcclient.cpp.
const std::map<std::string, std::set<int> >& ConvertedPositions()
{
    static const std::map<std::string, std::set<int> > positions = {
        {"stop", {0}},
        {"getaddednodeinfo", {0}},
        {"sendtoaddress", {1}},
        {"settxfee", {0}},
        {"getreceivedbyaddress", {1}},
        {"getreceivedbyaccount", {1}},
        {"listreceivedbyaddress", {0, 1, 2}},
        {"listreceivedbyaccount", {0, 1, 2}},
        {"getbalance", {1, 2}},
        {"getblock", {1}},
        {"getblockbynumber", {0, 1}},
        {"getblockhash", {0}},
        {"move", {2, 3}},
        {"sendfrom", {2, 3}},
        {"listtransactions", {1, 2, 3}},
        {"listaccounts", {0, 1}},
        {"walletpassphrase", {1, 2}},
        {"getblocktemplate", {0}},
        {"listsinceblock", {1, 2}},
        {"sendalert", {2, 3, 4, 5, 6}},
        {"sendmany", {1, 2}},
        {"reservebalance", {0, 1}},
        {"createmultisig", {0, 1}},
        {"addmultisigaddress", {0, 1}},
        {"listunspent", {0, 1, 2}},
        {"getrawtransaction", {1}},
        {"createrawtransaction", {0, 1}},
        {"signrawtransaction", {1, 2}},
        {"keypoolrefill", {0}},
        {"importprivkey", {2}},
        {"importaddress", {2}},
        {"checkkernel", {0, 1}},
        {"setban", {2, 3}},
        {"sendtostealthaddress", {1}},
        {"searchrawtransactions", {1, 2, 3}},
    };
    return positions;
}

TEST(RPCConvert, TableHoldsExactlyTheSixtyFourPairs)
{
    size_t nPairs = 0;
    for (const auto& item : ConvertedPositions()) {
        nPairs += item.second.size();
        for (int idx = -1; idx < 10; ++idx)
            EXPECT_EQ(rpcConvertTable.convert(item.first, idx), item.second.count(idx) > 0) << item.first << " " << idx;
    }
    EXPECT_EQ(nPairs, 64u);
    for (const char* method : {"getinfo", "help", "GetBlockHash", "getblockhash ", "", "nosuchcommand"})
        for (int idx = 0; idx < 10; ++idx)
            EXPECT_FALSE(rpcConvertTable.convert(method, idx)) << method << " " << idx;
}

// The compact form of the converted parameters, or "error: " and the text.
std::string Convert(const std::string& method, const std::vector<std::string>& args)
{
    try {
        return write_string(Value(RPCConvertValues(method, args)), false);
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(RPCConvert, ConvertValues)
{
    struct Case {
        const char* method;
        std::vector<std::string> args;
        const char* result;
    };
    const Case cases[] = {
        {"getblockhash", {"100"}, "[100]"},
        {"getblock", {"100", "true"}, "[\"100\",true]"}, // position 0 stays a string
        {"listreceivedbyaddress", {"1", "true"}, "[1,true]"},
        {"sendtoaddress", {"TQ6x", "1.5", "comment"}, "[\"TQ6x\",1.50000000,\"comment\"]"},
        {"sendtoaddress", {"TQ6x", " 1.5\n"}, "[\"TQ6x\",1.50000000]"}, // white space around is fine
        {"sendmany", {"", "{\"TQ6x\":1,\"TR7y\":2.5}"}, "[\"\",{\"TQ6x\":1,\"TR7y\":2.50000000}]"},
        {"sendmany", {"", "\"word\""}, "[\"\",\"word\"]"},
        {"createrawtransaction", {"[]", "{}"}, "[[],{}]"},
        {"listunspent", {"1", "9999999", "[\"TQ6x\"]"}, "[1,9999999,[\"TQ6x\"]]"},
        {"getbalance", {"*", "null"}, "[\"*\",null]"},
        {"getinfo", {"1", "[]"}, "[\"1\",\"[]\"]"},        // not in the table
        {"nosuchcommand", {"1", "true"}, "[\"1\",\"true\"]"},
        {"getblockhash", {}, "[]"},
        {"getblockhash", {"1", "2", "3"}, "[1,\"2\",\"3\"]"}, // the count is the handler's to judge
        // Refused: no value, or more than white space after it.
        {"sendtoaddress", {"TQ6x", "abc"}, "error: Error parsing JSON:abc"},
        {"sendtoaddress", {"TQ6x", "1,5"}, "error: Error parsing JSON:1,5"}, // not one coin
        {"sendtoaddress", {"TQ6x", "12abc"}, "error: Error parsing JSON:12abc"},
        {"sendtoaddress", {"TQ6x", "1.5 2"}, "error: Error parsing JSON:1.5 2"},
        {"sendtoaddress", {"TQ6x", ""}, "error: Error parsing JSON:"},
        {"sendmany", {"", "word"}, "error: Error parsing JSON:word"},
        {"sendmany", {"", "{\"TQ6x\":1}x"}, "error: Error parsing JSON:{\"TQ6x\":1}x"},
        {"getblockhash", {"1e400"}, "error: Error parsing JSON:1e400"},
        {"listreceivedbyaddress", {"1", "yes"}, "error: Error parsing JSON:yes"}, // the first bad one
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.method, c.args), c.result) << c.method;
}

} // namespace
