/*
 * Runs this node's own masternode and starts or stops others whose keys the caller supplies.
 * ManageStatus is the driver: called repeatedly, it moves the status from initial to capable by
 * checking address, wallet and collateral, then announces through Register, and on later calls
 * pings through Fweep. EnableHotColdMasterNode is the other way into a running status, for a
 * collateral held elsewhere. The state, the masternode key and the locked outpoint are guarded by
 * cs, which is held just long enough to copy or set them and is released before wallet, list or
 * connector calls.
 */
#include "localmasternode.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "difficulty.h"
#include "fogweave.h"
#include "masternode.h"
#include "masternodelist.h"
#include "merkletx.h"
#include "net.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <cinttypes>

// This instance works on the main masternode list and probes through the connector that
// NetMasternodeConnector returns. The constructor takes both, so another instance can be built
// over a different list or connector.
CActiveMasternode activeMasternode(mnodemanMain, NetMasternodeConnector());

namespace {

// The text of a ping whose masternode the list lacks.
std::string NotListedText(const CTxIn& vin)
{
    return "Fogweave Masternode List doesn't include our masternode, Shutting down masternode pinging service! " +
           vin.ToString();
}

} // namespace

CActiveMasternode::CActiveMasternode(CMasternodeMan& manIn, CMasternodeConnector& connectorIn)
    : man(manIn), connector(connectorIn)
{
}

// Returns a copy taken under one lock, so its fields belong together. Separate calls of GetVin and
// GetStatus may straddle a change.
CActiveMasternode::State CActiveMasternode::GetState() const
{
    ExclusiveLock<Mutex> lock(cs);
    return state;
}

CTxIn CActiveMasternode::GetVin() const
{
    ExclusiveLock<Mutex> lock(cs);
    return state.vin;
}

CPubKey CActiveMasternode::GetPubKeyMasternode() const
{
    ExclusiveLock<Mutex> lock(cs);
    return state.pubKeyMasternode;
}

int CActiveMasternode::GetStatus() const
{
    ExclusiveLock<Mutex> lock(cs);
    return state.status;
}

// False until a valid key is set, with both outputs untouched. The pair is read under one lock and
// SetMasternodeKey writes it under one lock, so the public key matches the secret.
bool CActiveMasternode::GetMasternodeKey(CKey& keyRet, CPubKey& pubKeyRet) const
{
    ExclusiveLock<Mutex> lock(cs);
    if (!keyMasternode.IsValid())
        return false;
    keyRet = keyMasternode;
    pubKeyRet = state.pubKeyMasternode;
    return true;
}

// A stopped status goes back to initial too, and that is what lets the next ManageStatus start a
// stopped masternode again. Running statuses are kept, so the masternode goes on pinging instead
// of announcing itself anew.
void CActiveMasternode::ResetStatusUnlessRunning()
{
    ExclusiveLock<Mutex> lock(cs);
    if (state.status != ACTIVE_STATUS_CAPABLE && state.status != ACTIVE_STATUS_STARTED_REMOTELY)
        state.status = ACTIVE_STATUS_INITIAL;
}

// Unlike ResetStatusUnlessRunning, this drops a running status as well.
void CActiveMasternode::ResetStatusForTests()
{
    ExclusiveLock<Mutex> lock(cs);
    state.status = ACTIVE_STATUS_INITIAL;
}

// The public key is derived here and stored beside the secret, so the two must be replaced
// together. The key must be valid, since its public key is computed at once.
void CActiveMasternode::SetMasternodeKey(const CKey& key)
{
    ExclusiveLock<Mutex> lock(cs);
    keyMasternode = key;
    state.pubKeyMasternode = key.GetPubKey();
}

// Reason and status change under one lock, so a reader never sees the new status with an old
// reason. The log line is written after the lock is released.
void CActiveMasternode::SetNotCapable(const std::string& strReason)
{
    {
        ExclusiveLock<Mutex> lock(cs);
        state.notCapableReason = strReason;
        state.status = ACTIVE_STATUS_NOT_CAPABLE;
    }
    LogPrintf("CActiveMasternode::ManageStatus() - not capable: %s\n", strReason.c_str());
}

