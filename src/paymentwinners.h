#ifndef TAVRIN_PAYMENTWINNERS_H
#define TAVRIN_PAYMENTWINNERS_H

// Masternode payment winners: which masternode the stake of a height pays.
// One node started with the payments key signs a winner for each coming
// height (the masternode unpaid longest) and announces it; every node checks
// the signature, keeps the best-scored winner per height and relays it; block
// checks and the coin stake read the stored winner (GetBlockPayee). It is the
// chain's CMasternodePaymentsInterface and the payments extension handler
// ("mnw", "mnget").
//
// Lock order: cs_main, cs_masternodepayments, the masternode list's lock;
// mapSeenMasternodeVotes is under cs_main (the getdata server holds it).
// cs_vNodes and a peer's send lock are taken only after the payments lock is
// released.

#include "extensionhandlers.h"
#include "fogweave.h"
#include "masternodeview.h"
#include "script.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <string>
#include <vector>

class CMasternodeMan;
class CNode;

// The lowest protocol of a masternode that counts for payments.
static const int MIN_MASTERNODE_PAYMENTS_PROTO = 60010;
// A received winner is kept for heights from the best height less this ...
static const int MASTERNODE_WINNERS_BEHIND = 10;
// ... to the best height plus this; "mnget" answers the same window.
static const int MASTERNODE_WINNERS_AHEAD = 20;
// A winner's score is formed from the block this many below its height.
static const int MASTERNODE_WINNER_SCORE_DEPTH = 577;
// Winners older than the list's size (at least this) are dropped.
static const int MASTERNODE_WINNERS_KEPT_MIN = 1000;
// The time the masternode enforce command shows; nothing enforces it.
static const int64_t ENFORCE_MASTERNODE_PAYMENTS_TIME = 4085657524LL;

extern RecursiveMutex cs_masternodepayments;

// The score of a masternode for a block: the low 64 bits of |b - a|, a the
// double SHA-256 of the block hash's 32 bytes and b that of the hash of the
// transaction vin spends.
uint64_t CalculatePaymentScore(const uint256& hashBlock, const CTxIn& vin);

// The payee of a chosen masternode for a signer's draw r (0 to 99): its
// reward script when its percentage p is above 0 and r <= p, else the
// pay-to-key-hash script of its collateral key.
CScript WinnerPayee(const CPubKey& pubkeyCollateral, const CScript& rewardScript, int nRewardPercentage, int r);

class CMasternodePayments final : public CMasternodePaymentsInterface, public CExtensionHandler
{
public:
    // Chooses from, and stamps last-paid times in, the given list.
    explicit CMasternodePayments(CMasternodeMan& manIn);

    CMasternodePayments(const CMasternodePayments&) = delete;
    CMasternodePayments& operator=(const CMasternodePayments&) = delete;

    // ---- The chain's interface ----
    // The first stored winner of the height: its payee and a copy of its
    // input; false (outs untouched) when none is stored.
    bool GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet) override
        LOCKS_EXCLUDED(cs_masternodepayments);
    // On the signer: for a height above the last signed one, picks the
    // masternode unpaid longest outside the recent payees (else the first
    // enabled one among them, oldest first), signs, stores and announces it.
    // False on any other node, or when no masternode qualifies. The caller
    // holds cs_main (block processing does).
    bool ProcessBlock(int nBlockHeight) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
        LOCKS_EXCLUDED(cs_masternodepayments);
    // Makes this node the signer when the text decodes to a key whose test
    // signature verifies against the chain's payments key; on false no key is
    // kept and the node stays no signer.
    bool SetPrivKey(const std::string& strPrivKey) override LOCKS_EXCLUDED(cs_masternodepayments);

    // ---- Winners ----
    bool GetWinningMasternode(int nBlockHeight, CTxIn& vinRet) LOCKS_EXCLUDED(cs_masternodepayments);
    // Scores the winner (overwriting nScore) from the block MASTERNODE_WINNER_
    // SCORE_DEPTH below its height; stores it when its height has none, or
    // replaces a stored one of lower score; enters a stored winner in
    // mapSeenMasternodeVotes. False (nothing stored) without that block or
    // when the stored winner scores as high.
    bool AddWinningMasternode(CMasternodePaymentWinner& winner) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_masternodepayments);
    // Drops every winner more blocks below the best height than the list has
    // records (at least MASTERNODE_WINNERS_KEPT_MIN), stored or only seen; so
    // the seen map holds the signer's winners of at most that many heights
    // and the window above the best height.
    void CleanPaymentList() LOCKS_EXCLUDED(cs_main, cs_masternodepayments);
    std::vector<CMasternodePaymentWinner> Winners() const LOCKS_EXCLUDED(cs_masternodepayments);

    bool CheckSignature(const CMasternodePaymentWinner& winner) const;
    // Fills vchSig with the signing key; false (logged) without one.
    bool Sign(CMasternodePaymentWinner& winner) const;
    // Sends every peer one "inv" of the winner's hash at once.
    void Relay(const CMasternodePaymentWinner& winner) const;
    // Sends the peer every stored winner of the window around the best
    // height.
    void Sync(CNode* pnode) LOCKS_EXCLUDED(cs_masternodepayments);
    int GetMinMasternodePaymentsProto() const { return MIN_MASTERNODE_PAYMENTS_PROTO; }
    bool IsSigner() const LOCKS_EXCLUDED(cs_masternodepayments);

    // ---- The peer messages ----
    // Once the chain is synced: "mnget" once per connection (again: 20), and
    // "mnw": a winner of the window with a final input and a valid signature
    // (else 100) is remembered as seen and, when it is stored, announced; one
    // outside the window is logged at the pace of refusallog.h. Every other
    // command is ignored without reading.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override
        LOCKS_EXCLUDED(cs_main, cs_masternodepayments);

private:
    CMasternodeMan& man;
    CSignerKey signerKey;
    std::vector<CMasternodePaymentWinner> vWinners GUARDED_BY(cs_masternodepayments);
    bool fSignerEnabled GUARDED_BY(cs_masternodepayments);
    int nLastSignedHeight GUARDED_BY(cs_masternodepayments);

    void ProcessWinner(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_masternodepayments);
    // ProcessBlock's choice, signed and stored; the caller announces it.
    bool ChooseWinner(int nBlockHeight, CMasternodePaymentWinner& winner) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
        LOCKS_EXCLUDED(cs_masternodepayments);
};

// The node's payments; start-up installs it as masternodePayments and as the
// payments extension handler.
extern CMasternodePayments masternodePaymentsMain;

// The payments handler of the node's store.
void ProcessMessageMasternodePayments(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_PAYMENTWINNERS_H
