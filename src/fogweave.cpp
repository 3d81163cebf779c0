#include "fogweave.h"

#include "base58.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "instantlocks.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodelist.h"
#include "merkletx.h"
#include "net.h"
#include "paymentwinners.h"
#include "refusallog.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <openssl/rand.h>

#include <cinttypes>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// How old the best block may be, and how long two calls may lie apart, for the
// chain to count as synced.
const int64_t SYNCED_BLOCK_AGE = 3600;
const int64_t SYNCED_CALL_GAP = 3600;

// The seed tests fix; a function's static so the node's pool, built before
// main, finds it constructed.
std::mutex& SeedMutex()
{
    static std::mutex mutexSeed;
    return mutexSeed;
}
std::optional<unsigned int>& TestSeed()
{
    static std::optional<unsigned int> seed;
    return seed;
}

// Every mixing message's command; any other is not the pool's.
bool IsMixingCommand(const std::string& strCommand)
{
    return strCommand == "fwa" || strCommand == "fwq" || strCommand == "fwi" || strCommand == "fwsu" ||
           strCommand == "fws" || strCommand == "fwf" || strCommand == "fwc";
}

} // namespace

CFogweavePool fogWeavePoolMain;
CFogWeaveSigner fogWeaveSigner;

int64_t FogweaveSessionMillis()
{
    const int64_t nMock = GetMockTime();
    return nMock != 0 ? nMock * 1000 : GetTimeMillis();
}

void SetFogweaveSeedForTests(std::optional<unsigned int> seed)
{
    std::lock_guard<std::mutex> lock(SeedMutex());
    TestSeed() = seed;
}

// ---------------------------------------------------------------------------
// Queue announcements
// ---------------------------------------------------------------------------

std::string CFogweaveQueue::SignedText() const
{
    return vin.ToString() + strprintf("%d", nDenom) + strprintf("%" PRId64, nTime) + (fReady ? "1" : "0");
}

bool CFogweaveQueue::Sign(const CActiveMasternode& local)
{
    if (!fMasterNode)
        return false;
    const std::string strMessage = SignedText();
    CKey key;
    CPubKey pubKeyUnused;
    std::string strError;
    if (!local.GetMasternodeKey(key, pubKeyUnused)) {
        LogPrintf("CFogweaveQueue():Relay - ERROR: Invalid Masternodeprivkey: '%s'\n", _("Invalid private key.").c_str());
        return false;
    }
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchSig, key)) {
        LogPrintf("CFogweaveQueue():Relay - Sign message failed");
        return false;
    }
    if (!fogWeaveSigner.VerifyMessage(key.GetPubKey(), vchSig, strMessage, strError)) {
        LogPrintf("CFogweaveQueue():Relay - Verify message failed");
        return false;
    }
    return true;
}

bool CFogweaveQueue::CheckSignature(CMasternodeMan& man) const
{
    const std::optional<CMasternode> mn = man.Find(vin);
    if (!mn)
        return false;
    std::string strError;
    return fogWeaveSigner.VerifyMessage(mn->pubkey2, vchSig, SignedText(), strError);
}

bool CFogweaveQueue::Relay() const
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->PushCommand("fwq", *this);
    return true;
}

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------

CFogweavePool::CFogweavePool(CMasternodeMan& manIn, CActiveMasternode& localIn) : man(manIn), local(localIn)
{
    LOCK(cs_pool);
    SetNull();
}

CFogweavePool::CFogweavePool() : CFogweavePool(mnodemanMain, activeMasternode) {}

bool CFogweavePool::SetCollateralAddress(const std::string& strAddress)
{
    CtavrincoinAddress address;
    if (!address.SetString(strAddress) || !address.IsValid()) {
        LogPrintf("CFogweavePool::SetCollateralAddress - Invalid Fogweave collateral address\n");
        return false;
    }
    collateralPubKey = GetScriptForDestination(address.Get());
    return true;
}

