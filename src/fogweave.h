#ifndef TAVRIN_FOGWEAVE_H
#define TAVRIN_FOGWEAVE_H

// Coin mixing: the pool that runs a mixing session on a masternode and the
// wallet's side of one, its queue announcements and messages, the signer of
// every short signed text the masternode network exchanges, and the
// maintenance thread. The masternode's session steps are in
// fogweavesession.cpp, the client's in fogweaveclient.cpp.

#include "extensionhandlers.h"
#include "key.h"
#include "masternodeview.h"
#include "net.h"
#include "netbase.h"
#include "pubkey.h"
#include "script.h"
#include "serialize.h"
#include "sync.h"
#include "transaction.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CActiveMasternode;
class CMasternodeMan;
class CNode;

// Lowest peer protocol any mixing message is taken from.
static const int MIN_FOGWEAVE_PROTOCOL_VERSION = 60010;
// Seconds a queue announcement is taken after its time.
static const int64_t FOGWEAVE_QUEUE_TIMEOUT = 30;
// Highest value of one entry's inputs, granets (64,999.99 coins).
static const CAmount FOGWEAVE_POOL_MAX = 6499999000000LL;
// Least fee of a collateral transaction is more than this, granets.
static const CAmount FOGWEAVE_COLLATERAL_FEE_FLOOR = 99999999999LL;

// The client's limits: no input below 0.01 coins is mixed, a collateral
// output made for mixing holds 4000 coins, and a search for anything to
// denominate looks at up to 9,999,999 coins.
static const CAmount FOGWEAVE_MIN_INPUT = 1000000LL;
static const CAmount FOGWEAVE_CLIENT_COLLATERAL_OUTPUT = 400000000000LL;
static const CAmount FOGWEAVE_ANY_VALUE_MAX = 999999900000000LL;
// Random masternodes a client tries in one automatic step.
static const int FOGWEAVE_RANDOM_ATTEMPTS = 10;

// Session time-outs, milliseconds since the last state change (a client
// allows LAG more for the masternode's messages to reach it).
static const int64_t FOGWEAVE_SESSION_TIMEOUT_MS = 30000;
static const int64_t FOGWEAVE_SIGNING_TIMEOUT_MS = 15000;
static const int64_t FOGWEAVE_CLIENT_LAG_MS = 10000;
// Queue announcements and entries are dropped this many seconds after their time.
static const int64_t FOGWEAVE_EXPIRY_SECONDS = 31;
// The chain's time-out run comes at most this often, seconds.
static const int64_t FOGWEAVE_NEW_BLOCK_SPACING = 10;

// Pool states, carried in "fwsu": the numbers are the interface.
static const int POOL_STATUS_IDLE = 1;
static const int POOL_STATUS_QUEUE = 2;
static const int POOL_STATUS_ACCEPTING_ENTRIES = 3;
static const int POOL_STATUS_FINALIZE_TRANSACTION = 4;
static const int POOL_STATUS_SIGNING = 5;
static const int POOL_STATUS_TRANSMISSION = 6;

// The mixing session's clock in milliseconds: the mock time (seconds, times
// 1000) while one is set, so tests time sessions; else GetTimeMillis.
int64_t FogweaveSessionMillis();

// While set, every reset of the pool seeds the C generator the session draws
// from (session ids, the shuffle, the fee draws) with this value instead of
// fresh random bytes, so runs repeat. For tests only (tavrin-testnode offers
// it as an option); none returns to random seeds.
void SetFogweaveSeedForTests(std::optional<unsigned int> seed);

// The shuffle of the final transaction's inputs and outputs: for k from 0 to
// n - 2, swap element k with element k + rand() % (n - k).
template <typename T>
void FogweaveShuffle(std::vector<T>& v)
{
    if (v.size() < 2)
        return;
    for (size_t k = 0; k + 1 < v.size(); ++k) {
        const size_t j = k + (size_t)(rand() % (int)(v.size() - k));
        std::swap(v[k], v[j]);
    }
}

