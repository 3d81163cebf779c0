#include "chainparams.h"

#include "check.h"
#include "util.h"
#include "utilstrencodings.h"

#include <cstring>

CBlock CreateGenesisBlock(const char* pszTimestamp, uint32_t nTime, uint32_t nBits, uint32_t nNonce, int nVersion)
{
    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vout.resize(1);
    txNew.vin[0].scriptSig = CScript().PushInt64(0).PushBigNum(CBigNum(42)).PushBytes(
        valtype((const unsigned char*)pszTimestamp, (const unsigned char*)pszTimestamp + strlen(pszTimestamp)));
    txNew.vout[0].SetEmpty();
    // The default constructor stamped the current time.
    txNew.nTime = nTime;

    CBlock genesis;
    genesis.vtx.push_back(txNew);
    genesis.hashPrevBlock.SetNull();
    genesis.hashMerkleRoot = genesis.ComputeMerkleTree();
    genesis.nVersion = nVersion;
    genesis.nTime = nTime;
    genesis.nBits = nBits;
    genesis.nNonce = nNonce;
    return genesis;
}

namespace {

// Alert keys: public halves of throwaway keys whose private halves were never
// stored; replace them before deploying a network that sends alerts.
const char* const MAIN_ALERT_KEY_HEX =
    "04bd42c9ec60c5a9f170b8be438044b32ad8e195756a10effb00fc7e93806b7729"
    "b36710068b6d562e2fde39a9fae8fd783e8af81ce3d0412f952267d80f246bd5";
const char* const TEST_ALERT_KEY_HEX =
    "04096eaebc4b3786a19aa9b1b5371ba52f90a2fd4f0141e9c75f2efaba27639baa"
    "5967693db722a2d5c97f228608a1e8937f64349640d71641f77fe8e81bfe4391";

// The spork and payment-winner signing keys, one of each for both networks:
// public halves of throwaway keys (made with a random secret that was never
// stored), uncompressed as the signers' texts expect. A deployment puts its
// own values here.
const char* const SPORK_KEY_HEX =
    "0418c7421168cfc71c9dc0a2274fa6cc96485caf531ea01335e7f7ea2c8787fee9"
    "96c481f22bb7a4737e09ca6b9516fbb350b4e8c65dc7be7d67e7841127509f88";
const char* const PAYMENTS_KEY_HEX =
    "047ec2a6da4a11cdf3f8b89f96e2b326bd541816ced1cbb1798728be818d5a4a8c"
    "cbe1b078d32e2f9adddd62dfc4266dbfd6c08ad429eb20318a919d76d8c51b91";

// A main-network key-id address whose 20 bytes are a hash of a text, so no
// private key exists for it.
const char* const MIXING_COLLATERAL_ADDRESS = "xB6XMBw8qZgzZzzRzNsv9zq9W9CXyXZeDZ";

} // namespace

CMainParams::CMainParams()
{
    pchMessageStart[0] = 0xee;
    pchMessageStart[1] = 0xc6;
    pchMessageStart[2] = 0xa6;
    pchMessageStart[3] = 0xd3;
    vAlertPubKey = ParseHex(MAIN_ALERT_KEY_HEX);
    vSporkPubKey = ParseHex(SPORK_KEY_HEX);
    vPaymentsPubKey = ParseHex(PAYMENTS_KEY_HEX);
    nDefaultPort = 31953;
    nRPCPort = 31944;
    bnProofOfWorkLimit = CBigNum(~uint256(0) >> 16);
    strDataDir = "";

    // Deployment value: no network of this coin runs yet, so neither
    // network has DNS seeds (the test network clears its copy below) and
    // a node started with defaults looks up no name. A deployment adds
    // its seed hosts here.

    base58Prefixes[PUBKEY_ADDRESS] = std::vector<unsigned char>(1, 137);
    base58Prefixes[SCRIPT_ADDRESS] = std::vector<unsigned char>(1, 86);
    base58Prefixes[SECRET_KEY] = std::vector<unsigned char>(1, 153);
    base58Prefixes[SPARE_PREFIX] = std::vector<unsigned char>(1, 41);
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};

    nLastPOWBlock = 500000;
    nFirstPOSBlock = 5001;
    nCoinbaseMaturity = 4;
    nStakeMinAge = 8 * 60 * 60;
    nPoolMaxTransactions = 3;
    strMixingCollateralAddress = MIXING_COLLATERAL_ADDRESS;

    genesis = CreateGenesisBlock(GENESIS_TIMESTAMP_TEXT, GENESIS_TIME, GENESIS_BITS, GENESIS_NONCE, 1);
    hashGenesisBlock = genesis.GetHash();
    // A build whose genesis differs from the deployed one must not start.
    ALWAYS_ASSERT(hashGenesisBlock == uint256(GENESIS_HASH_HEX));
    ALWAYS_ASSERT(genesis.hashMerkleRoot == uint256(GENESIS_MERKLE_ROOT_HEX));
}

