// The masternode's side of a mixing session: admission of users and their
// entries, the final transaction with its shuffle, the users' signatures,
// the commit with its signed announcement, and the collateral charges.

#include "fogweave.h"

#include "chainparams.h"
#include "chainstate.h"
#include "interpreter.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "merkletx.h"
#include "net.h"
#include "protocol.h"
#include "timedata.h"
#include "txadmission.h"
#include "txinputs.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "wallet.h"

#include <cinttypes>
#include <cstdlib>

namespace {

// Session ids are 1 + rand() % SESSION_ID_RANGE.
const int SESSION_ID_RANGE = 999999;
// A client pool in error or success is reset this long after it got there.
const int64_t CLIENT_RESULT_HOLD_MS = 10000;

// The first 24 characters of a script's text, for the signature lines.
std::string ScriptHead(const CScript& script)
{
    // A shorter script comes back whole, and an empty one gives an empty string, since position 0
    // is valid for substr on text of any length.
    return script.ToString().substr(0, 24);
}

// Leaves scriptSig out of the comparison on purpose: an input that comes back signed has to match
// the unsigned one held in the entry and in finalTransaction. The sequence number counts, so the
// same outpoint with another nSequence is a different input here.
bool SameInput(const CTxIn& a, const CTxIn& b)
{
    return a.prevout == b.prevout && a.nSequence == b.nSequence;
}

// Whether the two transactions spend an output in common: two collaterals
// that do are one coin, whichever bytes around it differ.
bool SpendInCommon(const CTransaction& a, const CTransaction& b)
{
    for (const CTxIn& inA : a.vin)
        for (const CTxIn& inB : b.vin)
            if (inA.prevout == inB.prevout)
                return true;
    return false;
}

} // namespace

// Gives a user a place in the session; true means the place is already taken, not merely
// available. With no users it opens a new session on this denomination, otherwise the denomination
// must equal the session's. Admission leaves two traces used later: the collateral in
// vecJoinCollaterals, from which ChargeRandomFees draws, and the peer id in setSessionPeers, which
// AddEntry demands. An nPeerId of -1 stands for no peer and is not recorded.
bool CFogweavePool::IsCompatibleWithSession(int64_t nDenom, CTransaction txCollateral, std::string& strReason,
                                            int64_t nPeerId)
{
    if (nDenom == 0)
        return false;
    LogPrintf("CFogWeavePool::IsCompatibleWithSession - sessionDenom %d sessionUsers %d\n", sessionDenom.load(),
              sessionUsers);
    if (!IsCollateralValid(txCollateral)) {
        LogPrint("fogweave", "CFogWeavePool::IsCompatibleWithSession - collateral not valid!\n");
        strReason = _("Collateral not valid.");
        return false;
    }
    // AddEntry lowers this count for each entry it refuses. A value below zero is brought back to
    // zero so that the test for an empty session still matches.
    if (sessionUsers < 0)
        sessionUsers = 0;

    const int nMaxEntries = Params().MixingPoolMaxEntries();
    if (sessionUsers == 0) {
        // The remainder runs from 0 to 999998, so ids run from 1 to 999999 and 0 is never drawn.
        sessionID = 1 + (rand() % SESSION_ID_RANGE);
        sessionDenom = (int)nDenom;
        sessionUsers = 1;
        nLastStateChangeMs = FogweaveSessionMillis();
        // Peers of an earlier session would otherwise still pass the membership test in AddEntry.
        setSessionPeers.clear();
        AnnounceQueue(sessionDenom, false);
        UpdateState(POOL_STATUS_QUEUE);
        vecJoinCollaterals.push_back(txCollateral);
        if (nPeerId != -1)
            setSessionPeers.insert(nPeerId);
        return true;
    }

    // The count is compared before it is raised: with a maximum of 3, a session of 2 users takes
    // one more and a session of 3 takes none.
    if ((nState == POOL_STATUS_QUEUE || nState == POOL_STATUS_ACCEPTING_ENTRIES) && sessionUsers < nMaxEntries) {
        if (sessionDenom != nDenom) {
            strReason = _("No matching denominations found for mixing.");
            return false;
        }
        // One coin buys one place: the collateral is what a user stands to
        // lose, so a second place held by an admitted coin would cost nothing.
        for (const CTransaction& txJoined : vecJoinCollaterals) {
            if (SpendInCommon(txJoined, txCollateral)) {
                LogPrint("fogweave", "CFogweavePool::IsCompatibleWithSession - collateral already joined\n");
                strReason = _("Already have that input.");
                return false;
            }
        }
        LogPrintf("CFogweavePool::IsCompatibleWithSession - compatible\n");
        sessionUsers++;
        nLastStateChangeMs = FogweaveSessionMillis();
        vecJoinCollaterals.push_back(txCollateral);
        if (nPeerId != -1)
            setSessionPeers.insert(nPeerId);
        return true;
    }

    // Both conditions can hold at once; the full queue is tested last, so its text is the one that
    // remains.
    if (nState != POOL_STATUS_QUEUE && nState != POOL_STATUS_ACCEPTING_ENTRIES)
        strReason = _("Incompatible mode.");
    if (sessionUsers >= nMaxEntries)
        strReason = _("Masternode queue is full.");
    LogPrintf("CFogweavePool::IsCompatibleWithSession - incompatible mode, return false %d %d\n",
              nState != POOL_STATUS_ACCEPTING_ENTRIES ? 1 : 0, sessionUsers == nMaxEntries ? 1 : 0);
    return false;
}