bool CFogweavePool::IsBlockchainSynced()
{
    const int64_t nNow = GetTime();
    int64_t nLast = nLastSyncedCall.exchange(nNow);
    if (nLast == 0)
        nLast = nNow;
    if (nNow - nLast > SYNCED_CALL_GAP) {
        Reset();
        fBlockchainSynced = false;
    }
    if (fBlockchainSynced)
        return true;
    if (fReindex || fImporting)
        return false;

    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    AssertLockHeld(cs_main);
    if (pindexBest == nullptr)
        return false;
    if ((int64_t)pindexBest->nTime + SYNCED_BLOCK_AGE >= nNow) {
        fBlockchainSynced = true;
        return true;
    }
    return false;
}

std::string CFogweavePool::GetMessageByID(int messageID)
{
    static const char* const texts[] = {
        "Already have that input.",
        "No matching denominations found for mixing.",
        "Entries are full.",
        "Not compatible with existing transactions.",
        "Transaction fees are too high.",
        "Collateral not valid.",
        "Input is not valid.",
        "Invalid script detected.",
        "Transaction not valid.",
        "Value more than Fogweave pool maximum allows.",
        "Not in the Masternode list.",
        "Incompatible mode.",
        "Non-standard public key detected.",
        "This is not a Masternode.",
        "Masternode queue is full.",
        "Last Fogweave was too recent.",
        "Session not complete!",
        "Missing input transaction information.",
        "Incompatible version.",
        "",
        "Transaction created successfully.",
        "Your entries added successfully.",
    };
    if (messageID < 0 || messageID >= (int)(sizeof(texts) / sizeof(texts[0])) || texts[messageID][0] == '\0')
        return "";
    return _(texts[messageID]);
}

void CFogweavePool::UpdateState(int nNewState)
{
    if (fMasterNode && (nNewState == POOL_STATUS_ERROR || nNewState == POOL_STATUS_SUCCESS)) {
        LogPrint("fogweave", "CFogweavePool::UpdateState() - Can't set state to ERROR or SUCCESS as a Masternode. \n");
        return;
    }
    LogPrintf("CFogweavePool::UpdateState() == %d | %d \n", nState, nNewState);
    if (nNewState != nState) {
        nLastStateChangeMs = FogweaveSessionMillis();
        if (fMasterNode)
            RelayStatus(sessionID, nState, (int)vecEntries.size(), -1);
    }
    nState = nNewState;
}

void CFogweavePool::SetNull()
{
    sessionUsers = 0;
    vecJoinCollaterals.clear();
    setSessionPeers.clear();
    fJoinAccepted = false;
    nState = POOL_STATUS_IDLE;
    entriesCount = 0;
    nLastAccepted = 0;
    nAcceptedTotal = 0;
    sessionID = 0;
    sessionDenom = 0;
    vecEntries.clear();
    finalTransaction.vin.clear();
    finalTransaction.vout.clear();
    nLastStateChangeMs = FogweaveSessionMillis();

    unsigned int nSeed = 0;
    {
        std::lock_guard<std::mutex> lock(SeedMutex());
        if (TestSeed()) {
            srand(*TestSeed());
            return;
        }
    }
    if (RAND_bytes((unsigned char*)&nSeed, sizeof(nSeed)) != 1) {
        // The generator is left as it was rather than seeded with a value an
        // observer could guess; the next reset tries again.
        LogPrintf("CFogweavePool::SetNull - RAND_bytes failed, generator not reseeded\n");
        return;
    }
    srand(nSeed);
}

void UnlockWalletInputs(const std::vector<CTxIn>& vecInputs)
{
    if (vecInputs.empty() || pwalletMain == nullptr)
        return;
    while (true) {
        TRY_LOCK(pwalletMain->cs_wallet, lockWallet);
        if (lockWallet) {
            AssertLockHeld(pwalletMain->cs_wallet);
            for (const CTxIn& in : vecInputs)
                pwalletMain->UnlockCoin(in.prevout);
            return;
        }
        MilliSleep(50);
    }
}

void CFogweavePool::UnlockCoins()
{
    // Without a wallet nothing is ever held.
    UnlockWalletInputs(vecLockedInputs);
    vecLockedInputs.clear();
}