// One step of the start-or-ping cycle. A node in the initial status tries to start and, on
// success, announces itself; a running one sends a ping. Failures on the way are recorded in the
// state and logged rather than returned, and the next call tries again.
void CActiveMasternode::ManageStatus()
{
    if (fDebug)
        LogPrintf("CActiveMasternode::ManageStatus() - Begin\n");
    if (!fMasterNode)
        return;

    // Syncing replaces whatever status was held, a running one included. The first call after the
    // sync turns it into initial, so the start checks run again and the masternode is announced
    // anew.
    if (IsInitialBlockDownload()) {
        {
            ExclusiveLock<Mutex> lock(cs);
            state.status = ACTIVE_STATUS_SYNCING;
        }
        LogPrintf("CActiveMasternode::ManageStatus() - Sync in progress. Must wait until sync is complete to start "
                  "masternode.\n");
        return;
    }

    int nStatus;
    {
        ExclusiveLock<Mutex> lock(cs);
        // These three statuses mean that an earlier attempt failed or had to wait, so each call
        // retries them from the start. A stopped status is not among them: it stays until
        // ResetStatusUnlessRunning clears it.
        if (state.status == ACTIVE_STATUS_NOT_CAPABLE || state.status == ACTIVE_STATUS_INPUT_TOO_RECENT ||
            state.status == ACTIVE_STATUS_SYNCING)
            state.status = ACTIVE_STATUS_INITIAL;
        // The decision below works on this copy, because cs cannot stay held across the probe and
        // the wallet calls.
        nStatus = state.status;
    }

    if (nStatus == ACTIVE_STATUS_INITIAL) {
        CService service;
        // A configured address wins over detection; GetLocal is asked only when none is
        // configured.
        if (!strMasterNodeAddr.empty()) {
            service = CService(strMasterNodeAddr, fNameLookup);
        } else if (!GetLocal(service)) {
            SetNotCapable("Can't detect external address. Please use the masternodeaddr configuration option.");
            return;
        }
        {
            // Stored before the probe, so the state shows the address being tried even when the
            // probe fails. Later pings are signed over this address.
            ExclusiveLock<Mutex> lock(cs);
            state.service = service;
        }

        LogPrintf("CActiveMasternode::ManageStatus() - Checking inbound connection to '%s'\n",
                  service.ToString().c_str());
        // The node connects to its own announced address before going on, since an announcement is
        // of no use if peers cannot reach it. cs is free meanwhile, so status queries are not held
        // up.
        if (!connector.Probe(CAddress(service, NODE_NETWORK))) {
            SetNotCapable("Could not connect to " + service.ToString());
            return;
        }

        // The collateral's private key must come from the wallet to sign the announcement. A node
        // without a wallet ends here too, under the same reason text.
        if (pwalletMain == nullptr || pwalletMain->IsLocked()) {
            SetNotCapable("Wallet is locked.");
            return;
        }

        CTxIn vin;
        CPubKey pubKeyCollateral;
        CKey keyCollateral;
        COutPoint outpointLockedHere;
        {
            ExclusiveLock<Mutex> lock(cs);
            outpointLockedHere = outpointLocked;
        }
        // After the list lost this masternode (a pause longer than its
        // expiry), the collateral it locked is out of every coin listing:
        // that one is announced again.
        if (!GetLockedCollateral(outpointLockedHere, vin, pubKeyCollateral, keyCollateral) &&
            !GetMasterNodeVin(vin, pubKeyCollateral, keyCollateral)) {
            {
                ExclusiveLock<Mutex> lock(cs);
                state.notCapableReason = "Could not find suitable coins!";
                state.status = ACTIVE_STATUS_NOT_CAPABLE;
            }
            LogPrintf("CActiveMasternode::ManageStatus() - Could not find suitable coins!\n");
        } else {
            int nAge;
            {
                // The age is read under cs_main, in a scope of its own so that the lock is gone
                // before cs is taken below.
                LOCK(cs_main);
                nAge = GetInputAge(vin);
            }
            if (nAge < MASTERNODE_MIN_INPUT_AGE) {
                const std::string strReason = strprintf("Input must have least %d confirmations - %d confirmations",
                                                        MASTERNODE_MIN_INPUT_AGE, nAge);
                {
                    // The collateral is recorded so the status can name it, but it is not locked.
                    // The next call resets this status to initial and measures the age again, so
                    // the start goes through once enough blocks have passed.
                    ExclusiveLock<Mutex> lock(cs);
                    state.vin = vin;
                    state.notCapableReason = strReason;
                    state.status = ACTIVE_STATUS_INPUT_TOO_RECENT;
                }
                LogPrintf("CActiveMasternode::ManageStatus() - %s\n", strReason.c_str());
                return;
            }

            LogPrintf("CActiveMasternode::ManageStatus() - Is capable master node!\n");
            CKey keyPing;
            {
                // The status becomes capable before Register runs and stays so if Register fails.
                // In that case the next call pings; if the list lacks the entry, the ping sets not
                // capable, and the call after that starts over. Recording outpointLocked here is
                // what lets that new start find the same collateral again.
                ExclusiveLock<Mutex> lock(cs);
                state.vin = vin;
                state.status = ACTIVE_STATUS_CAPABLE;
                state.notCapableReason = "";
                keyPing = keyMasternode;
                outpointLocked = vin.prevout;
            }
            {
                // A locked coin is left out of coin selection, so an ordinary payment from this
                // wallet does not spend the collateral. The lock is taken after cs is released,
                // which keeps the two locks from nesting.
                LOCK(pwalletMain->cs_wallet);
                pwalletMain->LockCoin(vin.prevout);
            }
            if (!keyPing.IsValid()) {
                LogPrintf("CActiveMasternode::ManageStatus() - Error upon calling SetKey: %s\n",
                          _("Invalid private key.").c_str());
                return;
            }
            std::string errorMessage;
            // The empty script and 0 mean that a masternode started this way announces no separate
            // reward address.
            if (!Register(vin, service, keyCollateral, pubKeyCollateral, keyPing, keyPing.GetPubKey(), CScript(), 0,
                          errorMessage))
                LogPrintf("CActiveMasternode::ManageStatus() - Error on Register: %s\n", errorMessage.c_str());
            return;
        }
    }

    // Reached when no start was tried or no collateral was found. Fweep checks the status itself,
    // so for a stopped or not capable masternode it sends nothing and returns an error, which is
    // logged here.
    std::string errorMessage;
    if (!Fweep(errorMessage))
        LogPrintf("CActiveMasternode::ManageStatus() - Error on Ping: %s\n", errorMessage.c_str());
}

