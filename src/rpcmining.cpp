#include "rpcmining.h"

#include "bignum.h"
#include "block.h"
#include "blockindex.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "difficulty.h"
#include "kernel.h"
#include "miner.h"
#include "minerwallet.h"
#include "net.h"
#include "reward.h"
#include "rpcblockchain.h"
#include "rpcrawtransaction.h"
#include "rpcserver.h"
#include "serialize.h"
#include "sync.h"
#include "timedata.h"
#include "transaction.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"
#include "wallet.h"
#include "warnings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;

CReserveKey* pMiningReserveKey = nullptr;

void InitRPCMining()
{
    if (!pwalletMain)
        return;
    pMiningReserveKey = new CReserveKey(pwalletMain);
}

void ShutdownRPCMining()
{
    if (!pMiningReserveKey)
        return;
    pMiningReserveKey->ReturnKey();
    delete pMiningReserveKey;
    pMiningReserveKey = nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// What the commands share
// ---------------------------------------------------------------------------

// The wallet's stake weight, 0 without a wallet.
uint64_t OwnStakeWeight()
{
    return pwalletMain ? (uint64_t)pwalletMain->GetStakeWeight() : 0;
}

// The reservation the mining commands pay. Only the wallet commands and
// getblocktemplate ask for it, after they have made sure it exists.
CReserveKey& ReservedMiningKey()
{
    if (pMiningReserveKey == nullptr)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");
    return *pMiningReserveKey;
}

bool HavePeers()
{
    LOCK(cs_vNodes);
    return !vNodes.empty();
}

void RequirePeers()
{
    if (!HavePeers())
        throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Tavrin is not connected!");
}

void RequireSynced()
{
    if (IsInitialBlockDownload())
        throw JSONRPCError(RPC_CLIENT_IN_INITIAL_DOWNLOAD, "Tavrin is downloading blocks...");
}

// Work blocks are accepted only below the chain's last proof-of-work height.
void RequireWorkHeight() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (pindexBest == nullptr)
        throw JSONRPCError(RPC_CLIENT_IN_INITIAL_DOWNLOAD, "Tavrin is downloading blocks...");
    if (pindexBest->nHeight >= Params().LastPowHeight())
        throw JSONRPCError(RPC_MISC_ERROR, "No more PoW blocks");
}

// The stake reward of a block on the tip for that coin age, without fees:
// the band of the current best height.
CAmount StakeRewardOnTip(uint64_t nCoinAge) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return GetProofOfStakeReward(pindexBest, (CAmount)nCoinAge, 0);
}

double LastStakeDifficulty() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (pindexBest == nullptr)
        return GetDifficulty(nullptr);
    return GetDifficulty(GetLastBlockIndex(pindexBest, true));
}

uint64_t PooledTransactions()
{
    return (uint64_t)mempool.size();
}

template <typename T>
std::string SerializedHex(const T& obj, int nType)
{
    CDataStream ss(nType, PROTOCOL_VERSION);
    ss << obj;
    return FormatHexBytes(std::vector<unsigned char>(ss.begin(), ss.end()));
}

std::string BytesHex(const uint256& n)
{
    return FormatHexBytes(n.begin(), n.end());
}

uint256 TargetOf(unsigned int nBits)
{
    return CBigNum().SetCompact(nBits).getuint256();
}

// ---------------------------------------------------------------------------
// Outside work
// ---------------------------------------------------------------------------

// What one work command has handed out since the tip last changed.
struct WorkState {
    // Merkle root handed out -> the block and its coinbase input script then.
    std::map<uint256, std::pair<CBlock*, CScript> > mapNewBlock;
    // Every block made since the tip changed; the table's pointers name them.
    std::vector<std::unique_ptr<CBlock> > vNewBlock;
    const CBlockIndex* pindexPrev = nullptr;
    uint32_t nTransactionsUpdatedLast = 0;
    int64_t nStart = 0;
    CBlock* pblock = nullptr;
};

