#include "rpcclient.h"

#include "jsonreader.h"

#include <stdexcept>

using namespace json_spirit;

namespace {

struct CRPCConvertParam {
    const char* methodName;
    int paramIdx;
};

const CRPCConvertParam vRPCConvertParams[] = {
    {"stop", 0},
    {"getaddednodeinfo", 0},
    {"sendtoaddress", 1},
    {"settxfee", 0},
    {"getreceivedbyaddress", 1},
    {"getreceivedbyaccount", 1},
    {"listreceivedbyaddress", 0},
    {"listreceivedbyaddress", 1},
    {"listreceivedbyaddress", 2},
    {"listreceivedbyaccount", 0},
    {"listreceivedbyaccount", 1},
    {"listreceivedbyaccount", 2},
    {"getbalance", 1},
    {"getbalance", 2},
    {"getblock", 1},
    {"getblockbynumber", 0},
    {"getblockbynumber", 1},
    {"getblockhash", 0},
    {"move", 2},
    {"move", 3},
    {"sendfrom", 2},
    {"sendfrom", 3},
    {"listtransactions", 1},
    {"listtransactions", 2},
    {"listtransactions", 3},
    {"listaccounts", 0},
    {"listaccounts", 1},
    {"walletpassphrase", 1},
    {"walletpassphrase", 2},
    {"getblocktemplate", 0},
    {"listsinceblock", 1},
    {"listsinceblock", 2},
    {"sendalert", 2},
    {"sendalert", 3},
    {"sendalert", 4},
    {"sendalert", 5},
    {"sendalert", 6},
    {"sendmany", 1},
    {"sendmany", 2},
    {"reservebalance", 0},
    {"reservebalance", 1},
    {"createmultisig", 0},
    {"createmultisig", 1},
    {"addmultisigaddress", 0},
    {"addmultisigaddress", 1},
    {"listunspent", 0},
    {"listunspent", 1},
    {"listunspent", 2},
    {"getrawtransaction", 1},
    {"createrawtransaction", 0},
    {"createrawtransaction", 1},
    {"signrawtransaction", 1},
    {"signrawtransaction", 2},
    {"keypoolrefill", 0},
    {"importprivkey", 2},
    {"importaddress", 2},
    {"checkkernel", 0},
    {"checkkernel", 1},
    {"setban", 2},
    {"setban", 3},
    {"sendtostealthaddress", 1},
    {"searchrawtransactions", 1},
    {"searchrawtransactions", 2},
    {"searchrawtransactions", 3},
};

} // namespace

CRPCConvertTable::CRPCConvertTable()
{
    for (const CRPCConvertParam& param : vRPCConvertParams)
        members.insert(std::make_pair(std::string(param.methodName), param.paramIdx));
}

const CRPCConvertTable rpcConvertTable;

Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& strParams)
{
    Array params;
    for (size_t idx = 0; idx < strParams.size(); ++idx) {
        const std::string& strVal = strParams[idx];
        if (!rpcConvertTable.convert(strMethod, (int)idx)) {
            params.push_back(Value(strVal));
            continue;
        }
        Value jVal;
        if (!read_string_exact(strVal, jVal))
            throw std::runtime_error("Error parsing JSON:" + strVal);
        params.push_back(std::move(jVal));
    }
    return params;
}