// Decides whether a collateral could be charged. Tests that need only the transaction itself run
// before the lookup of its inputs, and the mempool's rules come last. Pool state is not changed,
// so it serves both at admission and again when AddEntry receives the entry.
bool CFogweavePool::IsCollateralValid(const CTransaction& txCollateral)
{
    // A nonzero lock time can keep a transaction out of blocks until a later height or time, while
    // a collateral has to be spendable whenever a charge is drawn.
    if (txCollateral.vout.empty() || txCollateral.nLockTime != 0)
        return false;

    // Wide sums: the values come from a peer and may be anything.
    __int128 nValueIn = 0, nValueOut = 0;
    for (const CTxOut& out : txCollateral.vout) {
        nValueOut += out.nValue;
        if (!out.scriptPubKey.IsNormalPaymentScript()) {
            LogPrintf("CFogweavePool::IsCollateralValid - Invalid Script %s\n", txCollateral.ToString().c_str());
            return false;
        }
    }
    if (!SumKnownInputs(txCollateral, nValueIn)) {
        LogPrint("fogweave", "CFogweavePool::IsCollateralValid - Unknown inputs in collateral transaction - %s\n",
                 txCollateral.ToString().c_str());
        return false;
    }
    // The fee must exceed the floor; one exactly equal to it is refused.
    if (nValueIn - nValueOut <= FOGWEAVE_COLLATERAL_FEE_FLOOR) {
        // The figure logged is outputs minus inputs, the fee with its sign turned: inputs of 1000
        // and outputs of 900 print -100.
        LogPrint("fogweave", "CFogweavePool::IsCollateralValid - did not include enough fees in transaction %" PRId64
                             "\n%s\n",
                 (int64_t)(nValueOut - nValueIn), txCollateral.ToString().c_str());
        return false;
    }
    LogPrint("fogweave", "CFogweavePool::IsCollateralValid %s\n", txCollateral.ToString().c_str());
    if (!AcceptableInputs(mempool, txCollateral, true, nullptr, false, false)) {
        LogPrintf("CFogweavePool::IsCollateralValid - didn't pass IsAcceptable\n");
        return false;
    }
    return true;
}

