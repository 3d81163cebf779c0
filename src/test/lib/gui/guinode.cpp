#include "test/lib/gui/guinode.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/rawhttp.h"
#include "test/lib/testutil.h"

#include "init.h"
#include "net.h"
#include "netbase.h"
#include "random.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <fstream>

namespace fs = boost::filesystem;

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
    nPort = (unsigned short)FreeLoopbackPort();
    std::vector<std::string> args = {
        "-dnsseed=0", "-upnp=0", "-discover=0", "-bind=127.0.0.1", "-listen=1", "-staking=0",
        "-port=" + std::to_string(nPort), "-rpcport=" + std::to_string(FreeLoopbackPort()),
        // The RPC server runs as in the window with -server; nothing here
        // calls it over HTTP.
        "-rpcuser=guitest", "-rpcpassword=" + GetRandHash().GetHex(),
    };
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        mapArgs[name] = value;
        mapMultiArgs[name].push_back(value);
    }
    noui_connect();
    try {
        fStarted = AppInit2(threadGroup);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "start-up threw: " << e.what();
    }
}

GuiTestNode::~GuiTestNode()
{
    for (Peer& peer : vPeers)
        peer.child.reset();
    StartShutdown();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    boost::system::error_code ec;
    for (Peer& peer : vPeers)
        fs::remove_all(peer.dir, ec);
}

std::string GuiTestNode::PeerName(int nHost) const
{
    for (const Peer& peer : vPeers)
        if (peer.nHost == nHost)
            return "127.0.0." + std::to_string(nHost) + ":" + std::to_string(peer.nPort);
    return "";
}

bool GuiTestNode::AddPeer(int nHost)
{
    Peer peer;
    peer.nHost = nHost;
    peer.nPort = (unsigned short)FreeLoopbackPort();
    peer.dir = MakeUniqueTempDir("tavrin_guipeer");
    const std::string strHost = "127.0.0." + std::to_string(nHost);
    peer.child.reset(new ProgramChild(TAVRIN_TESTNODE_PROGRAM,
                                      {"-testparams", "-datadir=" + peer.dir.string(), "-bind=" + strHost,
                                       "-port=" + std::to_string(peer.nPort), "-listen=1"},
                                      {"HOME=" + peer.dir.string()}));
    if (!peer.child->Started())
        return false;
    const std::string strName = strHost + ":" + std::to_string(peer.nPort);
    vPeers.push_back(std::move(peer));

    // The child listens once its log says so; until then a dial fails, and
    // is tried again.
    const CAddress addr(CService(strHost, vPeers.back().nPort), NODE_NETWORK);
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
    fNodeRan = true;
    node.reset(new GuiTestNode(ExtraArgs()));
    ASSERT_TRUE(node->Started());
}

void GuiNodeTest::TearDown()
{
    node.reset();
}
