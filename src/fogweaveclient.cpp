// The wallet's side of a mixing session: the automatic step that denominates
// coins, makes the collateral and joins a session; the entry, the check and
// signing of the final transaction, the completion; the denomination bit
// sets and the status texts.

#include "fogweave.h"

#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "coinselection.h"
#include "denominations.h"
#include "destination.h"
#include "masternodelist.h"
#include "net.h"
#include "protocol.h"
#include "sign.h"
#include "txadmission.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <cstdlib>
#include <memory>

namespace {

// Labels of the denomination bits 0 to 4.
const char* const DENOMINATION_LABELS[] = {"1000", "100", "10", "1", "0.1"};
// The amounts GetDenominationsByAmount's target bits allow, bit by bit.
const CAmount TARGET_AMOUNTS[] = {100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL};
// A queue announcement with this bit is never joined.
const int DENOM_BIT_NEVER_JOINED = 1 << 5;
// Most outputs of one denomination in a split.
const int MAX_OUTPUTS_PER_DENOMINATION = 11;
// Share of the enabled masternodes kept in the list of those tried.
const double MASTERNODES_USED_SHARE = 0.9;

bool IsEmptyTransaction(const CTransaction& tx)
{
    return tx.vin.empty() && tx.vout.empty();
}

// "." "..", "..." by where m lies against the two bounds.
std::string Dots(int m, int nOne, int nTwo)
{
    return m <= nOne ? "." : (m <= nTwo ? ".." : "...");
}

} // namespace

// ---------------------------------------------------------------------------
// The automatic step
// ---------------------------------------------------------------------------

std::string CFogweavePool::GetAutoMixStatus() const
{
    ExclusiveLock<Mutex> lock(csAutoMixStatus);
    return strAutoMixStatus;
}

void CFogweavePool::SetAutoMixStatus(const std::string& strStatus)
{
    ExclusiveLock<Mutex> lock(csAutoMixStatus);
    strAutoMixStatus = strStatus;
}

bool CFogweavePool::RefuseStep(const std::string& strReason)
{
    SetAutoMixStatus(strReason);
    return false;
}

bool CFogweavePool::DoAutomaticDenominating(bool fDryRun)
{
    // The client side needs a wallet.
    if (!fEnableFogweave || fMasterNode || pwalletMain == nullptr)
        return false;
    // Asked before any lock: a long gap resets the run, which takes them.
    const bool fSynced = IsBlockchainSynced();
    LOCK2(cs_main, pwalletMain->cs_wallet);
    TRY_LOCK(cs_pool, lockPool);
    if (!lockPool)
        return RefuseStep(_("Lock is already in place."));
    AssertLockHeld(cs_pool);
    return AutomaticStepLocked(fDryRun, fSynced);
}

CNode* CFogweavePool::ConnectForJoin(const CService& addr)
{
    return ConnectNode(CAddress(addr, NODE_NETWORK), nullptr, true);
}

void CFogweavePool::SendJoin(CNode* pnode)
{
    pnode->PushCommand("fwa", (int32_t)sessionDenom, txClientCollateral);
    // The session's messages come over this connection: the reference goes
    // to it (a peer no one holds is closed once its queue is sent), unless it
    // belongs to the network already.
    LOCK(cs_vNodes);
    if (pnode->fOpenedByNet || pnode->fIncoming)
        pnode->Release();
    else
        pnode->fOpenedByNet = true;
}