CTestNetParams::CTestNetParams()
{
    pchMessageStart[0] = 0xfb;
    pchMessageStart[1] = 0xc0;
    pchMessageStart[2] = 0xb6;
    pchMessageStart[3] = 0xdf;
    bnProofOfWorkLimit = CBigNum(~uint256(0) >> 16);
    vAlertPubKey = ParseHex(TEST_ALERT_KEY_HEX);
    nDefaultPort = 33232;
    nRPCPort = 33233;
    strDataDir = "testnet";

    genesis.nBits = GENESIS_BITS;
    genesis.nNonce = GENESIS_NONCE;
    hashGenesisBlock = genesis.GetHash();
    ALWAYS_ASSERT(hashGenesisBlock == uint256(GENESIS_HASH_HEX));

    vFixedSeeds.clear();
    vSeeds.clear();

    base58Prefixes[PUBKEY_ADDRESS] = std::vector<unsigned char>(1, 9);
    base58Prefixes[SCRIPT_ADDRESS] = std::vector<unsigned char>(1, 196);
    base58Prefixes[SECRET_KEY] = std::vector<unsigned char>(1, 239);
    base58Prefixes[SPARE_PREFIX] = std::vector<unsigned char>(1, 40);
    base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
    base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};

    // Proof of work never ends on the test network.
    nLastPOWBlock = 2147483647;
    nCoinbaseMaturity = 10;
}

namespace {

// Built on first use rather than during static initialisation: building a
// genesis transaction reads the adjusted time, whose state lives in another
// file and may not be initialised yet before main.
const CChainParams& MainParams()
{
    static const CMainParams mainParams;
    return mainParams;
}

const CChainParams& TestNetParams()
{
    static const CTestNetParams testNetParams;
    return testNetParams;
}

const CChainParams* pCurrentParams = nullptr;
// The active set came from SelectParamsForTesting.
bool fTestingParams = false;

} // namespace

const CChainParams& Params()
{
    if (pCurrentParams == nullptr)
        return MainParams();
    return *pCurrentParams;
}

void SelectParams(CChainParams::Network network)
{
    fTestingParams = false;
    switch (network) {
    case CChainParams::MAIN:
        pCurrentParams = &MainParams();
        break;
    case CChainParams::TESTNET:
        pCurrentParams = &TestNetParams();
        break;
    default:
        ALWAYS_ASSERT(false && "Unimplemented network");
    }
    SelectBaseParams(network);
}

void SelectParamsForTesting(const CChainParams& params)
{
    pCurrentParams = &params;
    fTestingParams = true;
    SelectBaseParamsForTesting(params);
}

bool SelectParamsFromCommandLine()
{
    // The test node program runs the node's start-up on the test-only set.
    if (fTestingParams)
        return true;
    const bool fTestNet = GetBoolArg("-testnet", false);
    SelectParams(fTestNet ? CChainParams::TESTNET : CChainParams::MAIN);
    return true;
}
