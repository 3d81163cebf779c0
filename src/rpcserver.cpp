#include "rpcserver.h"

#include "allocators.h"
#include "base58.h"
#include "blockindex.h"
#include "chainparams.h"
#include "check.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "random.h"
#include "rpcalert.h"
#include "rpcbans.h"
#include "rpcblockchain.h"
#include "rpcdump.h"
#include "rpcmasternode.h"
#include "rpcmining.h"
#include "rpcnodeinfo.h"
#include "rpcpeers.h"
#include "rpcrawtransaction.h"
#include "rpcsmsg.h"
#include "rpcstreams.h"
#include "rpcwallet.h"
#include "script.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "warnings.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

using namespace json_spirit;

// ---------------------------------------------------------------------------
// Command table and dispatch
// ---------------------------------------------------------------------------

// The handler of a command that is not built yet is null.
const CRPCTableEntry vRPCCommands[] = {
    //  name                      handler   safe   thread wallet
    {"help",                   help,     true,  true,  false},
    {"stop",                   stop,     true,  true,  false},
    {"getbestblockhash",       getbestblockhash, true,  false, false},
    {"getblockcount",          getblockcount, true,  false, false},
    {"getconnectioncount",     getconnectioncount,  true,  false, false},
    {"getpeerinfo",            getpeerinfo,  true,  false, false},
    {"addnode",                addnode,   true,  true,  false},
    {"getaddednodeinfo",       getaddednodeinfo,  true,  true,  false},
    {"ping",                   ping,      true,  false, false},
    {"setban",                 setban,    true,  false, false},
    {"listbanned",             listbanned,  true,  false, false},
    {"clearbanned",            clearbanned,  true,  false, false},
    {"getnettotals",           getnettotals,  true,  true,  false},
    {"getdifficulty",          getdifficulty, true,  false, false},
    {"getinfo",                getinfo,   true,  false, false},
    {"getrawmempool",          getrawmempool, true,  false, false},
    {"getblock",               getblock, false, false, false},
    {"getblockbynumber",       getblockbynumber, false, false, false},
    {"getblockhash",           getblockhash, false, false, false},
    {"getrawtransaction",      getrawtransaction, false, false, false},
    {"createrawtransaction",   createrawtransaction, false, false, false},
    {"decoderawtransaction",   decoderawtransaction, false, false, false},
    {"decodescript",           decodescript, false, false, false},
    {"signrawtransaction",     signrawtransaction, false, false, false},
    {"sendrawtransaction",     sendrawtransaction, false, false, false},
    {"getcheckpoint",          getcheckpoint, true,  false, false},
    {"sendalert",              sendalert,  false, false, false},
    {"validateaddress",        validateaddress,  true,  false, false},
    {"validatepubkey",         validatepubkey,  true,  false, false},
    {"verifymessage",          verifymessage,  false, false, false},
    {"searchrawtransactions",  searchrawtransactions, false, false, false},
    {"spork",                  spork,     true,  false, false},
    {"masternode",             masternode,  true,  false, true},
    {"masternodelist",         masternodelist,  true,  false, false},
    {"fogweave",               fogweave,  false, false, true},
    {"getmininginfo",          getmininginfo, true,  false, false},
    {"getstakinginfo",         getstakinginfo, true,  false, false},
    {"getnewaddress",          getnewaddress, true,  false, true},
    {"getnewpubkey",           getnewpubkey, true,  false, true},
    {"getaccountaddress",      getaccountaddress, true,  false, true},
    {"setaccount",             setaccount, true,  false, true},
    {"getaccount",             getaccount, false, false, true},
    {"getaddressesbyaccount",  getaddressesbyaccount, true,  false, true},
    {"sendtoaddress",          sendtoaddress, false, false, true},
    {"getreceivedbyaddress",   getreceivedbyaddress,  false, false, true},
    {"getreceivedbyaccount",   getreceivedbyaccount,  false, false, true},
    {"listreceivedbyaddress",  listreceivedbyaddress,  false, false, true},
    {"listreceivedbyaccount",  listreceivedbyaccount,  false, false, true},
    {"backupwallet",           backupwallet,  true,  false, true},
    {"keypoolrefill",          keypoolrefill,  true,  false, true},
    {"walletpassphrase",       walletpassphrase,  true,  false, true},
    {"walletpassphrasechange", walletpassphrasechange,  false, false, true},
    {"walletlock",             walletlock,  true,  false, true},
    {"encryptwallet",          encryptwallet,  false, false, true},
    {"getbalance",             getbalance,  false, false, true},
    {"move",                   movecmd,  false, false, true},
    {"sendfrom",               sendfrom, false, false, true},
    {"sendmany",               sendmany, false, false, true},
    {"addmultisigaddress",     addmultisigaddress,  false, false, true},
    {"addredeemscript",        addredeemscript,  false, false, true},
    {"gettransaction",         gettransaction,  false, false, true},
    {"listtransactions",       listtransactions,  false, false, true},
    {"listaddressgroupings",   listaddressgroupings,  false, false, true},
    {"signmessage",            signmessage,  false, false, true},
    {"getwork",                getwork, true,  false, true},
    {"getworkex",              getworkex, true,  false, true},
    {"listaccounts",           listaccounts,  false, false, true},
    {"getblocktemplate",       getblocktemplate, true,  false, false},
    {"submitblock",            submitblock, false, false, false},
    {"listsinceblock",         listsinceblock,  false, false, true},
    {"dumpprivkey",            dumpprivkey, false, false, true},
    {"dumpwallet",             dumpwallet, true,  false, true},
    {"importprivkey",          importprivkey, false, false, true},
    {"importwallet",           importwallet, false, false, true},
    {"importaddress",          importaddress, false, false, true},
    {"listunspent",            listunspent, false, false, true},
    {"settxfee",               settxfee,  false, false, true},
    {"getsubsidy",             getsubsidy, true,  true,  false},
    {"getstakesubsidy",        getstakesubsidy, true,  true,  false},
    {"reservebalance",         reservebalance,  false, true,  true},
    {"createmultisig",         createmultisig,  true,  true,  false},
    {"checkwallet",            checkwallet,  false, true,  true},
    {"repairwallet",           repairwallet,  false, true,  true},
    {"resendtx",               resendtx,  false, true,  true},
    {"makekeypair",            makekeypair, false, true,  false},
    {"checkkernel",            checkkernel, true,  false, true},
    {"getnewstealthaddress",   getnewstealthaddress, false, false, true},
    {"liststealthaddresses",   liststealthaddresses, false, false, true},
    {"scanforalltxns",         scanforalltxns, false, false, false},
    {"scanforstealthtxns",     scanforstealthtxns, false, false, false},
    {"importstealthaddress",   importstealthaddress, false, false, true},
    {"sendtostealthaddress",   sendtostealthaddress, false, false, true},
    {"smsgenable",             smsgenable, false, false, false},
    {"smsgdisable",            smsgdisable, false, false, false},
    {"smsglocalkeys",          smsglocalkeys, false, false, false},
    {"smsgoptions",            smsgoptions, false, false, false},
    {"smsgscanchain",          smsgscanchain, false, false, false},
    {"smsgscanbuckets",        smsgscanbuckets, false, false, false},
    {"smsgaddkey",             smsgaddkey, false, false, false},
    {"smsggetpubkey",          smsggetpubkey, false, false, false},
    {"smsgsend",               smsgsend, false, false, false},
    {"smsgsendanon",           smsgsendanon, false, false, false},
    {"smsginbox",              smsginbox, false, false, false},
    {"smsgoutbox",             smsgoutbox, false, false, false},
    {"smsgbuckets",            smsgbuckets, false, false, false},
};
const size_t nRPCCommands = sizeof(vRPCCommands) / sizeof(vRPCCommands[0]);