bool CFogweavePool::AutomaticStepLocked(bool fDryRun, bool fSynced)
{
    if (!fEnableFogweave || fMasterNode || pwalletMain == nullptr)
        return false;
    CWallet& wallet = *pwalletMain;
    if (nState == POOL_STATUS_ERROR || nState == POOL_STATUS_SUCCESS)
        return false;
    if (!vecEntries.empty())
        return RefuseStep(_("Mixing in progress..."));
    if (!fSynced)
        return RefuseStep(_("Can't mix while sync in progress."));
    if (!fDryRun && wallet.IsLocked())
        return RefuseStep(_("Wallet is locked."));
    if (nBestHeight - nLastSuccessHeight < nMinBlockSpacing) {
        LogPrintf("CFogweavePool::DoAutomaticDenominating - Last successful Fogweave action was too recent\n");
        return RefuseStep(_("Last successful Fogweave action was too recent."));
    }
    if (man.size() == 0) {
        LogPrint("fogweave", "CFogweavePool::DoAutomaticDenominating - No Masternodes detected\n");
        return RefuseStep(_("No Masternodes detected."));
    }
    if (fogWeaveDenominations.empty())
        return false;

    const bool fHasCollateral = wallet.HasCollateralInputs(true);
    CAmount nLowestDenom = 5 * fogWeaveDenominations.back() + FOGWEAVE_COLLATERAL;
    if (!fHasCollateral)
        nLowestDenom += 4 * FOGWEAVE_COLLATERAL;

    CAmount nBalanceNeedsAnonymized = (CAmount)nAnonymizetavrinAmount * COIN - wallet.GetAnonymizedBalance();
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, FOGWEAVE_POOL_MAX);
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, wallet.GetAnonymizableBalance());
    if (nBalanceNeedsAnonymized < nLowestDenom) {
        LogPrintf("DoAutomaticDenominating : No funds detected in need of denominating \n");
        return RefuseStep(_("No funds detected in need of denominating."));
    }
    LogPrint("fogweave", "DoAutomaticDenominating : nLowestDenom=%lld, nBalanceNeedsAnonymized=%lld\n",
             (long long)nLowestDenom, (long long)nBalanceNeedsAnonymized);

    // The denominated, not yet mixed part of the balance.
    auto Unmixed = [&]() {
        return wallet.GetDenominatedBalance(true) + wallet.GetDenominatedBalance(false) -
               wallet.GetAnonymizedBalance();
    };
    std::vector<CTxIn> vCoins;
    CAmount nValueIn = 0;
    if (!wallet.SelectCoinsFog(FOGWEAVE_MIN_INPUT, nBalanceNeedsAnonymized, vCoins, nValueIn, 0, nFogweaveRounds)) {
        vCoins.clear();
        nValueIn = 0;
        if (!wallet.SelectCoinsFog(FOGWEAVE_MIN_INPUT, FOGWEAVE_ANY_VALUE_MAX, vCoins, nValueIn, -2, 0)) {
            LogPrintf("DoAutomaticDenominating : Can't denominate - no compatible inputs left\n");
            return RefuseStep(_("Can't denominate: no compatible inputs left."));
        }
        const CAmount nBalanceNeedsDenominated = std::min(nBalanceNeedsAnonymized - Unmixed(), nValueIn);
        if (nBalanceNeedsDenominated < nLowestDenom)
            return false;
        if (fDryRun)
            return true;
        return CreateDenominated(nBalanceNeedsDenominated);
    }
    if (fDryRun)
        return true;
    const CAmount nUnmixed = Unmixed();
    const CAmount nBalanceNeedsDenominated = nBalanceNeedsAnonymized - nUnmixed;
    if (nBalanceNeedsDenominated > nUnmixed)
        return CreateDenominated(nBalanceNeedsDenominated);

    if (!fHasCollateral)
        return wallet.HasCollateralInputs(false) ? false : MakeCollateralAmounts();

    if (fJoinAccepted)
        return RefuseStep(_("Mixing in progress..."));

    // A new attempt.
    UnlockCoins();
    SetNull();
    const int r = rand();
    UpdateState(POOL_STATUS_ACCEPTING_ENTRIES);

    if (wallet.GetDenominatedBalance(true) > 0) {
        LogPrintf("DoAutomaticDenominating : Found unconfirmed denominated outputs, will wait till they confirm to "
                  "continue.\n");
        return RefuseStep(_("Found unconfirmed denominated outputs, will wait till they confirm to continue."));
    }

    std::string strReason;
    if (IsEmptyTransaction(txClientCollateral)) {
        if (!wallet.CreateCollateralTransaction(txClientCollateral, strReason)) {
            LogPrintf("DoAutomaticDenominating -- create collateral error: %s\n", strReason.c_str());
            return false;
        }
    } else if (!IsCollateralValid(txClientCollateral)) {
        LogPrintf("%s -- invalid collateral, recreating...\n", "DoAutomaticDenominating");
        if (!wallet.CreateCollateralTransaction(txClientCollateral, strReason)) {
            LogPrintf("DoAutomaticDenominating -- create collateral error: %s\n", strReason.c_str());
            return false;
        }
    }

    const int nThreshold = (int)(man.CountEnabled(MIN_FOGWEAVE_PROTOCOL_VERSION) * MASTERNODES_USED_SHARE);
    LogPrint("fogweave", "Checking vecMasternodesUsed size %d threshold %d\n", (int)vecMasternodesUsed.size(),
             nThreshold);
    while ((int)vecMasternodesUsed.size() > nThreshold) {
        vecMasternodesUsed.erase(vecMasternodesUsed.begin());
        LogPrint("fogweave", "  vecMasternodesUsed size %d threshold %d\n", (int)vecMasternodesUsed.size(),
                 nThreshold);
    }
    auto Used = [&](const CTxIn& vin) {
        AssertLockHeld(cs_pool);
        return std::find(vecMasternodesUsed.begin(), vecMasternodesUsed.end(), vin) != vecMasternodesUsed.end();
    };

    if (r % 100 > 33) {
        for (CFogweaveQueue& fwq : vecFogweaveQueue) {
            if (fwq.nTime == 0)
                continue;
            if (!man.Find(fwq.vin))
                continue;
            if (GetTime() - fwq.nTime > FOGWEAVE_QUEUE_TIMEOUT)
                continue;
            const std::optional<CMasternode> mn = man.Find(fwq.vin);
            if (!mn || mn->protocolVersion < MIN_FOGWEAVE_PROTOCOL_VERSION)
                continue;
            if (fwq.nDenom & DENOM_BIT_NEVER_JOINED)
                continue;
            if (Used(fwq.vin))
                continue;
            std::vector<CTxIn> vTempCoins;
            std::vector<COutput> vTempCoins2;
            CAmount nTempValue = 0;
            if (!wallet.SelectCoinsByDenominations(fwq.nDenom, FOGWEAVE_MIN_INPUT, nBalanceNeedsAnonymized, vTempCoins,
                                                   vTempCoins2, nTempValue, 0, nFogweaveRounds)) {
                LogPrintf("DoAutomaticDenominating - Couldn't match denominations %d\n", fwq.nDenom);
                continue;
            }
            CNode* pnode = ConnectForJoin(mn->addr);
            if (pnode == nullptr) {
                LogPrintf("DoAutomaticDenominating --- error connecting \n");
                SetAutoMixStatus(_("Error connecting to Masternode."));
                fwq.nTime = 0;
                continue;
            }
            const std::optional<CMasternode> mnJoined = man.Find(fwq.vin);
            if (!mnJoined) {
                LogPrintf("DoAutomaticDenominating --- fwq vin %s is not in Masternode list!", fwq.vin.ToString().c_str());
                LOCK(cs_vNodes);
                pnode->Release();
                continue;
            }
            joinedMasternode = CJoinedMasternode{mnJoined->addr, mnJoined->vin};
            vecMasternodesUsed.push_back(fwq.vin);
            sessionDenom = fwq.nDenom;
            SendJoin(pnode);
            LogPrintf("DoAutomaticDenominating --- connected (from queue), sending fwa for %d - %s\n", sessionDenom.load(),
                      mnJoined->addr.ToString().c_str());
            SetAutoMixStatus(_("Mixing in progress..."));
            fwq.nTime = 0;
            return true;
        }
    }

    // A liquidity provider only answers announced queues.
    if (nLiquidityProvider != 0)
        return false;

    for (int i = 0; i < FOGWEAVE_RANDOM_ATTEMPTS; i++) {
        const std::optional<CMasternode> mn = man.FindRandomNotInVec(vecMasternodesUsed, MIN_FOGWEAVE_PROTOCOL_VERSION);
        if (!mn) {
            LogPrintf("DoAutomaticDenominating --- Can't find random masternode!\n");
            return RefuseStep(_("Can't find random Masternode."));
        }
        int64_t nLastFwq = 0, nFwqCount = 0;
        man.IsFwqTooRecent(mn->vin, &nLastFwq, &nFwqCount);
        // Wide: both counts may come from mncache.dat.
        if (nLastFwq != 0 && (__int128)nLastFwq + man.CountEnabled(MIN_FOGWEAVE_PROTOCOL_VERSION) / 5 > nFwqCount)
            continue;

        nLastStateChangeMs = FogweaveSessionMillis();
        LogPrintf("DoAutomaticDenominating -- attempt %d connection to Masternode %s\n", i,
                  mn->addr.ToString().c_str());
        CNode* pnode = ConnectForJoin(mn->addr);
        if (pnode == nullptr) {
            vecMasternodesUsed.push_back(mn->vin);
            continue;
        }
        joinedMasternode = CJoinedMasternode{mn->addr, mn->vin};
        vecMasternodesUsed.push_back(mn->vin);
        std::vector<CAmount> vecAmounts;
        wallet.ConvertList(vCoins, vecAmounts);
        // Each pick keeps a bit with chance at least one half; amounts that
        // are no denominations could never give one.
        std::vector<CTxOut> voutAmounts;
        for (CAmount nAmount : vecAmounts)
            voutAmounts.push_back(CTxOut(nAmount, CScript()));
        if (GetDenominations(voutAmounts) == 0) {
            LOCK(cs_vNodes);
            pnode->Release();
            return false;
        }
        while (sessionDenom == 0)
            sessionDenom = GetDenominationsByAmounts(vecAmounts);
        SendJoin(pnode);
        LogPrintf("DoAutomaticDenominating --- connected, sending fwa for %d\n", sessionDenom.load());
        SetAutoMixStatus(_("Mixing in progress..."));
        return true;
    }
    return RefuseStep(_("No compatible Masternode found."));
}

