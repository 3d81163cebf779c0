#include "chainparamsbase.h"

#include "check.h"

namespace {

class CBaseMainParams : public CBaseChainParams
{
public:
    CBaseMainParams() { strDataDir = ""; }
    Network GetNetwork() const override { return MAIN; }
};

class CBaseTestNetParams : public CBaseChainParams
{
public:
    CBaseTestNetParams() { strDataDir = "testnet"; }
    Network GetNetwork() const override { return TESTNET; }
};

// Function-local statics, so other units may use them during their own static
// initialisation.
CBaseChainParams& MainBase()
{
    static CBaseMainParams params;
    return params;
}

CBaseChainParams& TestNetBase()
{
    static CBaseTestNetParams params;
    return params;
}

const CBaseChainParams* pCurrentBaseParams = nullptr;

} // namespace

const CBaseChainParams& BaseParams()
{
    if (!pCurrentBaseParams)
        return MainBase();
    return *pCurrentBaseParams;
}

void SelectBaseParams(CBaseChainParams::Network network)
{
    switch (network) {
    case CBaseChainParams::MAIN:
        pCurrentBaseParams = &MainBase();
        break;
    case CBaseChainParams::TESTNET:
        pCurrentBaseParams = &TestNetBase();
        break;
    default:
        ALWAYS_ASSERT(false && "Unimplemented network");
    }
}

void SelectBaseParamsForTesting(const CBaseChainParams& params)
{
    pCurrentBaseParams = &params;
}
