/*
 * Checks the main and test network parameters against literal values, the genesis block against
 * bytes written out by hand, and the choice of network through the -testnet setting. SelectParams
 * changes process-wide state that Params() and BaseParams() then read, and mapArgs is shared in
 * the same way. The tests therefore run in the NetworkSelection fixture, which puts the settings
 * back and returns to the main network after each one. A test must select a network before it
 * reads that network's values.
 */
#include "chainparams.h"

#include "scrypt.h"
#include "util.h"
#include "utilstrencodings.h"
#include "test/lib/reference.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Selects a network for one test and restores the main network and the
// settings afterwards.
class NetworkSelection : public ::testing::Test
{
protected:
    // Copies the settings before the test body can change them. The active network is not saved,
    // because TearDown goes back to main in any case.
    void SetUp() override { savedArgs = mapArgs; }
    void TearDown() override
    {
        // GoogleTest runs this after a failed ASSERT too, so a test that stops early does not
        // leave testnet active for the next one.
        mapArgs = savedArgs;
        SelectParams(CChainParams::MAIN);
    }
    std::map<std::string, std::string> savedArgs;
};

// The selection outlasts the call, so BaseParams() in the caller answers for the same network.
// Finish with one network's values before asking for the other.
const CChainParams& ParamsOf(CChainParams::Network network)
{
    SelectParams(network);
    return Params();
}

// The genesis coinbase written out byte by byte.
const char* const GENESIS_TX_HEX =
    "01000000"                                                         // version
    "e355b95a"                                                         // time 1522095587
    "01"                                                               // one input
    "0000000000000000000000000000000000000000000000000000000000000000" // null outpoint
    "ffffffff"
    "55"                                                               // 85 script bytes:
    "00" "012a" "4c50"                                                 //   0, 42, 80-byte text
    "54617672696e2047617a65747465203236204d6172636820323031383a2054617672696e20545652"
    "206e6574776f726b206f70656e73206173207374616b696e6720626567696e7320666f7220616c6c"
    "ffffffff"                                                         // sequence
    "01" "0000000000000000" "00"                                       // one empty output
    "00000000";                                                        // lock time

} // namespace

TEST_F(NetworkSelection, MainIsActiveBeforeAnySelection)
{
    // No test before this one in the binary selects a network without restoring
    // the main one, so this also stands for the state at start-up.
    EXPECT_EQ(Params().GetNetwork(), CChainParams::MAIN);
    EXPECT_EQ(Params().DataDir(), "");
    EXPECT_EQ(Params().DefaultPort(), 31953);
    EXPECT_EQ(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS), std::vector<unsigned char>(1, 137));
}

