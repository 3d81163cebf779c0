#ifndef TAVRIN_TEST_LIB_GUI_GUINODE_H
#define TAVRIN_TEST_LIB_GUI_GUINODE_H

// The node of the window's tests: the real start-up (AppInit2) inside the test
// process, on the test-only parameter set, in the data directory of the
// test's GuiTestHome, reachable only on 127.0.0.1 (-dnsseed=0 -upnp=0
// -discover=0 -bind=127.0.0.1, free -port and -rpcport), then the orderly
// Shutdown. Start-up and Shutdown run once per process: CTest runs each test
// of test_gui in a process of its own, so a test makes at most one.
//
// Peers are tavrin-testnode -testparams children, each listening on an
// address of its own in 127.0.0.0/8 (so a ban of one spares the others),
// which the node dials; they are ended by their PIDs.

#include "test/lib/program_child.h"

#include "jsonvalue.h"
#include "script.h"
#include "transaction.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

#include <memory>
#include <string>
#include <vector>

class CNode;

class GuiTestNode
{
public:
    // extraArgs: more "-name=value" options. Started() tells whether start-up
    // succeeded.
    explicit GuiTestNode(const std::vector<std::string>& extraArgs = {});
    ~GuiTestNode();

    GuiTestNode(const GuiTestNode&) = delete;
    GuiTestNode& operator=(const GuiTestNode&) = delete;

    bool Started() const { return fStarted; }
    unsigned short Port() const { return nPort; }

    // A child on 127.0.0.<nHost> (2..254), connected to by this node: false
    // when it did not start or the connection did not come up in time.
    bool AddPeer(int nHost);
    // "127.0.0.<n>:<port>", the address name of that peer here.
    std::string PeerName(int nHost) const;
    // Ends the child (SIGTERM to its PID).
    void StopPeer(int nHost);

    // A whole node as a peer: tavrin-testnode -fullnode -testparams with its
    // wallet and RPC server (in its own data directory and HOME), connected
    // as AddPeer does; true once it answers RPC calls.
    bool AddFullPeer(int nHost);
    // A JSON-RPC call to that peer; throws std::runtime_error with the
    // error's text.
    json_spirit::Value PeerRPC(int nHost, const std::string& strMethod,
                               const json_spirit::Array& params = json_spirit::Array()) const;

    // Funds the wallet: n work blocks mined here (a few hashes each on the
    // test-only set), each paying FundingScript(), the first also holding
    // vtx, the blocks' spacing apart; from the first on the node runs on a
    // mock clock a second past its tip. Processed as a peer's blocks are, so
    // connected peers get them. False when one is refused.
    bool MineToWallet(int n, const std::vector<CTransaction>& vtx = std::vector<CTransaction>());
    // The same with the coinbases paying payee.
    bool MineTo(const CScript& payee, int n, const std::vector<CTransaction>& vtx = std::vector<CTransaction>());
    // A key of pwalletMain, taken from its key pool on first use.
    CScript FundingScript();

private:
    struct Peer {
        int nHost;
        unsigned short nPort;
        boost::filesystem::path dir;
        std::unique_ptr<ProgramChild> child;
        unsigned short nRPCPort = 0;
        std::string strRPCPassword;
    };
    bool StartPeer(int nHost, bool fFullNode);
    CScript fundingScript;

    bool fStarted = false;
    unsigned short nPort = 0;
    boost::thread_group threadGroup;
    std::vector<Peer> vPeers;
};

// A test on the GUI node, made in SetUp (with ExtraArgs) and shut down in
// TearDown; a second one in the same process is skipped.
class GuiNodeTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    virtual std::vector<std::string> ExtraArgs() const { return {}; }

    std::unique_ptr<GuiTestNode> node;
};

// Waits up to nTimeoutMs for pred, while the window's events are processed;
// pred's last answer.
template <typename Pred>
bool WaitWithEvents(Pred pred, int nTimeoutMs = 60000);

// The number of entries in vNodes.
int ConnectedPeerCount();
// The best height, under cs_main.
int BestHeight();
// A call through the node's command table; an error object fails the test
// with its text (and gives a null value).
json_spirit::Value CallTable(const std::string& strMethod, const json_spirit::Array& params = json_spirit::Array());
// Whether a connected peer has that address name.
bool PeerConnected(const std::string& strName);

// Writes a chain of nBlocks blocks on the test-only set to file (tavrin-chaingen).
bool WriteTestChain(const boost::filesystem::path& file, int nBlocks);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Pred>
bool WaitWithEvents(Pred pred, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (pred())
            return true;
        if (timer.elapsed() > nTimeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

#endif // TAVRIN_TEST_LIB_GUI_GUINODE_H
