#ifndef TAVRIN_CHAINPARAMSBASE_H
#define TAVRIN_CHAINPARAMSBASE_H

#include <string>

// What the utility layer needs to know of a network before any chain parameter
// exists: its kind and its data subdirectory. CChainParams derives from this and
// adds everything else; selecting a chain parameter set also selects its base.
class CBaseChainParams
{
public:
    enum Network {
        MAIN = 0,
        TESTNET = 1,
        // The test library's test-only set (easy work, early stake). No option
        // selects it; only test code reaches it, through the testing hooks.
        UNITTEST = 2,

        MAX_NETWORK_TYPES
    };

    virtual ~CBaseChainParams() = default;

    virtual Network GetNetwork() const = 0;
    // Subdirectory of the data directory: "" on the main network, "testnet" on
    // the test network, the test-only set's own name there.
    virtual const std::string& DataDir() const { return strDataDir; }

protected:
    CBaseChainParams() = default;
    std::string strDataDir;
};

// The active base set; the main network's until a selection is made.
const CBaseChainParams& BaseParams();

// MAIN or TESTNET; any other value stops the process with an assertion.
// Normally called through SelectParams, during start-up before threads run.
void SelectBaseParams(CBaseChainParams::Network network);

// Testing hook: makes params the active base set until the next selection.
// Called only through SelectParamsForTesting; params must outlive its use.
void SelectBaseParamsForTesting(const CBaseChainParams& params);

#endif // TAVRIN_CHAINPARAMSBASE_H
