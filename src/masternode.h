#ifndef TAVRIN_MASTERNODE_H
#define TAVRIN_MASTERNODE_H

// One known masternode: a service node that proves its stake with a
// collateral output of 70,000 coins and signs its pings and votes with a
// second key. The list (masternodelist.h) holds every record by value, under
// its own lock; nothing outside the list keeps a pointer into it. Also here:
// the block hash below a height that scores are formed from, and what
// start-up and shutdown ask of the cache file and of this node's own
// masternode, which are seams until those are built.

#include "amount.h"
#include "coinselection.h"
#include "masternodeview.h"
#include "netbase.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The protocol version of announcements, pings, the payments minimum and the
// default of -masternodeminprotocol.
static const int MIN_MASTERNODE_PROTOCOL_VERSION = 60010;
// The output of the transaction that tests a collateral's spendability; the
// coin it leaves is the test's fee.
static const CAmount MASTERNODE_COLLATERAL_TEST_VALUE = 69999 * COIN;
// Seconds without a refresh after which a record is expired, and after which
// the list removes it.
static const int64_t MASTERNODE_EXPIRATION_SECONDS = 3900;
static const int64_t MASTERNODE_REMOVAL_SECONDS = 4200;

// a - b, held at the ends of the int64 range. The times of a record come
// from mncache.dat and from peers and may be anything; a difference of them
// (an age, a duration) must not overflow.
inline int64_t MasternodeTimeDiff(int64_t a, int64_t b)
{
    int64_t nDiff;
    if (__builtin_sub_overflow(a, b, &nDiff))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return nDiff;
}

enum MasternodeState {
    MASTERNODE_ENABLED = 1,
    MASTERNODE_EXPIRED = 2,
    MASTERNODE_VIN_SPENT = 3, // final
    MASTERNODE_REMOVE = 4,
    MASTERNODE_POS_ERROR = 5, // set by nothing; a stored record may carry it
};

// Times are Unix seconds of the adjusted time unless said otherwise. A plain
// value: copies carry every member (lastPaid included), and the record has
// no lock of its own; the list's lock guards the records it holds.
class CMasternode
{
public:
    // Collateral input; its outpoint identifies the masternode.
    CTxIn vin;
    CService addr;
    // Collateral key: owns the collateral and signs the announcement.
    CPubKey pubkey;
    // Masternode key: signs pings, votes, mixing queues and lock votes.
    CPubKey pubkey2;
    std::vector<unsigned char> vchSig;
    int nState;
    // Signing time of the accepted announcement.
    int64_t sigTime;
    // Signing time of the last accepted ping.
    int64_t lastPingTime;
    // When an announcement or ping last refreshed the record; drives expiry.
    int64_t lastSeen;
    // Cached collateral age in blocks (0: not cached) and the best height it
    // was cached at.
    int inputAge;
    int inputAgeHeight;
    // Check skips the collateral test; only a stored record can carry it.
    bool fSkipCollateralCheck;
    // May still broadcast one fee-exempt mixing transaction.
    bool allowFreeTx;
    int protocolVersion;
    // The list's mixing-queue count at this masternode's last accepted queue
    // announcement; 0 = none.
    int64_t nLastFwq;
    // Receives rewardPercentage percent (0 to 100) of the payment; empty =
    // none.
    CScript rewardAddress;
    int rewardPercentage;
    int nVote;
    int64_t lastVoteTime;
    // Kept for the stored form only.
    int nScanningErrorCount;
    int nLastScanningErrorHeight;
    // When this node last saw the masternode paid.
    int64_t lastPaid;
    // The address took a TCP connection at the last probe.
    bool fReachable;

    // Whether the listed fields still match vchSig, so that a list reply
    // carrying them verifies at the receiver. Not stored in the cache file: a
    // record read from it is checked when first served; a record made here
    // from an accepted announcement (or the node's own) matches.
    enum class SignedFields : unsigned char {
        UNCHECKED,
        MATCH,
        // A pay-to-script-hash reward was cleared on arrival: never served.
        CHANGED,
    };
    SignedFields signedFields;

    // Null input, unset keys, state 1, sigTime and lastPaid now.
    CMasternode();
    // From an announcement's values; otherwise as the default record.
    CMasternode(const CService& addrIn, const CTxIn& vinIn, const CPubKey& pubkeyIn,
                const std::vector<unsigned char>& vchSigIn, int64_t sigTimeIn, const CPubKey& pubkey2In,
                int protocolVersionIn, const CScript& rewardAddressIn, int rewardPercentageIn);

