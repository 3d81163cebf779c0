#ifndef TAVRIN_CHAINPARAMS_H
#define TAVRIN_CHAINPARAMS_H

#include "bignum.h"
#include "block.h"
#include "chainparamsbase.h"
#include "uint256.h"

#include <cstdint>
#include <string>
#include <vector>

// A DNS seed: name labels the addresses learnt from it, host is resolved.
struct CSeedEntry {
    std::string name;
    std::string host;
    CSeedEntry(const std::string& strName, const std::string& strHost) : name(strName), host(strHost) {}
};

// A fixed seed address in the layer's own terms (16 bytes of IPv6 or
// IPv4-mapped address and a port); the network code turns them into its
// address records.
struct SeedSpec6 {
    uint8_t addr[16];
    uint16_t port;
};

// The genesis block, the same on both networks. The time-stamp text (80 bytes)
// was chosen for this chain; time and bits are the chain's own. The rest was
// computed from them: the merkle root is the double SHA-256 of the coinbase,
// the nonce the first from 0 up whose scrypt header hash meets bits, the hash
// that scrypt header hash (version 1 blocks are identified by scrypt).
static const char* const GENESIS_TIMESTAMP_TEXT =
    "Tavrin Gazette 26 March 2018: Tavrin TVR network opens as staking begins for all";
static const uint32_t GENESIS_TIME = 1522095587;
static const uint32_t GENESIS_BITS = 0x1f00ffff;
static const uint32_t GENESIS_NONCE = 8555;
static const char* const GENESIS_MERKLE_ROOT_HEX = "2e7eb7b9124b867812bf0b2b6882005a1fe6e3de0330cf0df65dae49fab49e01";
static const char* const GENESIS_HASH_HEX = "0000aedef57e41b5cd944d5408485b34cc8c4bdd8e20776aa4ae135205653569";

// Everything that tells the main network from the test network. Two sets exist
// for the whole process; each is built on first use and never changes after,
// so any thread may read one without a lock.
class CChainParams : public CBaseChainParams
{
public:
    enum Base58Type {
        PUBKEY_ADDRESS,
        SCRIPT_ADDRESS,
        SECRET_KEY,
        SPARE_PREFIX,
        EXT_PUBLIC_KEY,
        EXT_SECRET_KEY,

        MAX_BASE58_TYPES
    };

    typedef unsigned char MessageStartChars[4];

    const uint256& HashGenesisBlock() const { return hashGenesisBlock; }
    // The network magic that begins every peer message, block-file record and
    // the address, ban-list and masternode cache files.
    const MessageStartChars& MessageStart() const { return pchMessageStart; }
    // 65-byte uncompressed public key that signs network alerts.
    const std::vector<unsigned char>& AlertKey() const { return vAlertPubKey; }
    // 65-byte uncompressed public keys of the spork signer and of the
    // masternode payment-winner signer (the test network keeps the main
    // network's).
    const std::vector<unsigned char>& SporkKey() const { return vSporkPubKey; }
    const std::vector<unsigned char>& PaymentsKey() const { return vPaymentsPubKey; }
    int DefaultPort() const { return nDefaultPort; }
    int RpcPort() const { return nRPCPort; }
    // The easiest allowed proof-of-work target.
    const CBigNum& ProofOfWorkLimit() const { return bnProofOfWorkLimit; }
    const std::vector<CSeedEntry>& DNSSeeds() const { return vSeeds; }
    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const { return base58Prefixes[type]; }
    // The last height at which a proof-of-work block is accepted.
    int LastPowHeight() const { return nLastPOWBlock; }
    // The first height of proof-of-stake blocks.
    int FirstPosHeight() const { return nFirstPOSBlock; }
    // Confirmations a coinbase or coinstake output needs before it may be
    // spent: 4 on the main network, 10 on the test network.
    int CoinbaseMaturity() const { return nCoinbaseMaturity; }
    // Minimum age of a staked output, in seconds: 28800 on both networks.
    int StakeMinAge() const { return nStakeMinAge; }
    // Participants the mixing pool waits for before it proceeds.
    int MixingPoolMaxEntries() const { return nPoolMaxTransactions; }
    // Base58 key-id address text that mixing collateral fees are paid to.
    const std::string& MixingCollateralAddress() const { return strMixingCollateralAddress; }

    virtual const CBlock& GenesisBlock() const = 0;
    virtual bool RpcPasswordRequired() const { return true; }
    virtual const std::vector<SeedSpec6>& FixedSeeds() const = 0;

protected:
    CChainParams() {}

    uint256 hashGenesisBlock;
    MessageStartChars pchMessageStart;
    std::vector<unsigned char> vAlertPubKey;
    std::vector<unsigned char> vSporkPubKey;
    std::vector<unsigned char> vPaymentsPubKey;
    int nDefaultPort;
    int nRPCPort;
    CBigNum bnProofOfWorkLimit;
    std::vector<CSeedEntry> vSeeds;
    std::vector<unsigned char> base58Prefixes[MAX_BASE58_TYPES];
    int nLastPOWBlock;
    int nFirstPOSBlock;
    int nCoinbaseMaturity;
    int nStakeMinAge;
    int nPoolMaxTransactions;
    std::string strMixingCollateralAddress;
};

// The main network. The process builds one on first use (Params,
// SelectParams); its genesis block must be the deployed one, or the
// constructor stops the process.
class CMainParams : public CChainParams
{
public:
    CMainParams();

    const CBlock& GenesisBlock() const override { return genesis; }
    Network GetNetwork() const override { return CChainParams::MAIN; }
    const std::vector<SeedSpec6>& FixedSeeds() const override { return vFixedSeeds; }

protected:
    CBlock genesis;
    std::vector<SeedSpec6> vFixedSeeds;
};

// The test network: the main network's genesis block, its own magic, ports,
// alert key, address prefixes and data subdirectory, no seeds, proof of work
// that never ends and a coinbase maturity of 10.
class CTestNetParams : public CMainParams
{
public:
    CTestNetParams();

    Network GetNetwork() const override { return CChainParams::TESTNET; }
};

// The active set: the main network's until a selection is made.
const CChainParams& Params();

// Selects the set (and its base set) of MAIN or TESTNET; any other value is a
// programming error and stops the process. Call during start-up, before other
// threads read the parameters.
void SelectParams(CChainParams::Network network);

// Selects the test network when the setting -testnet is true, else the main
// network; a set selected through SelectParamsForTesting stays instead (so the
// test node program can run the node's start-up on it). Always returns true.
bool SelectParamsFromCommandLine();

// Testing hook: makes params the active set, and it the active base set, until
// the next selection. Only the test library's test-only set is passed here
// (CChainParams can only be built by a derived class, and the program defines
// none beyond the two real networks); no option or setting leads here. params
// must outlive its selection.
void SelectParamsForTesting(const CChainParams& params);

// Builds the genesis block of the given parameters: one coinbase whose
// script-signature pushes 0, 42 and the time-stamp text, one empty output.
CBlock CreateGenesisBlock(const char* pszTimestamp, uint32_t nTime, uint32_t nBits, uint32_t nNonce, int nVersion);

#endif // TAVRIN_CHAINPARAMS_H
