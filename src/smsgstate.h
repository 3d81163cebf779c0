#ifndef TAVRIN_SMSGSTATE_H
#define TAVRIN_SMSGSTATE_H

// The secure-messaging engine's process-wide state: its locks, the own
// addresses that receive messages, the options, the bucket index, the three
// notifications, and the settings file smsg.ini that keeps the options and
// the addresses between runs. Every other unit of the engine reads it.
//
// Lock order for blocking acquisitions, outermost first: cs_main, the
// wallet's lock, cs_vNodes, a peer's send lock, the peer's cs_smsgPeer,
// cs_smsg, cs_smsgDB. The wallet's key-store lock, taken inside wallet calls,
// is innermost.
//
// The running flag itself, fSecMsgEnabled, is declared in main.h, where the
// peer dispatcher reads it; fDebugSmsg and fNoSmsg are start-up's (util.h).

#include "main.h"
#include "sync.h"
#include "util.h"

#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

class SecMsgStored;

// Every line the engine logs is in the category "smessage"; the chattier ones
// need -debugsmsg (or any -debug) as well.
#define SMSG_LOG(...) LogPrint("smessage", __VA_ARGS__)
#define SMSG_DEBUG(...)                          \
    do {                                         \
        if (fDebugSmsg)                          \
            LogPrint("smessage", __VA_ARGS__);   \
    } while (0)

// Guards smsgBuckets, smsgAddresses, the bucket files and the reads and
// writes of smsgOptions as a whole.
extern RecursiveMutex cs_smsg;
// Guards the message database (smsgDB, see smsgdb.h) and every SecMsgDB.
extern RecursiveMutex cs_smsgDB;

// One own address that may receive messages.
class SecMsgKeyEntry
{
public:
    std::string strAddress; // base58 address text, as listed
    bool fRecv = true;      // messages to it are looked for
    bool fAnon = true;      // anonymous messages to it are accepted too

    SecMsgKeyEntry() = default;
    SecMsgKeyEntry(const std::string& strAddressIn, bool fRecvIn, bool fAnonIn)
        : strAddress(strAddressIn), fRecv(fRecvIn), fAnon(fAnonIn) {}
};

// The engine's options. Each is read on its own by other threads (the block
// scan on the network thread, the RPC commands), so each is atomic; a
// coherent look at several is taken under cs_smsg.
class SecMsgSettings
{
public:
    std::atomic<bool> fNewAddressRecv{true}; // receive flag of an address the wallet adds later
    std::atomic<bool> fNewAddressAnon{true}; // anonymous flag of such an address
    std::atomic<bool> fScanIncoming{true};   // public keys of received blocks are collected
};

// The time the engine judges message times by (their range, a bucket's
// expiry, a peer's match and ignore times) and stamps its own messages with:
// the network-adjusted time the chain uses, so nodes whose clocks are set
// apart by no more than the network corrects agree on what lies ahead.
int64_t SecMsgNow();

// One stored message in the bucket index: its time, the first 8 bytes of its
// encrypted payload (zeros when shorter), and where its header starts in its
// bucket file. Two tokens are the same message when time and sample match;
// the offset and the digest take no part.
class SecMsgToken
{
public:
    int64_t nTimestamp = 0;
    uint8_t chSample[8] = {0};
    int64_t nOffset = 0;
    // The first 8 bytes of the SHA-256 of the whole message (header and
    // payload): tells apart two messages a sender gave the same token.
    uint64_t nDigest = 0;

    SecMsgToken() = default;
    SecMsgToken(int64_t nTimestampIn, const uint8_t* pPayload, uint32_t nPayloadSize, int64_t nOffsetIn)
        : nTimestamp(nTimestampIn), nOffset(nOffsetIn)
    {
        if (nPayloadSize > 7)
            memcpy(chSample, pPayload, sizeof(chSample));
    }

