#ifndef TAVRIN_INIT_H
#define TAVRIN_INIT_H

// Node start-up and shutdown.

#include "pubkey.h"

#include <memory>
#include <string>

// The process's hold on the elliptic-curve verification context: filled by
// start-up, emptied by the orderly shutdown; a handle still held at exit is
// freed then.
extern std::unique_ptr<ECCVerifyHandle> globalVerifyHandle;

// The help text of the node's options, line by line in a fixed order, each
// description and header translated. Reads only fHaveGUI (the GUI lists
// -server and -daemon, the headless node -rpcconnect and -rpcwait) and
// nRapidsealDepth; changes nothing.
std::string HelpMessage();

#endif // TAVRIN_INIT_H
