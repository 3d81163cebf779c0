/*
 * Runs a real node inside the GUI test process and surrounds it with child-process peers on
 * loopback addresses. The constructor selects the test-only parameters, fills mapArgs and calls
 * AppInit2; the destructor drops the peers, shuts the node down and puts global state back. Peers
 * listen on claimed ports, are dialled from here through ConnectNode, and are found again by nHost
 * in vPeers. Mining builds blocks on pindexBest and hands them to ProcessBlock while it moves a
 * mock clock forward. The helpers that read chain or peer state take cs_main or cs_vNodes
 * themselves.
 */
#include "test/lib/gui/guinode.h"

#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/rawhttp.h"
#include "test/lib/testutil.h"

#include "blockprocess.h"
#include "chainstate.h"
#include "difficulty.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "utiltime.h"
#include "wallet.h"

#include "init.h"
#include "net.h"
#include "netbase.h"
#include "random.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using namespace json_spirit;

namespace {

// Claims on the ports this process took, held until it exits.
std::vector<int> vClaimedPorts;

// A TCP port of 127.0.0.1 that nothing listens on and no other test on this
// machine has taken, as the functional tests' free_port picks it: from the
// ten thousand below the kernel's ephemeral range (an outgoing connection of
// a test beside this one may take an ephemeral port before the node binds
// it), less the networks' default ports, each claimed by an abstract Unix
// socket that goes with the process.
unsigned short ClaimedLoopbackPort()
{
    // The value stays 32768 when the file cannot be opened; the range is then 22768 to 32767.
    int nEphemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> nEphemeralLow;
    const int nHigh = nEphemeralLow - 1, nLow = std::max(1024, nHigh - 9999);
    const std::set<int> defaults = {31953, 31944, 33232, 33233, 34232, 34233};
    for (int nTry = 0; nTry < 2000; ++nTry) {
        const int nPort = nLow + (int)GetRandInt(nHigh - nLow + 1);
        if (defaults.count(nPort))
            continue;
        const int fdClaim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un claim;
        memset(&claim, 0, sizeof(claim));
        claim.sun_family = AF_UNIX;
        const std::string strName = "tavrin-test-port-" + std::to_string(nPort);
        // sun_path[0] stays zero, which puts the name in Linux's abstract namespace, where no file
        // is made. In that namespace every byte within the address length belongs to the name, so
        // the length must stop at its last character: for port 23456 it is 1 + 22 bytes after the
        // offset of sun_path.
        memcpy(claim.sun_path + 1, strName.data(), strName.size());
        const socklen_t nClaimLen = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + strName.size());
        // The name can be bound once at a time, so a failed bind means the port is claimed
        // elsewhere and another one is drawn.
        if (fdClaim < 0 || bind(fdClaim, (struct sockaddr*)&claim, nClaimLen) != 0) {
            if (fdClaim >= 0)
                close(fdClaim);
            continue;
        }
        const int fdTcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t)nPort);
        // The claim is seen by tests that follow the same scheme and by nothing else. This trial
        // bind finds ports in use by other programs, and its socket is closed at once so that the
        // node can bind the port.
        const bool fFree = fdTcp >= 0 && bind(fdTcp, (struct sockaddr*)&addr, sizeof(addr)) == 0;
        if (fdTcp >= 0)
            close(fdTcp);
        if (!fFree) {
            close(fdClaim);
            continue;
        }
        // Keeping the descriptor open keeps the claim. SOCK_CLOEXEC stops a child program from
        // inheriting it and holding the claim after this process has gone.
        vClaimedPorts.push_back(fdClaim);
        return (unsigned short)nPort;
    }
    ADD_FAILURE() << "no free port between " << nLow << " and " << nHigh;
    return 0;
}

} // namespace

int BestHeight()
{
    LOCK(cs_main);
    return nBestHeight;
}

Value CallTable(const std::string& strMethod, const Array& params)
{
    // Errors thrown as a JSON object become test failures here; other exception types pass through
    // to the caller.
    try {
        return tableRPC.execute(strMethod, params);
    } catch (const Object& error) {
        ADD_FAILURE() << strMethod << ": " << write_string(Value(error), false);
    }
    return Value();
}

int ConnectedPeerCount()
{
    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

bool PeerConnected(const std::string& strName)
{
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes)
        if (pnode->strPeerName == strName && !pnode->fDisconnectPending)
            return true;
    return false;
}

namespace {

// Stricter than PeerConnected: the handshake must be done too. StartPeer waits for this, and uses
// PeerConnected to tell whether a dial is still needed.
bool PeerReady(const std::string& strName)
{
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes)
        if (pnode->strPeerName == strName && !pnode->fDisconnectPending && pnode->fHandshakeDone)
            return true;
    return false;
}

} // namespace