    bool operator<(const SecMsgToken& b) const
    {
        if (nTimestamp != b.nTimestamp)
            return nTimestamp < b.nTimestamp;
        return memcmp(chSample, b.chSample, sizeof(chSample)) < 0;
    }
    bool operator==(const SecMsgToken& b) const
    {
        return nTimestamp == b.nTimestamp && memcmp(chSample, b.chSample, sizeof(chSample)) == 0;
    }
};

// Most messages kept under one token: the first and, since the token is
// the sender's to choose, up to three others with the same time and first
// payload bytes.
static const size_t SECMSG_MAX_TOKEN_MESSAGES = 4;

// One ten-minute bucket of the message store: its tokens, their hash and the
// lock this node keeps on it while one peer owes it the bucket's messages.
class SecMsgBucket
{
public:
    int64_t nTimeChanged = 0; // SecMsgNow of the last rehash; 0 before the first
    uint32_t nHash = 0;       // hash over the token samples; 0 before the first
    uint32_t nLockCount = 0;  // housekeeping passes left while locked; 0 unlocked
    int32_t nLockPeerId = 0;  // the peer the lock waits for; 0 unlocked
    std::set<SecMsgToken> setTokens;
    // The other messages of tokens in setTokens (other bytes under the same
    // token), at most SECMSG_MAX_TOKEN_MESSAGES - 1 a token. Peers know a
    // message by its token alone, so these are neither counted nor hashed;
    // they go out beside the first when its token is asked for.
    std::multiset<SecMsgToken> setOthers;

    // Whether the bucket holds this very message: its token with the same
    // digest, first or other.
    bool Holds(const SecMsgToken& token) const;
    // How many messages the bucket holds under the token (0 when none).
    size_t CountOf(const SecMsgToken& token) const;
    // Drops the message of the token stored at its nOffset (one found
    // damaged); another message of the token, if held, takes its place. The
    // caller rehashes.
    void Forget(const SecMsgToken& token);

    // Sets nTimeChanged to now and nHash to the XXH32 (seed 1) of the tokens'
    // samples in token order, which is the same on every node holding the
    // same messages. Under cs_smsg, like every bucket (smsgbuckets.cpp).
    void hashBucket();
};

// Bucket time -> bucket, ascending.
extern std::map<int64_t, SecMsgBucket> smsgBuckets GUARDED_BY(cs_smsg);
// The own receiving addresses, in file order.
extern std::vector<SecMsgKeyEntry> smsgAddresses GUARDED_BY(cs_smsg);
extern SecMsgSettings smsgOptions;
// The engine's threads ("smsg" and "smsg-pow") run in it.
extern boost::thread_group threadGroupSmsg;

// Raised with the record just filed in the inbox, and with the outbox copy
// just written by a send (the latter with cs_smsgDB held: a handler must not
// wait for a thread that needs it). The third is raised once the messages
// held back while the wallet was locked have been scanned. Handlers run on
// the raising thread.
extern boost::signals2::signal<void(SecMsgStored& inboxHdr)> NotifySecMsgInboxChanged;
extern boost::signals2::signal<void(SecMsgStored& outboxHdr)> NotifySecMsgOutboxChanged;
extern boost::signals2::signal<void()> NotifySecMsgWalletUnlocked;

// Both do nothing and answer 0 while messaging is off.
//
// SecureMsgReadIni appends the addresses of smsg.ini (in the network's data
// directory) to smsgAddresses and sets the options it names; bad lines are
// logged and skipped. 1 when the file cannot be opened (a missing file is the
// normal first start), else 0.
int SecureMsgReadIni();
// SecureMsgWriteIni writes the options and smsgAddresses to "smsg.ini~",
// flushes it to disk and renames it over smsg.ini. 0 done; 1 when the file
// cannot be made, a write, the flush or the rename fails: the old smsg.ini is
// then left as it was and "smsg.ini~" is removed.
int SecureMsgWriteIni();

// Appends the wallet's own address-book addresses (labels beginning "ao "
// aside) that are not listed yet, both flags on. Without a wallet nothing is
// added. Takes the wallet's lock, then cs_smsg, one after the other. 0.
int SecureMsgAddWalletAddresses();

#endif // TAVRIN_SMSGSTATE_H
