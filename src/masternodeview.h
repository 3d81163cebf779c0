#ifndef TAVRIN_MASTERNODEVIEW_H
#define TAVRIN_MASTERNODEVIEW_H

// What block checks, block processing and the peer-message code ask of the
// masternode subsystem. That subsystem lives above the network, so the chain
// owns these two interfaces and the masternode code installs its
// implementations at start-up. Until it does, the built-in ones know no
// payment winner and no masternode.

#include "amount.h"
#include "blockindex.h"
#include "pubkey.h"
#include "script.h"
#include "serialize.h"
#include "transaction.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One signed masternode payment winner: the masternode that the stake of
// nBlockHeight must pay.
class CMasternodePaymentWinner
{
public:
    int nBlockHeight;
    // Collateral input of the chosen masternode.
    CTxIn vin;
    CScript payee;
    std::vector<unsigned char> vchSig;
    uint64_t nScore;

    CMasternodePaymentWinner() : nBlockHeight(0), nScore(0) {}

    // The winner's identity (store, inventory, "getdata"): |p - h| as 256-bit
    // numbers, p the hash of the transaction vin spends and h the double
    // SHA-256 of the height's 4 bytes; so one masternode named for one height
    // has one hash whatever its payee, score or signature.
    uint256 GetHash() const;
    // What the payments key signs: vin's text, the height in decimal and the
    // payee script's text, joined without separators.
    std::string SignedText() const;

    // The "mnw" payload: height, payee, input, score, signature.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, (int32_t)nBlockHeight);
        ::Serialize(s, payee);
        ::Serialize(s, vin);
        ::Serialize(s, nScore);
        ::Serialize(s, vchSig);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nHeight;
        ::Unserialize(s, nHeight);
        ::Unserialize(s, payee);
        ::Unserialize(s, vin);
        ::Unserialize(s, nScore);
        ::Unserialize(s, vchSig);
        nBlockHeight = nHeight;
    }
};

// Every winner received with a valid signature or stored by this node, by its
// hash; peers are served from here. Filled by the masternode payments code,
// which drops the winners of heights it no longer keeps.
extern std::map<uint256, CMasternodePaymentWinner> mapSeenMasternodeVotes GUARDED_BY(cs_main);

// The store of masternode payment winners.
class CMasternodePaymentsInterface
{
public:
    virtual ~CMasternodePaymentsInterface() = default;

    // The payee script and the masternode's collateral input of the stored
    // winner for nBlockHeight; false when there is none. The built-in store
    // has none.
    virtual bool GetBlockPayee(int nBlockHeight, CScript& payeeRet, CTxIn& vinRet);

    // On a node that signs payments: picks, signs, stores and relays the winner
    // for nBlockHeight. The chain ignores the result. The built-in store does
    // nothing and returns false.
    virtual bool ProcessBlock(int nBlockHeight);

    // Takes the payment-winner signing key from its text (the option
    // -masternodepaymentskey); true only when a test signature verifies
    // against the payments public key. The built-in store refuses every key.
    virtual bool SetPrivKey(const std::string& strPrivKey);
};

// The masternode list.
class CMasternodeManInterface
{
public:
    virtual ~CMasternodeManInterface() = default;

    // Sets the last-paid time (Unix seconds) of the masternode whose
    // collateral outpoint is vin's previous output, under the list's own lock;
    // false when the list has none. The built-in list is empty.
    virtual bool UpdateLastPaid(const CTxIn& vin, int64_t nTime);

    // For a signed mixing transaction ("fwtx"): the masternode whose
    // collateral outpoint is vin's previous output, under the list's own
    // lock; false when the list has none. pubKeyRet is the key its messages
    // are signed with, fAllowFreeTxRet whether it may send a transaction
    // without fee now. The built-in list is empty.
    virtual bool FindMixingSigner(const CTxIn& vin, CPubKey& pubKeyRet, bool& fAllowFreeTxRet);
    // Clears that masternode's free-transaction flag (nothing when the list
    // has none); the mixing pool sets it again.
    virtual void ClearAllowFreeTx(const CTxIn& vin);