void CFogweavePool::Reset()
{
    std::unique_ptr<ScopedLock> lockWallet;
    if (pwalletMain != nullptr)
        lockWallet.reset(new ScopedLock(pwalletMain->cs_wallet));
    LOCK(cs_pool);
    nLastSuccessHeight = 0;
    nLastNewBlockTime = 0;
    txClientCollateral = CTransaction();
    txClientCollateral.vin.clear();
    txClientCollateral.vout.clear();
    vecMasternodesUsed.clear();
    UnlockCoins();
    SetNull();
}

void CFogweavePool::CheckTimeoutLocked(std::vector<CTxIn>& vecToUnlock,
                                       std::optional<std::vector<CFogweaveEntry> >& charge)
{
    auto TakeHeldInputs = [&]() {
        AssertLockHeld(cs_pool);
        vecToUnlock.insert(vecToUnlock.end(), vecLockedInputs.begin(), vecLockedInputs.end());
        vecLockedInputs.clear();
    };
    const int64_t nNowMs = FogweaveSessionMillis();

    if (!fMasterNode) {
        if (nState == POOL_STATUS_TRANSMISSION)
            LogPrint("fogweave", "CFogweavePool::CheckTimeout() -- Session complete -- Running Check()\n");
        else if (nState == POOL_STATUS_ERROR)
            LogPrint("fogweave", "CFogweavePool::CheckTimeout() -- Pool error -- Running Check()\n");
        else if (nState == POOL_STATUS_SUCCESS)
            LogPrint("fogweave", "CFogweavePool::CheckTimeout() -- Pool success -- Running Check()\n");
        // What the session step does for a client in these states: a shown
        // result ends after its hold.
        if ((nState == POOL_STATUS_ERROR || nState == POOL_STATUS_SUCCESS) &&
            nNowMs - nLastStateChangeMs >= 10000) {
            LogPrint("fogweave", "CFogweavePool::Check() -- timeout, RESETTING\n");
            TakeHeldInputs();
            SetNull();
        }
    }

    int c = 0;
    for (std::vector<CFogweaveQueue>::iterator it = vecFogweaveQueue.begin(); it != vecFogweaveQueue.end(); c++) {
        if (GetTime() - it->nTime >= FOGWEAVE_EXPIRY_SECONDS) {
            LogPrint("fogweave", "CFogweavePool::CheckTimeout() : Removing expired queue entry - %d\n", c);
            it = vecFogweaveQueue.erase(it);
        } else {
            ++it;
        }
    }

    const int64_t nLagMs = fMasterNode ? 0 : FOGWEAVE_CLIENT_LAG_MS;
    const bool fIdleWithSession = !fMasterNode && nState == POOL_STATUS_IDLE &&
                                  (fJoinAccepted || sessionID != 0 || !vecEntries.empty() || !vecLockedInputs.empty());
    if (nState == POOL_STATUS_QUEUE || nState == POOL_STATUS_ACCEPTING_ENTRIES) {
        c = 0;
        for (std::vector<CFogweaveEntry>::iterator it = vecEntries.begin(); it != vecEntries.end(); c++) {
            if (GetTime() - it->nAddTime >= FOGWEAVE_EXPIRY_SECONDS) {
                LogPrint("fogweave", "CFogweavePool::CheckTimeout() : Removing expired entry - %d\n", c);
                it = vecEntries.erase(it);
                if (vecEntries.empty()) {
                    TakeHeldInputs();
                    SetNull();
                }
                if (fMasterNode)
                    RelayStatus(sessionID, nState, (int)vecEntries.size(), -1);
                // SetNull emptied the entries: the walk ends.
                if (vecEntries.empty())
                    break;
            } else {
                ++it;
            }
        }
        if (nNowMs - nLastStateChangeMs >= FOGWEAVE_SESSION_TIMEOUT_MS + nLagMs) {
            TakeHeldInputs();
            SetNull();
        }
    } else if ((nState != POOL_STATUS_IDLE || fIdleWithSession) &&
               nNowMs - nLastStateChangeMs >= FOGWEAVE_SESSION_TIMEOUT_MS + nLagMs) {
        // An idle pool has nothing to time out: it keeps its text. A client
        // that a masternode's status update moved to idle while it holds a
        // session is not idle: without this it would keep the session (and
        // its entry's coins) for good.
        LogPrint("fogweave", "CFogweavePool::CheckTimeout() -- Session timed out (%ds) -- resetting\n",
                 (int)(FOGWEAVE_SESSION_TIMEOUT_MS / 1000));
        TakeHeldInputs();
        SetNull();
        UpdateState(POOL_STATUS_ERROR);
        strResultMessage = _("Session timed out.");
    }

    if (nState == POOL_STATUS_SIGNING && nNowMs - nLastStateChangeMs >= FOGWEAVE_SIGNING_TIMEOUT_MS + nLagMs) {
        LogPrint("fogweave", "CFogweavePool::CheckTimeout() -- Session timed out (%ds) -- restting\n",
                 (int)(FOGWEAVE_SIGNING_TIMEOUT_MS / 1000));
        if (fMasterNode)
            charge = vecEntries;
        TakeHeldInputs();
        SetNull();
        UpdateState(POOL_STATUS_ERROR);
        strResultMessage = _("Signing timed out.");
    }
}

