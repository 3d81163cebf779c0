#include "txlockstate.h"

RecursiveMutex cs_txlocks;
std::map<COutPoint, uint256> mapLockedInputs;
std::map<uint256, CTransactionLock> mapTxLocks;
std::map<uint256, CFogweaveBroadcastTx> mapFogweaveBroadcastTxes;
std::map<uint256, CTransaction> mapTxLockReq;
std::map<uint256, CTransaction> mapTxLockReqRejected;
std::map<uint256, CConsensusVote> mapTxLockVote;

int CTransactionLock::CountSignatures() const
{
    if (nBlockHeight == 0)
        return -1;
    int n = 0;
    for (const CConsensusVote& vote : vecVotes) {
        if (vote.nBlockHeight == nBlockHeight)
            n++;
    }
    return n;
}

bool CreateNewLock(const CTransaction&)
{
    return true;
}