// One counter for getwork and getworkex: both build the same block on one
// tip within a second, so counters of their own would hand out identical
// work, which either command would then take back.
unsigned int nWorkExtraNonce GUARDED_BY(cs_main) = 0;

// A new block when the tip changed, or when the pool changed and the current
// block is more than 60 s old; the current block.
CBlock* RenewWork(WorkState& state) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (state.pindexPrev != pindexBest ||
        (mempool.GetTransactionsUpdated() != state.nTransactionsUpdatedLast && GetTime() - state.nStart > 60)) {
        if (state.pindexPrev != pindexBest) {
            // Work on the old tip can no longer be submitted.
            state.mapNewBlock.clear();
            state.pblock = nullptr;
            state.vNewBlock.clear();
        }
        state.pindexPrev = nullptr;
        state.nTransactionsUpdatedLast = mempool.GetTransactionsUpdated();
        const CBlockIndex* pindexPrevNew = pindexBest;
        state.nStart = GetTime();

        std::unique_ptr<CBlock> pblockNew = CreateNewBlock(ReservedMiningKey(), false);
        if (!pblockNew)
            throw JSONRPCError(RPC_OUT_OF_MEMORY, "Out of memory");
        state.pblock = pblockNew.get();
        state.vNewBlock.push_back(std::move(pblockNew));
        state.pindexPrev = pindexPrevNew;
    }
    return state.pblock;
}

// Gives the current block a new extra nonce and remembers it under its new
// merkle root.
void HandOut(WorkState& state, CBlock* pblock) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    pblock->nNonce = 0;
    IncrementExtraNonce(pblock, state.pindexPrev, nWorkExtraNonce);
    state.mapNewBlock[pblock->hashMerkleRoot] = std::make_pair(pblock, pblock->vtx[0].vin[0].scriptSig);
}

struct WorkBuffers {
    char midstate[32];
    char data[128];
    char hash1[64];
};

WorkBuffers BuffersOf(const CBlock& block)
{
    WorkBuffers buffers;
    FormatHashBuffers(&block, buffers.midstate, buffers.data, buffers.hash1);
    return buffers;
}

std::string CharsHex(const char* p, size_t n)
{
    const unsigned char* pu = reinterpret_cast<const unsigned char*>(p);
    return FormatHexBytes(pu, pu + n);
}

uint32_t ReadLittleEndian32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A solved data buffer handed back: the block it was cut from, with the
// submitted time and nonce and either its saved coinbase script or the
// replacement coinbase, then CheckWork's verdict. False for work this command
// never handed out (or forgot at a tip change) and for a replacement that is
// not a coinbase.
bool SubmitWork(WorkState& state, const std::vector<unsigned char>& vchDataIn, const std::vector<unsigned char>& vchCoinbase,
                bool fReplaceCoinbase) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (vchDataIn.size() != 128)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter");
    std::vector<unsigned char> vchData(vchDataIn);
    for (size_t i = 0; i < vchData.size(); i += 4)
        std::reverse(vchData.begin() + i, vchData.begin() + i + 4);

    uint256 hashMerkleRoot;
    std::copy(vchData.begin() + 36, vchData.begin() + 68, hashMerkleRoot.begin());
    auto it = state.mapNewBlock.find(hashMerkleRoot);
    if (it == state.mapNewBlock.end())
        return false;
    CBlock* pblock = it->second.first;

    CTransaction txCoinbase;
    if (fReplaceCoinbase) {
        CDataStream ssCoinbase(vchCoinbase, SER_NETWORK, PROTOCOL_VERSION);
        ssCoinbase >> txCoinbase;
        // Anything else would leave the block without the one input that the
        // next extra nonce and script restore write.
        if (!txCoinbase.IsCoinBase())
            return false;
    }

    pblock->nTime = ReadLittleEndian32(&vchData[68]);
    pblock->nNonce = ReadLittleEndian32(&vchData[76]);
    if (fReplaceCoinbase)
        pblock->vtx[0] = txCoinbase;
    else
        pblock->vtx[0].vin[0].scriptSig = it->second.second;
    pblock->hashMerkleRoot = pblock->ComputeMerkleTree();

    CWalletMinerView wallet(*pwalletMain);
    return CheckWork(pblock, wallet, ReservedMiningKey());
}