// ---------------------------------------------------------------------------
// The entry
// ---------------------------------------------------------------------------

bool CFogweavePool::PrepareFogweaveDenominate()
{
    if (pwalletMain == nullptr)
        return false;
    const int nRounds = nFogweaveRounds;
    std::string strError;
    for (int i = 0; i < nRounds; i++) {
        strError = pwalletMain->PrepareFogweaveDenominate(i, i + 1);
        LogPrintf("DoAutomaticDenominating : Running fogweave denominate for %d rounds. Return '%s'\n", i,
                  strError.c_str());
        if (strError.empty())
            return true;
    }
    strError = pwalletMain->PrepareFogweaveDenominate(0, nRounds);
    LogPrintf("DoAutomaticDenominating : Running fogweave denominate for all rounds. Return '%s'\n", strError.c_str());
    if (strError.empty())
        return true;
    SetAutoMixStatus(strError);
    LogPrintf("DoAutomaticDenominating : Error running denominate, %s\n", strError.c_str());
    return false;
}

void CFogweavePool::SendFogweaveDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                                           CAmount nAmount)
{
    LOCK(cs_pool);
    if (fMasterNode) {
        LogPrintf("CFogweavePool::SendFogweaveDenominate() - Fogweave from a Masternode is not supported currently.\n");
        return;
    }
    if (IsEmptyTransaction(txClientCollateral)) {
        LogPrintf("CFogweavePool:SendFogweaveDenominate() - Fogweave collateral not set");
        return;
    }
    for (const CTxIn& in : txClientCollateral.vin)
        vecLockedInputs.push_back(in);
    for (const CTxIn& in : vin)
        vecLockedInputs.push_back(in);
    if (!fJoinAccepted) {
        LogPrintf("CFogweavePool::SendFogweaveDenominate() - No Masternode has been selected yet.\n");
        UnlockCoins();
        SetNull();
        return;
    }
    if (!CheckDiskSpace(0)) {
        UnlockCoins();
        SetNull();
        fEnableFogweave = false;
        LogPrintf("CFogweavePool::SendFogweaveDenominate() - Not enough disk space, disabling Fogweave.\n");
        return;
    }
    UpdateState(POOL_STATUS_ACCEPTING_ENTRIES);
    LogPrintf("CFogweavePool::SendFogweaveDenominate() - Added transaction to pool.\n");
    strResultMessage.clear();

    CTransaction tx;
    for (const CTxOut& out : vout)
        tx.vout.push_back(out);
    for (const CTxIn& in : vin) {
        LogPrint("fogweave", "fwi -- tx in %s\n", in.ToString().c_str());
        tx.vin.push_back(in);
    }
    LogPrintf("Submitting tx %s\n", tx.ToString().c_str());
    while (true) {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) {
            MilliSleep(50);
            continue;
        }
        AssertLockHeld(cs_main);
        if (!AcceptableInputs(mempool, tx, false, nullptr, false, true)) {
            LogPrintf("fwi -- transaction not valid! %s \n", tx.ToString().c_str());
            UnlockCoins();
            SetNull();
            return;
        }
        CFogweaveEntry entry;
        entry.Add(vin, nAmount, txClientCollateral, vout);
        vecEntries.push_back(entry);
        RelayIn(vecEntries[0].vecInputs, vecEntries[0].nAmount, txClientCollateral, vecEntries[0].vecOutputs);
        Check();
        return;
    }
}