CRPCTable::CRPCTable() : CRPCTable(vRPCCommands, vRPCCommands + nRPCCommands) {}

CRPCTable::CRPCTable(const CRPCTableEntry* pbegin, const CRPCTableEntry* pend)
{
    for (const CRPCTableEntry* pcmd = pbegin; pcmd != pend; ++pcmd)
        mapCommands[pcmd->name] = pcmd;
}

const CRPCTable tableRPC;

namespace {

// Every command that takes or gives a passphrase or a private key.
const RPCSecretCall SECRET_CALLS[] = {
    {"walletpassphrase", nullptr, 0},
    {"walletpassphrasechange", nullptr, 0},
    {"encryptwallet", nullptr, 0},
    {"importprivkey", nullptr, 0},
    {"importstealthaddress", nullptr, 0},
    {"signrawtransaction", nullptr, 2},
    {"sendalert", nullptr, 1},
    {"masternode", "start", 1},
    {"masternode", "start-alias", 1},
    {"masternode", "start-many", 1},
    {"masternode", "stop", 1},
    {"masternode", "stop-alias", 1},
    {"masternode", "stop-many", 1},
    {"masternode", "genkey", -1},
    {"masternode", "list-conf", -1},
    {"dumpprivkey", nullptr, -1},
    {"liststealthaddresses", nullptr, -1},
    {"makekeypair", nullptr, -1},
};

// ASCII only: the locale must not decide what matches.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& str, const char* psz)
{
    const size_t nLength = strlen(psz);
    if (str.size() != nLength)
        return false;
    for (size_t i = 0; i < nLength; i++)
        if (LowerAscii(str[i]) != LowerAscii(psz[i]))
            return false;
    return true;
}

} // namespace

const RPCSecretCall* FindSecretCall(const std::string& strMethod, const std::string& strSubCommand)
{
    for (const RPCSecretCall& call : SECRET_CALLS) {
        if (EqualsIgnoringCase(strMethod, call.method) &&
            (!call.subcommand || EqualsIgnoringCase(strSubCommand, call.subcommand)))
            return &call;
    }
    return nullptr;
}

const CRPCTableEntry* CRPCTable::operator[](const std::string& name) const
{
    auto it = mapCommands.find(name);
    if (it == mapCommands.end() || !it->second->handler)
        return nullptr;
    return it->second;
}

Value CRPCTable::execute(const std::string& strMethod, const Array& params) const
{
    const CRPCTableEntry* pcmd = (*this)[strMethod];
    if (!pcmd)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found");
    // Read once: the same wallet is tested and locked.
    CWallet* const pwallet = pwalletMain;
    if (pcmd->fRequiresWallet && !pwallet)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");

    std::string strWarning = GetWarnings("rpc");
    if (!strWarning.empty() && !GetBoolArg("-disablesafemode", false) && !pcmd->fAllowedInSafeMode)
        throw JSONRPCError(RPC_FORBIDDEN_BY_SAFE_MODE, "Safe mode: " + strWarning);

    try {
        if (pcmd->fThreadSafe)
            return pcmd->handler(params, false);
        if (pwallet) {
            LOCK2(cs_main, pwallet->cs_wallet);
            return pcmd->handler(params, false);
        }
        LOCK(cs_main);
        return pcmd->handler(params, false);
    } catch (const std::exception& e) {
        throw JSONRPCError(RPC_MISC_ERROR, e.what());
    }
}

std::string CRPCTable::help(const std::string& strCommand) const
{
    std::string strRet;
    std::set<RPCHandlerFn> setDone;
    for (const auto& item : mapCommands) {
        const CRPCTableEntry* pcmd = item.second;
        if (!strCommand.empty() && item.first != strCommand)
            continue;
        if (!pcmd->handler || (pcmd->fRequiresWallet && !pwalletMain))
            continue;
        if (!setDone.insert(pcmd->handler).second)
            continue;
        try {
            pcmd->handler(Array(), true);
        } catch (const std::exception& e) {
            std::string strHelp = e.what();
            if (strCommand.empty())
                strHelp = strHelp.substr(0, strHelp.find('\n'));
            strRet += strHelp + "\n";
        }
    }
    if (strRet.empty())
        strRet = "help: unknown command: " + strCommand + "\n";
    strRet.pop_back();
    return strRet;
}

