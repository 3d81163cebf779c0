#ifndef TAVRIN_LOCALMASTERNODE_H
#define TAVRIN_LOCALMASTERNODE_H

// This node as a masternode. With -masternode it finds its address, proves
// it takes connections, finds a 70,000-coin collateral in its wallet,
// announces itself signed by the collateral key and then pings once a minute
// signed by the masternode key. A cold wallet uses the same object to
// announce and stop masternodes of masternode.conf that run elsewhere; a hot
// node holding only the masternode key starts running when such an
// announcement of its key reaches it.
//
// The fields live under the object's own lock, a leaf lock: it is held only
// to read or write them, never while the object calls the wallet, the list,
// or the network (which dials or relays), so callers may hold cs_main and the
// wallet's lock (the RPC does) or nothing (the maintenance thread, the window,
// the message thread).

#include "coinselection.h"
#include "key.h"
#include "netbase.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"
#include "transaction.h"

#include <string>
#include <vector>

class CMasternodeConnector;
class CMasternodeMan;

enum ActiveMasternodeStatus {
    ACTIVE_STATUS_INITIAL = 0,       // activation runs at the next ManageStatus
    ACTIVE_STATUS_CAPABLE = 1,       // activated here; pings
    ACTIVE_STATUS_NOT_CAPABLE = 2,   // reason in notCapableReason
    ACTIVE_STATUS_STOPPED = 3,       // stopped here
    ACTIVE_STATUS_INPUT_TOO_RECENT = 4,
    ACTIVE_STATUS_SYNCING = 8,       // the chain is downloading
    ACTIVE_STATUS_STARTED_REMOTELY = 9, // announced by a cold wallet; pings
};

// Confirmations a collateral needs before this node announces it.
static const int MASTERNODE_MIN_INPUT_AGE = 6;

class CActiveMasternode
{
public:
    // The five fields, copied together.
    struct State {
        CPubKey pubKeyMasternode;
        CTxIn vin;
        CService service;
        int status = ACTIVE_STATUS_INITIAL;
        std::string notCapableReason;
    };

    // Works on the given list, and tests its own address with the connector
    // (the network's: a TCP connection opened and closed, NetMasternodeConnector).
    CActiveMasternode(CMasternodeMan& manIn, CMasternodeConnector& connectorIn);

    CActiveMasternode(const CActiveMasternode&) = delete;
    CActiveMasternode& operator=(const CActiveMasternode&) = delete;

    State GetState() const LOCKS_EXCLUDED(cs);
    CTxIn GetVin() const LOCKS_EXCLUDED(cs);
    CPubKey GetPubKeyMasternode() const LOCKS_EXCLUDED(cs);
    int GetStatus() const LOCKS_EXCLUDED(cs);
    // The masternode key and its public key (lock votes and the mixing
    // session's signed texts sign with it);
    // false, outs untouched, while none was set.
    bool GetMasternodeKey(CKey& keyRet, CPubKey& pubKeyRet) const LOCKS_EXCLUDED(cs);
    // RPC masternode start: back to 0 unless running (1 or 9).
    void ResetStatusUnlessRunning() LOCKS_EXCLUDED(cs);
    // Back to 0 whatever the status, input and address kept: for tests that
    // play several masternodes in turn with the node's one object, which a
    // running masternode would otherwise keep to its input.
    void ResetStatusForTests() LOCKS_EXCLUDED(cs);

    // Start-up, with -masternode: the masternode key (-masternodeprivkey,
    // decoded once), kept in locked memory for the pings; its public key
    // becomes pubKeyMasternode.
    void SetMasternodeKey(const CKey& key) LOCKS_EXCLUDED(cs);

    // One step of the state machine; nothing without -masternode. May wait
    // for the connection to this node's own address.
    void ManageStatus() LOCKS_EXCLUDED(cs);

    // Announces a masternode of masternode.conf from its texts: the
    // masternode key, the collateral (hash and decimal output index) in this
    // wallet, and an optional reward (a key address of the active network and
    // a percentage 0 to 100). False with errorMessage on any bad text, the
    // index and the reward address included.
    bool Register(const std::string& strService, const std::string& strKeyMasternode, const std::string& strTxHash,
                  const std::string& strOutputIndex, const std::string& strRewardAddress,
                  const std::string& strRewardPercentage, std::string& errorMessage) LOCKS_EXCLUDED(cs);
    // Signs the announcement with the collateral key, lists it here when the
    // list lacks the input, and relays it. keyMasternode is not used.
    bool Register(const CTxIn& vin, const CService& service, const CKey& keyCollateral,
                  const CPubKey& pubKeyCollateral, const CKey& keyMasternode, const CPubKey& pubKeyMasternode,
                  const CScript& rewardAddress, int rewardPercentage, std::string& errorMessage) LOCKS_EXCLUDED(cs);