void RequireWorkAllowed() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    RequirePeers();
    RequireSynced();
    RequireWorkHeight();
}

// ---------------------------------------------------------------------------
// Block template
// ---------------------------------------------------------------------------

struct TemplateState {
    const CBlockIndex* pindexPrev = nullptr;
    uint32_t nTransactionsUpdatedLast = 0;
    int64_t nStart = 0;
    std::unique_ptr<CBlock> pblock;
};

// One entry of "transactions": "data" and "hash", then "fee", "depends" and
// "sigops" when the inputs can be fetched.
Object TemplateEntry(const CTransaction& tx, CTxDB& txdb, const std::map<uint256, int64_t>& mapPositions)
{
    Object entry;
    entry.push_back(Pair("data", SerializedHex(tx, SER_NETWORK)));
    entry.push_back(Pair("hash", tx.GetHash().ToHexString()));

    MapPrevTx mapInputs;
    std::map<uint256, CTxIndex> mapUnused;
    bool fInvalid = false;
    bool fReadError = false;
    if (!tx.FetchInputs(txdb, mapUnused, false, false, mapInputs, fInvalid, fReadError))
        return entry;

    entry.push_back(Pair("fee", (int64_t)(tx.GetValueIn(mapInputs) - tx.GetValueOut())));
    Array deps;
    for (const auto& input : mapInputs) {
        auto itPosition = mapPositions.find(input.first);
        if (itPosition != mapPositions.end())
            deps.push_back(itPosition->second);
    }
    entry.push_back(Pair("depends", std::move(deps)));
    entry.push_back(Pair("sigops", (int64_t)GetLegacySigOpCount(tx) + (int64_t)GetP2SHSigOpCount(tx, mapInputs)));
    return entry;
}

// The project's own description of the template and submission forms.
const char* const TEMPLATE_DOC_LINE = "See \"Outside mining and staking\" in Tavrin's README.md for how block templates and block submission work.";

} // namespace

// ---------------------------------------------------------------------------
// Status commands
// ---------------------------------------------------------------------------

Value getsubsidy(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getsubsidy [nTarget]\n"
                                 "Returns proof-of-work subsidy value for the specified value of target.");

    // Thread-safe row: the tip is read under the chain's lock taken here.
    LOCK(cs_main);
    return (int64_t)StakeRewardOnTip(0);
}

Value getstakesubsidy(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getstakesubsidy <hex string>\n"
                                 "Returns proof-of-stake subsidy value for the specified coinstake.");

    RPCTypeCheck(params, {str_type});

    const CTransaction tx = DecodeHexTx(params[0].get_str());

    CTxDB txdb("r");
    // Thread-safe row: the coin age reads the index that block connection
    // writes, so both it and the tip are read under the chain's lock.
    LOCK(cs_main);
    uint64_t nCoinAge = 0;
    if (!tx.GetCoinAge(txdb, pindexBest, nCoinAge))
        throw JSONRPCError(RPC_MISC_ERROR, "GetCoinAge failed");
    return (uint64_t)StakeRewardOnTip(nCoinAge);
}

Value getmininginfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getmininginfo\n"
                                 "Returns an object containing mining-related information.");

    AssertLockHeld(cs_main);
    const uint64_t nWeight = OwnStakeWeight();

    Object obj;
    obj.push_back(Pair("blocks", (int64_t)nBestHeight));
    obj.push_back(Pair("currentblocksize", (uint64_t)nLastBlockSize));
    obj.push_back(Pair("currentblocktx", (uint64_t)nLastBlockTx));
    obj.push_back(Pair("difficulty", LastStakeDifficulty()));
    obj.push_back(Pair("blockvalue", (int64_t)StakeRewardOnTip(0)));
    obj.push_back(Pair("netmhashps", GetPoWMHashPS()));
    obj.push_back(Pair("netstakeweight", GetPoSKernelPS()));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    obj.push_back(Pair("pooledtx", PooledTransactions()));

    Object weight;
    weight.push_back(Pair("minimum", nWeight));
    weight.push_back(Pair("maximum", (uint64_t)0));
    weight.push_back(Pair("combined", nWeight));
    obj.push_back(Pair("stakeweight", std::move(weight)));

    obj.push_back(Pair("testnet", Params().GetNetwork() == CChainParams::TESTNET));
    return obj;
}