Value help(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "help [command]\n"
            "List commands, or get help for a command.");
    std::string strCommand;
    if (params.size() > 0)
        strCommand = params[0].get_str();
    return tableRPC.help(strCommand);
}

Value stop(const Array& params, bool fHelp)
{
    // One parameter is taken and ignored.
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "stop\n"
            "Stop Tavrin server.");
    StartShutdown();
    return "Tavrin server stopping";
}

// ---------------------------------------------------------------------------
// Parameter helpers
// ---------------------------------------------------------------------------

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
    // A decimal of up to eight places, as the reader keeps it, is taken
    // exactly: through a double, amounts above 2^26 coins lose their last
    // granet.
    int64_t nUnits = 0;
    if (value.get_fixed8(nUnits)) {
        if (nUnits <= 0 || !MoneyRange(nUnits))
            throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
        return nUnits;
    }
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
    // Written from the integer: through a double, many amounts above 2^26
    // TVR (about 67 million) come out a granet off.
    static_assert(COIN == 100000000, "the JSON value's eight decimals are granets");
    return Value::FromFixed8(amount);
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

CtavrincoinAddress UniqueAddressFromText(const std::string& strAddress, std::set<CtavrincoinAddress>& setAddress)
{
    CtavrincoinAddress address(strAddress);
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address: " + strAddress);
    if (!setAddress.insert(address).second)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + strAddress);
    return address;
}

std::vector<std::pair<CScript, CAmount> > OutputsFromObject(const Object& sendTo)
{
    std::set<CtavrincoinAddress> setAddress;
    std::vector<std::pair<CScript, CAmount> > vecSend;
    for (const Pair& s : sendTo) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(UniqueAddressFromText(s.name_, setAddress).Get());
        vecSend.push_back(std::make_pair(scriptPubKey, AmountFromValue(s.value_)));
    }
    return vecSend;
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

// ---------------------------------------------------------------------------
// Listener
// ---------------------------------------------------------------------------

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

typedef AcceptedConnectionImpl<tcp> TCPConnection;

// Set up by StartRPCThreads and torn down by StopRPCThreads, both on the
// start-up and shutdown thread while no worker runs, so they need no lock.
std::unique_ptr<asio::io_context> rpc_io_service;
std::unique_ptr<ssl::context> rpc_tls_context;
std::unique_ptr<boost::thread_group> rpc_worker_threads;
// "-rpcuser:-rpcpassword"; kept after a stop.
std::string rpc_credentials;

// The named timers run on an I/O service and a thread of their own, so a due
// timer never waits for a worker that a connection holds. rpc_timers is only
// touched on that thread (and after it has been joined).
std::unique_ptr<asio::io_context> rpc_timer_service;
std::unique_ptr<boost::thread> rpc_timer_thread;
std::map<std::string, std::unique_ptr<asio::steady_timer> > rpc_timers;

// Closes connections that stall, and every one at once when the server stops.
CConnectionWatch rpc_connection_watch;

// Example address of the operator in the refusal message; any placeholder of
// the reserved example domain.
const char* const ALERTNOTIFY_EXAMPLE_ADDRESS = "admin@example.com";

// How long the listener waits after a failed accept before it accepts again.
const std::chrono::milliseconds RPC_ACCEPT_RETRY_DELAY(100);
// Connections served at once. A waiting connection holds no worker, so
// without a bound a client could hold every descriptor the process may open,
// which block files, the databases and peers need as well.
const int MAX_RPC_SESSIONS = 256;
std::atomic<int> nRPCSessions{0};

void RPCQueueAccept(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseTLS);

// Serves an admitted connection request by request (the service loop below).
void ServeConnection(std::shared_ptr<TCPConnection> conn, bool fUseTLS);

// A command the node runs (-blocknotify, -alertnotify...) must not inherit the
// server's sockets: a connection the server closed would stay open in it, and
// the port bound after the node has stopped.
void KeepFromChildren(int fd)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Runs on a worker: queues the next accept first, so others are accepted while
// this client is served; then admits the peer by its address and serves it.
void RPCOnAccept(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseTLS,
                 std::shared_ptr<TCPConnection> conn, const boost::system::error_code& error)
{
    if (error != asio::error::operation_aborted && acceptor->is_open()) {
        if (!error) {
            RPCQueueAccept(acceptor, context, fUseTLS);
        } else {
            // An accept that failed for want of descriptors (EMFILE) or memory
            // fails again at once: give the system a moment instead of
            // spinning a worker on it.
            auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(), RPC_ACCEPT_RETRY_DELAY);
            timer->async_wait([acceptor, &context, fUseTLS, timer](const boost::system::error_code& ec) {
                if (!ec && acceptor->is_open())
                    RPCQueueAccept(acceptor, context, fUseTLS);
            });
        }
    }
    if (error)
        return;

    KeepFromChildren(conn->tlsStream.lowest_layer().native_handle());
    // A reply leaves at once rather than waiting for the acknowledgement of
    // its previous piece.
    boost::system::error_code ignored;
    conn->tlsStream.lowest_layer().set_option(tcp::no_delay(true), ignored);
    conn->watch(rpc_connection_watch);
    conn->setDeadline(RPC_IO_TIMEOUT);
    if (!ClientAllowed(conn->peer.address())) {
        // A write on a TLS connection would begin a handshake as its client.
        if (fUseTLS)
            return;
        auto reply = std::make_shared<std::string>(HTTPReply(HTTP_FORBIDDEN, "", false));
        asio::async_write(conn->tlsStream.next_layer(), asio::buffer(*reply),
                          [conn, reply](const boost::system::error_code&, size_t) {});
        return;
    }
    if (nRPCSessions.load() >= MAX_RPC_SESSIONS) {
        LogPrint("rpc", "RPC connection from %s closed: %d connections are open\n",
                 conn->peer.address().to_string().c_str(), MAX_RPC_SESSIONS);
        return;
    }
    ServeConnection(conn, fUseTLS);
}

