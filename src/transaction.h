#ifndef TAVRIN_TRANSACTION_H
#define TAVRIN_TRANSACTION_H

#include "amount.h"
#include "script.h"
#include "serialize.h"
#include "uint256.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Chain-layer records named by the chain rules declared on CTransaction below.
class CBlockIndex;
class CDiskTxPos;
class CInputVerifier;
class CTransaction;
class CTxDB;
class CTxIndex;

// The fetched inputs of one transaction: previous transaction id -> its index
// entry (with one spent marker per output) and the transaction itself.
typedef std::map<uint256, std::pair<CTxIndex, CTransaction> > MapPrevTx;

// nLockTime below this is a block height, from it on a Unix time.
static const unsigned int LOCKTIME_THRESHOLD = 500000000;

// Readers grow record vectors by at most this many entries at a time (about
// 5,000,000 bytes of records), so a forged count costs one batch of memory
// before the stream runs out of data.
static const unsigned int MAX_TXIN_BATCH = 52083;
static const unsigned int MAX_TXOUT_BATCH = 125000;

namespace transaction_detail {
// Empties v, reads its compact-size count and then the entries, growing v by
// at most nBatch entries before the entries of that batch have been read.
template <typename Stream, typename T>
void UnserializeBatched(Stream& s, std::vector<T>& v, uint64_t nBatch)
{
    v.clear();
    const uint64_t nSize = ReadCompactSize(s);
    uint64_t nHeld = 0;
    while (nHeld < nSize) {
        const uint64_t nNext = std::min<uint64_t>(nSize, nHeld + nBatch);
        v.resize(nNext);
        for (; nHeld < nNext; nHeld++)
            v[nHeld].Unserialize(s);
    }
}

template <typename Stream, typename T>
void SerializeVector(Stream& s, const std::vector<T>& v)
{
    WriteCompactSize(s, v.size());
    for (const T& item : v)
        item.Serialize(s);
}
} // namespace transaction_detail

// One output of an earlier transaction. Serialised as its 36 raw bytes (hash
// as stored, then n little-endian).
class COutPoint
{
public:
    uint256 hash;
    uint32_t n;

    // Null: hash zero, n 0xFFFFFFFF (the previous outpoint of a coinbase).
    COutPoint() { SetNull(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    void SetNull()
    {
        hash.SetNull();
        n = (uint32_t)-1;
    }
    bool IsNull() const { return hash.IsNull() && n == (uint32_t)-1; }

    // Hashes as 256-bit unsigned numbers, then n.
    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        return a.hash < b.hash || (a.hash == b.hash && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    // "COutPoint(<first 10 hex digits>, n)".
    std::string ToString() const;
    // "<64 hex digits>-n".
    std::string ToStringShort() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << hash << n;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> hash >> n;
    }
};

// An input: spends prevout with scriptSig. prevScript is memory-only scratch
// for the code that signs (never serialised, never compared); the
// constructors leave it empty and copies carry it along.
class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    CScript prevScript;
    uint32_t nSequence;

    CTxIn() { nSequence = std::numeric_limits<uint32_t>::max(); }
    explicit CTxIn(const COutPoint& prevoutIn, const CScript& scriptSigIn = CScript(),
                   uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max())
        : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn)
    {
    }
    CTxIn(const uint256& hashPrevTx, uint32_t nOut, const CScript& scriptSigIn = CScript(),
          uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max())
        : prevout(hashPrevTx, nOut), scriptSig(scriptSigIn), nSequence(nSequenceIn)
    {
    }

    bool IsFinal() const { return nSequence == std::numeric_limits<uint32_t>::max(); }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    std::string ToString() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << prevout << scriptSig << nSequence;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> prevout >> scriptSig >> nSequence;
    }
};

// An output: nValue granets to scriptPubKey. nMixRounds is the wallet's
// memory-only count of mixing rounds (-10: not counted yet); it is never
// serialised, but copies carry it and equality compares it.
class CTxOut
{
public:
    CAmount nValue;
    int nMixRounds;
    CScript scriptPubKey;

    CTxOut() { SetNull(); }
    CTxOut(CAmount nValueIn, const CScript& scriptPubKeyIn)
        : nValue(nValueIn), nMixRounds(-10), scriptPubKey(scriptPubKeyIn)
    {
    }

