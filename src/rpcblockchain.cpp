#include "rpcblockchain.h"

#include "block.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "difficulty.h"
#include "rpcrawtransaction.h"
#include "rpcserver.h"
#include "serialize.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <algorithm>
#include <cinttypes>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;

double GetDifficulty(const CBlockIndex* blockindex)
{
    if (blockindex == nullptr) {
        if (pindexBest == nullptr)
            return 1.0;
        blockindex = GetLastBlockIndex(pindexBest, false);
    }

    return GetDifficultyFromBits(blockindex->nBits);
}

double GetDifficultyFromBits(unsigned int nBits)
{
    int nShift = (nBits >> 24) & 0xff;
    const unsigned int nMantissa = nBits & 0x00ffffff;
    if (nMantissa == 0)
        return 0.0;
    double dDiff = 65535.0 / (double)nMantissa;
    while (nShift < 29) {
        dDiff *= 256.0;
        nShift++;
    }
    while (nShift > 29) {
        dDiff /= 256.0;
        nShift--;
    }
    return dDiff;
}

double GetPoWMHashPS()
{
    // Without a chain there is no work block to take a difficulty from.
    if (pindexBest == nullptr || pindexBest->nHeight >= Params().LastPowHeight())
        return 0;

    const int64_t nTargetSpacingWorkMin = 30;
    const int64_t nInterval = 72;
    int64_t nTargetSpacingWork = nTargetSpacingWorkMin;
    const CBlockIndex* pindexPrevWork = pindexGenesisBlock;
    for (const CBlockIndex* pindex = pindexGenesisBlock; pindex; pindex = pindex->pnext) {
        if (!pindex->IsProofOfWork())
            continue;
        const int64_t nActualSpacingWork = pindex->GetBlockTime() - pindexPrevWork->GetBlockTime();
        nTargetSpacingWork = ((nInterval - 1) * nTargetSpacingWork + 2 * nActualSpacingWork) / (nInterval + 1);
        nTargetSpacingWork = std::max(nTargetSpacingWork, nTargetSpacingWorkMin);
        pindexPrevWork = pindex;
    }
    return GetDifficulty() * 4294.967296 / nTargetSpacingWork;
}

double GetPoSKernelPS()
{
    const int nPoSInterval = 72;
    double dStakeKernelsTriedAvg = 0;
    int nStakesHandled = 0;
    // A signed 32-bit total, added in unsigned arithmetic so that times out of
    // order wrap instead of overflowing.
    uint32_t nStakesTime = 0;

    const CBlockIndex* pindexPrevStake = nullptr;
    for (const CBlockIndex* pindex = pindexBest; pindex && nStakesHandled < nPoSInterval; pindex = pindex->pprev) {
        if (!pindex->IsProofOfStake())
            continue;
        if (pindexPrevStake) {
            dStakeKernelsTriedAvg += GetDifficulty(pindexPrevStake) * 4294967296.0;
            nStakesTime += pindexPrevStake->nTime - pindex->nTime;
            nStakesHandled++;
        }
        pindexPrevStake = pindex;
    }

    const int32_t nTime = (int32_t)nStakesTime;
    if (nTime == 0)
        return 0;
    return dStakeKernelsTriedAvg / nTime * 16;
}

namespace {

// A 256-bit number in hex without its leading zeros; "" for zero.
std::string TrimmedHex(const uint256& n)
{
    const std::string strHex = n.GetHex();
    const size_t nFirst = strHex.find_first_not_of('0');
    return nFirst == std::string::npos ? std::string() : strHex.substr(nFirst);
}

} // namespace

Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool fPrintTransactionDetail)
{
    Object result;
    result.push_back(Pair("hash", block.GetHash().GetHex()));
    result.push_back(Pair("confirmations",
                          blockindex->IsInMainChain() ? (int64_t)nBestHeight - blockindex->nHeight + 1 : (int64_t)-1));
    // The network form: header, transaction count, transactions, signature.
    result.push_back(Pair("size", (int64_t)::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION)));
    result.push_back(Pair("height", blockindex->nHeight));
    result.push_back(Pair("version", block.nVersion));
    result.push_back(Pair("merkleroot", block.hashMerkleRoot.GetHex()));
    result.push_back(Pair("mint", ValueFromAmount(blockindex->nMint)));
    result.push_back(Pair("moneysupply", ValueFromAmount(blockindex->nMoneySupply)));
    result.push_back(Pair("time", (int64_t)block.nTime));
    result.push_back(Pair("nonce", (uint64_t)block.nNonce));
    result.push_back(Pair("bits", strprintf("%08x", block.nBits)));
    result.push_back(Pair("difficulty", GetDifficulty(blockindex)));
    result.push_back(Pair("blocktrust", TrimmedHex(blockindex->GetBlockTrust())));
    result.push_back(Pair("chaintrust", TrimmedHex(blockindex->nChainTrust)));
    if (blockindex->pprev)
        result.push_back(Pair("previousblockhash", blockindex->pprev->GetBlockHash().GetHex()));
    if (blockindex->pnext)
        result.push_back(Pair("nextblockhash", blockindex->pnext->GetBlockHash().GetHex()));

    result.push_back(Pair("flags", strprintf("%s%s", blockindex->IsProofOfStake() ? "proof-of-stake" : "proof-of-work",
                                             blockindex->GeneratedStakeModifier() ? " stake-modifier" : "")));
    result.push_back(Pair("proofhash", blockindex->hashProof.GetHex()));
    result.push_back(Pair("entropybit", (int)blockindex->GetStakeEntropyBit()));
    result.push_back(Pair("modifier", strprintf("%016" PRIx64, blockindex->nStakeModifier)));

    Array txinfo;
    for (const CTransaction& tx : block.vtx) {
        if (fPrintTransactionDetail) {
            Object entry;
            entry.push_back(Pair("txid", tx.GetHash().GetHex()));
            TxToJSON(tx, uint256(), entry);
            txinfo.push_back(std::move(entry));
        } else {
            txinfo.push_back(tx.GetHash().GetHex());
        }
    }
    result.push_back(Pair("tx", std::move(txinfo)));

    if (block.IsProofOfStake())
        result.push_back(Pair("signature", HexStr(block.vchBlockSig.begin(), block.vchBlockSig.end())));

    return result;
}

