#include "rpcmining.h"

#include "wallet.h"

CReserveKey* pMiningReserveKey = nullptr;

void InitRPCMining()
{
    if (!pwalletMain)
        return;
    pMiningReserveKey = new CReserveKey(pwalletMain);
}

void ShutdownRPCMining()
{
    if (!pMiningReserveKey)
        return;
    pMiningReserveKey->ReturnKey();
    delete pMiningReserveKey;
    pMiningReserveKey = nullptr;
}