// Tests one user's inputs and outputs as if they were a transaction of their own. vin is also an
// output: each input found gets its prevScript filled in. SignatureValid later verifies against
// the prevScript held in the entry, so the entry has to be built from the filled vector.
bool CFogweavePool::CheckEntryLimits(std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, std::string& strReason)
{
    CTransaction txTest;
    __int128 nValueIn = 0, nValueOut = 0;
    for (const CTxOut& out : vout) {
        nValueOut += out.nValue;
        txTest.vout.push_back(out);
        // The size is tested ahead of the script form, so a script of any other length is reported
        // as a non-standard key and only 25-byte scripts reach the second test.
        if (out.scriptPubKey.size() != 25) {
            LogPrintf("fwi - non-standard pubkey detected! %s\n", out.scriptPubKey.ToString().c_str());
            strReason = _("Non-standard public key detected.");
            return false;
        }
        if (!out.scriptPubKey.IsNormalPaymentScript()) {
            LogPrintf("fwi - invalid script! %s\n", out.scriptPubKey.ToString().c_str());
            strReason = _("Invalid script detected.");
            return false;
        }
    }
    bool fMissingTx = false;
    for (CTxIn& in : vin) {
        LogPrint("fogweave", "fwi -- tx in %s\n", in.ToString().c_str());
        CTransaction txPrev;
        uint256 hashBlock;
        if (GetTransaction(in.prevout.hash, txPrev, hashBlock)) {
            if (in.prevout.n < txPrev.vout.size()) {
                nValueIn += txPrev.vout[in.prevout.n].nValue;
                // What the signature must spend, from the chain rather than
                // from the participant.
                in.prevScript = txPrev.vout[in.prevout.n].scriptPubKey;
            }
        } else {
            // Only noted here, so that the loop finishes and the log line below can show the whole
            // trial transaction. The pool maximum is tested first, on the inputs that were found.
            fMissingTx = true;
        }
        txTest.vin.push_back(in);
    }
    if (nValueIn > FOGWEAVE_POOL_MAX) {
        LogPrintf("fwi -- more than Fogweave pool max! %s\n", txTest.ToString().c_str());
        strReason = _("Value more than Fogweave pool maximum allows.");
        return false;
    }
    if (fMissingTx) {
        LogPrintf("fwi -- missing input tx! %s\n", txTest.ToString().c_str());
        strReason = _("Missing input transaction information.");
        return false;
    }
    // At most 1 % of the inputs, compared exactly.
    if ((nValueIn - nValueOut) * 100 > nValueIn) {
        // Inputs of 10000 with outputs of 9899 end up here, since 101 * 100 is above 10000.
        // Outputs of 9900 leave a fee of exactly 1 % and pass.
        LogPrintf("fwi -- fees are too high! %s\n", txTest.ToString().c_str());
        strReason = _("Transaction fees are too high.");
        return false;
    }
    if (!AcceptableInputs(mempool, txTest, false, nullptr, false, true)) {
        LogPrintf("fwi -- transaction not valid! \n");
        strReason = _("Transaction not valid.");
        return false;
    }
    return true;
}

// Compares the denominations of the offered outputs with those of each entry already held. With no
// entries yet, any outputs with a nonzero denomination value are accepted, and the first entry
// then sets the measure for the following ones.
bool CFogweavePool::IsCompatibleWithEntries(const std::vector<CTxOut>& vout)
{
    const int nDenom = GetDenominations(vout);
    if (nDenom == 0)
        return false;
    for (const CFogweaveEntry& entry : vecEntries) {
        const std::vector<CTxOut> voutEntry(entry.vecOutputs.begin(), entry.vecOutputs.end());
        const int nEntryDenom = GetDenominations(voutEntry);
        LogPrintf(" IsCompatibleWithEntries %d %d\n", nDenom, nEntryDenom);
        if (nEntryDenom != nDenom)
            return false;
    }
    return true;
}

