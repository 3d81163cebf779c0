#include "rpcbans.h"

#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "utiltime.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace json_spirit;

namespace {

const char* BanReasonText(BanReason reason)
{
    switch (reason) {
    case BanMisbehaving:
        return "node misbehabing";
    case BanByOperator:
        return "manually added";
    default:
        return "unknown";
    }
}

bool AnyConnectionIn(const CSubNet& subNet) LOCKS_EXCLUDED(cs_vNodes)
{
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes) {
        if (subNet.Match(pnode->addrPeer))
            return true;
    }
    return false;
}

// Asks every connection in the range to go, then waits for them to leave
// the list. Only marked: the socket thread closes each socket when it
// retires the peer, so no descriptor is closed (and reused) under its poll.
void DropConnectionsIn(const CSubNet& subNet) LOCKS_EXCLUDED(cs_vNodes)
{
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            if (subNet.Match(pnode->addrPeer))
                pnode->fDisconnectPending = true;
        }
    }
    const int64_t nDeadline = GetTimeMillis() + SETBAN_DROP_WAIT_MS;
    while (AnyConnectionIn(subNet) && !ShutdownRequested() && GetTimeMillis() < nDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The usage of a command without parameters: its name, what it does and the
// two examples.
std::string NoParameterUsage(const std::string& strMethod, const std::string& strSummary)
{
    return strMethod + "\n\n" + strSummary + "\n\nExamples:\n" + HelpExampleCli(strMethod, "") +
           HelpExampleRpc(strMethod, "");
}

// The file and the window learn of every change at once.
void BanListChanged()
{
    DumpBanlist();
    uiInterface.BannedListChanged();
}

} // namespace

Value setban(const Array& params, bool fHelp)
{
    std::string strCommand;
    if (params.size() >= 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() < 2 || (strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error(
            "setban \"ip(/netmask)\" \"add|remove\" (bantime) (absolute)\n"
            "\n"
            "Attempts add or remove a IP/Subnet from the banned list.\n"
            "\n"
            "Arguments:\n"
            "1. \"ip(/netmask)\" (string, required) The IP/Subnet (see getpeerinfo for nodes ip) with a optional "
            "netmask (default is /32 = single ip)\n"
            "2. \"command\"      (string, required) 'add' to add a IP/Subnet to the list, 'remove' to remove a "
            "IP/Subnet from the list\n"
            "3. \"bantime\"      (numeric, optional) time in seconds how long (or until when if [absolute] is set) the "
            "ip is banned (0 or empty means using the default time of 24h which can also be overwritten by the "
            "-bantime startup argument)\n"
            "4. \"absolute\"     (boolean, optional) If set, the bantime must be a absolute timestamp in seconds since "
            "epoch (Jan 1 1970 GMT)\n"
            "\n"
            "Examples:\n" +
            HelpExampleCli("setban", "\"192.168.0.6\" \"add\" 86400") +
            HelpExampleCli("setban", "\"192.168.0.0/24\" \"add\"") +
            HelpExampleRpc("setban", "\"192.168.0.6\", \"add\" 86400"));

    const std::string& strTarget = params[0].get_str();
    const bool fSubnet = strTarget.find('/') != std::string::npos;
    // Written in digits only: a host name is never resolved here.
    CNetAddr netAddr;
    CSubNet subNet;
    if (fSubnet)
        subNet = CSubNet(strTarget, false);
    else
        netAddr = CNetAddr(strTarget, false);
    if (fSubnet ? !subNet.IsValid() : !netAddr.IsValid())
        throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: Invalid IP/Subnet");
    // The range the ban covers: an address stands for its single-host range.
    const CSubNet banned = fSubnet ? subNet : CSubNet(netAddr);

    if (strCommand == "add") {
        if (fSubnet ? CNode::IsBanned(subNet) : CNode::IsBanned(netAddr))
            throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: IP/Subnet already banned");

        int64_t banTime = 0;
        if (params.size() >= 3 && !params[2].is_null())
            banTime = params[2].get_int64();
        bool absolute = false;
        if (params.size() == 4)
            absolute = params[3].get_bool();

        if (fSubnet)
            CNode::Ban(subNet, BanByOperator, banTime, absolute);
        else
            CNode::Ban(netAddr, BanByOperator, banTime, absolute);
        DropConnectionsIn(banned);
    } else {
        if (!(fSubnet ? CNode::Unban(subNet) : CNode::Unban(netAddr)))
            throw JSONRPCError(RPC_MISC_ERROR, "Error: Unban failed");
    }

    BanListChanged();
    return Value();
}

Value listbanned(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(NoParameterUsage("listbanned", "List all banned IPs/Subnets."));

    banmap_t banMap;
    CNode::GetBanned(banMap);

    Array bannedAddresses;
    for (const std::pair<const CSubNet, CBanEntry>& item : banMap) {
        Object rec;
        rec.push_back(Pair("address", item.first.ToString()));
        rec.push_back(Pair("banned_until", item.second.nBannedUntil));
        rec.push_back(Pair("ban_created", item.second.nCreated));
        rec.push_back(Pair("ban_reason", BanReasonText(item.second.reason)));
        bannedAddresses.push_back(std::move(rec));
    }
    return bannedAddresses;
}

Value clearbanned(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(NoParameterUsage("clearbanned", "Clear all banned IPs."));

    CNode::ClearBanned();
    BanListChanged();
    return Value();
}
