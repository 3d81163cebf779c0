#ifndef TAVRIN_FOGWEAVE_H
#define TAVRIN_FOGWEAVE_H

// What start-up asks of coin mixing: the pool's settings, the decoding of a
// masternode's key and the maintenance thread. Until mixing is built the pool
// only holds its settings and the thread only waits.

#include "key.h"
#include "masternodeview.h"
#include "pubkey.h"
#include "script.h"

#include <string>

class CFogweavePool : public CMixingPoolInterface
{
public:
    // Blocks that must follow a successful mixing action before the next
    // automatic one (-liquidityprovider sets it); 0 until set.
    int nMinBlockSpacing = 0;
    // Where mixing collateral fees are paid; empty until set.
    CScript collateralPubKey;

    // The collateral script from an address text of the active network.
    // False (logged), changing nothing, for text that is no address.
    bool SetCollateralAddress(const std::string& strAddress);
};

// The node's one pool; start-up installs it as fogWeavePool before any other
// thread runs.
extern CFogweavePool fogWeavePoolMain;

class CFogWeaveSigner
{
public:
    // Decodes a private-key text of the active network into key and pubkey.
    // False with strErrorMessage "Invalid private key." otherwise.
    bool SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey);
};

extern CFogWeaveSigner fogWeaveSigner;

// The mixing and masternode maintenance thread, "tavrin-fogweave". Until its
// work is built it waits, once a second, for the thread's interruption.
void ThreadCheckFogWeavePool();

#endif // TAVRIN_FOGWEAVE_H
