/*
 * Builds the test-only network parameters and switches the process-wide selection to them and
 * back. The parameter class starts from the test network, overrides what differs, then searches
 * for a genesis nonce; ScopedNetwork selects the one shared instance. The signer helpers turn a
 * fixed secret into a key and its text.
 */
#include "test/lib/chain/testparams.h"

#include "base58.h"
#include "bignum.h"
#include "check.h"
#include "util.h"
#include "utilstrencodings.h"

namespace {

const char* const TEST_ONLY_GENESIS_TEXT = "Tavrin test-only chain: a few hashes meet its work limit";

// The public half of the test alert key (TEST_ONLY_ALERT_SECRET_HEX).
const char* const TEST_ONLY_ALERT_KEY_HEX =
    "04526255d0158597b1ddb3a2e715ae3151db53199671a24e9007680c3c75ccc612"
    "50d35404ad892f7f81a707a7270b6c8a295e6191cb04f720f354f7acdf5177db";

// The public half of the test signer key (TEST_ONLY_SIGNER_SECRET_HEX).
const char* const TEST_ONLY_SIGNER_KEY_HEX =
    "04e860ee45ddc456d32340f6384a1bd409aa5264db2286ba53b8f86f989df331ef"
    "1a8f931aedcd19e2c4da3cdffccab0d6e1ae979daa430e8c6e4992ea18e41ae6";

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
        vSporkPubKey = ParseHex(TEST_ONLY_SIGNER_KEY_HEX);
        vPaymentsPubKey = ParseHex(TEST_ONLY_SIGNER_KEY_HEX);
        nDefaultPort = 34232;
        nRPCPort = 34233;
        bnProofOfWorkLimit = CBigNum(~uint256(0) >> 1);
        strDataDir = "unittest";

        nFirstPOSBlock = 2;
        nCoinbaseMaturity = 3;
        nStakeMinAge = 60;

        // Needs the work limit set above, whose compact form becomes the genesis block's bits.
        genesis = CreateGenesisBlock(TEST_ONLY_GENESIS_TEXT, GENESIS_TIME, bnProofOfWorkLimit.GetCompact(), 0, 7);
        CBigNum bnTarget;
        bnTarget.SetCompact(genesis.nBits);
        // Compares with the target read back from the bits, not with the limit itself: compact
        // form keeps only the leading digits, so 0x207fffff expands to slightly less than 2^255 -
        // 1.
        while (CBigNum(genesis.GetWorkHash()) > bnTarget)
            genesis.nNonce++;
        // Taken after the search, because the nonce is part of the hashed header.
        hashGenesisBlock = genesis.GetHash();
    }

    Network GetNetwork() const override { return CChainParams::UNITTEST; }
};

} // namespace

const char* const TEST_ONLY_ALERT_SECRET_HEX = "9de9a9d68469fbc380a7a9e1d80e97003ef1f7cdc00a5eadc6510e7312d6e82f";

const char* const TEST_ONLY_SIGNER_SECRET_HEX = "a672cefd517d45e609786de4d74b7a59573f59cf764a9e7372afc2858e6b05cb";

CKey TestOnlySignerKey()
{
    const std::vector<unsigned char> vchSecret = ParseHex(TEST_ONLY_SIGNER_SECRET_HEX);
    CKey key;
    // The false makes the key uncompressed, to match the 65-byte public key above that starts with
    // 04.
    key.Set(vchSecret.begin(), vchSecret.end(), false);
    return key;
}

std::string TestOnlySignerSecretText()
{
    return CtavrincoinSecret(TestOnlySignerKey()).ToString();
}

const CChainParams& TestOnlyParams()
{
    // Built on the first call, so the genesis search runs once per process.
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