Value getstakinginfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getstakinginfo\n"
                                 "Returns an object containing staking-related information.");

    AssertLockHeld(cs_main);
    const uint64_t nWeight = OwnStakeWeight();
    const uint64_t nNetworkWeight = (uint64_t)GetPoSKernelPS();
    const int64_t nSearchInterval = nLastCoinStakeSearchInterval;
    const bool fStaking = nSearchInterval != 0 && nWeight != 0;
    // 90 s is the block spacing retargeting aims at.
    const uint64_t nExpectedTime = fStaking ? 90 * nNetworkWeight / nWeight : 0;

    Object obj;
    obj.push_back(Pair("enabled", GetBoolArg("-staking", true)));
    obj.push_back(Pair("staking", fStaking));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    obj.push_back(Pair("currentblocksize", (uint64_t)nLastBlockSize));
    obj.push_back(Pair("currentblocktx", (uint64_t)nLastBlockTx));
    obj.push_back(Pair("pooledtx", PooledTransactions()));
    obj.push_back(Pair("difficulty", LastStakeDifficulty()));
    obj.push_back(Pair("search-interval", (int64_t)(int32_t)nSearchInterval));
    obj.push_back(Pair("weight", nWeight));
    obj.push_back(Pair("netstakeweight", nNetworkWeight));
    obj.push_back(Pair("expectedtime", nExpectedTime));
    return obj;
}

Value checkkernel(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("checkkernel [{\"txid\":txid,\"vout\":n},...] [createblocktemplate=false]\n"
                                 "Check if one of given inputs is a kernel input at the moment.");

    RPCTypeCheck(params, {array_type, bool_type});
    const Array& inputs = params[0].get_array();
    const bool fCreateBlockTemplate = params.size() > 1 ? params[1].get_bool() : false;

    RequirePeers();
    RequireSynced();

    AssertLockHeld(cs_main);
    COutPoint kernel;
    const CBlockIndex* pindexPrev = pindexBest;
    const unsigned int nBits = GetNextTargetRequired(pindexPrev, true);
    const int64_t nTime = GetAdjustedTime() & ~(int64_t)15;

    for (const Value& input : inputs) {
        const COutPoint cInput = OutPointFromInputObject(input.get_obj(), false);
        if (CheckKernel(pindexPrev, nBits, nTime, cInput)) {
            kernel = cInput;
            break;
        }
    }

    Object result;
    result.push_back(Pair("found", !kernel.IsNull()));
    if (kernel.IsNull())
        return result;

    Object oKernel;
    oKernel.push_back(Pair("txid", kernel.hash.ToHexString()));
    oKernel.push_back(Pair("vout", (int64_t)kernel.n));
    oKernel.push_back(Pair("time", nTime));
    result.push_back(Pair("kernel", std::move(oKernel)));

    if (!fCreateBlockTemplate)
        return result;

    CReserveKey& reservekey = ReservedMiningKey();
    CAmount nFees = 0;
    std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, true, &nFees);
    pblock->nTime = (unsigned int)nTime;
    pblock->vtx[0].nTime = (unsigned int)nTime;

    result.push_back(Pair("blocktemplate", SerializedHex(*pblock, SER_DISK)));
    result.push_back(Pair("blocktemplatefees", (int64_t)nFees));

    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey))
        throw JSONRPCError(RPC_MISC_ERROR, "GetReservedKey failed");
    result.push_back(Pair("blocktemplatesignkey", FormatHexBytes(std::vector<unsigned char>(pubkey.begin(), pubkey.end()))));
    return result;
}