void CFogweavePool::RelayIn(const std::vector<CTxFWIn>& vin, int64_t nAmount, const CTransaction& txCollateral,
                            const std::vector<CTxFWOut>& vout)
{
    if (!joinedMasternode)
        return;
    const std::vector<CTxIn> vinPlain(vin.begin(), vin.end());
    const std::vector<CTxOut> voutPlain(vout.begin(), vout.end());
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if ((CService)pnode->addrPeer != joinedMasternode->addr)
            continue;
        LogPrintf("RelayIn - found master, relaying message - %s \n", pnode->addrPeer.ToString().c_str());
        pnode->PushCommand("fwi", vinPlain, nAmount, txCollateral, voutPlain);
        return;
    }
}

// ---------------------------------------------------------------------------
// The masternode's messages
// ---------------------------------------------------------------------------

bool CFogweavePool::StatusUpdate(int newState, int newEntriesCount, int newAccepted, const std::string& strError,
                                 int newSessionID)
{
    if (fMasterNode || nState == POOL_STATUS_ERROR || nState == POOL_STATUS_SUCCESS)
        return false;
    UpdateState(newState);
    entriesCount = newEntriesCount;
    if (!strError.empty())
        SetAutoMixStatus(_("Masternode:") + " " + strError);
    if (newAccepted != -1) {
        nLastAccepted = newAccepted;
        nAcceptedTotal += newAccepted;
        if (newAccepted == 0) {
            UpdateState(POOL_STATUS_ERROR);
            strResultMessage = strError;
        }
        if (newAccepted == 1 && newSessionID != 0) {
            sessionID = newSessionID;
            LogPrintf("CFogweavePool::StatusUpdate - set sessionID to %d\n", sessionID);
            fJoinAccepted = true;
        }
    }
    if (newState == POOL_STATUS_ACCEPTING_ENTRIES) {
        if (newAccepted == 1) {
            LogPrintf("CFogweavePool::StatusUpdate - entry accepted! \n");
            fJoinAccepted = true;
            UpdateState(POOL_STATUS_QUEUE);
        } else if (newAccepted == 0 && sessionID == 0 && !fJoinAccepted) {
            LogPrintf("CFogweavePool::StatusUpdate - entry not accepted by Masternode \n");
            UnlockCoins();
            UpdateState(POOL_STATUS_ACCEPTING_ENTRIES);
            AutomaticStepLocked(false, IsBlockchainSynced());
        }
    }
    return true;
}