    // nValue -1, nMixRounds -10, empty script.
    void SetNull()
    {
        nValue = -1;
        nMixRounds = -10;
        scriptPubKey.clear();
    }
    bool IsNull() const { return nValue == -1; }

    // The first output of a coinstake: value 0 and an empty script.
    void SetEmpty()
    {
        nValue = 0;
        scriptPubKey.clear();
    }
    bool IsEmpty() const { return nValue == 0 && scriptPubKey.empty(); }

    // Double SHA-256 of the serialised output.
    uint256 GetHash() const;

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nValue == b.nValue && a.nMixRounds == b.nMixRounds && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    // "CTxOut(empty)" or "CTxOut(nValue=<money>, scriptPubKey=<script>)".
    std::string ToString() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nValue << scriptPubKey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nValue >> scriptPubKey;
    }
};

// Vector forms used by the transaction and by signature hashing. The readers
// empty the vector first and grow it in batches (MAX_TXIN_BATCH,
// MAX_TXOUT_BATCH).
template <typename Stream>
void SerializeTxInVector(Stream& s, const std::vector<CTxIn>& vin)
{
    transaction_detail::SerializeVector(s, vin);
}
template <typename Stream>
void SerializeTxOutVector(Stream& s, const std::vector<CTxOut>& vout)
{
    transaction_detail::SerializeVector(s, vout);
}
template <typename Stream>
void UnserializeTxInVector(Stream& s, std::vector<CTxIn>& vin)
{
    transaction_detail::UnserializeBatched(s, vin, MAX_TXIN_BATCH);
}
template <typename Stream>
void UnserializeTxOutVector(Stream& s, std::vector<CTxOut>& vout)
{
    transaction_detail::UnserializeBatched(s, vout, MAX_TXOUT_BATCH);
}

// A transaction. One byte form for wire, disk and hashing: nVersion, nTime,
// inputs, outputs, nLockTime; nothing depends on the stream type or version.
// nDoSPenalty is the memory-only misbehaviour score of this copy: failed
// consensus checks add to it (also on a const transaction) and the peer code
// charges it to the sender.
class CTransaction
{
public:
    static const int CURRENT_VERSION = 1;

    int nVersion;
    uint32_t nTime;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;
    mutable int nDoSPenalty;

    // Version 1, stamped with the adjusted network time, no inputs or outputs.
    CTransaction() { SetNull(); }

    void SetNull();
    bool IsNull() const { return vin.empty() && vout.empty(); }

    // Adds nDoSIn to the misbehaviour score and returns fIn, so a check can
    // say `return tx.DoS(100, ReportError(...))`.
    bool DoS(int nDoSIn, bool fIn) const
    {
        nDoSPenalty += nDoSIn;
        return fIn;
    }

    // The transaction id: double SHA-256 of the serialised form, recomputed on
    // every call.
    uint256 GetHash() const;

    // Bytes of the serialised form, computed without writing.
    unsigned int GetSerializedSize() const;

    // Sum of the output values. Throws std::runtime_error "CTransaction::
    // GetValueOut() : value out of range" when a value or a partial sum leaves
    // MoneyRange; transactions that passed CheckTransaction never throw.
    CAmount GetValueOut() const;

