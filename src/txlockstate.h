#ifndef TAVRIN_TXLOCKSTATE_H
#define TAVRIN_TXLOCKSTATE_H

// The instant-lock and mixing state that the chain reads: which outpoints a
// complete lock holds, the lock records with their votes, and the finished
// mixing transactions that masternodes signed, and the lock requests and
// votes that peers are served. The lock requests and votes and the mixing
// pool fill these maps; until they are built the maps stay empty.

#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <vector>

// Votes of the lock's height that make a lock complete.
static const int INSTANT_LOCK_SIGNATURES = 10;

// One masternode's vote for locking a transaction at a block height.
class CConsensusVote
{
public:
    // The voting masternode's collateral input; only its outpoint matters.
    CTxIn vin;
    uint256 txHash;
    int nBlockHeight;
    std::vector<unsigned char> vchSig;

    CConsensusVote() : nBlockHeight(0) {}

    // The "txlvote" payload: transaction hash, input, signature, height.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, txHash);
        ::Serialize(s, vin);
        ::Serialize(s, vchSig);
        ::Serialize(s, (int32_t)nBlockHeight);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nHeight;
        ::Unserialize(s, txHash);
        ::Unserialize(s, vin);
        ::Unserialize(s, vchSig);
        ::Unserialize(s, nHeight);
        nBlockHeight = nHeight;
    }
};

// The lock record of one transaction.
class CTransactionLock
{
public:
    // Height whose votes count; 0 while only votes opened the record.
    int nBlockHeight;
    uint256 txHash;
    // Every vote added, in arrival order, whatever height it names.
    std::vector<CConsensusVote> vecVotes;
    // Unix seconds: removed once the time is past this.
    int nExpiration;
    // Unix seconds: the lock's time-out as the chain reports it.
    int nTimeout;

    CTransactionLock() : nBlockHeight(0), nExpiration(0), nTimeout(0) {}

    // -1 while nBlockHeight is 0, else the number of votes for nBlockHeight.
    int CountSignatures() const;
};

// A finished mixing transaction with the signature of the masternode that
// built it.
class CFogweaveBroadcastTx
{
public:
    CTransaction tx;
    // Collateral input of that masternode.
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    // Adjusted time, in seconds, of the signature.
    int64_t nSigTime;

    CFogweaveBroadcastTx() : nSigTime(0) {}

    // The "fwtx" payload: transaction, input, signature, signing time.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, tx);
        ::Serialize(s, vin);
        ::Serialize(s, vchSig);
        ::Serialize(s, nSigTime);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, tx);
        ::Unserialize(s, vin);
        ::Unserialize(s, vchSig);
        ::Unserialize(s, nSigTime);
    }
};

// Guards the maps below. Taken after cs_main where both are held, and
// never held while taking another lock.
extern RecursiveMutex cs_txlocks;

// Outpoint -> the transaction whose complete lock holds it; admission and
// block checks refuse any other spender.
extern std::map<COutPoint, uint256> mapLockedInputs GUARDED_BY(cs_txlocks);
// Transaction id -> its lock record.
extern std::map<uint256, CTransactionLock> mapTxLocks GUARDED_BY(cs_txlocks);
// Transaction id -> the signed finished mixing transaction; admission asks no
// fee of these.
extern std::map<uint256, CFogweaveBroadcastTx> mapFogweaveBroadcastTxes GUARDED_BY(cs_txlocks);
// Lock requests by transaction id: the ones accepted and our own; peers
// are served from here.
extern std::map<uint256, CTransaction> mapTxLockReq GUARDED_BY(cs_txlocks);
// Lock requests refused, by transaction id.
extern std::map<uint256, CTransaction> mapTxLockReqRejected GUARDED_BY(cs_txlocks);
// Votes seen or cast, by vote hash.
extern std::map<uint256, CConsensusVote> mapTxLockVote GUARDED_BY(cs_txlocks);

// Creates or refreshes the lock record of a transaction the wallet sends with
// an instant-lock request. The instant-lock handling fills this in; until then
// it records nothing. The wallet does not use the result.
bool CreateNewLock(const CTransaction& tx);

#endif // TAVRIN_TXLOCKSTATE_H