// Announces a masternode described by text fields, with the collateral taken from this wallet. The
// status, vin and key of this object are neither read nor changed, so it can be called for many
// records in turn, also on a node that is no masternode itself.
bool CActiveMasternode::Register(const std::string& strService, const std::string& strKeyMasternode,
                                 const std::string& strTxHash, const std::string& strOutputIndex,
                                 const std::string& strRewardAddress, const std::string& strRewardPercentage,
                                 std::string& errorMessage)
{
    CKey keyMasternodeNew;
    CPubKey pubKeyMasternodeNew;
    if (!fogWeaveSigner.SetKey(strKeyMasternode, errorMessage, keyMasternodeNew, pubKeyMasternodeNew)) {
        LogPrintf("CActiveMasternode::Register() - Error upon calling SetKey: %s\n", errorMessage.c_str());
        return false;
    }

    // Checked before the search, so one bad record of many is an ordinary
    // failure rather than an escaping conversion error.
    int32_t nIndex;
    // The number only proves that the text parses; the text itself is passed on and
    // ChooseCollateral parses it again. The first-character test refuses a leading blank, so "1"
    // passes and " 1" does not.
    if (!ParseInt32(strOutputIndex, &nIndex) || strOutputIndex.empty() || strOutputIndex[0] == ' ') {
        errorMessage = strprintf("Invalid collateral output index \"%s\"", strOutputIndex.c_str());
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", errorMessage.c_str());
        return false;
    }

    CTxIn vin;
    CPubKey pubKeyCollateral;
    CKey keyCollateral;
    // With an empty strTxHash the first suitable coin is taken and the index is ignored, though it
    // must still have parsed above.
    if (!GetMasterNodeVin(vin, pubKeyCollateral, keyCollateral, strTxHash, strOutputIndex)) {
        errorMessage = "could not allocate vin";
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", errorMessage.c_str());
        return false;
    }

    // Without a reward address these defaults are announced: an empty script and 0 percent. A
    // percentage given without an address is ignored.
    CScript rewardScript;
    int nRewardPercentage = 0;
    if (!strRewardAddress.empty()) {
        // Only a key address of this network is ever paid: anything else
        // would give an empty reward script that the block rule accepts for
        // any payee.
        CtavrincoinAddress address;
        CKeyID keyID;
        if (!address.SetString(strRewardAddress) || !address.IsValid() || !address.GetKeyID(keyID)) {
            errorMessage = strprintf("Invalid reward address \"%s\": not a key address of this network",
                                     strRewardAddress.c_str());
            LogPrintf("ActiveMasternode::Register - Invalid Reward Address\n");
            return false;
        }
        rewardScript = GetScriptForDestination(CTxDestination(keyID));
        int32_t nPercentage;
        if (strRewardPercentage.empty() || strRewardPercentage[0] == ' ' ||
            !ParseInt32(strRewardPercentage, &nPercentage)) {
            LogPrintf("ActiveMasternode::Register - Invalid Reward Percentage (Couldn't cast)\n");
            return false;
        }
        // Both ends are allowed: 0 and 100 pass, -1 and 101 are refused.
        if (nPercentage < 0 || nPercentage > 100) {
            LogPrintf("ActiveMasternode::Register - Reward Percentage Out Of Range\n");
            return false;
        }
        nRewardPercentage = nPercentage;
    }

    return Register(vin, CService(strService, fNameLookup), keyCollateral, pubKeyCollateral, keyMasternodeNew,
                    pubKeyMasternodeNew, rewardScript, nRewardPercentage, errorMessage);
}