// One pending accept on the acceptor, into a new connection.
void RPCQueueAccept(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseTLS)
{
    auto conn = std::make_shared<TCPConnection>(acceptor->get_executor(), context, fUseTLS);
    acceptor->async_accept(conn->tlsStream.lowest_layer(), conn->peer,
                           [acceptor, &context, fUseTLS, conn](const boost::system::error_code& error) {
                               RPCOnAccept(acceptor, context, fUseTLS, conn, error);
                           });
}

// Reports a refusal to start as start-up reports its errors, and asks for
// the node to stop.
void RefuseStart(const std::string& strMessage, unsigned int nExtraStyle = 0)
{
    uiInterface.MessageBox(strMessage, "", CUIInterface::MSG_ERROR | nExtraStyle);
    StartShutdown();
}

std::string RefusalMessage()
{
    unsigned char rand_pwd[32];
    GetRandBytes(rand_pwd, sizeof(rand_pwd));
    std::string strWhatAmI = "To use tavrind";
    if (mapArgs.count("-server"))
        strWhatAmI = strprintf(_("To use the %s option").c_str(), "\"-server\"");
    else if (mapArgs.count("-daemon"))
        strWhatAmI = strprintf(_("To use the %s option").c_str(), "\"-daemon\"");
    const std::string strStars(66, '*');
    std::string strTemplate = _(
        "%s, you must set a rpcpassword in the configuration file:\n"
        "%s\n"
        "It is recommended you use the following random password:\n"
        "rpcuser=tavrinrpc\n"
        "rpcpassword=%s\n"
        "(you do not need to remember this password)\n"
        "******************************************************************\n"
        "******************************************************************\n"
        "******************************************************************\n"
        "~***PLEASE RE-RUN DAEMON TO START. DONT NEED CREATE CONF FILE!***~\n"
        "******************************************************************\n"
        "******************************************************************\n"
        "******************************************************************\n"
        "The username and password MUST NOT be the same.\n"
        "If the file does not exist, create it with owner-readable-only file permissions.\n"
        "It is also recommended to set alertnotify so you are notified of problems;\n"
        "for example: alertnotify=echo %%s | mail -s \"Tavrin Alert\" %s\n");
    return strprintf(strTemplate.c_str(), strWhatAmI.c_str(), GetConfigFile().string().c_str(),
                     EncodeBase58(&rand_pwd[0], &rand_pwd[0] + sizeof(rand_pwd)).c_str(),
                     ALERTNOTIFY_EXAMPLE_ADDRESS);
}

// A TLS setting's path: absolute as given, else in the network's data directory.
boost::filesystem::path TLSFilePath(const std::string& strArg, const std::string& strDefault)
{
    boost::filesystem::path path(GetArg(strArg, strDefault));
    if (!path.has_root_path())
        path = GetDataDir() / path;
    return path;
}

// The library's reasons for the failure of the last TLS call, first to last
// ("No such file or directory; system lib").
std::string TLSErrorText()
{
    std::string strReasons;
    while (unsigned long nError = ERR_get_error()) {
        const char* pszReason = ERR_reason_error_string(nError);
        std::string strReason = pszReason ? pszReason : strprintf("error %lu", nError);
        // A failed system call carries its errno.
        if (ERR_SYSTEM_ERROR(nError))
            strReason = std::generic_category().message(ERR_GET_REASON(nError));
        if (strReasons.find(strReason) == std::string::npos)
            strReasons += (strReasons.empty() ? "" : "; ") + strReason;
    }
    return strReasons.empty() ? "unknown error" : strReasons;
}

// Loads certificate, key and cipher list into the context; false with the
// message to show when one is missing or unusable (a missing file included:
// without it every handshake would fail later, where nobody sees why).
bool ConfigureTLS(ssl::context& context, std::string& strErrorRet)
{
    context.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3);
    SSL_CTX* ctx = context.native_handle();
    ERR_clear_error();

    boost::filesystem::path pathCertFile = TLSFilePath("-rpcsslcertificatechainfile", "server.cert");
    if (SSL_CTX_use_certificate_chain_file(ctx, pathCertFile.string().c_str()) != 1) {
        strErrorRet = strprintf(_("Cannot use the RPC server certificate file %s: %s").c_str(),
                                pathCertFile.string().c_str(), TLSErrorText().c_str());
        return false;
    }
    // The library checks that the key belongs to the certificate just loaded.
    boost::filesystem::path pathPKFile = TLSFilePath("-rpcsslprivatekeyfile", "server.pem");
    if (SSL_CTX_use_PrivateKey_file(ctx, pathPKFile.string().c_str(), SSL_FILETYPE_PEM) != 1) {
        strErrorRet = strprintf(_("Cannot use the RPC server private key file %s: %s").c_str(),
                                pathPKFile.string().c_str(), TLSErrorText().c_str());
        return false;
    }
    std::string strCiphers = GetArg("-rpcsslciphers", "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH");
    if (SSL_CTX_set_cipher_list(ctx, strCiphers.c_str()) != 1) {
        strErrorRet = strprintf(_("Cannot use the RPC cipher list %s: %s").c_str(),
                                strCiphers.c_str(), TLSErrorText().c_str());
        return false;
    }
    return true;
}

