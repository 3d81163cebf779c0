#include "bestchain.h"

#include "bignum.h"
#include "block.h"
#include "blockconnect.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "difficulty.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include <algorithm>
#include <cinttypes>
#include <list>
#include <string>
#include <vector>

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread/thread.hpp>

namespace {

const char* const LOG_TIME_FORMAT = "%x %H:%M:%S";

// The last 100 entries are surveyed; more than half above our own version
// means this node no longer follows the rules the others keep.
const int VERSION_SURVEY_DEPTH = 100;
const int VERSION_SURVEY_WARN = 50;

// Points the best-chain globals at pindex, whose switch has just committed.
void SetTipGlobals(CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    hashBestChain = pindex->GetBlockHash();
    pindexBest = pindex;
    // A cached walk of the old chain would name blocks no longer on it.
    pindexLastByHeight = nullptr;
    nBestHeight = pindex->nHeight;
    PublishBestHeight();
    nBestChainTrust = pindex->nChainTrust;
    nTimeBestReceived = GetTime();
    mempool.AddTransactionsUpdated(1);
}

// Disconnects the best chain down to its fork with pindexNew's branch and
// connects that branch up to pindexNew, in txdb's open batch, which it
// commits. Memory changes only after the commit; on failure the batch is
// left for the caller to discard and memory is untouched.
bool Reorganize(CTxDB& txdb, CBlockIndex* pindexNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    LogPrintf("REORGANIZE\n");

    CBlockIndex* pfork = pindexBest;
    CBlockIndex* plonger = pindexNew;
    while (pfork != plonger) {
        while (plonger->nHeight > pfork->nHeight) {
            if (!(plonger = plonger->pprev))
                return ReportError("Reorganize() : plonger->pprev is null");
        }
        if (pfork == plonger)
            break;
        if (!(pfork = pfork->pprev))
            return ReportError("Reorganize() : pfork->pprev is null");
    }

    std::vector<CBlockIndex*> vDisconnect;
    for (CBlockIndex* pindex = pindexBest; pindex != pfork; pindex = pindex->pprev)
        vDisconnect.push_back(pindex);
    std::vector<CBlockIndex*> vConnect;
    for (CBlockIndex* pindex = pindexNew; pindex != pfork; pindex = pindex->pprev)
        vConnect.push_back(pindex);
    std::reverse(vConnect.begin(), vConnect.end());

    LogPrintf("REORGANIZE: Disconnect %u blocks; %s..%s\n", (unsigned int)vDisconnect.size(),
              pfork->GetBlockHash().ToString().c_str(), pindexBest->GetBlockHash().ToString().c_str());
    LogPrintf("REORGANIZE: Connect %u blocks; %s..%s\n", (unsigned int)vConnect.size(),
              pfork->GetBlockHash().ToString().c_str(), pindexNew->GetBlockHash().ToString().c_str());

    CChainMemoryChanges changes;
    const int nEstimate = Checkpoints::GetTotalBlocksEstimate();
    std::list<CTransaction> vResurrect;
    for (CBlockIndex* pindex : vDisconnect) {
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return ReportError("Reorganize() : ReadFromDisk for disconnect failed");
        if (!block.DisconnectBlock(txdb, pindex, changes))
            return ReportError("Reorganize() : DisconnectBlock %s failed", pindex->GetBlockHash().ToString().c_str());
        // Blocks are visited tip first; each block's transactions go in front
        // of the later blocks' in their own order.
        if (pindex->nHeight > nEstimate) {
            for (std::vector<CTransaction>::reverse_iterator it = block.vtx.rbegin(); it != block.vtx.rend(); ++it) {
                if (!it->IsCoinBase() && !it->IsCoinStake())
                    vResurrect.push_front(*it);
            }
        }
    }

    std::vector<CTransaction> vDelete;
    for (CBlockIndex* pindex : vConnect) {
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return ReportError("Reorganize() : ReadFromDisk for connect failed");
        if (!block.ConnectBlock(txdb, pindex, changes))
            return ReportError("Reorganize() : ConnectBlock %s failed", pindex->GetBlockHash().ToString().c_str());
        vDelete.insert(vDelete.end(), block.vtx.begin(), block.vtx.end());
    }

    if (!txdb.WriteHashBestChain(pindexNew->GetBlockHash()))
        return ReportError("Reorganize() : WriteHashBestChain failed");
    if (!txdb.TxnCommit())
        return ReportError("Reorganize() : TxnCommit failed");

    for (CBlockIndex* pindex : vDisconnect) {
        if (pindex->pprev)
            pindex->pprev->pnext = nullptr;
    }
    for (CBlockIndex* pindex : vConnect) {
        if (pindex->pprev)
            pindex->pprev->pnext = pindex;
    }
    SetTipGlobals(pindexNew);
    changes.Apply();

    for (CTransaction& tx : vResurrect)
        AcceptToMemoryPool(mempool, tx, false, nullptr);
    for (const CTransaction& tx : vDelete) {
        mempool.remove(tx);
        mempool.removeConflicts(tx);
    }

    LogPrintf("REORGANIZE: done\n");
    return true;
}

// What every switch ends with: the wallets' locator, the log line, the
// version survey and -blocknotify.
void AnnounceBestChain(CBlockIndex* pindexNew, bool fIsInitialDownload) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if ((pindexNew->nHeight % WALLET_LOCATOR_INTERVAL) == 0 ||
        (!fIsInitialDownload && (pindexNew->nHeight % WALLET_LOCATOR_INTERVAL_SYNCED) == 0))
        walletSignals.SetBestChain(CBlockLocator(pindexNew));

