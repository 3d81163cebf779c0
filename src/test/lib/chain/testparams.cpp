#include "test/lib/chain/testparams.h"

#include "bignum.h"
#include "check.h"
#include "util.h"
#include "utilstrencodings.h"

namespace {

const char* const TEST_ONLY_GENESIS_TEXT = "Tavrin test-only chain: a few hashes meet its work limit";

// The secp256k1 generator point, uncompressed: a well-known public key, since
// nothing on this network is ever signed as an alert.
const char* const TEST_ONLY_ALERT_KEY_HEX =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

// The test network with what must differ for fast chains and early stake.
class CTestOnlyParams : public CTestNetParams
{
public:
    CTestOnlyParams()
    {
        pchMessageStart[0] = 0xc3;
        pchMessageStart[1] = 0x7d;
        pchMessageStart[2] = 0x5a;
        pchMessageStart[3] = 0x19;
        vAlertPubKey = ParseHex(TEST_ONLY_ALERT_KEY_HEX);
        nDefaultPort = 34232;
        nRPCPort = 34233;
        bnProofOfWorkLimit = CBigNum(~uint256(0) >> 1);
        strDataDir = "unittest";

        nFirstPOSBlock = 2;
        nCoinbaseMaturity = 3;
        nStakeMinAge = 60;

        genesis = CreateGenesisBlock(TEST_ONLY_GENESIS_TEXT, GENESIS_TIME, bnProofOfWorkLimit.GetCompact(), 0, 7);
        CBigNum bnTarget;
        bnTarget.SetCompact(genesis.nBits);
        while (CBigNum(genesis.GetWorkHash()) > bnTarget)
            genesis.nNonce++;
        hashGenesisBlock = genesis.GetHash();
    }

    Network GetNetwork() const override { return CChainParams::UNITTEST; }
};

} // namespace

const CChainParams& TestOnlyParams()
{
    static const CTestOnlyParams params;
    return params;
}

ScopedNetwork::ScopedNetwork(CBaseChainParams::Network network)
{
    if (network == CBaseChainParams::UNITTEST)
        SelectParamsForTesting(TestOnlyParams());
    else
        SelectParams(network);
    fReopenDebugLog = true;
}

ScopedNetwork::~ScopedNetwork()
{
    SelectParams(CBaseChainParams::MAIN);
    fReopenDebugLog = true;
}