bool CFogweavePool::SignFinalTransaction(const CTransaction& finalTransactionNew, CNode* pnode)
{
    if (fMasterNode || pwalletMain == nullptr)
        return false;
    finalTransaction = finalTransactionNew;
    LogPrintf("CFogweavePool::SignFinalTransaction %s\n", finalTransaction.ToString().c_str());

    std::vector<CTxIn> sigs;
    for (const CFogweaveEntry& entry : vecEntries) {
        for (const CTxFWIn& s : entry.vecInputs) {
            int mine = -1;
            for (unsigned int i = 0; i < finalTransaction.vin.size(); i++)
                if (finalTransaction.vin[i] == s)
                    mine = (int)i;
            if (mine < 0)
                continue;

            // Every output of the entry must be there with its value.
            int nFoundOutputs = 0;
            CAmount nValueFound = 0, nValueEntry = 0;
            for (const CTxOut& out : finalTransaction.vout)
                for (const CTxFWOut& o : entry.vecOutputs)
                    if (out.scriptPubKey.ToString() == o.scriptPubKey.ToString()) {
                        nFoundOutputs++;
                        nValueFound += out.nValue;
                    }
            for (const CTxFWOut& o : entry.vecOutputs)
                nValueEntry += o.nValue;
            const int nTargetOutputs = (int)entry.vecOutputs.size();
            if (nValueFound != nValueEntry || nFoundOutputs < nTargetOutputs) {
                LogPrintf("CFogweavePool::Sign - My entries are not correct! Refusing to sign. %d entries %d target. \n",
                          nFoundOutputs, nTargetOutputs);
                UnlockCoins();
                SetNull();
                return false;
            }

            LogPrint("fogweave", "CFogweavePool::Sign - Signing my input %i\n", mine);
            if (!SignSignature(*pwalletMain, s.prevScript, finalTransaction, (unsigned int)mine,
                               int(SIGHASH_ALL | SIGHASH_ANYONECANPAY))) {
                // An unsigned input would only make the session fail at the
                // commit: nothing is sent.
                LogPrint("fogweave", "CFogweavePool::Sign - Unable to sign my own transaction! \n");
                UnlockCoins();
                SetNull();
                UpdateState(POOL_STATUS_ERROR);
                strResultMessage = _("Unable to sign my own inputs of the mixing transaction.");
                return false;
            }
            sigs.push_back(finalTransaction.vin[mine]);
        }
    }
    if (!sigs.empty() && pnode != nullptr)
        pnode->PushCommand("fws", sigs);
    return true;
}