void CFogweavePool::CheckTimeout()
{
    if (!fMasterNode && !fEnableFogweave)
        return;
    std::vector<CTxIn> vecToUnlock;
    std::optional<std::vector<CFogweaveEntry> > charge;
    {
        LOCK(cs_pool);
        CheckTimeoutLocked(vecToUnlock, charge);
    }
    // Out of cs_pool: a thread holding the wallet's lock may be waiting for it.
    UnlockWalletInputs(vecToUnlock);
    if (charge && pwalletMain != nullptr) {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        LOCK(cs_pool);
        ChargeFeesOf(*charge);
    }
}

void CFogweavePool::NewBlock()
{
    LogPrint("fogweave", "CFogweavePool::NewBlock \n");
    bool fRun = false;
    {
        LOCK(cs_pool);
        const int64_t nNow = GetTime();
        if (nNow - nLastNewBlockTime >= FOGWEAVE_NEW_BLOCK_SPACING) {
            nLastNewBlockTime = nNow;
            fRun = true;
        }
    }
    if (fRun)
        CheckTimeout();
}

void CFogweavePool::AnnounceQueue(int nDenom, bool fReady)
{
    CFogweaveQueue fwq;
    fwq.nDenom = nDenom;
    fwq.vin = local.GetVin();
    fwq.nTime = GetTime();
    fwq.fReady = fReady;
    fwq.Sign(local);
    fwq.Relay();
}

void CFogweavePool::CheckForCompleteQueue()
{
    LOCK(cs_pool);
    if (!fMasterNode && !fEnableFogweave)
        return;
    if (nState == POOL_STATUS_QUEUE && sessionUsers == Params().MixingPoolMaxEntries()) {
        UpdateState(POOL_STATUS_ACCEPTING_ENTRIES);
        AnnounceQueue(sessionDenom, true);
    }
}

bool CFogweavePool::FromJoinedMasternode(const CNode* pfrom) const
{
    return joinedMasternode && (const CNetAddr&)joinedMasternode->addr == (const CNetAddr&)pfrom->addrPeer;
}

void CFogweavePool::Reply(CNode* pfrom, int nAccepted, const std::string& strText)
{
    pfrom->PushCommand("fwsu", (int32_t)sessionID, (int32_t)nState, (int32_t)vecEntries.size(), (int32_t)nAccepted,
                       strText);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void CFogweavePool::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (!IsMixingCommand(strCommand))
        return;
    if (fLiteMode || !IsBlockchainSynced())
        return;
    if (strCommand == "fwa")
        ProcessJoin(pfrom, vRecv);
    else if (strCommand == "fwq")
        ProcessQueue(pfrom, vRecv);
    else if (strCommand == "fwi")
        ProcessEntry(pfrom, vRecv);
    else if (strCommand == "fws")
        ProcessSignatures(pfrom, vRecv);
    else
        ProcessClientMessage(pfrom, strCommand, vRecv);
}

