// tavrin-testnode: the node for functional tests, built with the tests and
// never installed. Two forms, both in their own -datadir:
//
// With -fullnode it is tavrind itself: the whole start-up (AppInit2: wallet,
// block index, -loadblock import, network, RPC server, staking) and the
// orderly shutdown, taking every option tavrind takes, until SIGTERM, SIGINT
// or the RPC command stop. With -testparams as well it runs that start-up on
// the test-only parameter set (work a few scrypt hashes meet, stake from
// height 2, maturity 3, stake age 60 s; its own magic, ports 34232/34233 and
// subdirectory "unittest"), so a test can mine through getwork, stake and
// spend in seconds. test/functional/testonly_node.py drives it.
//
// Without -fullnode it is a node reduced to its peer-to-peer side: on the
// test network, it loads the block index there (writing the genesis block on
// a first start), loads peers.dat, listens on -bind (127.0.0.1) at -port, starts the
// network as the node does (so -connect, -addnode, -seednode and the address
// manager are served by the network's own threads), imports the -loadblock
// files and bootstrap.dat on the import thread and stops on SIGTERM or
// SIGINT, saving peers.dat and banlist.dat.
//
// Options of its own (test use only):
//   -fullnode             tavrind's start-up and shutdown, as above
//   -testparams           the test-only parameter set instead of the test
//                         network (its own magic, ports and subdirectory)
//   -mocktimefile=<path>  the file's integer content, read every 100 ms, is
//                         the mock time (0 or no file: the system clock)
//   -fogweaveseed=<n>     every mixing session reset seeds the session's
//                         generator with n, so multi-node runs repeat
//   -smsgdbfullfile=<path>  while the file exists, every write of the
//                         message database fails as on a full disk
// With -testparams, alerts signed with the test alert key are accepted
// (src/test/data/alert_test_key.pem). -?, -h, -help and --help print the
// usage, tavrind's options and then these. It
// defaults to -dnsseed=0 -upnp=0 -discover=0 -bind=127.0.0.1 and refuses to
// bind or dial anything beyond loopback, so a start by hand stays local too.

#include "addrdb.h"
#include "addrman.h"
#include "block.h"
#include "blockimport.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "fogweave.h"
#include "init.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "netbase.h"
#include "pubkey.h"
#include "shutdown.h"
#include "smsgdb.h"
#include "txdb-leveldb.h"
#include "ui_interface.h"
#include "util.h"
#include "version.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/failingwrites.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const USAGE_HEADER =
    "Usage: tavrin-testnode [options]\n"
    "The node of the functional tests, on the test network in -datadir (which must exist).\n"
    "It stays on this machine: -dnsseed=0 -upnp=0 -discover=0 -bind=127.0.0.1 unless given,\n"
    "and a -bind, -connect, -addnode, -seednode, -proxy or -tor beyond loopback is refused.\n"
    "Without -fullnode it is a node reduced to its peer-to-peer side (no wallet, RPC or staking).\n"
    "\n";

// After tavrind's options, in their columns.
const char* const TEST_OPTIONS_HELP =
    "\nTest-only options:\n"
    "  -fullnode              Run tavrind's start-up and shutdown, taking every option tavrind takes\n"
    "  -testparams            Use the test-only parameter set instead of the test network\n"
    "  -mocktimefile=<path>   The file's integer content, read every 100 ms, is the mock time\n"
    "  -fogweaveseed=<n>      Seed the mixing session's generator with n at every reset\n"
    "  -smsgdbfullfile=<path> While the file exists, the message database's writes fail (disk full)\n";

// Nothing a test starts may reach beyond the machine, also when the program is
// started by hand: the defaults keep it local, and an address beyond loopback
// is refused rather than dialled or bound.
void KeepToLoopback()
{
    SoftSetBoolArg("-dnsseed", false);
    SoftSetBoolArg("-upnp", false);
    SoftSetBoolArg("-discover", false);
    if (!mapArgs.count("-bind")) {
        mapArgs["-bind"] = "127.0.0.1";
        mapMultiArgs["-bind"].push_back("127.0.0.1");
    }
}