void CFogweavePool::CompletedTransaction(bool fError, const std::string& strResult)
{
    if (fMasterNode)
        return;
    if (fError) {
        LogPrintf("CompletedTransaction -- error \n");
        UpdateState(POOL_STATUS_ERROR);
        Check();
        UnlockCoins();
        SetNull();
    } else {
        LogPrintf("CompletedTransaction -- success \n");
        UpdateState(POOL_STATUS_SUCCESS);
        UnlockCoins();
        SetNull();
        nLastSuccessHeight = nBestHeight;
    }
    strResultMessage = strResult;
}

// ---------------------------------------------------------------------------
// Wallet transactions that prepare mixing
// ---------------------------------------------------------------------------

bool CFogweavePool::CreateDenominated(CAmount nTotalValue)
{
    if (pwalletMain == nullptr)
        return false;
    CWallet& wallet = *pwalletMain;
    CReserveKey reservekeyCollateral(&wallet);
    CReserveKey reservekeyChange(&wallet);
    CReserveKey reservekeyDenom(&wallet);

    CPubKey vchPubKey;
    if (!reservekeyCollateral.GetReservedKey(vchPubKey)) {
        LogPrintf("CreateDenominated: Error - %s\n", MIXING_KEY_MISSING);
        SetAutoMixStatus(_(MIXING_KEY_MISSING));
        return false;
    }
    const CScript scriptCollateral = GetScriptForDestination(vchPubKey.GetID());

    std::vector<std::pair<CScript, CAmount> > vecSend;
    CAmount nValueLeft = nTotalValue;
    if (!wallet.HasCollateralInputs(true)) {
        vecSend.push_back(std::make_pair(scriptCollateral, FOGWEAVE_CLIENT_COLLATERAL_OUTPUT));
        nValueLeft -= FOGWEAVE_CLIENT_COLLATERAL_OUTPUT;
    }
    for (auto it = fogWeaveDenominations.rbegin(); it != fogWeaveDenominations.rend(); ++it) {
        const CAmount v = *it;
        int nOutputs = 0;
        while (nValueLeft - v >= FOGWEAVE_COLLATERAL && nOutputs < MAX_OUTPUTS_PER_DENOMINATION) {
            CPubKey vchDenom;
            if (!reservekeyDenom.GetReservedKey(vchDenom)) {
                LogPrintf("CreateDenominated: Error - %s\n", MIXING_KEY_MISSING);
                SetAutoMixStatus(_(MIXING_KEY_MISSING));
                return false;
            }
            reservekeyDenom.KeepKey();
            vecSend.push_back(std::make_pair(GetScriptForDestination(vchDenom.GetID()), v));
            nOutputs++;
            nValueLeft -= v;
            LogPrintf("CreateDenominated1 %lld\n", (long long)nValueLeft);
        }
        if (nValueLeft == 0)
            break;
    }
    LogPrintf("CreateDenominated2 %lld\n", (long long)nValueLeft);

    CWalletTx wtx;
    CAmount nFeeRet = 0;
    std::string strFail;
    if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, nullptr, strFail, nullptr,
                                  ONLY_NONDENOMINATED_NOT1000IFMN)) {
        LogPrintf("CreateDenominated: Error - %s\n", strFail.c_str());
        reservekeyCollateral.ReturnKey();
        return false;
    }
    reservekeyCollateral.KeepKey();
    if (!wallet.CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogPrintf("CreateDenominated: CommitTransaction failed!\n");
        return false;
    }
    nLastSuccessHeight = nBestHeight;
    LogPrintf("CreateDenominated Success: tx %s\n", wtx.GetHash().ToString().c_str());
    return true;
}