// A masternode's signed announcement of a mixing session: open for users
// (fReady false) or full and taking entries.
class CFogweaveQueue
{
public:
    CTxIn vin;
    int64_t nTime = 0;
    int nDenom = 0;
    bool fReady = false;
    std::vector<unsigned char> vchSig;

    // vin's text, nDenom, nTime, then "1" or "0" for fReady.
    std::string SignedText() const;
    // On a masternode: signs the text with local's masternode key and checks
    // the fresh signature; false (logged) elsewhere or on any failure.
    bool Sign(const CActiveMasternode& local);
    // Whether vin's masternode is listed and the signature verifies with its
    // masternode key; logs nothing, since the caller knows who sent it.
    bool CheckSignature(CMasternodeMan& man) const;
    // Sends the announcement as "fwq" to every connected peer. Always true.
    bool Relay() const LOCKS_EXCLUDED(cs_vNodes);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, (int32_t)nDenom);
        ::Serialize(s, vin);
        ::Serialize(s, nTime);
        ::Serialize(s, fReady);
        ::Serialize(s, vchSig);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nDenomRead;
        ::Unserialize(s, nDenomRead);
        ::Unserialize(s, vin);
        ::Unserialize(s, nTime);
        ::Unserialize(s, fReady);
        ::Unserialize(s, vchSig);
        nDenom = nDenomRead;
    }
};

// The masternode a client joined, held by value: its address (the messages
// of the session are taken only from there, port ignored) and its
// collateral input.
struct CJoinedMasternode {
    CService addr;
    CTxIn vin;
};

// The mixing pool. On a masternode it runs one session at a time: admits
// users ("fwa"), takes their entries ("fwi"), builds and sends the final
// transaction ("fwf"), collects the users' signatures ("fws"), commits and
// announces the signed transaction and reports the result ("fwc").
//
// Locks: cs_pool is taken by every message handler and session step. Where
// a step needs the chain or the wallet, cs_main and then the wallet's lock
// are taken before cs_pool, and nothing holding cs_pool waits for either;
// cs_vNodes (the relays) comes after cs_pool.
class CFogweavePool : public CMixingPoolInterface, public CExtensionHandler
{
public:
    // Works on the given list and local masternode (the node's own in the
    // node's pool).
    CFogweavePool(CMasternodeMan& manIn, CActiveMasternode& localIn);
    // On the node's list and local masternode.
    CFogweavePool();

    CFogweavePool(const CFogweavePool&) = delete;
    CFogweavePool& operator=(const CFogweavePool&) = delete;

    // Blocks that must follow a successful mixing action before the next
    // automatic one (-liquidityprovider sets it); 0 until set.
    int nMinBlockSpacing = 0;
    // Where mixing collateral fees are paid, and the output of every
    // masternode collateral test; empty until set (and on the test networks,
    // whose address is the main network's).
    CScript collateralPubKey;

    // The collateral script from an address text of the active network.
    // False (logged), changing nothing, for text that is no address.
    bool SetCollateralAddress(const std::string& strAddress);

    // Whether the chain is recent enough for the masternode and mixing
    // messages: once the best block is at most 3600 s older than now
    // (GetTime) the answer latches to true, until a call comes more than
    // 3600 s after the previous one (a suspended machine), which resets the
    // client's mixing run and tests again. False while block files are
    // imported or reindexed, and while another thread holds cs_main (taken
    // only by try-lock). Any thread.
    bool IsBlockchainSynced();

    // Ends the client's mixing run: no last success, no masternodes tried, no
    // collateral; the held inputs are released and the session ended. Takes
    // the wallet's lock before cs_pool; the caller holds neither or both (or
    // cs_main before them).
    void Reset() LOCKS_EXCLUDED(cs_pool);

    mutable RecursiveMutex cs_pool;