// ---------------------------------------------------------------------------
// Commands. The dispatcher holds cs_main around every one of them.
// ---------------------------------------------------------------------------

Value getbestblockhash(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getbestblockhash\n"
            "Returns the hash of the best block in the longest block chain.");
    AssertLockHeld(cs_main);
    return hashBestChain.GetHex();
}

Value getblockcount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getblockcount\n"
            "Returns the number of blocks in the longest block chain.");
    AssertLockHeld(cs_main);
    return nBestHeight;
}

Value getdifficulty(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getdifficulty\n"
            "Returns the difficulty as a multiple of the minimum difficulty.");
    AssertLockHeld(cs_main);
    if (pindexBest == nullptr)
        return 1.0;
    return GetDifficulty(GetLastBlockIndex(pindexBest, true));
}

Value getrawmempool(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getrawmempool\n"
            "Returns all transaction ids in memory pool.");
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    Array a;
    a.reserve(vtxid.size());
    for (const uint256& hash : vtxid)
        a.push_back(hash.GetHex());
    return a;
}

namespace {

// The best-chain entry at the height of parameter 0 (read as a 32-bit int, as
// the Value gives it); a plain failure when it lies outside 0..nBestHeight or
// the chain's links do not reach it.
const CBlockIndex* EntryAtHeightParam(const Array& params) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nHeight = params[0].get_int();
    const CBlockIndex* pindex = nHeight < 0 || nHeight > nBestHeight ? nullptr : FindBlockByHeight(nHeight);
    if (pindex == nullptr)
        throw std::runtime_error("Block number out of range.");
    return pindex;
}

// The reply of getblock and getblockbynumber for an entry. The record is read
// back in full; a read that fails (file gone, bytes that no longer decode or
// hash to the entry) must not turn into a reply built from whatever part of
// the record was read.
Object BlockReply(const CBlockIndex* pindex, const Array& params) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const bool fTxInfo = params.size() > 1 ? params[1].get_bool() : false;
    CBlock block;
    if (!ReadBlockFromDisk(block, pindex, true))
        throw JSONRPCError(RPC_MISC_ERROR, "Can't read block from disk");
    return blockToJSON(block, pindex, fTxInfo);
}

} // namespace

Value getblockhash(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getblockhash <index>\n"
            "Returns hash of block in best-block-chain at <index>.");
    AssertLockHeld(cs_main);
    return EntryAtHeightParam(params)->GetBlockHash().GetHex();
}

Value getblock(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getblock <hash> [txinfo]\n"
            "txinfo optional to print more detailed tx info\n"
            "Returns details of a block with given block-hash.");
    AssertLockHeld(cs_main);
    uint256 hash;
    hash.SetFromHex(params[0].get_str());
    BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    return BlockReply(mi->second, params);
}

Value getblockbynumber(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getblockbynumber <number> [txinfo]\n"
            "txinfo optional to print more detailed tx info\n"
            "Returns details of a block with given block-number.");
    AssertLockHeld(cs_main);
    return BlockReply(EntryAtHeightParam(params), params);
}

Value getcheckpoint(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getcheckpoint\n"
            "Show info of synchronized checkpoint.\n");
    AssertLockHeld(cs_main);
    // The server answers before start-up has loaded the chain.
    const CBlockIndex* pindexCheckpoint = Checkpoints::AutoSelectSyncCheckpoint();
    if (pindexCheckpoint == nullptr)
        throw JSONRPCError(RPC_MISC_ERROR, "No block chain loaded");
    Object result;
    result.push_back(Pair("synccheckpoint", pindexCheckpoint->GetBlockHash().GetHex()));
    result.push_back(Pair("height", pindexCheckpoint->nHeight));
    result.push_back(Pair("timestamp", DateTimeStrFormat(DATETIME_FORMAT_UTC, pindexCheckpoint->GetBlockTime())));
    result.push_back(Pair("policy", "rolling"));
    return result;
}