TEST_F(NetworkSelection, ParameterValues)
{
    struct Case {
        CChainParams::Network network;
        // The four message start bytes as hex, in the order they are stored.
        const char* magic;
        int port;
        int rpcPort;
        const char* dataDir;
        // Version bytes, each expected as a prefix of length one; the extended key prefixes below
        // have four bytes and are compared as hex.
        int pubkey, script, secret, spare;
        const char* extPub;
        const char* extSec;
        int lastPow;
        int maturity;
        size_t dnsSeeds;
        const char* alertKey;
    };
    // The testnet lastPow, 2147483647, is the largest 32-bit signed value, so no int height lies
    // above it and adding one to it would overflow.
    const Case cases[] = {
        {CChainParams::MAIN, "eec6a6d3", 31953, 31944, "", 137, 86, 153, 41, "0488b21e", "0488ade4", 500000, 4, 0,
         "04bd42c9ec60c5a9f170b8be438044b32ad8e195756a10effb00fc7e93806b7729"
         "b36710068b6d562e2fde39a9fae8fd783e8af81ce3d0412f952267d80f246bd5"},
        {CChainParams::TESTNET, "fbc0b6df", 33232, 33233, "testnet", 9, 196, 239, 40, "043587cf", "04358394",
         2147483647, 10, 0,
         "04096eaebc4b3786a19aa9b1b5371ba52f90a2fd4f0141e9c75f2efaba27639baa"
         "5967693db722a2d5c97f228608a1e8937f64349640d71641f77fe8e81bfe4391"},
    };
    for (const Case& c : cases) {
        const CChainParams& p = ParamsOf(c.network);
        // Labels failures by data directory, so an empty label means the main network.
        const std::string net = c.dataDir;
        EXPECT_EQ(p.GetNetwork(), c.network) << net;
        EXPECT_EQ(HexStr(p.MessageStart(), p.MessageStart() + 4), c.magic) << net;
        EXPECT_EQ(p.DefaultPort(), c.port) << net;
        EXPECT_EQ(p.RpcPort(), c.rpcPort) << net;
        EXPECT_EQ(p.DataDir(), c.dataDir) << net;
        EXPECT_EQ(BaseParams().DataDir(), c.dataDir) << net;
        EXPECT_EQ(BaseParams().GetNetwork(), c.network) << net;
        // The constructor takes the count first and the value second: for main this is one byte of
        // 137, not the two bytes 1 and 137.
        EXPECT_EQ(p.Base58Prefix(CChainParams::PUBKEY_ADDRESS), std::vector<unsigned char>(1, c.pubkey)) << net;
        EXPECT_EQ(p.Base58Prefix(CChainParams::SCRIPT_ADDRESS), std::vector<unsigned char>(1, c.script)) << net;
        EXPECT_EQ(p.Base58Prefix(CChainParams::SECRET_KEY), std::vector<unsigned char>(1, c.secret)) << net;
        EXPECT_EQ(p.Base58Prefix(CChainParams::SPARE_PREFIX), std::vector<unsigned char>(1, c.spare)) << net;
        EXPECT_EQ(HexStr(p.Base58Prefix(CChainParams::EXT_PUBLIC_KEY)), c.extPub) << net;
        EXPECT_EQ(HexStr(p.Base58Prefix(CChainParams::EXT_SECRET_KEY)), c.extSec) << net;
        EXPECT_EQ(p.LastPowHeight(), c.lastPow) << net;
        // The same on both networks and below both lastPow values, so the two height ranges
        // overlap.
        EXPECT_EQ(p.FirstPosHeight(), 5001) << net;
        EXPECT_EQ(p.CoinbaseMaturity(), c.maturity) << net;
        EXPECT_EQ(p.StakeMinAge(), 28800) << net;
        EXPECT_EQ(p.MixingPoolMaxEntries(), 3) << net;
        EXPECT_EQ(p.DNSSeeds().size(), c.dnsSeeds) << net;
        EXPECT_TRUE(p.FixedSeeds().empty()) << net;
        EXPECT_TRUE(p.RpcPasswordRequired()) << net;
        EXPECT_EQ(HexStr(p.AlertKey()), c.alertKey) << net;
        EXPECT_EQ(p.ProofOfWorkLimit().ToCompact(), 0x1f00ffffu) << net;
        // The compact form keeps only the leading digits: 0x1f00ffff expands to ffff followed by
        // 28 zero bytes. The full limit has all of its low 240 bits set, so the compact check
        // alone would miss a difference in the lower part.
        EXPECT_EQ(p.ProofOfWorkLimit(), CBigNum(~uint256(0) >> 16)) << net;
        // A main-network key-id address on both networks.
        EXPECT_EQ(p.MixingCollateralAddress(), "xB6XMBw8qZgzZzzRzNsv9zq9W9CXyXZeDZ") << net;
    }
}

