#ifndef TAVRIN_INIT_H
#define TAVRIN_INIT_H

// Node start-up and shutdown.

#include "pubkey.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost {
class thread_group;
} // namespace boost

// The process's hold on the elliptic-curve verification context: filled by
// start-up, emptied by the orderly shutdown; a handle still held at exit is
// freed then.
extern std::unique_ptr<ECCVerifyHandle> globalVerifyHandle;

// How many backups of the wallet file start-up keeps (-createwalletbackups,
// 0..10); only start-up reads it.
extern int nWalletBackups;

// Brings the node up from the settings, in order, on the calling thread: the
// process set-up, the option checks and the global settings, the
// elliptic-curve library, the data-directory lock, the log header, the
// masternode signing keys, the wallet backups and database environment, the
// network settings and listening sockets, the block index, the wallet (load,
// upgrade, default key, rescan), the import thread, peers.dat, secure
// messaging, the disk check, the wallet's collected load errors, the
// masternode cache and settings, the collateral locks, the mixing settings
// and thread, an address-index rebuild on request, then the network threads,
// the mining reservation, the RPC server when fServer, the staking thread and
// the wallet's flush thread; "Done loading" is shown only when all of that
// succeeded. Threads it starts join threadGroup.
// Every refusal is reported through uiInterface.MessageBox (error style) and
// makes it return false; it returns false also when a shutdown was requested
// meanwhile. Nothing is undone on failure: the caller interrupts and joins
// threadGroup and runs Shutdown either way. File-system and locking failures
// other than those reported escape as exceptions.
bool AppInit2(boost::thread_group& threadGroup);

// Tears down what start-up built, once, in order: the RPC server, secure
// messaging, the mining reservation, a wallet flush, the network (peers.dat,
// banlist.dat; only once start-up has read peers.dat), its handlers,
// mncache.dat, the wallet's best block (under cs_main; not for a wallet file
// that did not load whole), the wallet database environment's close, the
// wallet itself, the block index with the orphan blocks, the verification
// handle and the elliptic-curve library, logging "Shutdown : done". A step
// that throws does not stop the later ones; the first exception is thrown
// again at the end. Run by the main function after it has interrupted and joined the
// thread group; a concurrent second caller returns at once. The
// data-directory lock stays held until the process ends. No pid file is
// removed: this program writes none, so one at -pid belongs to someone else.
void Shutdown();

// A collateral output index of masternode.conf: an optional "+" or "-", then
// decimal digits whose value fits 32 bits; a "-" gives the value's negation
// modulo 2^32 (so "-1" is 4294967295). False for anything else (empty text,
// a lone sign, other characters, a value above 4294967295).
bool ParseOutputIndex(const std::string& strIndex, uint32_t& nIndexRet);

// Options every front end refuses before it starts a node or sends a command,
// false with the message: -regtest, a network this program does not have
// (CheckNetworkOption), and -port or -rpcport that is no port from 1 to 65535
// (CheckPortOptions; its defaults are the selected network's).
bool CheckNetworkOption(std::string& strErrorRet);
bool CheckPortOptions(std::string& strErrorRet);

// One step of the orderly shutdown: its name for the log and its work.
struct ShutdownStepEntry {
    const char* pszName;
    std::function<void()> step;
};

// Runs every step in order. A step that throws is logged ("Shutdown : <name>
// failed: <what>") and the later steps still run; afterwards the first
// exception is thrown again.
void RunShutdownSteps(const std::vector<ShutdownStepEntry>& steps);

// Start-up's two reporters: a modal box with the error or the warning style
// and an empty caption.
void ReportStartupError(const std::string& strMessage);
void ReportStartupWarning(const std::string& strMessage);

// The elliptic-curve self test; on failure it reports why and returns false.
bool InitSanityCheck();

// The help text of the node's options, line by line in a fixed order, each
// description and header translated. Reads only fHaveGUI (the GUI lists
// -server and -daemon, the headless node -rpcconnect and -rpcwait) and
// nRapidsealDepth; changes nothing.
std::string HelpMessage();

// Whether the parsed command line asks for the help instead of a node: -?,
// -h, -help or -version (two dashes reach these as one).
bool HelpRequested();

#endif // TAVRIN_INIT_H