void CFogweavePool::ProcessJoin(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nPeerVersion < MIN_FOGWEAVE_PROTOCOL_VERSION) {
        LogPrintf("fwa -- incompatible version! \n");
        LOCK(cs_pool);
        Reply(pfrom, 0, _("Incompatible version."));
        return;
    }
    if (!fMasterNode) {
        LogPrintf("fwa -- not a Masternode! \n");
        LOCK(cs_pool);
        Reply(pfrom, 0, _("This is not a Masternode."));
        return;
    }
    int32_t nDenom;
    CTransaction txCollateral;
    vRecv >> nDenom >> txCollateral;

    const CTxIn vinOwn = local.GetVin();
    if (!man.Find(vinOwn)) {
        LOCK(cs_pool);
        Reply(pfrom, 0, _("Not in the Masternode list."));
        return;
    }

    LOCK(cs_main);
    LOCK(cs_pool);
    if (sessionUsers == 0 && man.IsFwqTooRecent(vinOwn)) {
        LogPrintf("fwa -- last fwq too recent, must wait. %s \n", pfrom->addrPeer.ToString().c_str());
        Reply(pfrom, 0, _("Last Fogweave was too recent."));
        return;
    }
    std::string strError;
    if (IsCompatibleWithSession(nDenom, txCollateral, strError, pfrom->GetId())) {
        LogPrintf("fwa -- is compatible, please submit! \n");
        Reply(pfrom, 1, strError);
    } else {
        LogPrintf("fwa -- not compatible with existing transactions! \n");
        Reply(pfrom, 0, strError);
    }
}

void CFogweavePool::ProcessQueue(CNode* pfrom, CDataStream& vRecv)
{
    // A client prepares its entry on a ready announcement, which reaches the
    // wallet: the locks it needs come before cs_pool.
    std::unique_ptr<ScopedLock> lockMain, lockWallet;
    if (!fMasterNode && pwalletMain != nullptr) {
        lockMain.reset(new ScopedLock(cs_main));
        lockWallet.reset(new ScopedLock(pwalletMain->cs_wallet));
    }
    TRY_LOCK(cs_pool, lockPool);
    if (!lockPool)
        return;
    AssertLockHeld(cs_pool);
    if (pfrom->nPeerVersion < MIN_FOGWEAVE_PROTOCOL_VERSION)
        return;
    CFogweaveQueue fwq;
    vRecv >> fwq;

    std::optional<CMasternode> mn = man.Find(fwq.vin);
    if (!mn)
        return;
    const CService addr = mn->addr;
    if (!fwq.CheckSignature(man)) {
        if (LogRefusalAllowed("fwq signature", pfrom->addrPeer))
            ReportError("CFogweaveQueue::CheckSignature() - Got bad Masternode address signature %s \n",
                        fwq.vin.ToString().c_str());
        return;
    }
    if (GetTime() - fwq.nTime > FOGWEAVE_QUEUE_TIMEOUT)
        return;
    mn = man.Find(fwq.vin);
    if (!mn)
        return;

    if (fwq.fReady) {
        if (!joinedMasternode)
            return;
        if ((const CNetAddr&)joinedMasternode->addr != (const CNetAddr&)addr) {
            if (LogRefusalAllowed("fwq masternode", pfrom->addrPeer))
                LogPrintf("fwq - message doesn't match current Masternode - %s != %s\n",
                          joinedMasternode->addr.ToString().c_str(), addr.ToString().c_str());
            return;
        }
        if (nState == POOL_STATUS_QUEUE && lockWallet) {
            LogPrintf("Fogweave queue is ready - %s\n", addr.ToString().c_str());
            PrepareFogweaveDenominate();
        }
        return;
    }

    for (const CFogweaveQueue& q : vecFogweaveQueue)
        if (q.vin == fwq.vin)
            return;
    int64_t nLastFwq = 0, nFwqCount = 0;
    int nListSize = 0;
    const bool fTooRecent = man.IsFwqTooRecent(fwq.vin, &nLastFwq, &nFwqCount, &nListSize);
    LogPrint("fogweave", "fwq last %d  %d  %d \n", (int)nLastFwq, (int)((__int128)nLastFwq + nListSize / 5), (int)nFwqCount);
    if (fTooRecent) {
        LogPrint("fogweave", "fwq -- Masternode sending too many fwq messages. %s \n", addr.ToString().c_str());
        return;
    }
    man.CountFwq(fwq.vin);
    LogPrint("fogweave", "fwq - new Fogweave queue object - %s\n", addr.ToString().c_str());
    vecFogweaveQueue.push_back(fwq);
    fwq.Relay();
}