    // One input with a null outpoint, and at least one output.
    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull() && vout.size() >= 1; }

    // A real first outpoint, at least two outputs, the first one empty.
    bool IsCoinStake() const
    {
        return vin.size() > 0 && !vin[0].prevout.IsNull() && vout.size() >= 2 && vout[0].IsEmpty();
    }

    // Every serialised field equal; nDoSPenalty is not compared.
    friend bool operator==(const CTransaction& a, const CTransaction& b)
    {
        return a.nVersion == b.nVersion && a.nTime == b.nTime && a.vin == b.vin && a.vout == b.vout &&
               a.nLockTime == b.nLockTime;
    }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    std::string ToString() const;

    // --- Chain rules. The chain layer defines these (txcheck.cpp, txinputs.cpp,
    // blockconnect.cpp); nothing below the chain layer calls them. Callers of
    // FetchInputs, ConnectInputs and DisconnectInputs hold cs_main
    // (checked at run time: this layer cannot name the lock).

    // The context-free consensus checks; a failure is logged and scored on
    // nDoSPenalty (a repeated input outpoint fails silently, unscored).
    bool CheckTransaction() const;

    // dPriorityInputs divided by the size (nTxSize, or the serialised size when
    // 0) less, per input, 41 + min(scriptSig length, 110) while the size stays
    // above that; 0 for a size of 0.
    double ComputePriority(double dPriorityInputs, unsigned int nTxSize = 0) const;

    // Reads this transaction by id from the index and the block files; false
    // when either read fails (the transaction is then reset).
    bool ReadFromDisk(CTxDB& txdb, const uint256& hash, CTxIndex& txindexRet);
    // The same for the outpoint's transaction; also false (and reset) when the
    // outpoint's index is not below the output count.
    bool ReadFromDisk(CTxDB& txdb, COutPoint prevout, CTxIndex& txindexRet);
    bool ReadFromDisk(CTxDB& txdb, COutPoint prevout);
    // Opens the index read-only itself.
    bool ReadFromDisk(COutPoint prevout);

    // The output that input spends. Throws std::runtime_error
    // "CTransaction::GetOutputFor() : prevout.hash not found" or "... :
    // prevout.n out of range" when inputs lack it.
    const CTxOut& GetOutputFor(const CTxIn& input, const MapPrevTx& inputs) const;

    // 0 for a coinbase, else the sum of the spent outputs' values, unchecked.
    // Throws as GetOutputFor.
    CAmount GetValueIn(const MapPrevTx& inputs) const;

    // Fetches the previous transaction of every input, with its index entry,
    // from mapTestPool (only with fBlock or fMiner), the index and the block
    // files, or the memory pool (an absent entry, or one at the memory-pool
    // position). On false: fInvalid means an input names an output its
    // previous transaction lacks (scored 100); fReadError means the index or a
    // block file could not be read, a local fault that says nothing about the
    // transaction (never scored); neither means a previous transaction is
    // missing, so the caller may keep this one as an orphan. pmapIndexRead
    // holds index entries the caller has read from txdb under the same hold
    // of cs_main; each is taken instead of reading its record again.
    bool FetchInputs(CTxDB& txdb, const std::map<uint256, CTxIndex>& mapTestPool, bool fBlock, bool fMiner,
                     MapPrevTx& inputsRet, bool& fInvalid, bool& fReadError,
                     const std::map<uint256, CTxIndex>* pmapIndexRead = nullptr) const;

    // Checks every input against the output it spends (range, maturity below
    // pindexBlock, time order, value, not yet spent, then the scripts under
    // flags when fValidateSig) and that the inputs cover the outputs (not for a
    // coinstake). Marks the spent outputs with posThisTx in copies of the index
    // entries of inputs, which stays as it is, and, with fBlock or fMiner,
    // stores the changed entries in mapTestPool.
    // inputs must hold every previous transaction (FetchInputs); a missing one
    // stops the process.
    // With pverifier the scripts are judged by it instead of VerifySignature
    // on the spot (block connection judges them on worker threads); a
    // refusal from it is reported exactly as one from VerifySignature.
    bool ConnectInputs(CTxDB& txdb, const MapPrevTx& inputs, std::map<uint256, CTxIndex>& mapTestPool,
                       const CDiskTxPos& posThisTx, const CBlockIndex* pindexBlock, bool fBlock, bool fMiner,
                       unsigned int flags, bool fValidateSig, CInputVerifier* pverifier = nullptr) const;

    // Undoes this transaction's spends in the index (the spent markers of the
    // outputs it spends back to null) and erases its own record. False
    // (logged) when a spent transaction's record is missing, does not have
    // the spent output or cannot be written back.
    bool DisconnectInputs(CTxDB& txdb) const;

    // The coin age of the inputs in coin-days: per input old enough to stake,
    // value times seconds held, in cents, summed and turned into days. An
    // input whose spent transaction cannot be read is skipped. False when the
    // transaction is older than a spent one, or a spent transaction's block
    // header cannot be read. 0 for a coinbase. pindexPrev is not used. Reads
    // only txdb and the block files, so it needs no lock of the chain.
    bool GetCoinAge(CTxDB& txdb, const CBlockIndex* pindexPrev, uint64_t& nCoinAge) const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << nTime;
        SerializeTxInVector(s, vin);
        SerializeTxOutVector(s, vout);
        s << nLockTime;
    }
    // A short stream throws the stream's end-of-data error, leaving this
    // transaction partly read; callers discard it.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> nTime;
        UnserializeTxInVector(s, vin);
        UnserializeTxOutVector(s, vout);
        s >> nLockTime;
    }
};

#endif // TAVRIN_TRANSACTION_H
