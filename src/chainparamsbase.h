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

        MAX_NETWORK_TYPES
    };

    virtual ~CBaseChainParams() = default;

    virtual Network GetNetwork() const = 0;
    // Subdirectory of the data directory: "" on the main network, "testnet" on
    // the test network.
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

#endif // TAVRIN_CHAINPARAMSBASE_H