// Opens, binds and listens on one endpoint and queues its first accept. Throws
// the system error of the step that failed. fV6OnlyFailedRet tells whether the
// IPv6-only option (set for an IPv6 endpoint) was refused.
void Listen(const tcp::endpoint& endpoint, bool fV6Only, bool fUseTLS, bool& fV6OnlyFailedRet)
{
    auto acceptor = std::make_shared<tcp::acceptor>(*rpc_io_service);
    acceptor->open(endpoint.protocol());
    KeepFromChildren(acceptor->native_handle());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    if (endpoint.address().is_v6()) {
        boost::system::error_code v6_only_error;
        acceptor->set_option(asio::ip::v6_only(fV6Only), v6_only_error);
        fV6OnlyFailedRet = !!v6_only_error;
    }
    acceptor->bind(endpoint);
    acceptor->listen(128);
    RPCQueueAccept(acceptor, *rpc_tls_context, fUseTLS);
}

void RPCRunHandler(const boost::system::error_code& error, const boost::function<void()>& func)
{
    if (!error)
        func();
}

} // namespace

void StartRPCThreads()
{
    rpc_credentials = GetArg("-rpcuser", "") + ":" + GetArg("-rpcpassword", "");
    const std::string strPassword = GetArg("-rpcpassword", "");
    if ((strPassword.empty() || strPassword == GetArg("-rpcuser", "")) && Params().RpcPasswordRequired()) {
        RefuseStart(RefusalMessage(), CUIInterface::SECURE); // it suggests a password
        return;
    }

    ALWAYS_ASSERT(rpc_io_service == NULL);
    rpc_io_service.reset(new asio::io_context());
    rpc_tls_context.reset(new ssl::context(ssl::context::sslv23));

    const bool fUseTLS = GetBoolArg("-rpcssl", false);
    if (fUseTLS) {
        std::string strError;
        if (!ConfigureTLS(*rpc_tls_context, strError)) {
            RefuseStart(strError);
            return;
        }
    }

    // Without -rpcallowip only the loopback addresses listen.
    const bool fLoopbackOnly = !mapArgs.count("-rpcallowip");
    const unsigned short nPort = (unsigned short)GetArg("-rpcport", (int64_t)Params().RpcPort());

    bool fListening = false;
    bool fV6OnlyFailed = false;
    std::string strError;
    try {
        asio::ip::address address = fLoopbackOnly ? asio::ip::address(asio::ip::address_v6::loopback())
                                                  : asio::ip::address(asio::ip::address_v6::any());
        Listen(tcp::endpoint(address, nPort), fLoopbackOnly, fUseTLS, fV6OnlyFailed);
        fListening = true;
    } catch (const boost::system::system_error&) {
        // No IPv6 here: IPv4 follows.
    }
    // A dual-stack socket takes the IPv4 peers too, unless it could not be made one.
    if (!fListening || fLoopbackOnly || fV6OnlyFailed) {
        try {
            asio::ip::address address = fLoopbackOnly ? asio::ip::address(asio::ip::address_v4::loopback())
                                                      : asio::ip::address(asio::ip::address_v4::any());
            bool fUnused;
            Listen(tcp::endpoint(address, nPort), false, fUseTLS, fUnused);
            fListening = true;
        } catch (const boost::system::system_error& e) {
            strError = strprintf(_("An error occurred while setting up the RPC port %u for listening on IPv4: %s").c_str(),
                                 (unsigned int)nPort, e.what());
        }
    }
    if (!fListening) {
        RefuseStart(strError);
        return;
    }

    rpc_connection_watch.Start();
    rpc_timer_service.reset(new asio::io_context());
    rpc_timer_thread.reset(new boost::thread([] {
        auto work = asio::make_work_guard(*rpc_timer_service);
        rpc_timer_service->run();
    }));
    rpc_worker_threads.reset(new boost::thread_group());
    for (int i = 0; i < GetArg("-rpcthreads", 4); i++)
        rpc_worker_threads->create_thread([] { rpc_io_service->run(); });
}

void StopRPCThreads()
{
    if (rpc_io_service == NULL)
        return;

    rpc_io_service->stop();
    // Workers blocked on a connection wake with an error and end its loop.
    rpc_connection_watch.ShutdownAll();
    if (rpc_worker_threads) {
        rpc_worker_threads->join_all();
        rpc_worker_threads.reset();
    }
    rpc_connection_watch.Stop();

    // After the workers, so no command schedules a timer on a service that is
    // gone. The functions are held by their pending waits, which are destroyed
    // with the service without being run.
    if (rpc_timer_service) {
        rpc_timer_service->stop();
        rpc_timer_thread->join();
        rpc_timers.clear();
        rpc_timer_thread.reset();
        rpc_timer_service.reset();
    }

    // Pending accepts and their connections go with the service, before the
    // context their TLS streams were made with.
    rpc_io_service.reset();
    rpc_tls_context.reset();
}

bool ClientAllowed(const boost::asio::ip::address& address)
{
    if (address.is_v6()) {
        // IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d, but
        // not :: nor ::1) addresses are judged as the IPv4 address they hold.
        const asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        auto zero = [](unsigned char c) { return c == 0; };
        bool fMapped = std::all_of(bytes.begin(), bytes.begin() + 10, zero) && bytes[10] == 0xff && bytes[11] == 0xff;
        bool fCompatible = std::all_of(bytes.begin(), bytes.begin() + 12, zero) &&
                           !(std::all_of(bytes.begin() + 12, bytes.begin() + 15, zero) && bytes[15] <= 1);
        if (fMapped || fCompatible)
            return ClientAllowed(asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}));
    }

    if (address.is_v4() && address.to_v4().to_bytes()[0] == 127)
        return true;
    if (address == asio::ip::address(asio::ip::address_v6::loopback()))
        return true;

    const std::string strAddress = address.to_string();
    auto it = mapMultiArgs.find("-rpcallowip");
    if (it == mapMultiArgs.end())
        return false;
    for (const std::string& strAllow : it->second)
        if (WildcardMatch(strAddress, strAllow))
            return true;
    return false;
}