bool CFogweavePool::MakeCollateralAmounts()
{
    if (pwalletMain == nullptr)
        return false;
    CWallet& wallet = *pwalletMain;
    CReserveKey reservekeyCollateral(&wallet);
    CReserveKey reservekeyChange(&wallet);
    CPubKey vchPubKey;
    if (!reservekeyCollateral.GetReservedKey(vchPubKey)) {
        LogPrintf("MakeCollateralAmounts: Error - %s\n", MIXING_KEY_MISSING);
        SetAutoMixStatus(_(MIXING_KEY_MISSING));
        return false;
    }
    std::vector<std::pair<CScript, CAmount> > vecSend;
    vecSend.push_back(std::make_pair(GetScriptForDestination(vchPubKey.GetID()), FOGWEAVE_CLIENT_COLLATERAL_OUTPUT));

    CWalletTx wtx;
    CAmount nFeeRet = 0;
    std::string strFail;
    if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, nullptr, strFail, nullptr,
                                  ONLY_NONDENOMINATED_NOT1000IFMN)) {
        LogPrintf("MakeCollateralAmounts: ONLY_NONDENOMINATED_NOT1000IFMN Error - %s\n", strFail.c_str());
        if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, nullptr, strFail, nullptr,
                                      ONLY_NOT1000IFMN)) {
            LogPrintf("MakeCollateralAmounts: ONLY_NOT1000IFMN Error - %s\n", strFail.c_str());
            reservekeyCollateral.ReturnKey();
            return false;
        }
    }
    reservekeyCollateral.KeepKey();
    LogPrintf("MakeCollateralAmounts: tx %s\n", wtx.GetHash().ToString().c_str());
    if (!wallet.CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogPrintf("MakeCollateralAmounts: CommitTransaction failed!\n");
        return false;
    }
    nLastSuccessHeight = nBestHeight;
    return true;
}

bool CFogweavePool::SendRandomPaymentToSelf()
{
    if (pwalletMain == nullptr)
        return false;
    CWallet& wallet = *pwalletMain;
    const CAmount nBalance = wallet.GetBalance();
    if (nBalance <= 0)
        return false;
    CAmount nPayment = (CAmount)((rand() % nBalance) + nBalance * 0.35);
    if (nPayment > nBalance)
        nPayment = (CAmount)(nBalance - 10000000);

    CReserveKey reservekey(&wallet);
    CReserveKey reservekeyChange(&wallet);
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey)) {
        LogPrintf("SendRandomPaymentToSelf: Error - %s\n", MIXING_KEY_MISSING);
        return false;
    }
    std::vector<std::pair<CScript, CAmount> > vecSend;
    vecSend.push_back(std::make_pair(GetScriptForDestination(vchPubKey.GetID()), nPayment));

    CWalletTx wtx;
    CAmount nFeeRet = 0;
    std::string strFail;
    if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, nullptr, strFail, nullptr,
                                  ONLY_DENOMINATED)) {
        LogPrintf("SendRandomPaymentToSelf: Error - %s\n", strFail.c_str());
        return false;
    }
    reservekey.KeepKey();
    wallet.CommitTransaction(wtx, reservekeyChange, "tx");
    LogPrintf("SendRandomPaymentToSelf Success: tx %s\n", wtx.GetHash().ToString().c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Denominations and status
// ---------------------------------------------------------------------------

int CFogweavePool::GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom) const
{
    std::vector<bool> vUsed(fogWeaveDenominations.size(), false);
    for (const CTxOut& out : vout) {
        bool fFound = false;
        for (size_t i = 0; i < fogWeaveDenominations.size(); i++)
            if (out.nValue == fogWeaveDenominations[i]) {
                vUsed[i] = true;
                fFound = true;
            }
        if (!fFound)
            return 0;
    }
    int nDenom = 0;
    for (size_t i = 0; i < vUsed.size(); i++) {
        if (!vUsed[i])
            continue;
        if (!fSingleRandomDenom) {
            nDenom |= 1 << i;
        } else if (rand() % 2 == 1) {
            return 1 << i;
        }
    }
    return nDenom;
}

