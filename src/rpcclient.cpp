#include "rpcclient.h"

#include "chainparams.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "rpcprotocol.h"
#include "rpcstreams.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/thread/exceptions.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// Exit code of a failure of the client itself.
static const int EXIT_CODE_CLIENT_FAILURE = 87;

Object CallRPC(const std::string& strMethod, const Array& params)
{
    namespace asio = boost::asio;
    namespace ssl = boost::asio::ssl;

    if (GetArg("-rpcuser", "").empty() && GetArg("-rpcpassword", "").empty())
        throw std::runtime_error(strprintf(
            _("You must set rpcpassword=<password> in the configuration file:\n%s\n"
              "If the file does not exist, create it with owner-readable-only file permissions.").c_str(),
            GetConfigFile().string().c_str()));

    const bool fUseTLS = GetBoolArg("-rpcssl", false);
    const std::string strHost = GetArg("-rpcconnect", "127.0.0.1");
    asio::io_context io_context;
    ssl::context context(ssl::context::sslv23);
    context.set_options(ssl::context::no_sslv2);
    if (fUseTLS) {
        context.set_default_verify_paths();
        context.set_verify_mode(ssl::verify_peer);
    }
    ssl::stream<asio::ip::tcp::socket> tlsStream(io_context, context);
    if (fUseTLS) {
        tlsStream.set_verify_callback(ssl::host_name_verification(strHost));
        // The name the server picks its certificate by.
        SSL_set_tlsext_host_name(tlsStream.native_handle(), strHost.c_str());
    }
    SSLIOStreamDevice<asio::ip::tcp> device(tlsStream, fUseTLS);

    unsigned short nPort;
    std::string strPortError;
    if (!GetPortArg("-rpcport", Params().RpcPort(), nPort, strPortError))
        throw std::runtime_error(strPortError);
    const std::string strPort = std::to_string(nPort);
    const bool fWait = GetBoolArg("-rpcwait", false);
    while (!device.connect(strHost, strPort)) {
        if (!fWait)
            throw std::runtime_error("couldn't connect to server");
        MilliSleep(1000);
    }
    // Outside the text stream, so a refused certificate ends the call with the
    // library's reason, before the credentials are written.
    device.handshake(ssl::stream_base::client);
    boost::iostreams::stream<SSLIOStreamDevice<asio::ip::tcp> > stream(device);

    HTTPHeaders mapRequestHeaders;
    mapRequestHeaders["Authorization"] = "Basic " + EncodeBase64(GetArg("-rpcuser", "") + ":" + GetArg("-rpcpassword", ""));
    const std::string strRequest = JSONRPCRequest(strMethod, params, 1);
    stream << HTTPPost(strRequest, mapRequestHeaders) << std::flush;

    int nProto = 0;
    int nStatus = ReadHTTPStatus(stream, nProto);
    HTTPHeaders mapHeaders;
    std::string strReply;
    ReadHTTPMessage(stream, mapHeaders, strReply, nProto, MAX_HTTP_BODY_SIZE);

    if (nStatus == HTTP_UNAUTHORIZED)
        throw std::runtime_error("incorrect rpcuser or rpcpassword (authorization failed)");
    // 400, 404 and 500 carry JSON-RPC errors.
    if (nStatus > HTTP_UNAUTHORIZED && nStatus != HTTP_NOT_FOUND && nStatus != HTTP_INTERNAL_SERVER_ERROR)
        throw std::runtime_error(strprintf("server returned HTTP error %d", nStatus));
    if (strReply.empty())
        throw std::runtime_error("no response from server");

    Value valReply;
    if (!read_string(strReply, valReply))
        throw std::runtime_error("couldn't parse reply from server");
    const Object& reply = valReply.get_obj();
    if (reply.empty())
        throw std::runtime_error("expected reply to have result, error and id properties");
    return reply;
}

int CommandLineRPC(int argc, char* argv[])
{
    std::string strPrint;
    int nRet = 0;
    try {
        while (argc > 1 && argv[1][0] == '-') {
            argc--;
            argv++;
        }
        if (argc < 2)
            throw std::runtime_error("too few parameters");

        const std::string strMethod = argv[1];
        std::vector<std::string> strParams(&argv[2], &argv[argc]);
        Array params = RPCConvertValues(strMethod, strParams);

        Object reply = CallRPC(strMethod, params);
        const Value& result = find_value(reply, "result");
        const Value& error = find_value(reply, "error");

        if (!error.is_null()) {
            strPrint = "error: " + write_string(error, false);
            int64_t nCode = find_value(error.get_obj(), "code").get_int64();
            uint64_t nAbsCode = nCode < 0 ? 0 - (uint64_t)nCode : (uint64_t)nCode;
            nRet = (int)std::min<uint64_t>(nAbsCode, INT_MAX);
        } else if (result.is_null()) {
            strPrint = "";
        } else if (result.type() == str_type) {
            strPrint = result.get_str();
        } else {
            strPrint = write_string(result, true);
        }
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        strPrint = std::string("error: ") + e.what();
        nRet = EXIT_CODE_CLIENT_FAILURE;
    } catch (...) {
        PrintException(nullptr, "CommandLineRPC()");
    }

    if (!strPrint.empty())
        fprintf(nRet == 0 ? stdout : stderr, "%s\n", strPrint.c_str());
    return nRet;
}
