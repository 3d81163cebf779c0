#include "rpcpeers.h"

#include "chainparams.h"
#include "main.h"
#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"

#include <cinttypes>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;

Value getconnectioncount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getconnectioncount\nReturns the number of connections to other nodes.");

    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

std::vector<CNodeStats> CopyNodeStats()
{
    std::vector<CNodeStats> vstats;
    LOCK(cs_vNodes);
    vstats.reserve(vNodes.size());
    for (CNode* pnode : vNodes) {
        vstats.emplace_back();
        pnode->copyStats(vstats.back());
    }
    return vstats;
}

Value getpeerinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getpeerinfo\nReturns data about each connected network node.");

    const std::vector<CNodeStats> vstats = CopyNodeStats();

    Array ret;
    for (const CNodeStats& stats : vstats) {
        Object obj;
        CNodeStateStats statestats;
        const bool fStateStats = GetNodeStateStats(stats.nNodeId, statestats);
        obj.push_back(Pair("addr", stats.strPeerName));
        if (!stats.strAddrSeenByPeer.empty())
            obj.push_back(Pair("addrlocal", stats.strAddrSeenByPeer));
        obj.push_back(Pair("services", strprintf("%08" PRIx64, stats.nPeerServices)));
        obj.push_back(Pair("lastsend", stats.nLastSendTime));
        obj.push_back(Pair("lastrecv", stats.nLastRecvTime));
        obj.push_back(Pair("bytessent", (int64_t)stats.nBytesSent));
        obj.push_back(Pair("bytesrecv", (int64_t)stats.nBytesRecv));
        obj.push_back(Pair("conntime", stats.nConnectedTime));
        obj.push_back(Pair("timeoffset", stats.nPeerTimeOffset));
        obj.push_back(Pair("pingtime", stats.dPingSeconds));
        if (stats.dPingWaitSeconds > 0.0)
            obj.push_back(Pair("pingwait", stats.dPingWaitSeconds));
        obj.push_back(Pair("version", stats.nPeerVersion));
        // Exactly as received; the writer escapes whatever bytes it holds.
        obj.push_back(Pair("subver", stats.strPeerSubVer));
        obj.push_back(Pair("inbound", stats.fIncoming));
        obj.push_back(Pair("startingheight", stats.nPeerStartHeight));
        if (fStateStats)
            obj.push_back(Pair("banscore", statestats.nMisbehaviourScore));
        obj.push_back(Pair("syncnode", stats.fSyncPeer));
        ret.push_back(std::move(obj));
    }
    return ret;
}

Value ping(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "ping\n"
            "Requests that a ping be sent to all other nodes, to measure ping time.\n"
            "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
            "Ping command is handled in queue with all other commands, so it measures processing backlog, not just "
            "network ping.");

    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->fPingRequested = true;
    return Value();
}

Value addnode(const Array& params, bool fHelp)
{
    std::string strCommand;
    if (params.size() == 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() != 2 || (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error(
            "addnode <node> <add|remove|onetry>\n"
            "Attempts add or remove <node> from the addnode list or try a connection to <node> once.");

    const std::string strNode = params[0].get_str();

    if (strCommand == "onetry") {
        CAddress addr;
        CNode* pnode = ConnectNode(addr, strNode.c_str());
        // The connection needs no reference of ours: the peer lives on as
        // any other until it goes.
        if (pnode) {
            LOCK(cs_vNodes);
            pnode->Release();
        }
        return Value();
    }

    LOCK(cs_vAddedNodes);
    std::vector<std::string>::iterator it = vAddedNodes.begin();
    for (; it != vAddedNodes.end(); ++it) {
        if (strNode == *it)
            break;
    }

    if (strCommand == "add") {
        if (it != vAddedNodes.end())
            throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: Node already added");
        vAddedNodes.push_back(strNode);
    } else {
        if (it == vAddedNodes.end())
            throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added.");
        vAddedNodes.erase(it);
    }
    return Value();
}

Value getaddednodeinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getaddednodeinfo <dns> [node]\n"
            "Returns information about the given added node, or all added nodes\n"
            "(note that onetry addnodes are not listed here)\n"
            "If dns is false, only a list of added nodes will be provided,\n"
            "otherwise connected information will also be available.");

    const bool fDns = params[0].get_bool();

    std::list<std::string> laddedNodes;
    if (params.size() == 1) {
        LOCK(cs_vAddedNodes);
        for (const std::string& strAddNode : vAddedNodes)
            laddedNodes.push_back(strAddNode);
    } else {
        const std::string strNode = params[1].get_str();
        LOCK(cs_vAddedNodes);
        for (const std::string& strAddNode : vAddedNodes) {
            if (strAddNode == strNode) {
                laddedNodes.push_back(strAddNode);
                break;
            }
        }
    }
    if (params.size() == 2 && laddedNodes.empty())
        throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added.");

    Array ret;
    if (!fDns) {
        for (const std::string& strAddNode : laddedNodes) {
            Object obj;
            obj.push_back(Pair("addednode", strAddNode));
            ret.push_back(std::move(obj));
        }
        return ret;
    }

    std::list<std::pair<std::string, std::vector<CService> > > laddedAddreses;
    for (const std::string& strAddNode : laddedNodes) {
        std::vector<CService> vservNode;
        if (Lookup(strAddNode.c_str(), vservNode, Params().DefaultPort(), fNameLookup, 0)) {
            laddedAddreses.push_back(std::make_pair(strAddNode, vservNode));
        } else {
            Object obj;
            obj.push_back(Pair("addednode", strAddNode));
            obj.push_back(Pair("connected", false));
            obj.push_back(Pair("addresses", Array()));
            ret.push_back(std::move(obj));
        }
    }

    LOCK(cs_vNodes);
    for (const std::pair<std::string, std::vector<CService> >& entry : laddedAddreses) {
        Object obj;
        obj.push_back(Pair("addednode", entry.first));
        Array addresses;
        bool fConnected = false;
        for (const CService& addrNode : entry.second) {
            Object node;
            node.push_back(Pair("address", addrNode.ToString()));
            std::string strConnected = "false";
            for (const CNode* pnode : vNodes) {
                if ((CService)pnode->addrPeer == addrNode) {
                    fConnected = true;
                    strConnected = pnode->fIncoming ? "inbound" : "outbound";
                    break;
                }
            }
            node.push_back(Pair("connected", strConnected));
            addresses.push_back(std::move(node));
        }
        obj.push_back(Pair("connected", fConnected));
        obj.push_back(Pair("addresses", std::move(addresses)));
        ret.push_back(std::move(obj));
    }
    return ret;
}

Value getnettotals(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "getnettotals\n"
            "Returns information about network traffic, including bytes in, bytes out,\n"
            "and current time.");

    Object obj;
    obj.push_back(Pair("totalbytesrecv", CNode::GetTotalBytesRecv()));
    obj.push_back(Pair("totalbytessent", CNode::GetTotalBytesSent()));
    obj.push_back(Pair("timemillis", GetTimeMillis()));
    return obj;
}