    // lastSeen = t, or the adjusted time when t is 0.
    void UpdateLastSeen(int64_t t = 0);

    // Updates nState: nothing during a shutdown or while another thread holds
    // cs_main (taken only by try-lock, so it never waits for the chain); a
    // spent collateral (3) is final; 4200 s or more without a refresh gives
    // 4, 3900 s or more 2; then, unless fSkipCollateralCheck, a collateral
    // that a new transaction could not spend gives 3; else 1.
    void Check();

    // Whether nState is 1 and the address was reachable at its last probe.
    bool IsEnabled() const { return nState == MASTERNODE_ENABLED && fReachable; }

    // The score for the block below nBlockHeight (GetBlockHash); mode is
    // ignored. 0 without a best block or when the height has no hash. Takes
    // cs_main: not to be called under the list's lock.
    uint256 CalculateScore(int mode, int64_t nBlockHeight) const;
    // The same over the block hash already found.
    uint256 CalculateScore(const uint256& hashBlock) const;

    // "ENABLED", "EXPIRED", "VIN_SPENT", "REMOVE", "POS_ERROR" for states 1
    // to 5, "ACTIVE" for any other.
    std::string StatusText() const;

    // The cache file's form: a version byte (written 0, any read), then the
    // fields from vin to fReachable in declaration order, signedFields left
    // out.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const unsigned char nVersion = 0;
        s << nVersion << vin << addr << pubkey << pubkey2 << vchSig << (int32_t)nState << sigTime << lastPingTime
          << lastSeen << (int32_t)inputAge << (int32_t)inputAgeHeight << fSkipCollateralCheck << allowFreeTx
          << (int32_t)protocolVersion << nLastFwq << rewardAddress << (int32_t)rewardPercentage << (int32_t)nVote
          << lastVoteTime << (int32_t)nScanningErrorCount << (int32_t)nLastScanningErrorHeight << lastPaid
          << fReachable;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        unsigned char nVersion;
        int32_t nStateIn, nAge, nAgeHeight, nProtocol, nPercentage, nVoteIn, nErrors, nErrorHeight;
        s >> nVersion >> vin >> addr >> pubkey >> pubkey2 >> vchSig >> nStateIn >> sigTime >> lastPingTime >>
            lastSeen >> nAge >> nAgeHeight >> fSkipCollateralCheck >> allowFreeTx >> nProtocol >> nLastFwq >>
            rewardAddress >> nPercentage >> nVoteIn >> lastVoteTime >> nErrors >> nErrorHeight >> lastPaid >>
            fReachable;
        nState = nStateIn;
        inputAge = nAge;
        inputAgeHeight = nAgeHeight;
        protocolVersion = nProtocol;
        rewardPercentage = nPercentage;
        nVote = nVoteIn;
        nScanningErrorCount = nErrors;
        nLastScanningErrorHeight = nErrorHeight;
        signedFields = SignedFields::UNCHECKED;
    }

    friend void swap(CMasternode& a, CMasternode& b);
};

// The transaction whose admission to the memory pool tests a collateral: vin
// as its only input, one output of MASTERNODE_COLLATERAL_TEST_VALUE to the
// mixing pool's collateral script. Never signed, stored or sent.
CTransaction CollateralTestTransaction(const CTxIn& vin);

// The hash of the best-chain block at nBlockHeight - 1 (height 0: the best
// height instead; a negative height: the best block itself, as payment
// winners below height 577 ask). False without a best block, when the best
// height is 0, above the best height + 1, or when the block would be the
// genesis block (so height 1 always fails). Answers are cached per height and
// a cached one is used only while its block is still at that height of the
// best chain (a negative height's, while it is in the best chain), so a
// reorganisation never leaves a height answering a block that left it. The
// cache holds one entry per height asked; negative heights are asked only
// for payment winners of heights below 577 within the window the winners are
// kept in (from the best height less 10), so a few hundred of those at most.
// Takes cs_main (a caller may hold it), so never call it under the list's
// lock; hashRet is untouched on failure.
bool GetBlockHash(uint256& hashRet, int nBlockHeight);
// Forgets every cached answer: for tests, whose chains one after the other
// reuse block hashes at other heights.
void ForgetBlockHashes();

#endif // TAVRIN_MASTERNODE_H