bool WriteTestChain(const fs::path& file, int nBlocks)
{
    ProgramChild chaingen(TAVRIN_CHAINGEN_PROGRAM, {"-out=" + file.string(), "-blocks=" + std::to_string(nBlocks)});
    return chaingen.Started() && chaingen.Wait(300000) == 0;
}

GuiTestNode::GuiTestNode(const std::vector<std::string>& extraArgs)
{
    SelectParamsForTesting(TestOnlyParams());
    ClearDatadirCache();
    nPort = ClaimedLoopbackPort();
    std::vector<std::string> args = {
        "-dnsseed=0", "-upnp=0", "-discover=0", "-bind=127.0.0.1", "-listen=1", "-staking=0",
        "-port=" + std::to_string(nPort), "-rpcport=" + std::to_string(ClaimedLoopbackPort()),
        // The RPC server runs as in the window with -server; nothing here
        // calls it over HTTP.
        "-rpcuser=guitest", "-rpcpassword=" + GetRandHash().GetHex(),
    };
    // Extra options come last, so they win in mapArgs, which keeps the last value of a name, while
    // mapMultiArgs gains them all: an extra -listen=0 leaves 0 in the first and adds 1, then 0, to
    // the second.
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const std::string& arg : args) {
        // The split is at the first '=', so a value may contain more of them; an option without
        // one gets an empty value.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        mapArgs[name] = value;
        mapMultiArgs[name].push_back(value);
    }
    noui_connect();
    try {
        // After an exception fStarted stays false, and the destructor still runs the whole
        // shutdown.
        fStarted = AppInit2(threadGroup);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "start-up threw: " << e.what();
    }
}

GuiTestNode::~GuiTestNode()
{
    // The children go first, while their directories stay until the node is down. The threads of
    // threadGroup are joined before Shutdown, so none of them is running while it takes the node
    // apart.
    for (Peer& peer : vPeers)
        peer.child.reset();
    StartShutdown();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    // The tests after this one in the process find what they would alone.
    fRequestShutdown = false;
    noui_disconnect();
    SelectParams(CChainParams::MAIN);
    fReopenDebugLog = true;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ec;
    for (Peer& peer : vPeers)
        fs::remove_all(peer.dir, ec);
}

// Still answers for a peer ended by StopPeer, whose entry stays in vPeers; an unknown nHost gives
// an empty string.
std::string GuiTestNode::PeerName(int nHost) const
{
    for (const Peer& peer : vPeers)
        if (peer.nHost == nHost)
            return "127.0.0." + std::to_string(nHost) + ":" + std::to_string(peer.nPort);
    return "";
}

bool GuiTestNode::AddPeer(int nHost)
{
    return StartPeer(nHost, false);
}