    // ---- Messages ----
    // Handles "fwa", "fwq", "fwi", "fwsu", "fws", "fwf" and "fwc" (nothing
    // in lite mode or before the chain is synced); every other command is
    // left unread. Never scores the peer; refused joins and entries are
    // answered with an "fwsu" of accepted 0 and the reason.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override
        LOCKS_EXCLUDED(cs_pool, cs_main);
    // The text of a message id (0 to 21; 19 and any other id: empty),
    // translated.
    static std::string GetMessageByID(int messageID);

    // ---- State ----
    // Moves to nNewState; a masternode refuses 7 and 8. A change stamps the
    // session clock and, on a masternode, sends every peer a status update
    // with the state before the change.
    void UpdateState(int nNewState) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Ends the session: no users, entries or collaterals, state 1, the clock
    // stamped, and the generator reseeded (see SetFogweaveSeedForTests). The
    // held inputs stay held (UnlockCoins).
    void SetNull() EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Releases the wallet inputs held for the session, waiting for the
    // wallet's lock by try-lock with 50 ms pauses; at once without a held
    // input (and so without a wallet). A caller holding cs_pool holds the
    // wallet's lock already, so no thread holding the wallet's lock waits for
    // cs_pool meanwhile.
    void UnlockCoins() EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // The time-outs, every second and after a block: expired announcements
    // and entries, stuck sessions (not the idle one), a signing session that
    // stopped (a masternode may charge one collateral). Takes cs_pool only;
    // inputs are released and a collateral charged after it is released.
    // Nothing unless a masternode or mixing is on.
    void CheckTimeout() override LOCKS_EXCLUDED(cs_pool);
    // CheckTimeout, at most once in 10 s (the chain calls it after a block).
    void NewBlock() override LOCKS_EXCLUDED(cs_pool);
    // Once a second: a masternode (or a mixing client) in state 2 whose
    // session is full moves to 3 and announces the session ready.
    void CheckForCompleteQueue() LOCKS_EXCLUDED(cs_pool);

