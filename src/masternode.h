#ifndef TAVRIN_MASTERNODE_H
#define TAVRIN_MASTERNODE_H

// What start-up and shutdown ask of the masternode subsystem: the list's
// cache file and this node's own masternode. Until the subsystem is built
// the cache is never there and the own masternode only keeps its key.

#include "masternodeview.h"
#include "pubkey.h"

// mncache.dat, the stored masternode list.
class CMasternodeDB
{
public:
    enum ReadResult {
        Ok = 0,
        FileError = 1, // missing or unreadable
        HashReadError = 2,
        IncorrectHash = 3,
        IncorrectMagicMessage = 4,
        IncorrectMagicNumber = 5, // another network's file
        IncorrectFormat = 6,
    };

    // Fills the list from the file. Until the list is built: FileError, the
    // list untouched.
    ReadResult Read(CMasternodeManInterface& mnodemanToLoad);
};

// Writes the list to mncache.dat. Until the list is built: nothing.
void DumpMasternodes();

// This node as a masternode (-masternode).
class CActiveMasternode
{
public:
    // The key this node's masternode messages are signed with; invalid until
    // start-up sets it.
    CPubKey pubKeyMasternode;

    // One pass of the masternode's state machine. Until it is built: nothing.
    void ManageStatus();
};

extern CActiveMasternode activeMasternode;

#endif // TAVRIN_MASTERNODE_H