void CFogweavePool::ProcessEntry(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nPeerVersion < MIN_FOGWEAVE_PROTOCOL_VERSION) {
        LogPrintf("fwi -- incompatible version! \n");
        LOCK(cs_pool);
        Reply(pfrom, 0, _("Incompatible version."));
        return;
    }
    if (!fMasterNode) {
        LogPrintf("fwi -- not a Masternode! \n");
        LOCK(cs_pool);
        Reply(pfrom, 0, _("This is not a Masternode."));
        return;
    }
    std::vector<CTxIn> in;
    int64_t nAmount;
    CTransaction txCollateral;
    std::vector<CTxOut> out;
    vRecv >> in >> nAmount >> txCollateral >> out;

    // A masternode always has its wallet; the session step after an entry
    // may reach the commit, which needs it.
    if (pwalletMain == nullptr)
        return;
    LOCK2(cs_main, pwalletMain->cs_wallet);
    LOCK(cs_pool);
    if (sessionUsers < Params().MixingPoolMaxEntries()) {
        LogPrintf("fwi -- session not complete! \n");
        Reply(pfrom, 0, _("Session not complete!"));
        return;
    }
    if (!IsCompatibleWithEntries(out)) {
        LogPrintf("fwi -- not compatible with existing transactions! \n");
        Reply(pfrom, 0, _("Not compatible with existing transactions."));
        return;
    }
    std::string strError;
    if (!CheckEntryLimits(in, out, strError)) {
        Reply(pfrom, 0, strError);
        return;
    }
    if (AddEntry(in, nAmount, txCollateral, out, strError, pfrom->GetId())) {
        Reply(pfrom, 1, strError);
        Check();
        RelayStatus(sessionID, nState, (int)vecEntries.size(), -1);
    } else {
        Reply(pfrom, 0, strError);
    }
}

void CFogweavePool::ProcessSignatures(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nPeerVersion < MIN_FOGWEAVE_PROTOCOL_VERSION)
        return;
    std::vector<CTxIn> sigs;
    vRecv >> sigs;
    // A masternode always has its wallet; the commit this may lead to needs it.
    if (pwalletMain == nullptr)
        return;
    LOCK2(cs_main, pwalletMain->cs_wallet);
    LOCK(cs_pool);
    bool fSuccess = false;
    int i = 0;
    for (const CTxIn& vin : sigs) {
        if (AddScriptSig(vin, pfrom->GetId()))
            fSuccess = true;
        LogPrint("fogweave", " -- sigs count %d %d\n", (int)sigs.size(), i);
        i++;
    }
    if (fSuccess) {
        Check();
        RelayStatus(sessionID, nState, (int)vecEntries.size(), -1);
    }
}