    // ---- The masternode's session (fogweavesession.cpp) ----
    // Whether a join of nDenom with collateral may enter: opens a new session
    // when none has users, else joins one in state 2 or 3 with room and the
    // same denominations, unless its collateral spends an output that a
    // collateral admitted since the last reset spends ("Already have that
    // input."): each coin holds at most one place. False with strReason
    // otherwise (untouched for a denomination of 0). nPeerId names the
    // joining peer (-1: none), whose entry is then taken.
    bool IsCompatibleWithSession(int64_t nDenom, CTransaction txCollateral, std::string& strReason,
                                 int64_t nPeerId = -1) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // Whether txCollateral may serve as a collateral: outputs, all of them
    // pay-to-key-hash, lock time 0, every input known, a fee above
    // 99,999,999,999 granets, and acceptable to the memory pool. Reads no
    // pool member.
    static bool IsCollateralValid(const CTransaction& txCollateral) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The entry tests of "fwi" before AddEntry: every output a 25-byte
    // pay-to-key-hash script, every input's previous transaction known, the
    // inputs' value at most FOGWEAVE_POOL_MAX, a fee of at most 1 % of it,
    // and the whole acceptable to the memory pool. False with the reason
    // (logged) otherwise. Each input's prevScript becomes the script of the
    // output it spends, which its signature is later verified against.
    static bool CheckEntryLimits(std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, std::string& strReason)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Whether the outputs are denominations of the same set as every entry's.
    bool IsCompatibleWithEntries(const std::vector<CTxOut>& vout) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Takes an entry of nPeerId (-1: any caller in-process). Refused (false
    // with strReason) for a peer not admitted to this session, an invalid
    // input or collateral, a full session or an input held already; a refusal
    // of an admitted peer frees its place (sessionUsers - 1).
    bool AddEntry(const std::vector<CTxIn>& newInput, int64_t nAmount, const CTransaction& txCollateral,
                  const std::vector<CTxOut>& newOutput, std::string& strReason, int64_t nPeerId = -1)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // The session's step: full entries build, shuffle and send the final
    // transaction (states 4 then 5); all signatures in, it is committed
    // (state 6). The commit needs the wallet's lock held too (see
    // CheckFinalTransaction).
    void Check() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // Takes one signed input of the final transaction from nPeerId: only for
    // an unsigned input of that peer's entry, and only when the signature
    // script spends the input's previous output in the final transaction.
    // finalTransaction changes only then. -1 as nPeerId matches any entry.
    bool AddScriptSig(const CTxIn& txinSigned, int64_t nPeerId = -1) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Whether scriptSig spends input's previous output (the script recorded
    // with the entry) for its place in the final transaction.
    bool SignatureValid(const CScript& scriptSig, const CTxIn& input) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Whether every input of every entry is signed (true with no entries).
    bool SignaturesComplete() EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Commits the signed final transaction to the memory pool, signs and
    // announces it (inventory type 9), reports success to every peer,
    // charges random fees and resets; a refused transaction ends the session
    // with an error report. Needs the wallet's lock held (pwalletMain).
    void CheckFinalTransaction() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // For a session stuck in signing: with chance 34 in 100, charges at most
    // one collateral of a user that did not sign; relayed only when the
    // memory pool takes it. Needs the wallet's lock held.
    void ChargeFees() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // After a success: each user's collateral is charged with chance 11 in
    // 100, relayed only when the memory pool takes it. Needs the wallet's
    // lock held.
    void ChargeRandomFees() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // "fwsu", "fwf" and "fwc" to every connected peer, from their arguments
    // only.
    void RelayStatus(int nSessionID, int nNewState, int nEntries, int nAccepted, const std::string& strError = "")
        LOCKS_EXCLUDED(cs_vNodes);
    void RelayFinalTransaction(int nSessionID, const CTransaction& txNew) LOCKS_EXCLUDED(cs_vNodes);
    void RelayCompletedTransaction(int nSessionID, bool fError, const std::string& strReason)
        LOCKS_EXCLUDED(cs_vNodes);

    // ---- The client's side (fogweaveclient.cpp) ----
    // Client paths that reach the wallet take cs_main and the wallet's lock
    // before cs_pool, as the masternode's do. Nothing without a wallet.

    // One automatic mixing step: denominates coins, makes a collateral
    // output, or joins a session (an announced queue or a random
    // masternode), sending "fwa". With fDryRun only whether a step would run
    // (a locked wallet allowed). A refusal's reason goes to the automatic
    // status (GetAutoMixStatus). Takes cs_main, the wallet's lock, then tries
    // cs_pool ("Lock is already in place." when busy).
    bool DoAutomaticDenominating(bool fDryRun = false) LOCKS_EXCLUDED(cs_pool);
    // The entry for a ready session of the joined masternode: the wallet
    // prepares it for one round count after another, then for all of them;
    // false (its reason the automatic status) when it cannot.
    bool PrepareFogweaveDenominate() EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // From the wallet's preparation: holds the inputs and the collateral's,
    // tests the entry against the memory pool, keeps it and sends it ("fwi").
    void SendFogweaveDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                                CAmount nAmount) override;
    // Sends the entry to the joined masternode when connected to it.
    void RelayIn(const std::vector<CTxFWIn>& vin, int64_t nAmount, const CTransaction& txCollateral,
                 const std::vector<CTxFWOut>& vout) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // The reaction to the joined masternode's "fwsu". False on a masternode
    // and while the pool shows a result (states 7 and 8).
    bool StatusUpdate(int newState, int newEntriesCount, int newAccepted, const std::string& strError,
                      int newSessionID) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // The reaction to "fwf": signs this client's inputs of the final
    // transaction and sends them ("fws") to pnode, only when every output of
    // the entry is there with its value; else the session ends here (inputs
    // released, idle). A signing failure sends nothing and ends the session
    // with an error.
    bool SignFinalTransaction(const CTransaction& finalTransactionNew, CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // The reaction to "fwc": the result text (a message id of
    // GetMessageByID or the text itself), the inputs released, idle.
    void CompletedTransaction(bool fError, const std::string& strResult) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // Wallet transactions that prepare mixing: denominations of up to
    // nTotalValue (with a 4000-coin collateral output when there is no
    // confirmed one), and a collateral output alone. False (logged, nothing
    // created) on any failure, a refused commit included.
    bool CreateDenominated(CAmount nTotalValue) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    bool MakeCollateralAmounts() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // A payment to a new key of this wallet from denominated coins, of a
    // random amount of at least 35 % of the balance. Nothing calls it.
    bool SendRandomPaymentToSelf() EXCLUSIVE_LOCKS_REQUIRED(cs_pool);

    // The bit set of the denominations the outputs use (bit i: the i-th
    // amount of fogWeaveDenominations); 0 when any output is not one, or
    // there is none. fSingleRandomDenom keeps one used bit at random, each
    // with chance one half in list order (so possibly none): draws rand(),
    // so only under cs_pool.
    int GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom = false) const override;
    int GetDenominations(const std::vector<CTxFWOut>& vout) const;
    // One random bit of the amounts' denominations (see GetDenominations).
    int GetDenominationsByAmounts(const std::vector<CAmount>& vecAmount) const;
    // The bits of splitting nAmount into at most 11 of each denomination
    // that nDenomTarget allows (0: all), smallest first.
    int GetDenominationsByAmount(CAmount nAmount, int nDenomTarget = 0) const;
    // "1000+0.1" for the bits 0 and 4; empty for 0.
    static void GetDenominationsToString(int nDenom, std::string& strDenom);