// Turns a place won in IsCompatibleWithSession into an entry. The entry is stored only after all
// checks have passed, so a refusal leaves vecEntries as it was. State is not advanced here; Check
// does that once it sees enough entries.
bool CFogweavePool::AddEntry(const std::vector<CTxIn>& newInput, int64_t nAmount, const CTransaction& txCollateral,
                             const std::vector<CTxOut>& newOutput, std::string& strReason, int64_t nPeerId)
{
    if (!fMasterNode)
        return false;
    // Only a peer admitted to this session holds a place to fill or free.
    if (nPeerId != -1 && !setSessionPeers.count(nPeerId)) {
        LogPrint("fogweave", "CFogweavePool::AddEntry - peer %d did not join this session\n", (int)nPeerId);
        strReason = _("Not compatible with existing transactions.");
        return false;
    }
    // Refusing an entry also gives up its place: the user count drops by one and the peer is
    // forgotten, so that peer has to be admitted again before another AddEntry can succeed. The
    // two tests above return directly because there the caller has no place to free.
    auto refuse = [&](const char* pszLog, const char* pszReason) EXCLUSIVE_LOCKS_REQUIRED(cs_pool) {
        LogPrint("fogweave", "%s", pszLog);
        strReason = _(pszReason);
        sessionUsers--;
        if (nPeerId != -1)
            setSessionPeers.erase(nPeerId);
        return false;
    };

    for (const CTxIn& in : newInput)
        if (in.prevout.IsNull() || nAmount < 0)
            return refuse("CFogweavePool::AddEntry - input not valid!\n", "Input is not valid.");
    if (!IsCollateralValid(txCollateral))
        return refuse("CFogweavePool::AddEntry - collateral not valid!\n", "Collateral is not valid.");
    if ((int)vecEntries.size() >= Params().MixingPoolMaxEntries())
        return refuse("CFogweavePool::AddEntry - entries is full!\n", "Entries are full.");
    for (const CTxIn& in : newInput) {
        LogPrint("fogweave", "looking for vin -- %s\n", in.ToString().c_str());
        for (const CFogweaveEntry& entry : vecEntries)
            for (const CTxFWIn& held : entry.vecInputs)
                if ((const CTxIn&)held == in)
                    return refuse("CFogweavePool::AddEntry - found in vin\n", "Already have that input.");
    }

    CFogweaveEntry entry;
    entry.Add(newInput, nAmount, txCollateral, newOutput);
    // Ties the entry to its sender; AddScriptSig uses this to accept signatures for it only from
    // the same peer.
    entry.nPeerId = nPeerId;
    vecEntries.push_back(entry);
    LogPrint("fogweave", "CFogweavePool::AddEntry -- adding %s\n",
             newInput.empty() ? "" : newInput[0].ToString().c_str());
    strReason = "";
    return true;
}

// Moves the session forward according to nState. The blocks stand in the order of the states, so
// one call can carry a full pool through finalizing into signing, and later calls find the
// signatures complete. A call that finds nothing due changes nothing, so it can be repeated
// freely.
void CFogweavePool::Check()
{
    const int nMaxEntries = Params().MixingPoolMaxEntries();
    if (fMasterNode) {
        LogPrint("fogweave", "CFogweavePool::Check() - entries count %lu\n", (unsigned long)vecEntries.size());
        LogPrint("fogweave", "CFogweavePool::Check() - entries count %lu\n", (unsigned long)vecEntries.size());
        if (nState == POOL_STATUS_ACCEPTING_ENTRIES && (int)vecEntries.size() >= nMaxEntries) {
            LogPrint("fogweave", "CFogweavePool::Check() -- TRYING TRANSACTION \n");
            UpdateState(POOL_STATUS_FINALIZE_TRANSACTION);
        }
    }

    if (nState == POOL_STATUS_FINALIZE_TRANSACTION) {
        LogPrint("fogweave", "CFogweavePool::Check() -- FINALIZE TRANSACTIONS\n");
        // Outside a masternode this change of state is all that happens here; building and
        // relaying the transaction is left to the masternode.
        UpdateState(POOL_STATUS_SIGNING);
        if (fMasterNode) {
            CTransaction txNew;
            for (const CFogweaveEntry& entry : vecEntries) {
                for (const CTxFWOut& out : entry.vecOutputs)
                    txNew.vout.push_back(out);
                for (const CTxFWIn& in : entry.vecInputs)
                    txNew.vin.push_back(in);
            }
            // Entries were appended user by user, so unshuffled positions would show which outputs
            // belong to which inputs. The two lists are shuffled separately for the same reason.
            FogweaveShuffle(txNew.vin);
            FogweaveShuffle(txNew.vout);
            LogPrint("fogweave", "Transaction 1: %s\n", txNew.ToString().c_str());
            // Stored after the shuffle and identical to what is relayed: signatures are checked
            // against this copy, so its inputs and outputs must keep their order from here on.
            finalTransaction = txNew;
            RelayFinalTransaction(sessionID, finalTransaction);
        }
    }

    if (fMasterNode && nState == POOL_STATUS_SIGNING && SignaturesComplete()) {
        LogPrint("fogweave", "CFogweavePool::Check() -- SIGNING\n");
        // The state leaves signing before the transaction is submitted, so another Check does not
        // submit it a second time. CheckFinalTransaction goes by the entries and finalTransaction,
        // not by this state.
        UpdateState(POOL_STATUS_TRANSMISSION);
        CheckFinalTransaction();
    }

    // The hold is counted from nLastStateChangeMs: a result reached at 5000 ms is cleared by the
    // first call at 15000 ms or later, which leaves time for it to be seen.
    if ((nState == POOL_STATUS_ERROR || nState == POOL_STATUS_SUCCESS) &&
        FogweaveSessionMillis() - nLastStateChangeMs >= CLIENT_RESULT_HOLD_MS) {
        LogPrint("fogweave", "CFogweavePool::Check() -- timeout, RESETTING\n");
        UnlockCoins();
        SetNull();
    }
}