// Builds the announcement, signs it with the collateral key, checks the signature, adds the
// masternode to the local list if absent, and relays it. A failed signature or check returns
// before the list or the network is touched.
bool CActiveMasternode::Register(const CTxIn& vin, const CService& service, const CKey& keyCollateral,
                                 const CPubKey& pubKeyCollateral, const CKey& keyMasternodeIn,
                                 const CPubKey& pubKeyMasternode, const CScript& rewardAddress, int rewardPercentage,
                                 std::string& errorMessage)
{
    (void)keyMasternodeIn;
    CMasternodeAnnouncement mnb;
    mnb.vin = vin;
    mnb.addr = service;
    mnb.sigTime = GetAdjustedTime();
    mnb.pubkey = pubKeyCollateral;
    mnb.pubkey2 = pubKeyMasternode;
    mnb.count = -1;
    mnb.current = -1;
    mnb.lastUpdated = mnb.sigTime;
    mnb.protocolVersion = MIN_MASTERNODE_PROTOCOL_VERSION;
    mnb.rewardAddress = rewardAddress;
    mnb.rewardPercentage = rewardPercentage;

    // The text is built after the fields are filled in, because the signature must cover the
    // values that are relayed. A field covered by the text and changed after this line would make
    // the signature fail at the receivers.
    const std::string strMessage = mnb.SignedText();
    std::string strError;
    if (!fogWeaveSigner.SignMessage(strMessage, strError, mnb.vchSig, keyCollateral)) {
        errorMessage = "sign message failed: " + strError;
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    // Checking against the announced public key catches a collateral key that does not belong to
    // it before anything is sent to peers.
    if (!fogWeaveSigner.VerifyMessage(pubKeyCollateral, mnb.vchSig, strMessage, strError)) {
        errorMessage = "Verify message failed: " + strError;
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", errorMessage.c_str());
        return false;
    }

    // An entry already listed for this collateral is left as it is here, but the new announcement
    // is relayed in both cases.
    if (!man.Find(vin)) {
        LogPrintf("CActiveMasternode::Register() - Adding to masternode list service: %s - vin: %s\n",
                  service.ToString().c_str(), vin.ToString().c_str());
        CMasternode mn(service, vin, pubKeyCollateral, mnb.vchSig, mnb.sigTime, pubKeyMasternode,
                       MIN_MASTERNODE_PROTOCOL_VERSION, rewardAddress, rewardPercentage);
        // Set before the entry is added, so the list never holds it without a last-seen time; the
        // signing time serves as the first one.
        mn.UpdateLastSeen(mnb.sigTime);
        man.Add(mn);
    }

    LogPrintf("CActiveMasternode::Register() - RelayElectionEntry vin = %s\n", vin.ToString().c_str());
    man.RelayMasternodeEntry(mnb);
    return true;
}

// Pings for this node's own masternode. Status, collateral, address and key are copied under one
// lock, so the ping is built from values that belong together even if another thread changes the
// state meanwhile.
bool CActiveMasternode::Fweep(std::string& errorMessage)
{
    State current;
    CKey key;
    {
        ExclusiveLock<Mutex> lock(cs);
        current = state;
        key = keyMasternode;
    }
    if (current.status != ACTIVE_STATUS_CAPABLE && current.status != ACTIVE_STATUS_STARTED_REMOTELY) {
        errorMessage = "masternode is not in a running status";
        LogPrintf("CActiveMasternode::Fweep() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    if (!key.IsValid()) {
        errorMessage = _("Invalid private key.");
        LogPrintf("CActiveMasternode::Fweep() - Error upon calling SetKey: %s\n", errorMessage.c_str());
        return false;
    }
    return SendPing(current.vin, current.service, key, key.GetPubKey(), errorMessage, false, true);
}

// Pings, or with fStop stops, a masternode given by its parts. It skips the status check of the
// other overload, yet it still counts as this node's own: if the list lacks the collateral, this
// object's status becomes not capable.
bool CActiveMasternode::Fweep(const CTxIn& vin, const CService& service, const CKey& keyMasternodeIn,
                              const CPubKey& pubKeyMasternode, std::string& errorMessage, bool fStop)
{
    return SendPing(vin, service, keyMasternodeIn, pubKeyMasternode, errorMessage, fStop, true);
}

// Shared end of pings and stops: sign, verify, check the list, then relay. fStop marks the message
// as a stop and removes the entry; fOwn says whether a missing entry may change this object's
// status.
bool CActiveMasternode::SendPing(const CTxIn& vin, const CService& service, const CKey& keyPing,
                                 const CPubKey& pubKeyPing, std::string& errorMessage, bool fStop, bool fOwn)
{
    const int64_t nSigTime = GetAdjustedTime();
    // The text covers address, time and the stop flag, so a ping's signature does not fit a stop.
    // The same nSigTime must go into the relayed message, or receivers would rebuild a different
    // text.
    const std::string strMessage = MasternodePingText(service, nSigTime, fStop);
    std::vector<unsigned char> vchSig;
    std::string strError;
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchSig, keyPing)) {
        errorMessage = "sign message failed: " + strError;
        LogPrintf("CActiveMasternode::Fweep() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    if (!fogWeaveSigner.VerifyMessage(pubKeyPing, vchSig, strMessage, strError)) {
        errorMessage = "Verify message failed: " + strError;
        LogPrintf("CActiveMasternode::Fweep() - Error: %s\n", errorMessage.c_str());
        return false;
    }

    // A ping renews the entry's last-seen time and learns from the result whether it is listed. A
    // stop only looks it up, since the entry is removed below.
    const bool fListed = fStop ? man.Find(vin).has_value() : man.RefreshLastSeen(vin, GetAdjustedTime());
    if (!fListed) {
        errorMessage = NotListedText(vin);
        LogPrintf("ERROR: %s\n", errorMessage.c_str());
        // For this node's own masternode the not capable status leads ManageStatus to start and
        // announce it again. A stop on behalf of another masternode must not disturb this node's
        // state.
        if (fOwn) {
            ExclusiveLock<Mutex> lock(cs);
            state.status = ACTIVE_STATUS_NOT_CAPABLE;
            state.notCapableReason = errorMessage;
        }
        return false;
    }
    // Removed only once the message is signed and verified, so a signing failure leaves the list
    // unchanged.
    if (fStop)
        man.Remove(vin);

    LogPrintf("CActiveMasternode::Fweep() - RelayMasternodeEntryPing vin = %s\n", vin.ToString().c_str());
    man.RelayMasternodeEntryPing(vin, vchSig, nSigTime, fStop);
    return true;
}

// Stops this node's own masternode. The running check and the change to stopped happen under one
// lock, so of two simultaneous calls only one goes on to send the stop; the other gets the error.
bool CActiveMasternode::StopMasterNode(std::string& errorMessage)
{
    State current;
    CKey key;
    bool fRunning;
    {
        ExclusiveLock<Mutex> lock(cs);
        fRunning = state.status == ACTIVE_STATUS_CAPABLE || state.status == ACTIVE_STATUS_STARTED_REMOTELY;
        if (fRunning)
            state.status = ACTIVE_STATUS_STOPPED;
        // Copied after the status change, though only the collateral and the address are used from
        // it.
        current = state;
        key = keyMasternode;
    }
    if (!fRunning) {
        errorMessage = "masternode is not in a running status";
        LogPrintf("CActiveMasternode::StopMasterNode() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    if (!key.IsValid()) {
        errorMessage = _("Invalid private key.");
        LogPrintf("CActiveMasternode::StopMasterNode() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    return StopMasterNode(current.vin, current.service, key, key.GetPubKey(), errorMessage);
}

// Stops a masternode known by its private key alone: the key gives the public key, and the list
// gives the collateral. This object's state is left alone, which is why SendPing gets fOwn as
// false.
bool CActiveMasternode::StopMasterNode(const std::string& strService, const std::string& strKeyMasternode,
                                       std::string& errorMessage)
{
    CKey key;
    CPubKey pubkey;
    if (!fogWeaveSigner.SetKey(strKeyMasternode, errorMessage, key, pubkey)) {
        LogPrintf("CActiveMasternode::StopMasterNode() - Error: %s\n", errorMessage.c_str());
        return false;
    }
    // The collateral of a masternode known by its key alone is the listed
    // record's; the ping is signed over the address it was listed with.
    const std::optional<CMasternode> mn = man.Find(pubkey);
    if (!mn) {
        // No collateral is known at this point, so the message is built with an empty input.
        errorMessage = NotListedText(CTxIn());
        LogPrintf("ERROR: %s\n", errorMessage.c_str());
        return false;
    }
    const CService service(strService, fNameLookup);
    // A differing address is only logged; the listed one is signed and sent.
    if (service != mn->addr)
        LogPrintf("CActiveMasternode::StopMasterNode() - %s is listed at %s\n", strService.c_str(),
                  mn->addr.ToString().c_str());
    UnlockCollateral(mn->vin);
    return SendPing(mn->vin, mn->addr, key, pubkey, errorMessage, true, false);
}

// Frees the collateral, then sends the stop. The coin becomes spendable again even if the signing
// or the relay check fails afterwards.
bool CActiveMasternode::StopMasterNode(const CTxIn& vin, const CService& service, const CKey& keyPing,
                                       const CPubKey& pubKeyPing, std::string& errorMessage)
{
    UnlockCollateral(vin);
    {
        ExclusiveLock<Mutex> lock(cs);
        // Forgotten only if it is the collateral being stopped. With a null outpoint
        // GetLockedCollateral finds nothing, so a later start picks from the available coins.
        if (outpointLocked == vin.prevout)
            outpointLocked = COutPoint();
    }
    return SendPing(vin, service, keyPing, pubKeyPing, errorMessage, true, true);
}

// The result tells whether there is a wallet, not whether the coin had been locked.
bool CActiveMasternode::UnlockCollateral(const CTxIn& vin)
{
    if (pwalletMain == nullptr)
        return false;
    LOCK(pwalletMain->cs_wallet);
    pwalletMain->UnlockCoin(vin.prevout);
    return true;
}

// Candidates must be worth exactly MASTERNODE_COLLATERAL: a larger output does not qualify, and
// smaller ones are not added up. Without a wallet the result is empty, which callers treat as no
// collateral found.
std::vector<COutput> CActiveMasternode::SelectCoinsMasternode()
{
    std::vector<COutput> vCoins;
    std::vector<COutput> vFiltered;
    if (pwalletMain == nullptr)
        return vFiltered;
    pwalletMain->AvailableCoinsMN(vCoins, true, nullptr, ALL_COINS, false);
    for (const COutput& out : vCoins)
        if (out.tx->vout[out.nOut].nValue == MASTERNODE_COLLATERAL)
            vFiltered.push_back(out);
    return vFiltered;
}

// Takes the text of an address, despite its name, and keeps the coins that pay exactly that
// address's script and have exactly the collateral value.
std::vector<COutput> CActiveMasternode::SelectCoinsMasternodeForPubKey(const std::string& collateralAddress)
{
    std::vector<COutput> vFiltered;
    if (pwalletMain == nullptr)
        return vFiltered;
    CtavrincoinAddress address;
    address.SetString(collateralAddress);
    const CScript scriptPubKey = GetScriptForDestination(address.Get());
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    for (const COutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.nOut];
        if (txout.scriptPubKey == scriptPubKey && txout.nValue == MASTERNODE_COLLATERAL)
            vFiltered.push_back(out);
    }
    return vFiltered;
}

namespace {

// The candidate of the hash and index texts (the first one without a hash);
// false when none matches or the index is no decimal number.
bool ChooseCollateral(const std::vector<COutput>& vCoins, const std::string& strTxHash,
                      const std::string& strOutputIndex, const char* pszOperation, const COutput*& pchosen)
{
    // On success pchosen points into vCoins, so the caller must keep the vector alive and
    // unchanged while it uses the pointer. Both callers hold it in a local until they return.
    if (vCoins.empty()) {
        LogPrintf("%s - Could not locate any valid masternode vin\n", pszOperation);
        return false;
    }
    if (strTxHash.empty()) {
        pchosen = &vCoins[0];
        return true;
    }
    int32_t nIndex;
    if (strOutputIndex.empty() || strOutputIndex[0] == ' ' || !ParseInt32(strOutputIndex, &nIndex)) {
        LogPrintf("%s - Invalid output index %s\n", pszOperation, strOutputIndex.c_str());
        return false;
    }
    const uint256 hash(strTxHash);
    for (const COutput& out : vCoins) {
        // Hash and index must both match, since one transaction may have several outputs of the
        // collateral value.
        if (out.tx->GetHash() == hash && out.nOut == nIndex) {
            pchosen = &out;
            return true;
        }
    }
    LogPrintf("%s - Could not locate specified masternode vin\n", pszOperation);
    return false;
}

} // namespace

bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet)
{
    return GetMasterNodeVin(vinRet, pubKeyRet, keyRet, "", "");
}

bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet,
                                         const std::string& strTxHash, const std::string& strOutputIndex)
{
    const std::vector<COutput> vCoins = SelectCoinsMasternode();
    const COutput* pchosen = nullptr;
    if (!ChooseCollateral(vCoins, strTxHash, strOutputIndex, "CActiveMasternode::GetMasterNodeVin", pchosen))
        return false;
    return GetVinFromOutput(*pchosen, vinRet, pubKeyRet, keyRet);
}

bool CActiveMasternode::GetMasterNodeVinForPubKey(const std::string& collateralAddress, CTxIn& vinRet,
                                                  CPubKey& pubKeyRet, CKey& keyRet, const std::string& strTxHash,
                                                  const std::string& strOutputIndex)
{
    const std::vector<COutput> vCoins = SelectCoinsMasternodeForPubKey(collateralAddress);
    const COutput* pchosen = nullptr;
    if (!ChooseCollateral(vCoins, strTxHash, strOutputIndex, "CActiveMasternode::GetMasterNodeVinForPubKey",
                          pchosen))
        return false;
    return GetVinFromOutput(*pchosen, vinRet, pubKeyRet, keyRet);
}

// Finds again the collateral that an earlier start locked, which the normal selection cannot see.
// It returns false for a null outpoint, so a first start falls through to GetMasterNodeVin.
bool CActiveMasternode::GetLockedCollateral(const COutPoint& outpoint, CTxIn& vinRet, CPubKey& pubKeyRet,
                                            CKey& keyRet)
{
    if (pwalletMain == nullptr || outpoint.IsNull())
        return false;
    // Taken in the order cs_main, then cs_wallet, and held to the end, because pcoin points into
    // the wallet and is still read by GetVinFromOutput.
    LOCK2(cs_main, pwalletMain->cs_wallet);
    // If the coin was unlocked in the meantime, it is back in the normal listing and is left to
    // that selection.
    if (!pwalletMain->IsLockedCoin(outpoint.hash, outpoint.n))
        return false;
    const CWalletTx* pcoin = pwalletMain->GetWalletTx(outpoint.hash);
    // The listing's filters did not run for this coin, so its conditions are checked by hand. The
    // index test must come first, as the following ones read vout at that index.
    if (pcoin == nullptr || outpoint.n >= pcoin->vout.size() ||
        pcoin->vout[outpoint.n].nValue != MASTERNODE_COLLATERAL || pcoin->IsSpent(outpoint.n) ||
        !pcoin->IsTrustedForBalance())
        return false;
    // A depth of 0 or less means that the transaction is in no block of the main chain, so it
    // cannot back a masternode now.
    const int nDepth = pcoin->GetDepthInMainChain(true);
    if (nDepth <= 0)
        return false;
    return GetVinFromOutput(COutput(pcoin, (int)outpoint.n, nDepth, true), vinRet, pubKeyRet, keyRet);
}

// Turns a chosen output into what an announcement needs: the input, the private key and its public
// key. The output must pay to a single key that the wallet holds; vinRet and pubKeyRet are written
// only on success.
bool CActiveMasternode::GetVinFromOutput(const COutput& out, CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet)
{
    const CScript& scriptPubKey = out.tx->vout[out.nOut].scriptPubKey;
    CTxDestination dest;
    CKeyID keyID;
    if (!ExtractDestination(scriptPubKey, dest) || !CtavrincoinAddress(dest).GetKeyID(keyID)) {
        LogPrintf("CActiveMasternode::GetMasterNodeVin - Address does not refer to a key\n");
        return false;
    }
    if (pwalletMain == nullptr || !pwalletMain->GetKey(keyID, keyRet)) {
        LogPrintf("CActiveMasternode::GetMasterNodeVin - Private key for address is not known\n");
        return false;
    }
    vinRet = CTxIn(out.tx->GetHash(), out.nOut);
    pubKeyRet = keyRet.GetPubKey();
    return true;
}

// Takes over a collateral announced from elsewhere with this node's key, after which ManageStatus
// only has to ping. While running for output A, a new announcement of A updates the address, and
// one of output B is refused. When not running, any collateral is accepted. outpointLocked is not
// set, since no coin is locked in this wallet.
bool CActiveMasternode::EnableHotColdMasterNode(const CTxIn& vinNew, const CService& serviceNew)
{
    if (!fMasterNode)
        return false;
    bool fTaken = true;
    CTxIn vinRunning;
    {
        ExclusiveLock<Mutex> lock(cs);
        // The masternode key is public, in every announcement: anyone can
        // announce a collateral of their own with it. A running masternode
        // stays with its collateral.
        const bool fRunning =
            state.status == ACTIVE_STATUS_CAPABLE || state.status == ACTIVE_STATUS_STARTED_REMOTELY;
        if (fRunning && state.vin.prevout != vinNew.prevout) {
            fTaken = false;
            vinRunning = state.vin;
        } else {
            state.vin = vinNew;
            state.service = serviceNew;
            state.status = ACTIVE_STATUS_STARTED_REMOTELY;
        }
    }
    // Logged after cs is released, from the copy in vinRunning.
    if (!fTaken) {
        LogPrintf("CActiveMasternode::EnableHotColdMasterNode() - Running for %s; %s announced with this node's key "
                  "is not taken\n",
                  vinRunning.ToString().c_str(), vinNew.ToString().c_str());
        return false;
    }
    LogPrintf("CActiveMasternode::EnableHotColdMasterNode() - Enabled! You may shut down the cold daemon.\n");
    return true;
}