// ---------------------------------------------------------------------------
// Outside work commands
// ---------------------------------------------------------------------------

Value getwork(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getwork [data]\n"
            "If [data] is not specified, returns formatted hash data to work on:\n"
            "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
            "  \"data\" : block data\n"
            "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
            "  \"target\" : little endian hash target\n"
            "If [data] is specified, tries to solve the block and returns true if it was successful.");

    AssertLockHeld(cs_main);
    RequireWorkAllowed();

    static WorkState state;
    if (params.size() == 0) {
        CBlock* pblock = RenewWork(state);
        UpdateTime(*pblock, state.pindexPrev);
        HandOut(state, pblock);

        const WorkBuffers buffers = BuffersOf(*pblock);
        Object result;
        result.push_back(Pair("midstate", CharsHex(buffers.midstate, sizeof(buffers.midstate))));
        result.push_back(Pair("data", CharsHex(buffers.data, sizeof(buffers.data))));
        result.push_back(Pair("hash1", CharsHex(buffers.hash1, sizeof(buffers.hash1))));
        result.push_back(Pair("target", BytesHex(TargetOf(pblock->nBits))));
        return result;
    }

    return SubmitWork(state, ParseHex(params[0].get_str()), std::vector<unsigned char>(), false);
}

Value getworkex(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("getworkex [data, coinbase]\n"
                                 "If [data, coinbase] is not specified, returns extended work data.\n");

    AssertLockHeld(cs_main);
    RequireWorkAllowed();

    static WorkState state;
    if (params.size() == 0) {
        CBlock* pblock = RenewWork(state);
        pblock->nTime = (unsigned int)std::max(state.pindexPrev->GetBlockTime() - 119, GetAdjustedTime());
        HandOut(state, pblock);

        const WorkBuffers buffers = BuffersOf(*pblock);
        Array merkle;
        for (const uint256& hash : pblock->CollectMerkleBranch(0))
            merkle.push_back(BytesHex(hash));

        Object result;
        result.push_back(Pair("data", CharsHex(buffers.data, sizeof(buffers.data))));
        result.push_back(Pair("target", BytesHex(TargetOf(pblock->nBits))));
        result.push_back(Pair("coinbase", SerializedHex(pblock->vtx[0], SER_NETWORK)));
        result.push_back(Pair("merkle", std::move(merkle)));
        return result;
    }

    const std::vector<unsigned char> vchData = ParseHex(params[0].get_str());
    std::vector<unsigned char> vchCoinbase;
    if (params.size() > 1)
        vchCoinbase = ParseHex(params[1].get_str());
    return SubmitWork(state, vchData, vchCoinbase, !vchCoinbase.empty());
}

// ---------------------------------------------------------------------------
// Block template and submission
// ---------------------------------------------------------------------------