    // The text the overview page and the "fogweave" command show.
    std::string GetStatus() LOCKS_EXCLUDED(cs_pool);
    void ClearLastMessage() LOCKS_EXCLUDED(cs_pool);
    // The reason of the last automatic step's refusal, or its progress.
    std::string GetAutoMixStatus() const LOCKS_EXCLUDED(csAutoMixStatus);
    void SetAutoMixStatus(const std::string& strStatus) LOCKS_EXCLUDED(csAutoMixStatus);

    // The masternode this client joined; none before the first join.
    std::optional<CJoinedMasternode> joinedMasternode GUARDED_BY(cs_pool);

    // ---- Members ----
    CTransaction finalTransaction GUARDED_BY(cs_pool);
    int64_t nLastStateChangeMs GUARDED_BY(cs_pool) = 0;
    // Client: the entries count and accepted code of the last status update,
    // and the sum of the session's accepted codes.
    int entriesCount GUARDED_BY(cs_pool) = 0;
    int nLastAccepted GUARDED_BY(cs_pool) = 0;
    int nAcceptedTotal GUARDED_BY(cs_pool) = 0;
    // Client: wallet inputs locked for the session.
    std::vector<CTxIn> vecLockedInputs GUARDED_BY(cs_pool);
    std::string strResultMessage GUARDED_BY(cs_pool);
    // 1 to 999999; 0: none.
    int sessionID GUARDED_BY(cs_pool) = 0;
    // Masternode: users admitted to the session.
    int sessionUsers GUARDED_BY(cs_pool) = 0;
    bool fJoinAccepted GUARDED_BY(cs_pool) = false;
    // Masternode: each admitted user's collateral, in admission order.
    std::vector<CTransaction> vecJoinCollaterals GUARDED_BY(cs_pool);
    // Masternode: the peers whose joins were admitted to this session; only
    // they may add entries.
    std::set<int64_t> setSessionPeers GUARDED_BY(cs_pool);
    int nLastSuccessHeight GUARDED_BY(cs_pool) = 0;
    CTransaction txClientCollateral GUARDED_BY(cs_pool);
    int64_t nLastNewBlockTime GUARDED_BY(cs_pool) = 0;
    // GetStatus's call counter (raised by 10 a call): the dots of its texts.
    int nStatusCounter GUARDED_BY(cs_pool) = 0;
    // The open-session announcements this node accepted (kept with the pool,
    // under its lock, rather than beside it).
    std::vector<CFogweaveQueue> vecFogweaveQueue GUARDED_BY(cs_pool);
    // Client: the collateral inputs of the masternodes it mixed with.
    std::vector<CTxIn> vecMasternodesUsed GUARDED_BY(cs_pool);

protected:
    // Connects to the masternode at addr for a join: a peer holding one
    // reference for the caller, or null when that fails. Tests connect
    // elsewhere.
    virtual CNode* ConnectForJoin(const CService& addr) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);