// One unsigned input anywhere is enough for false. An empty pool gives true, so the answer means
// something only together with the signing state that Check tests first.
bool CFogweavePool::SignaturesComplete()
{
    for (const CFogweaveEntry& entry : vecEntries)
        for (const CTxFWIn& in : entry.vecInputs)
            if (!in.fHasSig)
                return false;
    return true;
}

// Accepts one signed input from a user. Repeats are dropped, the matching unsigned input is looked
// up among the sender's entries, and the signature is verified before anything is written, so a
// bad one leaves both the entry and finalTransaction unchanged.
bool CFogweavePool::AddScriptSig(const CTxIn& txinSigned, int64_t nPeerId)
{
    LogPrint("fogweave", "CFogweavePool::AddScriptSig -- new sig  %s\n", ScriptHead(txinSigned.scriptSig).c_str());
    for (const CFogweaveEntry& entry : vecEntries)
        for (const CTxFWIn& in : entry.vecInputs)
            if (in.scriptSig == txinSigned.scriptSig) {
                LogPrint("fogweave", "CFogweavePool::AddScriptSig - already exists \n");
                return false;
            }

    // The unsigned input of the sender's own entry that this signs.
    CFogweaveEntry* pentry = nullptr;
    for (CFogweaveEntry& entry : vecEntries) {
        // A peer can sign only for entries it submitted itself; an nPeerId of -1 skips this
        // restriction.
        if (nPeerId != -1 && entry.nPeerId != nPeerId)
            continue;
        for (const CTxFWIn& in : entry.vecInputs)
            if (SameInput(in, txinSigned) && !in.fHasSig)
                pentry = &entry;
        if (pentry)
            break;
    }
    // The order matters for cost: the script is run only when a waiting input was found.
    if (pentry == nullptr || !SignatureValid(txinSigned.scriptSig, txinSigned)) {
        LogPrintf("CFogweavePool::AddScriptSig -- Couldn't set sig!\n");
        return false;
    }
    LogPrint("fogweave", "CFogweavePool::AddScriptSig -- sig %s\n", txinSigned.ToString().c_str());
    // The signature is kept in two places. The entries are what SignaturesComplete and
    // ChargeFeesOf look through, while finalTransaction is what goes to the network, so both have
    // to be updated together.
    pentry->AddSig(txinSigned);
    for (CTxIn& in : finalTransaction.vin) {
        if (!SameInput(in, txinSigned))
            continue;
        in.scriptSig = txinSigned.scriptSig;
        LogPrint("fogweave", "CFogweavePool::AddScriptSig -- adding to finalTransaction  %s\n",
                 ScriptHead(txinSigned.scriptSig).c_str());
    }
    LogPrint("fogweave", "CFogweavePool::AddScriptSig -- adding  %s\n", ScriptHead(txinSigned.scriptSig).c_str());
    return true;
}

// Verifies a signature against the held prevScript, not against anything carried by the input
// passed in. The position comes from finalTransaction because the shuffle separates it from the
// entry's order: a user's first input may sit at index 4, and VerifyScript needs that index.
// Signature hashes do not cover the other inputs' scripts, so users may sign in any order.
bool CFogweavePool::SignatureValid(const CScript& scriptSig, const CTxIn& input)
{
    const CTxFWIn* pheld = nullptr;
    for (const CFogweaveEntry& entry : vecEntries)
        for (const CTxFWIn& in : entry.vecInputs)
            if (SameInput(in, input))
                pheld = &in;
    if (pheld == nullptr)
        return false;
    for (unsigned int i = 0; i < finalTransaction.vin.size(); i++) {
        if (!SameInput(finalTransaction.vin[i], input))
            continue;
        if (!VerifyScript(scriptSig, pheld->prevScript, finalTransaction, i, STANDARD_SCRIPT_VERIFY_FLAGS, 0)) {
            LogPrint("fogweave", "CFogweavePool::SignatureValid() - Signing - invalid signature\n");
            return false;
        }
        LogPrint("fogweave", "CFogweavePool::SignatureValid() - Signing - Successfully validated input\n");
        return true;
    }
    // Reached when an entry holds the input but finalTransaction does not contain it, as is the
    // case before the transaction has been built.
    return false;
}