bool GuiTestNode::AddFullPeer(int nHost)
{
    if (!StartPeer(nHost, true))
        return false;
    // The RPC server answers "warming up" errors until start-up is done.
    return WaitWithEvents([&] {
        // A refused connection and an error reply both arrive as runtime_error and mean "not yet",
        // so the wait goes on until a call succeeds or the time is up.
        try {
            PeerRPC(nHost, "getinfo");
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    });
}

Value GuiTestNode::PeerRPC(int nHost, const std::string& strMethod, const Array& params) const
{
    for (const Peer& peer : vPeers) {
        // A peer made by AddPeer has nRPCPort 0 and is passed over, so a call to it ends in the
        // exception after the loop.
        if (peer.nHost != nHost || !peer.nRPCPort)
            continue;
        Object request;
        request.push_back(Pair("method", strMethod));
        request.push_back(Pair("params", params));
        request.push_back(Pair("id", 1));
        RawHTTPConnection connection(peer.nRPCPort);
        RawHTTPResponse response;
        if (!connection.Connected() ||
            !connection.Send(RawRPCRequest(write_string(Value(request), false), "guipeer", peer.strRPCPassword)) ||
            !connection.ReadResponse(response, 120000))
            throw std::runtime_error(strMethod + ": no reply");
        Value reply;
        if (!read_string(response.body, reply) || reply.type() != obj_type)
            throw std::runtime_error(strMethod + ": not a reply: " + response.body);
        const Value& error = find_value(reply.get_obj(), "error");
        if (error.type() != null_type)
            throw std::runtime_error(strMethod + ": " + write_string(error, false));
        return find_value(reply.get_obj(), "result");
    }
    throw std::runtime_error("no full peer on 127.0.0." + std::to_string(nHost));
}

// The first key taken is kept, so later calls pay the same script and use up no more of the pool.
// Without a wallet or a key the script stays empty, the next call tries again, and MineToWallet
// returns false.
CScript GuiTestNode::FundingScript()
{
    if (fundingScript.empty()) {
        CPubKey key;
        if (pwalletMain && pwalletMain->GetKeyFromPool(key))
            fundingScript = GetScriptForDestination(key.GetID());
    }
    return fundingScript;
}

bool GuiTestNode::MineToWallet(int n, const std::vector<CTransaction>& vtx)
{
    const CScript payee = FundingScript();
    return !payee.empty() && MineTo(payee, n, vtx);
}

bool GuiTestNode::MineTo(const CScript& payee, int n, const std::vector<CTransaction>& vtx)
{
    for (int i = 0; i < n; ++i) {
        CBlockIndex* pprev;
        unsigned int nBits;
        {
            // The tip is read afresh for each block, as the one before has moved it. The lock is
            // let go while the block is built and taken again for ProcessBlock.
            LOCK(cs_main);
            pprev = pindexBest;
            nBits = GetNextTargetRequired(pprev, false);
        }
        // The node runs on a mock clock just past its tip: the test-only
        // genesis block is old, and a block must not come before the
        // transactions it holds.
        const int64_t nTime = std::max<int64_t>(pprev->nTime + MinedChain::BLOCK_SPACING, GetMockTime());
        // Only the first block carries vtx, since the same transactions cannot be spent again in
        // the next one.
        CBlock block = MakeWorkBlockAt(pprev->GetBlockHash(), pprev->nHeight + 1, (uint32_t)nTime, nBits,
                                       i == 0 ? vtx : std::vector<CTransaction>(), 0, (uint32_t)GetRand(1 << 30),
                                       payee);
        // Set before ProcessBlock, so the block already lies one second in the past when it is
        // processed. A block at time T leaves the clock at T + 1, and the next one is then placed
        // a full spacing after T if that is later.
        SetMockTime(nTime + 1);
        LOCK(cs_main);
        if (!ProcessBlock(nullptr, &block))
            return false;
    }
    return true;
}

bool GuiTestNode::StartPeer(int nHost, bool fFullNode)
{
    Peer peer;
    peer.nHost = nHost;
    peer.nPort = ClaimedLoopbackPort();
    peer.dir = MakeUniqueTempDir("tavrin_guipeer");
    const std::string strHost = "127.0.0." + std::to_string(nHost);
    std::vector<std::string> args = {"-testparams", "-datadir=" + peer.dir.string(), "-bind=" + strHost,
                                     "-port=" + std::to_string(peer.nPort), "-listen=1"};
    if (fFullNode) {
        peer.nRPCPort = ClaimedLoopbackPort();
        peer.strRPCPassword = GetRandHash().GetHex();
        args.insert(args.begin(), "-fullnode");
        for (const std::string& arg :
             {std::string("-dnsseed=0"), std::string("-upnp=0"), std::string("-discover=0"),
              std::string("-staking=0"), std::string("-server=1"), "-rpcport=" + std::to_string(peer.nRPCPort),
              std::string("-rpcuser=guipeer"), "-rpcpassword=" + peer.strRPCPassword})
            args.push_back(arg);
    }
    // HOME points into the peer's own directory, which keeps the child out of the test's home.
    peer.child.reset(new ProgramChild(TAVRIN_TESTNODE_PROGRAM, args, {"HOME=" + peer.dir.string()}));
    if (!peer.child->Started())
        return false;
    const std::string strName = strHost + ":" + std::to_string(peer.nPort);
    // Recorded before the connection is tried, so the destructor ends the child even if the wait
    // below fails. peer is moved from here on; use vPeers.back().
    vPeers.push_back(std::move(peer));

    // The child listens once its log says so; until then a dial fails, and
    // is tried again.
    const CAddress addr(CService(strHost, vPeers.back().nPort), NODE_NETWORK);
    // Dials only while no live connection has that name. One whose handshake is still running is
    // left alone, not dialled twice, and one about to be disconnected does not count, so it is
    // replaced.
    return WaitWithEvents([&] {
        if (PeerReady(strName))
            return true;
        if (!PeerConnected(strName)) {
            CNode* pnode = ConnectNode(addr);
            if (pnode)
                pnode->fOpenedByNet = true;
        }
        return false;
    });
}

// The entry keeps its place in vPeers, so the destructor still removes the directory.
void GuiTestNode::StopPeer(int nHost)
{
    for (Peer& peer : vPeers)
        if (peer.nHost == nHost && peer.child)
            peer.child->Stop();
}

void GuiNodeTest::SetUp()
{
    static bool fNodeRan = false;
    if (fNodeRan)
        GTEST_SKIP() << "the node starts once per process: run each test on its own, as ctest does";
    // Set before the node is made, so a failed start also counts as the one run.
    fNodeRan = true;
    node.reset(new GuiTestNode(ExtraArgs()));
    ASSERT_TRUE(node->Started());
}

void GuiNodeTest::TearDown()
{
    node.reset();
}