// 127.0.0.0/8 or ::1; not 0.0.0.0, which IsLocal counts and which binds every
// interface.
bool IsLoopback(const CNetAddr& addr)
{
    return addr.IsLocal() && !(addr.IsIPv4() && addr.GetByte(3) == 0);
}

bool OnlyLoopback(std::string& strErrorRet)
{
    if (mapArgs.count("-rpcallowip")) {
        strErrorRet = "-rpcallowip makes the RPC server listen on every interface";
        return false;
    }
    for (const char* pszOption : {"-bind", "-connect", "-addnode", "-seednode", "-proxy", "-tor"}) {
        for (const std::string& strValue : mapMultiArgs[pszOption]) {
            if (std::string(pszOption) == "-tor" && strValue == "0")
                continue;
            CService addr;
            if (!Lookup(strValue.c_str(), addr, 0, false) || !IsLoopback(addr)) {
                strErrorRet = strprintf("%s=%s is not a loopback address", pszOption, strValue.c_str());
                return false;
            }
        }
    }
    return true;
}

// The message database's writes fail, as on a full disk, while a file a test
// makes and removes exists.
class DiskFullWhileFileExists : public FailingWritesEnv
{
public:
    explicit DiskFullWhileFileExists(const std::string& strPathIn)
        : FailingWritesEnv("No space left on device"), strPath(strPathIn)
    {
    }

protected:
    bool Failing() const override
    {
        boost::system::error_code ec;
        return boost::filesystem::exists(strPath, ec);
    }

private:
    const std::string strPath;
};

void ReadMockTime(const std::string& strPath)
{
    std::ifstream file(strPath);
    int64_t nTime = 0;
    if (file >> nTime)
        SetMockTime(nTime);
}