bool HTTPAuthorized(const HTTPHeaders& mapHeaders)
{
    auto it = mapHeaders.find("authorization");
    const std::string strAuth = it == mapHeaders.end() ? "" : it->second;
    if (strAuth.compare(0, 6, "Basic ") != 0)
        return false;
    std::string strUserPass64 = strAuth.substr(6);
    boost::algorithm::trim(strUserPass64);
    const std::string strUserPass = DecodeBase64(strUserPass64);

    // Every byte of the text given is looked at, wherever it first differs.
    if (rpc_credentials.empty())
        return strUserPass.empty();
    size_t nAccumulator = strUserPass.size() ^ rpc_credentials.size();
    for (size_t i = 0; i < strUserPass.size(); i++)
        nAccumulator |= (unsigned char)strUserPass[i] ^ (unsigned char)rpc_credentials[i % rpc_credentials.size()];
    return nAccumulator == 0;
}

// ---------------------------------------------------------------------------
// Service loop
// ---------------------------------------------------------------------------

namespace {

// Milliseconds a wrong password waits, when the configured password is short
// enough to be guessed; and that length.
const int FAILED_LOGIN_DELAY_MS = 250;
const size_t GUESSABLE_PASSWORD_LENGTH = 20;

// Room reserved for the reply of a request that carries a secret, so that
// writing it leaves no outgrown copy: their replies are far smaller.
const size_t SECRET_REPLY_RESERVE = 1 << 16;

bool IsSecretMethod(const Value& valRequest)
{
    if (valRequest.type() != obj_type)
        return false;
    const Object& request = valRequest.get_obj();
    const Value& method = find_value(request, "method");
    if (method.type() != str_type)
        return false;
    const Value& params = find_value(request, "params");
    // By reference: the first parameter may itself be the passphrase, and a
    // copy would be freed unwiped.
    static const std::string strNone;
    const bool fSubCommand =
        params.type() == array_type && !params.get_array().empty() && params.get_array()[0].type() == str_type;
    return FindSecretCall(method.get_str(), fSubCommand ? params.get_array()[0].get_str() : strNone) != nullptr;
}

bool CarriesSecret(const Value& valRequest)
{
    if (valRequest.type() != array_type)
        return IsSecretMethod(valRequest);
    for (const Value& element : valRequest.get_array())
        if (IsSecretMethod(element))
            return true;
    return false;
}

// The buffers of one request, wiped when it goes out of scope if the
// request carries a secret: the body, its parsed values, the command's
// result and the replies.
struct RequestBuffers {
    std::string strRequest;
    Value valRequest;
    JSONRequest jreq;
    Value result;
    std::string strReply;
    std::string strHTTPReply;
    bool fSecret = false;

    RequestBuffers() = default;
    RequestBuffers(const RequestBuffers&) = delete;
    RequestBuffers& operator=(const RequestBuffers&) = delete;
    ~RequestBuffers()
    {
        if (!fSecret)
            return;
        for (std::string* pstr : {&strRequest, &strReply, &strHTTPReply})
            memory_cleanse(&(*pstr)[0], pstr->size());
        valRequest.wipe();
        result.wipe();
        for (Value& param : jreq.params)
            param.wipe();
    }
};

// One element of a batch: its reply object, failures included.
Object JSONRPCExecOne(const Value& valRequest, bool fSecret)
{
    RequestBuffers buffers;
    buffers.fSecret = fSecret;
    JSONRequest& jreq = buffers.jreq;
    try {
        jreq.parse(valRequest);
        buffers.result = tableRPC.execute(jreq.strMethod, jreq.params);
        return JSONRPCReplyObj(buffers.result, Value::null, jreq.id);
    } catch (const Object& objError) {
        return JSONRPCReplyObj(Value::null, objError, jreq.id);
    } catch (const std::exception& e) {
        return JSONRPCReplyObj(Value::null, JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id);
    }
}

std::string JSONRPCExecBatch(const Array& vReq, bool fSecret)
{
    Array ret;
    for (const Value& valRequest : vReq)
        ret.push_back(JSONRPCExecOne(valRequest, fSecret));
    Value reply(std::move(ret));
    std::string strReply;
    if (fSecret)
        strReply.reserve(SECRET_REPLY_RESERVE);
    write_string(reply, false, strReply);
    strReply += "\n";
    if (fSecret)
        reply.wipe();
    return strReply;
}

// Bytes taken from the socket at a time.
const size_t READ_CHUNK = 65536;

// What a connection has received, and the text of a reply being written:
// wiped when freed, since requests and replies may carry passphrases and
// private keys.
typedef std::basic_string<char, std::char_traits<char>, wipe_on_free_allocator<char> > WipedString;

// A stream over bytes held elsewhere, so the readers look at a request where
// it lies instead of at a copy.
typedef boost::iostreams::stream<boost::iostreams::array_source> ByteStream;

// Where the header lines end (just past the empty line, or the line of a lone
// carriage return, that ends them), or npos while more bytes are needed. A
// line longer than MAX_HTTP_LINE_SIZE, or a header line beyond
// MAX_HTTP_HEADERS, also ends them: the reader refuses them, whatever
// follows. nPos and nLines say where the lines not yet looked at begin and
// how many header lines came before; both move past every line looked at, so
// more bytes are looked at once.
size_t HeadersEnd(const WipedString& str, size_t& nPos, int& nLines)
{
    for (;;) {
        const size_t nFeed = str.find('\n', nPos);
        if (nFeed == WipedString::npos)
            return str.size() - nPos > MAX_HTTP_LINE_SIZE ? str.size() : WipedString::npos;
        const size_t nLength = nFeed - nPos;
        if (nLength > MAX_HTTP_LINE_SIZE || nLength == 0 || (nLength == 1 && str[nPos] == '\r') ||
            nLines == MAX_HTTP_HEADERS)
            return nFeed + 1;
        nPos = nFeed + 1;
        ++nLines;
    }
}

// Counts a session while it lives. A session holds some 140 KiB: its read
// chunk, and the TLS stream every connection has, TLS or not, with OpenSSL's
// object and buffers. Freed, they stay in the workers' malloc arenas, so after
// a burst of connections the process kept some 35 MiB for good. The last
// session to end after more than SESSIONS_KEPT were open at once hands what
// is free back to the system; fewer leave at most about 1 MiB, which the next
// sessions reuse, and a client opening one connection per call pays nothing.
const int SESSIONS_KEPT = 8;
std::atomic<int> nPeakSessions{0};

class SessionCount
{
public:
    SessionCount()
    {
        const int n = ++nRPCSessions;
        int nPeak = nPeakSessions.load();
        while (n > nPeak && !nPeakSessions.compare_exchange_weak(nPeak, n)) {
        }
    }
    ~SessionCount()
    {
        if (--nRPCSessions == 0 && nPeakSessions.exchange(0) > SESSIONS_KEPT)
            ReturnFreedMemory();
    }
    SessionCount(const SessionCount&) = delete;
    SessionCount& operator=(const SessionCount&) = delete;

private:
    static void ReturnFreedMemory()
    {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
};

// One admitted connection, served request by request. Between requests, and
// while one arrives, nothing waits on a worker: each read is queued on the
// I/O service and its completion (on whichever worker is free) looks at what
// has arrived. Only a request that has arrived whole, its body included, is
// run, on the worker that completed its last read, so the workers bound the
// requests served at once, not the connections open. Replies are written
// whole, queued the same way. The stages and their answers are those of a
// loop reading the connection as a stream: a stream that has ended or failed
// (the peer's end, a line or header beyond the limits) takes no reply, but
// the request's checks still run.
class RPCSession : public std::enable_shared_from_this<RPCSession>
{
public:
    RPCSession(std::shared_ptr<TCPConnection> connIn, bool fUseTLSIn)
        : conn(std::move(connIn)), fUseTLS(fUseTLSIn), vchChunk(READ_CHUNK)
    {
    }
    RPCSession(const RPCSession&) = delete;
    RPCSession& operator=(const RPCSession&) = delete;