int CFogweavePool::GetDenominations(const std::vector<CTxFWOut>& vout) const
{
    return GetDenominations(std::vector<CTxOut>(vout.begin(), vout.end()), false);
}

int CFogweavePool::GetDenominationsByAmounts(const std::vector<CAmount>& vecAmount) const
{
    std::vector<CTxOut> vout;
    for (auto it = vecAmount.rbegin(); it != vecAmount.rend(); ++it)
        vout.push_back(CTxOut(*it, CScript()));
    return GetDenominations(vout, true);
}

int CFogweavePool::GetDenominationsByAmount(CAmount nAmount, int nDenomTarget) const
{
    std::vector<CTxOut> vout;
    CAmount nValueLeft = nAmount;
    for (auto it = fogWeaveDenominations.rbegin(); it != fogWeaveDenominations.rend(); ++it) {
        const CAmount v = *it;
        if (nDenomTarget != 0) {
            bool fAllowed = false;
            for (int b = 0; b < 5; b++)
                if ((nDenomTarget & (1 << b)) && v == TARGET_AMOUNTS[b])
                    fAllowed = true;
            if (!fAllowed)
                continue;
        }
        int nOutputs = 0;
        while (nValueLeft - v >= 0 && nOutputs < MAX_OUTPUTS_PER_DENOMINATION) {
            vout.push_back(CTxOut(v, CScript()));
            nValueLeft -= v;
            nOutputs++;
        }
        LogPrintf("GetDenominationsByAmount --- %lld nOutputs %d\n", (long long)v, nOutputs);
    }
    return GetDenominations(vout);
}

void CFogweavePool::GetDenominationsToString(int nDenom, std::string& strDenom)
{
    strDenom.clear();
    for (int b = 0; b < 5; b++) {
        if (!(nDenom & (1 << b)))
            continue;
        if (!strDenom.empty())
            strDenom += "+";
        strDenom += DENOMINATION_LABELS[b];
    }
}

std::string CFogweavePool::GetStatus()
{
    // Asked before cs_pool: a long gap resets the run, which takes the
    // wallet's lock first.
    const bool fSynced = IsBlockchainSynced();
    int nHeight;
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }
    LOCK(cs_pool);
    nStatusCounter += 10;
    if (nHeight - nLastSuccessHeight < nMinBlockSpacing || !fSynced)
        return GetAutoMixStatus();
    const int m = nStatusCounter % 70;
    const int nMaxEntries = Params().MixingPoolMaxEntries();
    switch (nState) {
    case POOL_STATUS_IDLE:
        return _("Fogweave is idle.");
    case POOL_STATUS_QUEUE:
        return strprintf(_("Submitted to masternode, waiting in queue %s").c_str(), Dots(m, 30, 50).c_str());
    case POOL_STATUS_ACCEPTING_ENTRIES:
        if (entriesCount == 0) {
            nStatusCounter = 0;
            return GetAutoMixStatus();
        }
        if (nLastAccepted == 1)
            return _("Fogweave request complete:") + " " + _("Your transaction was accepted into the pool!");
        if (m <= 40)
            return strprintf(_("Submitted following entries to masternode: %u / %d").c_str(), entriesCount,
                             nMaxEntries);
        return strprintf(_("Submitted to masternode, waiting for more entries ( %u / %d ) %s").c_str(), entriesCount,
                         nMaxEntries, Dots(m, 50, 60).c_str());
    case POOL_STATUS_FINALIZE_TRANSACTION:
        return _("Finalizing transaction.");
    case POOL_STATUS_SIGNING:
        if (m <= 40)
            return _("Found enough users, signing ...");
        return strprintf(_("Found enough users, signing ( waiting %s )").c_str(), Dots(m, 50, 60).c_str());
    case POOL_STATUS_TRANSMISSION:
        return _("Transmitting final transaction.");
    case POOL_STATUS_ERROR:
        return _("Fogweave request incomplete:") + " " + strResultMessage + " " + _("Will retry...");
    case POOL_STATUS_SUCCESS:
        return _("Fogweave request complete:") + " " + strResultMessage;
    default:
        return strprintf(_("Unknown state: id = %u").c_str(), nState);
    }
}

void CFogweavePool::ClearLastMessage()
{
    LOCK(cs_pool);
    strResultMessage.clear();
}