// tavrind's foreground run: start-up, then wait for a stop, then shutdown
// (also after a failed start-up, which rolls nothing back).
int RunFullNode(const std::string& strMockTimeFile)
{
    noui_connect();
    boost::thread_group threadGroup;
    const bool fRet = AppInit2(threadGroup);
    if (fRet) {
        while (!ShutdownRequested()) {
            MilliSleep(100);
            if (!strMockTimeFile.empty())
                ReadMockTime(strMockTimeFile);
        }
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    return fRet ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    ParseParameters(argc, argv);
    // Before anything is read or made, as in tavrind.
    if (HelpRequested()) {
        fputs(USAGE_HEADER, stdout);
        fputs(HelpMessage().c_str(), stdout);
        fputs(TEST_OPTIONS_HELP, stdout);
        return 0;
    }
    // As in tavrind: no line reaches a debug.log before start-up knows the
    // network's directory.
    const bool fFullNode = GetBoolArg("-fullnode", false);
    if (fFullNode)
        HoldDebugLog(true);
    if (!boost::filesystem::is_directory(GetDataDir(false))) {
        fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n", mapArgs["-datadir"].c_str());
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    KeepToLoopback();
    std::string strLoopbackError;
    if (!OnlyLoopback(strLoopbackError)) {
        fprintf(stderr, "Error: tavrin-testnode stays on this machine: %s\n", strLoopbackError.c_str());
        return 1;
    }
    if (GetBoolArg("-testparams", false))
        SelectParamsForTesting(TestOnlyParams());
    else
        SelectParams(CChainParams::TESTNET);
    ClearDatadirCache();
    if (mapArgs.count("-fogweaveseed"))
        SetFogweaveSeedForTests((unsigned int)GetArg("-fogweaveseed", 0));

    if (fFullNode) {
        const std::string strMockTimeFile = GetArg("-mocktimefile", "");
        if (!strMockTimeFile.empty())
            ReadMockTime(strMockTimeFile);
        // Made before start-up opens the database, gone after shutdown closes it.
        std::unique_ptr<DiskFullWhileFileExists> pDiskFull;
        if (mapArgs.count("-smsgdbfullfile")) {
            pDiskFull.reset(new DiskFullWhileFileExists(mapArgs["-smsgdbfullfile"]));
            pSecMsgDBEnv = pDiskFull.get();
        }
        const int nExit = RunFullNode(strMockTimeFile);
        pSecMsgDBEnv = nullptr;
        return nExit;
    }

    fDebug = !mapMultiArgs["-debug"].empty();
    fLogTimestamps = true;
    fDiscover = GetBoolArg("-discover", true);
    fNoListen = !GetBoolArg("-listen", true);
    nMaxConnections = (int)GetArg("-maxconnections", 125);
    strSubVersion = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>());
    const std::string strMockTimeFile = GetArg("-mocktimefile", "");

    signal(SIGTERM, HandleSIGTERM);
    signal(SIGINT, HandleSIGTERM);
    signal(SIGPIPE, SIG_IGN);

    LogPrintf("tavrin-testnode starting, data directory %s\n", GetDataDir().string().c_str());
    if (!strMockTimeFile.empty())
        ReadMockTime(strMockTimeFile);

    {
        LogPrintf("Loading addresses...\n");
        const int64_t nStart = GetTimeMillis();
        if (!CAddrDB().Read(addrman))
            LogPrintf("Invalid or missing peers.dat; recreating\n");
        LogPrintf("Loaded %i addresses from peers.dat  %dms\n", addrman.size(), (int)(GetTimeMillis() - nStart));
    }

    // Signed messages (alerts, mixing transactions) are verified as in the
    // node, between start-up and shutdown.
    ECC_Start();
    ECCVerifyHandle* pverifyHandle = new ECCVerifyHandle();

    if (!LoadBlockIndex(true)) {
        fprintf(stderr, "Error loading block database\n");
        LogPrintf("tavrin-testnode: Error loading block database\n");
        delete pverifyHandle;
        ECC_Stop();
        return 1;
    }
    // Opened by the load; the message code's readers attach to it.
    CTxDB txdb("r+");
    RegisterNodeSignals(GetNodeSignals());

    std::string strError;
    // The first -bind (127.0.0.1 unless given): tests run several children
    // on addresses of their own in 127.0.0.0/8.
    CService addrBind("127.0.0.1", GetListenPort());
    if (!Lookup(mapMultiArgs["-bind"].front().c_str(), addrBind, GetListenPort(), false)) {
        fprintf(stderr, "Error: cannot read -bind=%s\n", mapMultiArgs["-bind"].front().c_str());
        return 1;
    }
    if (!BindListenPort(addrBind, strError)) {
        fprintf(stderr, "%s\n", strError.c_str());
        NetCleanup();
        UnregisterNodeSignals(GetNodeSignals());
        UnloadBlockIndex();
        txdb.Close();
        delete pverifyHandle;
        ECC_Stop();
        return 1;
    }

    boost::thread_group threadGroup;
    // The import first, as the node starts it: a download the network began
    // before it would have its block traffic ignored once the import ran.
    std::vector<boost::filesystem::path> vImportFiles;
    for (const std::string& strFile : mapMultiArgs["-loadblock"])
        vImportFiles.push_back(strFile);
    StartImportThread(threadGroup, vImportFiles);
    // As the node's start-up does: the connection thread dials each one and
    // keeps one it could not reach for its next round.
    for (const std::string& strDest : mapMultiArgs["-seednode"])
        AddOneShot(strDest);
    StartNode(threadGroup);

    while (!ShutdownRequested()) {
        MilliSleep(100);
        if (!strMockTimeFile.empty())
            ReadMockTime(strMockTimeFile);
    }

    LogPrintf("tavrin-testnode stopping\n");
    threadGroup.interrupt_all();
    threadGroup.join_all();
    StopNode();
    NetCleanup();
    size_t nPeersLeft;
    {
        LOCK(cs_vNodes);
        nPeersLeft = vNodes.size();
    }
    LogPrintf("tavrin-testnode stopped: %u peers, %u state records left\n", (unsigned int)nPeersLeft,
              (unsigned int)NodeStateCount());
    UnregisterNodeSignals(GetNodeSignals());
    UnloadBlockIndex();
    txdb.Close();
    delete pverifyHandle;
    ECC_Stop();
    return 0;
}