    void Start()
    {
        auto self = shared_from_this();
        if (!fUseTLS) {
            AwaitRequestLine();
            return;
        }
        conn->tlsStream.async_handshake(ssl::stream_base::server, [self](const boost::system::error_code& error) {
            if (!error)
                self->AwaitRequestLine();
        });
    }

private:
    // First, so it ends after the buffers below are freed.
    SessionCount count;
    std::shared_ptr<TCPConnection> conn;
    const bool fUseTLS;
    std::vector<char, wipe_on_free_allocator<char> > vchChunk;
    // Bytes received and not yet taken by a request.
    WipedString strBuffer;
    // The peer ended its stream, or a read failed, or a reader left the
    // stream failed: nothing more is read, nor written.
    bool fStreamDone = false;

    // The request being read.
    int nProto = 0;
    std::string strMethod, strURI;
    HTTPHeaders mapHeaders;
    size_t nHeadStart = 0;
    size_t nScanPos = 0;
    int nScanLines = 0;
    int64_t nLength = 0;
    bool fLengthAccepted = false;

    // Reads what the socket has (at least a byte) onto strBuffer, then calls
    // next; a failed read or the end of the stream sets fStreamDone first.
    template <typename Next>
    void ReadMore(Next next)
    {
        auto self = shared_from_this();
        auto done = [self, next](const boost::system::error_code& error, size_t nRead) {
            self->strBuffer.append(self->vchChunk.data(), nRead);
            if (error)
                self->fStreamDone = true;
            next();
        };
        if (fUseTLS)
            conn->tlsStream.async_read_some(asio::buffer(vchChunk), done);
        else
            conn->tlsStream.next_layer().async_read_some(asio::buffer(vchChunk), done);
    }

    void AwaitRequestLine()
    {
        const size_t nFeed = strBuffer.find('\n');
        if (nFeed == WipedString::npos && strBuffer.size() <= MAX_HTTP_LINE_SIZE && !fStreamDone) {
            auto self = shared_from_this();
            ReadMore([self] { self->AwaitRequestLine(); });
            return;
        }
        // A malformed line, a method other than GET or POST, a path that
        // does not begin with "/", or no line at all: the connection ends.
        nHeadStart = nFeed == WipedString::npos ? strBuffer.size() : nFeed + 1;
        ByteStream line(strBuffer.data(), nHeadStart);
        nProto = 0;
        if (!ReadHTTPRequestLine(line, nProto, strMethod, strURI))
            return;
        nScanPos = nHeadStart;
        nScanLines = 0;
        AwaitHeaders();
    }

    void AwaitHeaders()
    {
        size_t nEnd = HeadersEnd(strBuffer, nScanPos, nScanLines);
        if (nEnd == WipedString::npos) {
            if (!fStreamDone) {
                auto self = shared_from_this();
                ReadMore([self] { self->AwaitHeaders(); });
                return;
            }
            nEnd = strBuffer.size();
        }
        ByteStream head(strBuffer.data() + nHeadStart, nEnd - nHeadStart);
        fLengthAccepted = ReadHTTPMessageHeaders(head, mapHeaders, nLength, nProto, MAX_HTTP_BODY_SIZE) == HTTP_OK;
        // A broken limit leaves the stream failed, as the end of it does.
        if (head.fail())
            fStreamDone = true;
        strBuffer.erase(0, nEnd);
        JudgeHeaders();
    }