    LogPrintf("SetBestChain: new best=%s  height=%d  trust=%s  blocktrust=%" PRId64 "  date=%s\n",
              hashBestChain.ToString().c_str(), nBestHeight, TrustToString(nBestChainTrust).c_str(),
              BlockTrustForLog(pindexBest), DateTimeStrFormat(LOG_TIME_FORMAT, pindexBest->GetBlockTime()).c_str());

    if (!fIsInitialDownload) {
        int nUpgraded = 0;
        const CBlockIndex* pindex = pindexBest;
        for (int i = 0; i < VERSION_SURVEY_DEPTH && pindex != nullptr; i++) {
            if (pindex->nVersion > CBlock::CURRENT_VERSION)
                ++nUpgraded;
            pindex = pindex->pprev;
        }
        if (nUpgraded > 0)
            LogPrintf("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded, (int)CBlock::CURRENT_VERSION);
        if (nUpgraded > VERSION_SURVEY_WARN)
            SetMiscWarning(_("Warning: This version is obsolete, upgrade required!"));
    }

    std::string strCmd = GetArg("-blocknotify", "");
    if (!fIsInitialDownload && !strCmd.empty()) {
        boost::replace_all(strCmd, "%s", hashBestChain.GetHex());
        boost::thread t(runCommand, strCmd);
        t.detach();
    }
}

} // namespace