    // The enabled, reachable masternode with the highest score (the coin stake
    // asks with 1, 0, 0): its collateral public key, its reward script and the
    // percentage (0 to 100) of the masternode payment that script gets; false
    // when there is none. The built-in list is empty.
    virtual bool GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                      CPubKey& pubkeyCollateralRet, CScript& rewardScriptRet,
                                      int& nRewardPercentageRet);
};

// A session input: the input as its participant sent it (prevScript is what
// the participant said it spends) and whether the masternode holds a
// signature for it. Sent on the wire as the plain CTxIn.
class CTxFWIn : public CTxIn
{
public:
    bool fHasSig = false;

    CTxFWIn() = default;
    explicit CTxFWIn(const CTxIn& in) : CTxIn(in) {}
};

// A session output; sent on the wire as the plain CTxOut.
class CTxFWOut : public CTxOut
{
public:
    CTxFWOut() = default;
    explicit CTxFWOut(const CTxOut& out) : CTxOut(out) {}
};

// One participant's entry of a mixing session: the inputs it spends, the
// denominated outputs it asks for, the amount it declares and its
// collateral. On the masternode it also names the peer that sent it.
class CFogweaveEntry
{
public:
    bool fIsSet = false;
    std::vector<CTxFWIn> vecInputs;
    std::vector<CTxFWOut> vecOutputs;
    int64_t nAmount = 0;
    CTransaction txCollateral;
    // GetTime when Add filled the entry.
    int64_t nAddTime = 0;
    // Id of the peer whose "fwi" made the entry (-1: none, the client's own);
    // only that peer's signatures are taken for its inputs.
    int64_t nPeerId = -1;

    // Fills an empty entry (inputs unsigned); false, nothing changed, when it
    // is filled already.
    bool Add(const std::vector<CTxIn>& vinIn, int64_t nAmountIn, const CTransaction& collateral,
             const std::vector<CTxOut>& voutIn);
    // Takes the signature script of txinSigned for the first input with the
    // same outpoint and sequence number; false when there is none or that
    // input is signed already. The input's prevScript stays: a signed input
    // from a peer carries none.
    bool AddSig(const CTxIn& txinSigned);
};

// The mixing pool as the chain and the wallet see it (subsystem of coin
// mixing, above the network as well). The built-in pool does nothing on a
// block and only records what the wallet hands it; its state, entries and
// session set are what a test puts there.
class CMixingPoolInterface
{
public:
    static const int POOL_STATUS_ERROR = 7;
    static const int POOL_STATUS_SUCCESS = 8;

    int nState = 0;
    // The denominations of the current session, a bit set over
    // fogWeaveDenominations: bit 0 the first (largest) entry. Written under
    // the pool's lock, read by the window without it.
    std::atomic<int> sessionDenom{0};
    // Masternode: one entry per participant, in the order they were
    // accepted; client: its own submitted entry.
    std::vector<CFogweaveEntry> vecEntries;

    virtual ~CMixingPoolInterface() = default;

    // Drops the pool's timed-out entries and sessions.
    virtual void CheckTimeout();
    // Lets the pool act on a new tip.
    virtual void NewBlock();

    // The bit set of the denominations the outputs use; 0 when any output is
    // not a denomination. fSingleRandomDenom keeps one of the bits at random
    // (the built-in pool ignores it).
    virtual int GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom = false) const;
    // Takes a prepared entry for the session. The built-in pool appends it to
    // entries and sends nothing.
    virtual void SendFogweaveDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                                        CAmount nAmount);
};

// The installed implementations; never null. Start-up points them at the
// masternode subsystem's objects, which must then live until shutdown, before
// any other thread runs; they are not changed afterwards.
extern CMasternodePaymentsInterface* masternodePayments;
extern CMasternodeManInterface* mnodeman;
extern CMixingPoolInterface* fogWeavePool;

#endif // TAVRIN_MASTERNODEVIEW_H