private:
    CMasternodeMan& man;
    CActiveMasternode& local;
    // Its own lock, so a step that finds cs_pool busy can still say so.
    mutable Mutex csAutoMixStatus;
    std::string strAutoMixStatus GUARDED_BY(csAutoMixStatus);
    std::atomic<bool> fBlockchainSynced{false};
    // GetTime of the previous call; 0 before the first.
    std::atomic<int64_t> nLastSyncedCall{0};

    // The handlers of the seven commands, after the common tests.
    void ProcessJoin(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_pool, cs_main);
    void ProcessQueue(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_pool);
    void ProcessEntry(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_pool, cs_main);
    void ProcessSignatures(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_pool, cs_main);
    void ProcessClientMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_pool);
    // An "fwsu" to pfrom alone with the session's id, state and entries.
    void Reply(CNode* pfrom, int nAccepted, const std::string& strText) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Whether the message comes from the joined masternode's address.
    bool FromJoinedMasternode(const CNode* pfrom) const EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // Signs and relays a queue announcement of this node's session.
    void AnnounceQueue(int nDenom, bool fReady) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // ChargeFees on the given entries (a session already ended).
    void ChargeFeesOf(const std::vector<CFogweaveEntry>& vecSessionEntries) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // The time-out sweep under cs_pool: what to release and, from a stopped
    // signing session on a masternode, the entries to charge, are handed out.
    void CheckTimeoutLocked(std::vector<CTxIn>& vecToUnlock, std::optional<std::vector<CFogweaveEntry> >& charge)
        EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // A refusal of the automatic step: its text as the status, false.
    bool RefuseStep(const std::string& strReason) LOCKS_EXCLUDED(csAutoMixStatus);
    // The automatic step after the locks are taken.
    bool AutomaticStepLocked(bool fDryRun, bool fSynced) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
    // Sends "fwa" over pnode and hands the reference ConnectForJoin took to
    // the connection, which stays open for the session.
    void SendJoin(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(cs_pool);
    // The collateral charged: admitted to the memory pool, then relayed.
    bool ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree, const char* pszCaller)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_pool);
};

// The node's one pool; start-up installs it as fogWeavePool and as the
// mixing message handler before any other thread runs.
extern CFogweavePool fogWeavePoolMain;

// Signs and verifies the short texts masternodes, the payment and spork
// signers, the mixing pool and the lock votes exchange: 65-byte compact
// signatures over the signed-message hash (SignedMessageHash). Holds no
// state; any thread. Error texts are written only on the failures named and
// are translated.
class CFogWeaveSigner
{
public:
    // Decodes a private-key text of the active network into key and pubkey.
    // False with strErrorMessage "Invalid private key." (key and pubkey
    // unchanged) for anything else, a secret that is no valid key included.
    bool SetKey(const std::string& strSecret, std::string& strErrorMessage, CKey& key, CPubKey& pubkey);

    // Signs strMessage into vchSig (65 bytes). False with "Signing failed."
    // and vchSig unchanged when the key is not valid.
    bool SignMessage(const std::string& strMessage, std::string& strErrorMessage, std::vector<unsigned char>& vchSig,
                     const CKey& key);