std::string TrustToString(const uint256& nTrust)
{
    // Little-endian 32-bit limbs, divided by 10^9 for nine digits at a time.
    uint32_t limbs[8];
    for (int i = 0; i < 8; i++) {
        const unsigned char* p = nTrust.begin() + 4 * i;
        limbs[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    int nTop = 7;
    while (nTop >= 0 && limbs[nTop] == 0)
        nTop--;
    if (nTop < 0)
        return "0";
    std::vector<uint32_t> vChunks;
    while (nTop >= 0) {
        uint64_t nRem = 0;
        for (int i = nTop; i >= 0; i--) {
            const uint64_t nCur = (nRem << 32) | limbs[i];
            limbs[i] = (uint32_t)(nCur / 1000000000u);
            nRem = nCur % 1000000000u;
        }
        vChunks.push_back((uint32_t)nRem);
        while (nTop >= 0 && limbs[nTop] == 0)
            nTop--;
    }
    std::string str = strprintf("%u", vChunks.back());
    for (size_t i = vChunks.size() - 1; i-- > 0;)
        str += strprintf("%09u", vChunks[i]);
    return str;
}

int64_t BlockTrustForLog(const CBlockIndex* pindex)
{
    const uint256 nTrust = pindex->pprev ? pindex->nChainTrust - pindex->pprev->nChainTrust : pindex->nChainTrust;
    return (int64_t)nTrust.GetLow64();
}

void InvalidChainFound(CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    if (pindexNew->nChainTrust > nBestInvalidTrust) {
        nBestInvalidTrust = pindexNew->nChainTrust;
        try {
            CTxDB("r+").WriteBestInvalidTrust(CBigNum(nBestInvalidTrust));
        } catch (const std::exception& e) {
            // Only a record for the next start; the node goes on without it.
            LogPrintf("InvalidChainFound: %s\n", e.what());
        }
    }
    LogPrintf("InvalidChainFound: invalid block=%s  height=%d  trust=%s  blocktrust=%" PRId64 "  date=%s\n",
              pindexNew->GetBlockHash().ToString().c_str(), pindexNew->nHeight,
              CBigNum(pindexNew->nChainTrust).ToString().c_str(), BlockTrustForLog(pindexNew),
              DateTimeStrFormat(LOG_TIME_FORMAT, pindexNew->GetBlockTime()).c_str());
    if (pindexBest) {
        LogPrintf("InvalidChainFound:  current best=%s  height=%d  trust=%s  blocktrust=%" PRId64 "  date=%s\n",
                  hashBestChain.ToString().c_str(), nBestHeight, CBigNum(pindexBest->nChainTrust).ToString().c_str(),
                  BlockTrustForLog(pindexBest), DateTimeStrFormat(LOG_TIME_FORMAT, pindexBest->GetBlockTime()).c_str());
    }
}

bool CBlock::SetBestChainInner(CTxDB& txdb, CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    CChainMemoryChanges changes;
    changes.KeepBlock(*this);
    if (!ConnectBlock(txdb, pindexNew, changes) || !txdb.WriteHashBestChain(pindexNew->GetBlockHash())) {
        txdb.TxnDiscard();
        InvalidChainFound(pindexNew);
        return false;
    }
    if (!txdb.TxnCommit())
        return ReportError("SetBestChain() : TxnCommit failed");

    if (pindexNew->pprev)
        pindexNew->pprev->pnext = pindexNew;
    SetTipGlobals(pindexNew);
    changes.Apply();
    // Only admission adds to the pool, under cs_main: an empty pool stays
    // empty here, and each removal would hash its transaction for nothing.
    if (mempool.size() != 0) {
        for (const CTransaction& tx : vtx)
            mempool.remove(tx);
    }
    return true;
}

bool CBlock::SetBestChain(CTxDB& txdb, CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    const uint256 hash = GetHash();
    // Judged on the chain as it was before this switch.
    const bool fIsInitialDownload = IsInitialBlockDownload();

    // Only the genesis block may start a chain.
    if (pindexBest == nullptr && !(pindexGenesisBlock == nullptr && hash == Params().HashGenesisBlock()))
        return ReportError("SetBestChain() : no best chain to extend");
    if (!txdb.TxnBegin())
        return ReportError("SetBestChain() : TxnBegin failed");

    bool fComplete = true;
    if (pindexGenesisBlock == nullptr && hash == Params().HashGenesisBlock()) {
        txdb.WriteHashBestChain(hash);
        if (!txdb.TxnCommit())
            return ReportError("SetBestChain() : TxnCommit failed");
        pindexGenesisBlock = pindexNew;
        SetTipGlobals(pindexNew);
    } else if (hashPrevBlock == hashBestChain) {
        if (!SetBestChainInner(txdb, pindexNew))
            return ReportError("SetBestChain() : SetBestChainInner failed");
    } else {
        // Reorganise only as far as the first block that outweighs the tip;
        // the blocks above it are then connected one by one, each committing
        // on its own, so a bad one among them keeps the switch made so far.
        CBlockIndex* pindexIntermediate = pindexNew;
        std::vector<CBlockIndex*> vpindexSecondary;
        while (pindexIntermediate->pprev && pindexIntermediate->pprev->nChainTrust > pindexBest->nChainTrust) {
            vpindexSecondary.push_back(pindexIntermediate);
            pindexIntermediate = pindexIntermediate->pprev;
        }
        if (!vpindexSecondary.empty())
            LogPrintf("Postponing %u reconnects\n", (unsigned int)vpindexSecondary.size());

        if (!Reorganize(txdb, pindexIntermediate)) {
            txdb.TxnDiscard();
            InvalidChainFound(pindexNew);
            return ReportError("SetBestChain() : Reorganize failed");
        }

        for (std::vector<CBlockIndex*>::reverse_iterator it = vpindexSecondary.rbegin(); it != vpindexSecondary.rend();
             ++it) {
            CBlock block;
            if (!ReadBlockFromDisk(block, *it)) {
                LogPrintf("SetBestChain() : ReadFromDisk failed\n");
                fComplete = false;
                break;
            }
            if (!txdb.TxnBegin()) {
                LogPrintf("SetBestChain() : TxnBegin 2 failed\n");
                fComplete = false;
                break;
            }
            if (!block.SetBestChainInner(txdb, *it)) {
                fComplete = false;
                break;
            }
        }
    }

    // The globals name the block last connected, which is pindexNew unless a
    // postponed connection failed.
    AnnounceBestChain(pindexBest, fIsInitialDownload);
    return fComplete;
}
