#include "rpcserver.h"

#include "utilstrencodings.h"

using namespace json_spirit;

void RPCTypeCheck(const Array& params, const std::vector<Value_type>& typesExpected, bool fAllowNull)
{
    for (size_t i = 0; i < typesExpected.size() && i < params.size(); ++i) {
        Value_type t = typesExpected[i];
        const Value& v = params[i];
        if (v.type() != t && !(fAllowNull && v.is_null()))
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected type %s, got %s", value_type_name(t), value_type_name(v.type())));
    }
}

void RPCTypeCheck(const Object& o, const std::map<std::string, Value_type>& typesExpected, bool fAllowNull)
{
    for (const auto& item : typesExpected) {
        const Value& v = find_value(o, item.first);
        if (!fAllowNull && v.is_null())
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Missing %s", item.first.c_str()));
        if (v.type() != item.second && !(fAllowNull && v.is_null()))
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected type %s for %s, got %s", value_type_name(item.second), item.first.c_str(), value_type_name(v.type())));
    }
}

CAmount AmountFromValue(const Value& value)
{
    double dAmount = value.get_real();
    // Tested before the conversion, so nothing beyond 64 bits (nor a NaN,
    // which fails both comparisons) is ever cast to an integer.
    if (!(dAmount > 0 && dAmount <= (double)(MAX_MONEY / COIN)))
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
    double dGranets = dAmount * COIN;
    CAmount nAmount = (CAmount)(dGranets > 0 ? dGranets + 0.5 : dGranets - 0.5);
    if (!MoneyRange(nAmount))
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
    return nAmount;
}

Value ValueFromAmount(CAmount amount)
{
    return (double)amount / (double)COIN;
}

namespace {

// The hex text of v, or throws the RPC_INVALID_PARAMETER error naming it.
std::string HexParameter(const Value& v, const std::string& strName)
{
    std::string strHex;
    if (v.type() == str_type)
        strHex = v.get_str();
    if (!IsHex(strHex))
        throw JSONRPCError(RPC_INVALID_PARAMETER, strName + " must be hexadecimal string (not '" + strHex + "')");
    return strHex;
}

} // namespace

uint256 ParseHashV(const Value& v, const std::string& strName)
{
    uint256 result;
    result.SetFromHex(HexParameter(v, strName));
    return result;
}

uint256 ParseHashO(const Object& o, const std::string& strKey)
{
    return ParseHashV(find_value(o, strKey), strKey);
}

std::vector<unsigned char> ParseHexV(const Value& v, const std::string& strName)
{
    return ParseHex(HexParameter(v, strName));
}

std::vector<unsigned char> ParseHexO(const Object& o, const std::string& strKey)
{
    return ParseHexV(find_value(o, strKey), strKey);
}

std::string HelpExampleCli(const std::string& methodname, const std::string& args)
{
    return "> tavrind " + methodname + " " + args + "\n";
}

std::string HelpExampleRpc(const std::string& methodname, const std::string& args)
{
    return "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", "
           "\"method\": \"" + methodname + "\", \"params\": [" + args + "] }' -H 'content-type: text/plain;' http://127.0.0.1:9998/\n";
}