TEST_F(NetworkSelection, GenesisMatchesItsRecordedConstants)
{
    const std::vector<unsigned char> txBytes = ParseHex(GENESIS_TX_HEX);
    // With a single transaction the merkle root is that transaction's hash, so hashing the literal
    // bytes is enough.
    const uint256 merkleRoot = ReferenceHash(txBytes);
    ASSERT_EQ(merkleRoot, uint256(GENESIS_MERKLE_ROOT_HEX));

    for (CChainParams::Network network : {CChainParams::MAIN, CChainParams::TESTNET}) {
        const CChainParams& p = ParamsOf(network);
        const CBlock& genesis = p.GenesisBlock();
        // An ASSERT, because the lines below index vtx[0].
        ASSERT_EQ(genesis.vtx.size(), 1u) << network;
        EXPECT_EQ(HexStr(SerializedBytes(genesis.vtx[0])), GENESIS_TX_HEX) << network;
        EXPECT_TRUE(genesis.vtx[0].IsCoinBase()) << network;
        EXPECT_EQ(genesis.hashMerkleRoot, merkleRoot) << network;

        // Header by hand: version 1, no parent, the root, time, bits, nonce.
        std::vector<unsigned char> header = ParseHex("01000000" + std::string(64, '0'));
        header.insert(header.end(), merkleRoot.begin(), merkleRoot.end());
        // Lowest byte first: time 0x5ab955e3 = 1522095587, bits 0x1f00ffff and nonce 0x216b =
        // 8555.
        const std::vector<unsigned char> tail = ParseHex("e355b95a" "ffff001f" "6b210000");
        header.insert(header.end(), tail.begin(), tail.end());
        // 4 + 32 + 32 + 12 bytes. The scrypt call below receives a bare pointer and cannot check
        // the length itself, so a wrong size must stop the test here.
        ASSERT_EQ(header.size(), 80u);
        const uint256 hash = scrypt_blockhash(header.data());

        EXPECT_EQ(hash, uint256(GENESIS_HASH_HEX)) << network;
        // The header has version 1, for which the identity hash is the scrypt hash; the same value
        // can therefore be compared with the proof-of-work limit.
        EXPECT_EQ(genesis.GetHash(), hash) << network;
        EXPECT_EQ(p.HashGenesisBlock(), hash) << network;
        EXPECT_LE(hash, p.ProofOfWorkLimit().ToUint256()) << network;
        EXPECT_TRUE(genesis.vchBlockSig.empty()) << network;
        EXPECT_TRUE(genesis.hashPrevBlock.IsNull()) << network;
    }
    // Matches the 4c50 push in the literal script, where 0x50 = 80 is the text length.
    EXPECT_EQ(std::string(GENESIS_TIMESTAMP_TEXT).size(), 80u);
}

TEST_F(NetworkSelection, ChangedNonceChangesTheHash)
{
    // What the construction check guards against: any change to the recorded
    // inputs gives another genesis.
    CBlock other = CreateGenesisBlock(GENESIS_TIMESTAMP_TEXT, GENESIS_TIME, GENESIS_BITS, GENESIS_NONCE + 1, 1);
    // The nonce is in the header and not in the transaction, so the root stays the same while the
    // block hash changes.
    EXPECT_EQ(other.hashMerkleRoot, uint256(GENESIS_MERKLE_ROOT_HEX));
    EXPECT_NE(other.GetHash(), uint256(GENESIS_HASH_HEX));
    // The text is part of the coinbase script, so changing it already changes the root.
    CBlock text = CreateGenesisBlock("Tavrin", GENESIS_TIME, GENESIS_BITS, GENESIS_NONCE, 1);
    EXPECT_NE(text.hashMerkleRoot, uint256(GENESIS_MERKLE_ROOT_HEX));
}

TEST_F(NetworkSelection, TestnetSettingSelectsTheNetwork)
{
    struct Case {
        // Null and empty differ: an empty string is a setting given without a value, which turns
        // testnet on.
        const char* value; // null: not given
        CChainParams::Network network;
        const char* dataDir;
    };
    const Case cases[] = {
        {"", CChainParams::TESTNET, "testnet"}, // bare -testnet
        {"1", CChainParams::TESTNET, "testnet"},
        {"0", CChainParams::MAIN, ""},
        {nullptr, CChainParams::MAIN, ""},
    };
    for (const Case& c : cases) {
        // Keeps a null pointer from being used as a string in the failure messages.
        const std::string label = c.value ? c.value : "(absent)";
        // Starts from the opposite network, so a call that selected nothing would fail the checks
        // below.
        SelectParams(c.network == CChainParams::MAIN ? CChainParams::TESTNET : CChainParams::MAIN);
        // Removes the value left by the previous case; otherwise the absent case would still see
        // "0" and pass for the wrong reason.
        mapArgs.erase("-testnet");
        if (c.value)
            mapArgs["-testnet"] = c.value;
        EXPECT_TRUE(SelectParamsFromCommandLine()) << label;
        EXPECT_EQ(Params().GetNetwork(), c.network) << label;
        EXPECT_EQ(Params().DataDir(), c.dataDir) << label;
        // Both parameter sets must switch together, or the data directory would belong to the
        // other network.
        EXPECT_EQ(BaseParams().DataDir(), c.dataDir) << label;
    }
}