void CFogweavePool::ProcessClientMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (pfrom->nPeerVersion < MIN_FOGWEAVE_PROTOCOL_VERSION)
        return;
    {
        LOCK(cs_pool);
        if (!FromJoinedMasternode(pfrom))
            return;
    }
    // The reactions reach the wallet (and the session step the chain): the
    // locks they need come before cs_pool.
    LOCK(cs_main);
    std::unique_ptr<ScopedLock> lockWallet;
    if (pwalletMain != nullptr)
        lockWallet.reset(new ScopedLock(pwalletMain->cs_wallet));
    LOCK(cs_pool);
    if (!FromJoinedMasternode(pfrom))
        return;
    if (strCommand == "fwsu") {
        int32_t nMsgSessionID, nMsgState, nMsgEntriesCount, nMsgAccepted;
        std::string strMessage;
        vRecv >> nMsgSessionID >> nMsgState >> nMsgEntriesCount >> nMsgAccepted >> strMessage;
        LogPrint("fogweave", "fwsu - state: %i entriesCount: %i accepted: %i error: %s \n", nMsgState,
                 nMsgEntriesCount, nMsgAccepted, strMessage.c_str());
        if (nMsgAccepted == 0 || nMsgAccepted == 1 || nMsgSessionID == sessionID) {
            StatusUpdate(nMsgState, nMsgEntriesCount, nMsgAccepted, strMessage, nMsgSessionID);
        } else {
            LogPrintf("fwsu - message doesn't match current Fogweave session %d %d\n", sessionID, nMsgSessionID);
        }
    } else if (strCommand == "fwf") {
        int32_t nMsgSessionID;
        CTransaction txNew;
        vRecv >> nMsgSessionID >> txNew;
        if (nMsgSessionID == sessionID)
            SignFinalTransaction(txNew, pfrom);
        else
            LogPrint("fogweave", "fwf - message doesn't match current fogweave session %d %d\n", sessionID,
                     nMsgSessionID);
    } else if (strCommand == "fwc") {
        int32_t nMsgSessionID;
        bool fError;
        vRecv >> nMsgSessionID >> fError;
        // The masternode sends the result text; a message id of the table
        // (exactly four bytes) is read as well.
        std::string strResult;
        if (vRecv.size() == 4) {
            int32_t nMessageID;
            vRecv >> nMessageID;
            strResult = GetMessageByID(nMessageID);
        } else {
            vRecv >> strResult;
        }
        if (nMsgSessionID == sessionID)
            CompletedTransaction(fError, strResult);
        else
            LogPrint("fogweave", "fwc - message doesn't match current fogweave session %d %d\n", sessionID,
                     nMsgSessionID);
    }
}

bool CFogWeaveSigner::SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey)
{
    CtavrincoinSecret vchSecret;
    if (!vchSecret.SetString(strSecret) || !vchSecret.IsValid()) {
        strErrorMessage = _("Invalid private key.");
        return false;
    }
    // A secret of zero or not below the group order decodes but is no key; no
    // public key may be derived from it.
    const CKey keyDecoded = vchSecret.GetKey();
    if (!keyDecoded.IsValid()) {
        strErrorMessage = _("Invalid private key.");
        return false;
    }
    key = keyDecoded;
    pubkey = key.GetPubKey();
    return true;
}

bool CFogWeaveSigner::SignMessage(const std::string& strMessage, std::string& strErrorMessage,
                                  std::vector<unsigned char>& vchSig, const CKey& key)
{
    std::vector<unsigned char> vchNew;
    if (!key.IsValid() || !key.SignCompact(SignedMessageHash(strMessage), vchNew)) {
        strErrorMessage = _("Signing failed.");
        return false;
    }
    vchSig = vchNew;
    return true;
}

bool CFogWeaveSigner::VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig,
                                    const std::string& strMessage, std::string& strErrorMessage)
{
    CPubKey pubkeyRecovered;
    if (!pubkeyRecovered.RecoverCompact(SignedMessageHash(strMessage), vchSig)) {
        strErrorMessage = _("Error recovering public key.");
        return false;
    }
    const bool fMatch = pubkeyRecovered.GetID() == pubkey.GetID();
    if (fDebug && !fMatch)
        LogPrintf("CFogWeaveSigner::VerifyMessage -- keys don't match: %s %s\n",
                  pubkeyRecovered.GetID().ToHexString().c_str(), pubkey.GetID().ToHexString().c_str());
    return fMatch;
}

bool CFogWeaveSigner::IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey)
{
    const CScript scriptExpected = GetScriptForDestination(CTxDestination(pubkey.GetID()));
    CTransaction txCollateral;
    uint256 hashBlock;
    if (!GetTransaction(vin.prevout.hash, txCollateral, hashBlock))
        return false;
    if (vin.prevout.n >= txCollateral.vout.size())
        return false;
    const CTxOut& out = txCollateral.vout[vin.prevout.n];
    return out.nValue == MASTERNODE_COLLATERAL && out.scriptPubKey == scriptExpected;
}

bool CSignerKey::SetSecret(const std::string& strSecret)
{
    std::string strError;
    CKey keyNew;
    CPubKey pubkeyNew;
    const bool fDecoded = fogWeaveSigner.SetKey(strSecret, strError, keyNew, pubkeyNew);
    ExclusiveLock<Mutex> lock(cs);
    key = fDecoded ? keyNew : CKey();
    pubkey = fDecoded ? pubkeyNew : CPubKey();
    return fDecoded;
}

