#include "fogweave.h"

#include "base58.h"
#include "destination.h"
#include "util.h"
#include "utiltime.h"

CFogweavePool fogWeavePoolMain;
CFogWeaveSigner fogWeaveSigner;

bool CFogweavePool::SetCollateralAddress(const std::string& strAddress)
{
    CtavrincoinAddress address;
    if (!address.SetString(strAddress) || !address.IsValid()) {
        LogPrintf("CFogweavePool::SetCollateralAddress - Invalid Fogweave collateral address\n");
        return false;
    }
    collateralPubKey = GetScriptForDestination(address.Get());
    return true;
}

bool CFogWeaveSigner::SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey)
{
    CtavrincoinSecret vchSecret;
    if (!vchSecret.SetString(strSecret) || !vchSecret.IsValid()) {
        strErrorMessage = "Invalid private key.";
        return false;
    }
    key = vchSecret.GetKey();
    if (!key.IsValid()) {
        strErrorMessage = "Invalid private key.";
        return false;
    }
    pubkey = key.GetPubKey();
    return true;
}

void ThreadCheckFogWeavePool()
{
    RenameThread("tavrin-fogweave");
    while (true)
        MilliSleep(1000); // an interruption point: the thread group's interrupt ends it here
}