// Submits the fully signed transaction and, once the mempool has taken it, signs and publishes the
// announcement, tells the users, draws the random charges and resets the pool. Acceptance comes
// first so that nothing is announced that this node itself refused.
void CFogweavePool::CheckFinalTransaction()
{
    if (!fMasterNode)
        return;
    CWalletTx txNew(pwalletMain, finalTransaction);
    LogPrint("fogweave", "Transaction 2: %s\n", txNew.ToString().c_str());

    if (!txNew.AcceptToMemoryPool(false, true, true)) {
        LogPrintf("CFogweavePool::Check() - CommitTransaction : Error: Transaction not valid\n");
        // Read before the reset, so that the failure message names the session it belongs to.
        const int nKeptSessionID = sessionID;
        SetNull();
        UpdateState(POOL_STATUS_ACCEPTING_ENTRIES);
        RelayCompletedTransaction(nKeptSessionID, true, _("Transaction not valid, please try again"));
        return;
    }
    LogPrintf("CFogweavePool::Check() -- IS MASTER -- TRANSMITTING FOGWEAVE\n");

    const uint256 hash = txNew.GetHash();
    const int64_t nSigTime = GetAdjustedTime();
    // The signed text is the 64 hex digits of the hash followed directly by the decimal time, with
    // no separator. The same nSigTime has to go into the broadcast record, or the text could not
    // be rebuilt for verification.
    const std::string strMessage = hash.ToString() + strprintf("%" PRId64, nSigTime);
    CKey key;
    CPubKey pubKeyUnused;
    std::string strError;
    std::vector<unsigned char> vchSig;
    if (!local.GetMasternodeKey(key, pubKeyUnused)) {
        LogPrintf("CFogweavePool::Check() - ERROR: Invalid Masternodeprivkey: '%s'\n", _("Invalid private key.").c_str());
        return;
    }
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchSig, key)) {
        LogPrintf("CFogweavePool::Check() - Sign message failed\n");
        return;
    }
    if (!fogWeaveSigner.VerifyMessage(key.GetPubKey(), vchSig, strMessage, strError)) {
        LogPrintf("CFogweavePool::Check() - Verify message failed\n");
        return;
    }
    LogPrintf("CFogweavePool::Check() -- txHash %s \n", hash.ToString().c_str());
    {
        LOCK(cs_txlocks);
        // A record already stored for this hash stays, along with its own signature and time.
        if (!mapFogweaveBroadcastTxes.count(hash)) {
            CFogweaveBroadcastTx broadcast;
            broadcast.tx = finalTransaction;
            broadcast.vin = local.GetVin();
            broadcast.vchSig = vchSig;
            broadcast.nSigTime = nSigTime;
            mapFogweaveBroadcastTxes.insert(std::make_pair(hash, broadcast));
        }
    }
    // Announced only after the record is in the map, because peers answer an inventory by asking
    // for the item. The block above has already released cs_txlocks.
    BroadcastInventory(CInv(INV_MIXING_TX, hash));
    RelayCompletedTransaction(sessionID, false, _("Transaction created successfully."));
    // Has to run before SetNull, while vecJoinCollaterals still holds the collaterals of this
    // session.
    ChargeRandomFees();

    LogPrint("fogweave", "CFogweavePool::Check() -- COMPLETED -- RESETTING \n");
    SetNull();
    // Evaluated after the reset, so this status describes the pool as SetNull left it, not the
    // session just completed.
    RelayStatus(sessionID, nState, (int)vecEntries.size(), -1);
}

// Charging a user means submitting the collateral transaction that user supplied. False means the
// mempool refused it and nothing was relayed.
bool CFogweavePool::ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree, const char* pszCaller)
{
    CWalletTx wtxCollateral(pwalletMain, txCollateral);
    // Relayed only once admitted: what the pool refused would only be
    // refused, and scored, by every peer. The fee is the collateral's whole
    // point and always above MAX_ADMISSION_FEE, so that limit is not applied.
    if (!wtxCollateral.AcceptToMemoryPool(fLimitFree, false, false)) {
        LogPrintf("%s : Error: Transaction not valid\n", pszCaller);
        return false;
    }
    wtxCollateral.RelayWalletTransaction("tx");
    return true;
}