bool CSignerKey::IsSet() const
{
    ExclusiveLock<Mutex> lock(cs);
    return key.IsValid();
}

CSignerKey::SignResult CSignerKey::Sign(const std::string& strMessage, std::vector<unsigned char>& vchSig,
                                        std::string& strErrorRet) const
{
    CKey keySign;
    CPubKey pubkeySign;
    {
        ExclusiveLock<Mutex> lock(cs);
        keySign = key;
        pubkeySign = pubkey;
    }
    if (!keySign.IsValid()) {
        strErrorRet = _("Invalid private key.");
        return NO_KEY;
    }
    std::vector<unsigned char> vchNew;
    if (!fogWeaveSigner.SignMessage(strMessage, strErrorRet, vchNew, keySign))
        return SIGN_FAILED;
    if (!fogWeaveSigner.VerifyMessage(pubkeySign, vchNew, strMessage, strErrorRet))
        return VERIFY_FAILED;
    vchSig = vchNew;
    return SIGNED;
}

bool CSignerKey::SignLogged(const std::string& strMessage, std::vector<unsigned char>& vchSig,
                            const char* pszKeyName) const
{
    std::string strError;
    switch (Sign(strMessage, vchSig, strError)) {
    case SIGNED:
        return true;
    case NO_KEY:
        LogPrintf("CMasternodePayments::Sign - ERROR: Invalid %s: '%s'\n", pszKeyName, strError.c_str());
        return false;
    case SIGN_FAILED:
        LogPrintf("CMasternodePayments::Sign - Sign message failed");
        return false;
    case VERIFY_FAILED:
        LogPrintf("CMasternodePayments::Sign - Verify message failed");
        return false;
    }
    return false;
}

bool VerifyWithChainKey(const std::vector<unsigned char>& vchPubKey, const std::vector<unsigned char>& vchSig,
                        const std::string& strMessage)
{
    std::string strError;
    return fogWeaveSigner.VerifyMessage(CPubKey(vchPubKey), vchSig, strMessage, strError);
}

void ThreadCheckFogWeavePool()
{
    if (fLiteMode)
        return;
    RenameThread("tavrin-fogweave");
    unsigned int nTick = 0;
    while (true) {
        MilliSleep(1000); // an interruption point: the thread group's interrupt ends it here
        if (!fogWeavePoolMain.IsBlockchainSynced())
            continue;
        nTick++;
        mnodemanMain.AskForListWhenStale();
        RetryWaitingVotes();
        const FogweaveTickPlan plan = PlanFogweaveTick(nTick);
        if (plan.fMinuteJobs) {
            mnodemanMain.CheckAndRemove();
            std::optional<CService> addrJoined;
            {
                LOCK(fogWeavePoolMain.cs_pool);
                if (fogWeavePoolMain.joinedMasternode)
                    addrJoined = fogWeavePoolMain.joinedMasternode->addr;
            }
            mnodemanMain.ProcessMasternodeConnections(addrJoined);
            masternodePaymentsMain.CleanPaymentList();
            CleanTransactionLocksList();
        } else if (plan.fManageStatus) {
            activeMasternode.ManageStatus();
        }
        fogWeavePoolMain.CheckTimeout();
        fogWeavePoolMain.CheckForCompleteQueue();
        if (plan.fAutomaticStep) {
            bool fIdle;
            {
                LOCK(fogWeavePoolMain.cs_pool);
                fIdle = fogWeavePoolMain.nState == POOL_STATUS_IDLE;
            }
            if (fIdle)
                fogWeavePoolMain.DoAutomaticDenominating(false);
            // Tests pace their mock clock by these.
            LogPrint("fogweave", "ThreadCheckFogWeavePool -- automatic step\n");
        }
    }
}

FogweaveTickPlan PlanFogweaveTick(unsigned int nTick)
{
    FogweaveTickPlan plan;
    plan.fMinuteJobs = nTick % 60 == 0;
    plan.fManageStatus = nTick % 60 == 1;
    plan.fAutomaticStep = nTick % 15 == 0;
    return plan;
}