    // Whether the key recovered from vchSig over strMessage has pubkey's id
    // (so a compressed and an uncompressed form of one key never stand for
    // each other). False with "Error recovering public key." when no key can
    // be recovered; a mismatch leaves the error text alone and, with -debug,
    // logs both ids.
    bool VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig, const std::string& strMessage,
                       std::string& strErrorMessage);

    // Whether the output vin spends is exactly MASTERNODE_COLLATERAL paid to
    // pubkey's pay-to-key-hash script. Only that output counts: another
    // output of the same transaction paying the same key backs nothing, so one
    // collateral never backs two masternodes. Finds the transaction in the
    // memory pool or the index (takes cs_main).
    bool IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey);
};

extern CFogWeaveSigner fogWeaveSigner;

// The key of a node that signs for the network (the spork and the payment
// winner signers): given once as private-key text, decoded once, its secret
// kept only in the key's locked memory; the text itself is not kept and
// never logged. Any thread.
class CSignerKey
{
public:
    enum SignResult {
        SIGNED,
        NO_KEY,        // no valid key was given; strErrorRet is the decoder's text
        SIGN_FAILED,   // strErrorRet is the signer's text
        VERIFY_FAILED, // the new signature does not verify against the key
    };

    // Decodes the text of the active network; a text that is no valid key
    // leaves no key at all (a key given earlier is dropped too). False then.
    bool SetSecret(const std::string& strSecret) LOCKS_EXCLUDED(cs);
    bool IsSet() const LOCKS_EXCLUDED(cs);

    // Signs strMessage into vchSig and verifies it against the key's public
    // key; vchSig is untouched unless SIGNED.
    SignResult Sign(const std::string& strMessage, std::vector<unsigned char>& vchSig, std::string& strErrorRet) const
        LOCKS_EXCLUDED(cs);
    // Sign, a failure logged as both signers log it, pszKeyName naming the
    // key in the line of a missing one.
    bool SignLogged(const std::string& strMessage, std::vector<unsigned char>& vchSig, const char* pszKeyName) const
        LOCKS_EXCLUDED(cs);

private:
    mutable Mutex cs;
    CKey key GUARDED_BY(cs);
    CPubKey pubkey GUARDED_BY(cs);
};

// Whether vchSig over strMessage verifies against the public key of the
// given bytes (a chain setting such as the spork key).
bool VerifyWithChainKey(const std::vector<unsigned char>& vchPubKey, const std::vector<unsigned char>& vchSig,
                        const std::string& strMessage);

// Releases the given wallet inputs, waiting for the wallet's lock by
// try-lock with 50 ms pauses; at once without a wallet.
void UnlockWalletInputs(const std::vector<CTxIn>& vecInputs);

// What the maintenance thread runs on its nTick-th synced second (from 1):
// the minute's clean-ups on every 60th, the local masternode's state machine
// on the first of every 60, the automatic mixing step (while the pool is
// idle) on every 15th.
struct FogweaveTickPlan {
    bool fMinuteJobs = false;
    bool fManageStatus = false;
    bool fAutomaticStep = false;
};
FogweaveTickPlan PlanFogweaveTick(unsigned int nTick);

// The mixing and masternode maintenance thread, "tavrin-fogweave" (not
// started in lite mode: it returns at once). Every second it asks whether the
// chain is synced and counts only synced seconds; every 60th such second it
// cleans the masternode list (CheckAndRemove), closes masternode connections
// other than the joined masternode's (ProcessMasternodeConnections), cleans
// the payment winners (CleanPaymentList) and the instant locks
// (CleanTransactionLocksList), and on
// the first of every 60 (the first synced second included) it runs the local
// masternode's ManageStatus. Every synced second the pool's time-outs and
// its check for a full queue; every 15th, while the pool is idle, one
// automatic mixing step (each 15th logged under "fogweave"). Ends at the
// thread group's interruption.
void ThreadCheckFogWeavePool();

#endif // TAVRIN_FOGWEAVE_H
