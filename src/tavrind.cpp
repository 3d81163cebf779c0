// The headless node: settings from the command line and tavrin.conf, then
// either one command to a running node (client mode) or the node itself in
// the foreground until a signal or the RPC command stop ends it.

#include "chainparams.h"
#include "init.h"
#include "rpcclient.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

// The first argument that is not an option names a command for a running
// node.
bool HasCommand(int argc, char* argv[])
{
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-')
            return true;
    }
    return false;
}

int RunNode()
{
    noui_connect();

    boost::thread_group threadGroup;
    bool fRet = AppInit2(threadGroup);
    if (fRet) {
        // Interrupted sleeps just resume: the handlers only set flags.
        while (!ShutdownRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    return fRet ? 0 : 1;
}

int AppMain(int argc, char* argv[])
{
    // No line may reach a debug.log before the network, and so the
    // directory, is known.
    HoldDebugLog(true);
    ParseParameters(argc, argv);

    // Asked before anything is read or made: no help-like request starts a
    // node.
    if (HelpRequested()) {
        fprintf(stdout, "%s", HelpMessage().c_str());
        return 1;
    }

    if (GetDataDir(false).empty()) {
        fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n", mapArgs["-datadir"].c_str());
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }

    if (HasCommand(argc, argv)) {
        std::string strError;
        if (!CheckNetworkOption(strError)) {
            fprintf(stderr, "Error: %s\n", strError.c_str());
            return 1;
        }
        SelectParamsFromCommandLine();
        // An error never reads as success, however large its code.
        return std::min(CommandLineRPC(argc, argv), 255);
    }
    return RunNode();
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        return AppMain(argc, argv);
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "AppInit()");
    } catch (...) {
        PrintExceptionContinue(nullptr, "AppInit()");
    }
    return 1;
}