void CFogweavePool::ChargeFees()
{
    ChargeFeesOf(vecEntries);
}

// Charges at most one user who left an input unsigned, and often nobody: several random draws
// stand between an offence and a charge. It reads the list it is given, so the entries must still
// carry their signature flags when it is called.
void CFogweavePool::ChargeFeesOf(const std::vector<CFogweaveEntry>& vecSessionEntries)
{
    if (!fMasterNode)
        return;
    // Values 0 to 33 go on, so about 34 calls in 100 get past this line.
    if (rand() % 100 > 33)
        return;
    const int nMaxEntries = Params().MixingPoolMaxEntries();
    int nOffences = 0;
    // Counts inputs, not users: an entry with three unsigned inputs adds three.
    for (const CFogweaveEntry& entry : vecSessionEntries)
        for (const CTxFWIn& in : entry.vecInputs)
            if (!in.fHasSig) {
                LogPrintf("CFogweavePool::ChargeFees -- found uncooperative node (didn't sign). Found offence\n");
                nOffences++;
            }
    // With a maximum of 3, two offences are let go for draws of 34 to 99, about 66 times in 100; a
    // single offence is not affected by this draw. Three or more offences always end at the next
    // test without a charge.
    const int r = rand() % 100;
    if (r >= 34 && nOffences >= nMaxEntries - 1)
        return;
    if (nOffences >= nMaxEntries)
        return;
    // One offence is charged for draws of 1 to 99, two or more only for 51 to 99, so about 99 and
    // 49 times in 100.
    const int nTarget = nOffences >= 2 ? 50 : 0;
    const int r2 = rand() % 100;
    for (const CFogweaveEntry& entry : vecSessionEntries) {
        for (const CTxFWIn& in : entry.vecInputs) {
            if (in.fHasSig)
                continue;
            if (r2 > nTarget) {
                LogPrintf("CFogweavePool::ChargeFees -- found uncooperative node (didn't sign). charging fees.\n");
                ChargeCollateral(entry.txCollateral, false, "CFogweavePool::ChargeFees()");
            }
            // Leaves at the first unsigned input whether or not it was charged. The draw is made
            // once for the call, so a lucky first offender does not pass the charge on to the
            // next.
            return;
        }
    }
}

// Draws separately for each admitted collateral, so one round may charge several users or none.
// Values 0 to 10 charge, about 11 in 100. Cooperation plays no part, and neither does having
// submitted an entry, since the list is filled at admission.
void CFogweavePool::ChargeRandomFees()
{
    if (!fMasterNode)
        return;
    for (const CTransaction& txCollateral : vecJoinCollaterals) {
        if (rand() % 100 > 10)
            continue;
        LogPrintf("CFogweavePool::ChargeRandomFees -- charging random fees. %s\n", txCollateral.GetHash().ToString().c_str());
        ChargeCollateral(txCollateral, true, "CFogweavePool::ChargeRandomFees()");
    }
}

// Goes to every connected node, not just the session's peers, so the session id is what lets a
// receiver tell whether the message concerns it. The casts fix each number at four bytes on the
// wire.
void CFogweavePool::RelayStatus(int nSessionID, int nNewState, int nEntries, int nAccepted, const std::string& strError)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->PushCommand("fwsu", (int32_t)nSessionID, (int32_t)nNewState, (int32_t)nEntries, (int32_t)nAccepted,
                           strError);
}

// Sends the shuffled transaction out for signing. Users have to sign exactly this version, because
// SignatureValid checks against the stored copy.
void CFogweavePool::RelayFinalTransaction(int nSessionID, const CTransaction& txNew)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->PushCommand("fwf", (int32_t)nSessionID, txNew);
}

// Reports the end of a session, with fError telling failure from success. CheckFinalTransaction
// passes the id explicitly, since on failure the pool has already been reset by then.
void CFogweavePool::RelayCompletedTransaction(int nSessionID, bool fError, const std::string& strReason)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->PushCommand("fwc", (int32_t)nSessionID, fError, strReason);
}
