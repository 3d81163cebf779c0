#include "masternode.h"

CActiveMasternode activeMasternode;

CMasternodeDB::ReadResult CMasternodeDB::Read(CMasternodeManInterface&)
{
    return FileError;
}

void DumpMasternodes() {}

void CActiveMasternode::ManageStatus() {}