    // The path and the credentials, judged from the headers before any body
    // byte is taken: nobody else makes the server hold up to
    // MAX_HTTP_BODY_SIZE for them.
    void JudgeHeaders()
    {
        if (strURI != "/") {
            Reply(HTTPReply(HTTP_NOT_FOUND, "", false), false);
            return;
        }
        if (mapHeaders.count("authorization") == 0) {
            Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), false);
            return;
        }
        if (!HTTPAuthorized(mapHeaders)) {
            LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", conn->peerAddressText().c_str());
            // Slows down guessing of a short password; a long one needs no
            // delay. The wait holds no worker.
            if (GetArg("-rpcpassword", "").size() < GUESSABLE_PASSWORD_LENGTH) {
                auto self = shared_from_this();
                auto timer = std::make_shared<asio::steady_timer>(conn->tlsStream.get_executor(),
                                                                  std::chrono::milliseconds(FAILED_LOGIN_DELAY_MS));
                timer->async_wait([self, timer](const boost::system::error_code&) {
                    self->Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), false);
                });
                return;
            }
            Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), false);
            return;
        }
        AwaitBody();
    }

    // A refused length, or a body cut short, leaves the body empty, which the
    // sender then hears about as a parse error.
    void AwaitBody()
    {
        const size_t nWanted = fLengthAccepted ? (size_t)nLength : 0;
        if (strBuffer.size() < nWanted && !fStreamDone) {
            auto self = shared_from_this();
            ReadMore([self] { self->AwaitBody(); });
            return;
        }
        RequestBuffers buffers;
        if (strBuffer.size() >= nWanted) {
            buffers.strRequest.assign(strBuffer.data(), nWanted);
            strBuffer.erase(0, nWanted);
        }
        Serve(buffers);
    }

    // Runs the request on this worker and replies.
    void Serve(RequestBuffers& buffers)
    {
        // The request is in: a command may take as long as it needs.
        conn->setDeadline(-1);
        const bool fKeepAlive = mapHeaders["connection"] != "close";
        JSONRequest& jreq = buffers.jreq;
        try {
            Value& valRequest = buffers.valRequest;
            if (!read_string(buffers.strRequest, valRequest))
                throw JSONRPCError(RPC_PARSE_ERROR, "Parse error");
            buffers.fSecret = CarriesSecret(valRequest);

            std::string& strReply = buffers.strReply;
            if (valRequest.type() == obj_type) {
                jreq.parse(valRequest);
                buffers.result = tableRPC.execute(jreq.strMethod, jreq.params);
                if (buffers.fSecret)
                    strReply.reserve(SECRET_REPLY_RESERVE);
                AppendJSONRPCReply(strReply, buffers.result, Value::null, jreq.id);
            } else if (valRequest.type() == array_type) {
                strReply = JSONRPCExecBatch(valRequest.get_array(), buffers.fSecret);
            } else {
                throw JSONRPCError(RPC_PARSE_ERROR, "Top-level object parse error");
            }
            buffers.strHTTPReply = HTTPReply(HTTP_OK, strReply, fKeepAlive);
            Reply(buffers.strHTTPReply, fKeepAlive);
        } catch (const Object& objError) {
            Reply(ErrorReplyText(objError, jreq.id), false);
        } catch (const std::exception& e) {
            Reply(ErrorReplyText(JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id), false);
        }
    }

    // Writes the whole reply, which the client must take within the time
    // limit; then, with fNext, the time limit of the next request runs and
    // it is awaited. Otherwise the connection ends with the last reference.
    void Reply(const std::string& strReply, bool fNext)
    {
        if (fStreamDone)
            return;
        conn->setDeadline(RPC_IO_TIMEOUT);
        auto self = shared_from_this();
        // Kept, wiped when freed, until the write is done.
        auto reply = std::make_shared<WipedString>(strReply.data(), strReply.size());
        auto done = [self, reply, fNext](const boost::system::error_code& error, size_t) {
            if (error || !fNext)
                return;
            self->conn->setDeadline(RPC_IO_TIMEOUT);
            self->mapHeaders.clear();
            self->AwaitRequestLine();
        };
        if (fUseTLS)
            asio::async_write(conn->tlsStream, asio::buffer(*reply), done);
        else
            asio::async_write(conn->tlsStream.next_layer(), asio::buffer(*reply), done);
    }
};

void ServeConnection(std::shared_ptr<TCPConnection> conn, bool fUseTLS)
{
    std::make_shared<RPCSession>(std::move(conn), fUseTLS)->Start();
}

} // namespace

// ---------------------------------------------------------------------------
// Named timers
// ---------------------------------------------------------------------------

std::chrono::steady_clock::time_point RPCTimerDeadline(std::chrono::steady_clock::time_point now, int64_t nSeconds)
{
    typedef std::chrono::steady_clock Clock;
    if (nSeconds <= 0)
        return now;
    const int64_t nMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    if (nSeconds >= nMaxSeconds)
        return Clock::time_point::max();
    return now + std::chrono::seconds(nSeconds);
}

void RPCRunLater(const std::string& name, boost::function<void()> func, int64_t nSeconds)
{
    ALWAYS_ASSERT(rpc_io_service != NULL);
    const std::chrono::steady_clock::time_point deadline = RPCTimerDeadline(std::chrono::steady_clock::now(), nSeconds);
    // Timers are touched on their own thread only; posts keep the callers' order.
    asio::post(*rpc_timer_service, [name, func, deadline] {
        std::unique_ptr<asio::steady_timer>& timer = rpc_timers[name];
        if (!timer)
            timer.reset(new asio::steady_timer(*rpc_timer_service));
        // Cancels the wait still pending, whose function then does not run.
        timer->expires_at(deadline);
        timer->async_wait([func](const boost::system::error_code& error) { RPCRunHandler(error, func); });
    });
}