    // Pings for this node's own masternode (status 1 or 9).
    bool Fweep(std::string& errorMessage) LOCKS_EXCLUDED(cs);
    // Signs and relays one ping (or stop ping, which first removes the
    // listed record). A masternode the list lacks is not pinged: this node's
    // status becomes 2 with the list's text.
    bool Fweep(const CTxIn& vin, const CService& service, const CKey& keyMasternode,
               const CPubKey& pubKeyMasternode, std::string& errorMessage, bool fStop) LOCKS_EXCLUDED(cs);

    // Stops this node's own masternode (status 3).
    bool StopMasterNode(std::string& errorMessage) LOCKS_EXCLUDED(cs);
    // Stops the listed masternode whose masternode key the text holds: its
    // collateral is unlocked in the wallet and a stop ping relayed. This
    // node's own status never changes; a key the list lacks fails with the
    // list's text.
    bool StopMasterNode(const std::string& strService, const std::string& strKeyMasternode,
                        std::string& errorMessage) LOCKS_EXCLUDED(cs);
    bool StopMasterNode(const CTxIn& vin, const CService& service, const CKey& keyMasternode,
                        const CPubKey& pubKeyMasternode, std::string& errorMessage) LOCKS_EXCLUDED(cs);

    // The wallet's first qualifying collateral, or the one of the hash and
    // output index texts, with its key pair. False (logged) when there is
    // none, the wallet has no key for it, or the index is no decimal number.
    bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet);
    bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet, const std::string& strTxHash,
                          const std::string& strOutputIndex);
    // The same among the outputs paying the address text.
    bool GetMasterNodeVinForPubKey(const std::string& collateralAddress, CTxIn& vinRet, CPubKey& pubKeyRet,
                                   CKey& keyRet, const std::string& strTxHash = "",
                                   const std::string& strOutputIndex = "");
    bool GetVinFromOutput(const COutput& out, CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet);
    // The wallet's unlocked, confirmed outputs of exactly 70,000 coins, in the
    // wallet's order; empty without a wallet.
    std::vector<COutput> SelectCoinsMasternode();
    std::vector<COutput> SelectCoinsMasternodeForPubKey(const std::string& collateralAddress);

    // Takes a masternode a cold wallet announced with this node's key as this
    // node's own (status 9); false, nothing changed, without -masternode or
    // while this node runs (status 1 or 9) for another collateral.
    bool EnableHotColdMasterNode(const CTxIn& vinNew, const CService& serviceNew) LOCKS_EXCLUDED(cs);

private:
    CMasternodeMan& man;
    CMasternodeConnector& connector;

    mutable Mutex cs;
    State state GUARDED_BY(cs);
    CKey keyMasternode GUARDED_BY(cs);
    // The collateral this node's activation locked in the wallet and no stop
    // of its own masternode unlocked since; null when none.
    COutPoint outpointLocked GUARDED_BY(cs);

    // The ping of Fweep; fOwn: a missing entry sets this node's status 2.
    bool SendPing(const CTxIn& vin, const CService& service, const CKey& keyMasternode,
                  const CPubKey& pubKeyMasternode, std::string& errorMessage, bool fStop, bool fOwn)
        LOCKS_EXCLUDED(cs);
    void SetNotCapable(const std::string& strReason) LOCKS_EXCLUDED(cs);
    // The locked collateral outpoint as GetVinFromOutput gives it, while the
    // wallet holds it unspent, trusted and in the chain, and still locked;
    // false otherwise.
    bool GetLockedCollateral(const COutPoint& outpoint, CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet)
        LOCKS_EXCLUDED(cs);
    bool UnlockCollateral(const CTxIn& vin);
};

// The node's own masternode, on the node's list and the network's connector.
extern CActiveMasternode activeMasternode;

#endif // TAVRIN_LOCALMASTERNODE_H
