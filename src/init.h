#ifndef TAVRIN_INIT_H
#define TAVRIN_INIT_H

// Node start-up and shutdown.

#include "pubkey.h"

#include <memory>
#include <string>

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
// network settings and listening sockets, then the RPC server when fServer.
// Every refusal is reported through uiInterface.MessageBox (error style) and
// makes it return false; it returns false also when a shutdown was requested
// meanwhile. Nothing is undone on failure: the caller interrupts and joins
// threadGroup and runs Shutdown either way. File-system and locking failures
// other than those reported escape as exceptions.
bool AppInit2(boost::thread_group& threadGroup);

// Tears down what start-up built, once: the RPC server, the network's
// handlers, the verification handle and the elliptic-curve library, logging
// "Shutdown : done". Run by the main function after it has interrupted and
// joined the thread group; a concurrent second caller returns at once. The
// data-directory lock stays held until the process ends.
void Shutdown();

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

#endif // TAVRIN_INIT_H
