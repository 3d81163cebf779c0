#include "masternode.h"

#include "blockindex.h"
#include "chainstate.h"
#include "fogweave.h"
#include "hash.h"
#include "shutdown.h"
#include "timedata.h"
#include "txadmission.h"

#include <map>
#include <utility>

namespace {

// Height asked (after 0 became the best height) -> the hash answered.
std::map<int64_t, uint256> mapCacheBlockHashes GUARDED_BY(cs_main);

} // namespace

CMasternode::CMasternode()
    : nState(MASTERNODE_ENABLED), sigTime(GetAdjustedTime()), lastPingTime(0), lastSeen(0), inputAge(0),
      inputAgeHeight(0), fSkipCollateralCheck(false), allowFreeTx(true),
      protocolVersion(MIN_MASTERNODE_PROTOCOL_VERSION), nLastFwq(0), rewardPercentage(0), nVote(0),
      lastVoteTime(0), nScanningErrorCount(0), nLastScanningErrorHeight(0), lastPaid(GetAdjustedTime()),
      fReachable(true), signedFields(SignedFields::MATCH)
{
}

CMasternode::CMasternode(const CService& addrIn, const CTxIn& vinIn, const CPubKey& pubkeyIn,
                         const std::vector<unsigned char>& vchSigIn, int64_t sigTimeIn, const CPubKey& pubkey2In,
                         int protocolVersionIn, const CScript& rewardAddressIn, int rewardPercentageIn)
    : CMasternode()
{
    vin = vinIn;
    addr = addrIn;
    pubkey = pubkeyIn;
    pubkey2 = pubkey2In;
    vchSig = vchSigIn;
    sigTime = sigTimeIn;
    protocolVersion = protocolVersionIn;
    rewardAddress = rewardAddressIn;
    rewardPercentage = rewardPercentageIn;
}

void swap(CMasternode& a, CMasternode& b)
{
    using std::swap;
    swap(a.vin, b.vin);
    swap(a.addr, b.addr);
    swap(a.pubkey, b.pubkey);
    swap(a.pubkey2, b.pubkey2);
    swap(a.vchSig, b.vchSig);
    swap(a.nState, b.nState);
    swap(a.sigTime, b.sigTime);
    swap(a.lastPingTime, b.lastPingTime);
    swap(a.lastSeen, b.lastSeen);
    swap(a.inputAge, b.inputAge);
    swap(a.inputAgeHeight, b.inputAgeHeight);
    swap(a.fSkipCollateralCheck, b.fSkipCollateralCheck);
    swap(a.allowFreeTx, b.allowFreeTx);
    swap(a.protocolVersion, b.protocolVersion);
    swap(a.nLastFwq, b.nLastFwq);
    swap(a.rewardAddress, b.rewardAddress);
    swap(a.rewardPercentage, b.rewardPercentage);
    swap(a.nVote, b.nVote);
    swap(a.lastVoteTime, b.lastVoteTime);
    swap(a.nScanningErrorCount, b.nScanningErrorCount);
    swap(a.nLastScanningErrorHeight, b.nLastScanningErrorHeight);
    swap(a.lastPaid, b.lastPaid);
    swap(a.fReachable, b.fReachable);
    swap(a.signedFields, b.signedFields);
}

void CMasternode::UpdateLastSeen(int64_t t)
{
    lastSeen = t == 0 ? GetAdjustedTime() : t;
}

void CMasternode::Check()
{
    if (ShutdownRequested())
        return;
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    AssertLockHeld(cs_main);

    if (nState == MASTERNODE_VIN_SPENT)
        return;
    if (MasternodeTimeDiff(GetAdjustedTime(), lastSeen) >= MASTERNODE_REMOVAL_SECONDS) {
        nState = MASTERNODE_REMOVE;
        return;
    }
    if (MasternodeTimeDiff(GetAdjustedTime(), lastSeen) >= MASTERNODE_EXPIRATION_SECONDS) {
        nState = MASTERNODE_EXPIRED;
        return;
    }
    if (!fSkipCollateralCheck) {
        if (!AcceptableInputs(mempool, CollateralTestTransaction(vin), false, nullptr, false, false)) {
            nState = MASTERNODE_VIN_SPENT;
            return;
        }
    }
    nState = MASTERNODE_ENABLED;
}

uint256 CMasternode::CalculateScore(int mode, int64_t nBlockHeight) const
{
    (void)mode;
    uint256 hashBlock;
    if (!GetBlockHash(hashBlock, (int)nBlockHeight))
        return uint256();
    return CalculateScore(hashBlock);
}

uint256 CMasternode::CalculateScore(const uint256& hashBlock) const
{
    uint256 aux = vin.prevout.hash;
    aux += vin.prevout.n;
    const uint256 hash2 = Hash(hashBlock.begin(), hashBlock.end());
    const uint256 hash3 = Hash(hashBlock.begin(), hashBlock.end(), aux.begin(), aux.end());
    return hash3 > hash2 ? hash3 - hash2 : hash2 - hash3;
}

std::string CMasternode::StatusText() const
{
    switch (nState) {
    case MASTERNODE_ENABLED:
        return "ENABLED";
    case MASTERNODE_EXPIRED:
        return "EXPIRED";
    case MASTERNODE_VIN_SPENT:
        return "VIN_SPENT";
    case MASTERNODE_REMOVE:
        return "REMOVE";
    case MASTERNODE_POS_ERROR:
        return "POS_ERROR";
    default:
        return "ACTIVE";
    }
}

CTransaction CollateralTestTransaction(const CTxIn& vin)
{
    CTransaction tx;
    tx.vin.push_back(vin);
    tx.vout.push_back(CTxOut(MASTERNODE_COLLATERAL_TEST_VALUE, fogWeavePoolMain.collateralPubKey));
    return tx;
}

void ForgetBlockHashes()
{
    LOCK(cs_main);
    mapCacheBlockHashes.clear();
}

bool GetBlockHash(uint256& hashRet, int nBlockHeight)
{
    LOCK(cs_main);
    if (pindexBest == nullptr)
        return false;
    if (nBlockHeight == 0)
        nBlockHeight = pindexBest->nHeight;

    std::map<int64_t, uint256>::iterator it = mapCacheBlockHashes.find(nBlockHeight);
    if (it != mapCacheBlockHashes.end()) {
        std::map<uint256, CBlockIndex*>::const_iterator itIndex = mapBlockIndex.find(it->second);
        // A negative height stands for the best block it was first asked at.
        if (itIndex != mapBlockIndex.end() && (nBlockHeight < 0 || itIndex->second->nHeight == nBlockHeight - 1) &&
            itIndex->second->IsInMainChain()) {
            hashRet = it->second;
            return true;
        }
        mapCacheBlockHashes.erase(it);
    }

    if (pindexBest->nHeight == 0 || nBlockHeight > pindexBest->nHeight + 1)
        return false;
    const int nBlocksAgo = nBlockHeight > 0 ? pindexBest->nHeight + 1 - nBlockHeight : 0;
    const CBlockIndex* pindex = pindexBest;
    for (int n = 0; n < nBlocksAgo; n++) {
        pindex = pindex->pprev;
        if (pindex == nullptr || pindex->nHeight <= 0)
            return false;
    }
    hashRet = pindex->GetBlockHash();
    mapCacheBlockHashes[nBlockHeight] = hashRet;
    return true;
}