Value getblocktemplate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            std::string("getblocktemplate [params]\n"
                        "Returns data needed to construct a block to work on:\n"
                        "  \"version\" : block version\n"
                        "  \"previousblockhash\" : hash of current highest block\n"
                        "  \"transactions\" : contents of non-coinbase transactions that should be included in the next block\n"
                        "  \"coinbaseaux\" : data that should be included in coinbase\n"
                        "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation award and transaction fees\n"
                        "  \"target\" : hash target\n"
                        "  \"mintime\" : minimum timestamp appropriate for next block\n"
                        "  \"curtime\" : current timestamp\n"
                        "  \"mutable\" : list of ways the block template may be changed\n"
                        "  \"noncerange\" : range of valid nonces\n"
                        "  \"sigoplimit\" : limit of sigops in blocks\n"
                        "  \"sizelimit\" : limit of block size\n"
                        "  \"bits\" : compressed target of next block\n"
                        "  \"height\" : height of the next block\n"
                        "  \"payee\" : required payee\n"
                        "  \"payee_amount\" : required amount to pay\n"
                        "  \"votes\" : show vote candidates for this block\n"
                        "  \"masternode_payments\" : if masternode payments are enabled\n"
                        "  \"enforce_masternode_payments\" : if masternode payments are enforced\n") +
            TEMPLATE_DOC_LINE);

    // Without a wallet there is no key to pay: refused as the dispatcher
    // refuses the wallet's commands.
    if (pMiningReserveKey == nullptr)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");

    std::string strMode = "template";
    if (params.size() > 0) {
        const Object& oparam = params[0].get_obj();
        const Value& modeval = find_value(oparam, "mode");
        if (modeval.type() == str_type)
            strMode = modeval.get_str();
        else if (modeval.type() != null_type)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");
    }
    if (strMode != "template")
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");

    RequirePeers();
    AssertLockHeld(cs_main);
    RequireWorkHeight();

    static TemplateState state;
    if (state.pindexPrev != pindexBest ||
        (mempool.GetTransactionsUpdated() != state.nTransactionsUpdatedLast && GetTime() - state.nStart > 5)) {
        state.pindexPrev = nullptr;
        state.nTransactionsUpdatedLast = mempool.GetTransactionsUpdated();
        const CBlockIndex* pindexPrevNew = pindexBest;
        state.nStart = GetTime();
        state.pblock.reset();
        state.pblock = CreateNewBlock(*pMiningReserveKey, false);
        if (!state.pblock)
            throw JSONRPCError(RPC_OUT_OF_MEMORY, "Out of memory");
        state.pindexPrev = pindexPrevNew;
    }
    CBlock* pblock = state.pblock.get();
    UpdateTime(*pblock, state.pindexPrev);
    pblock->nNonce = 0;

    CTxDB txdb("r");
    std::map<uint256, int64_t> mapPositions;
    Array transactions;
    int64_t nPosition = 0;
    for (const CTransaction& tx : pblock->vtx) {
        mapPositions[tx.GetHash()] = nPosition++;
        if (tx.IsCoinBase() || tx.IsCoinStake())
            continue;
        transactions.push_back(TemplateEntry(tx, txdb, mapPositions));
    }

    Object aux;
    aux.push_back(Pair("flags", FormatHexBytes(std::vector<unsigned char>(COINBASE_FLAGS.begin(), COINBASE_FLAGS.end()))));

    Object result;
    result.push_back(Pair("version", (int64_t)pblock->nVersion));
    result.push_back(Pair("previousblockhash", pblock->hashPrevBlock.ToHexString()));
    result.push_back(Pair("transactions", std::move(transactions)));
    result.push_back(Pair("coinbaseaux", std::move(aux)));
    result.push_back(Pair("coinbasevalue", (int64_t)pblock->vtx[0].vout[0].nValue));
    result.push_back(Pair("target", TargetOf(pblock->nBits).ToHexString()));
    result.push_back(Pair("mintime", state.pindexPrev->GetBlockTime() - 119));
    result.push_back(Pair("mutable", Array{"time", "transactions", "prevblock"}));
    result.push_back(Pair("noncerange", "00000000ffffffff"));
    result.push_back(Pair("sigoplimit", (int64_t)60000));
    result.push_back(Pair("sizelimit", (int64_t)3000000));
    result.push_back(Pair("curtime", (int64_t)pblock->nTime));
    result.push_back(Pair("bits", strprintf("%08x", pblock->nBits)));
    result.push_back(Pair("height", (int64_t)state.pindexPrev->nHeight + 1));
    return result;
}

Value submitblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(std::string("submitblock <hex data> [optional-params-obj]\n"
                                             "[optional-params-obj] parameter is currently ignored.\n"
                                             "Attempts to submit new block to network.\n") +
                                 TEMPLATE_DOC_LINE);

    std::vector<unsigned char> vchBlock = ParseHex(params[0].get_str());
    CDataStream ssBlock(vchBlock, SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ssBlock >> block;
    } catch (const std::exception&) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block decode failed");
    }

    LOCK(cs_main);
    if (!ProcessBlock(nullptr, &block))
        return "rejected";
    return Value::null;
}
