/*
 * Exchanges stored messages with peers, bucket by bucket. SecureMsgSendData announces buckets with
 * smsgInv; the receiver answers smsgShow for those it lacks something of, gets their tokens in
 * smsgHave, names the missing ones in smsgWant and receives them in smsgMsg, or replies smsgMatch
 * when it needs nothing. SecureMsgReceiveData hands each command to its handler. Progress with a
 * peer lives in its SecMsgPeerState under cs_smsgPeer, the buckets under cs_smsg; where both are
 * held, cs_smsgPeer is taken first. Points for bad input are given after both are released.
 */
#include "smsgprotocol.h"

#include "main.h"
#include "net.h"
#include "random.h"
#include "smsgbuckets.h"
#include "smsgmessage.h"
#include "smsgscan.h"
#include "utiltime.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cinttypes>
#include <exception>
#include <map>
#include <set>

namespace {

// ---------------------------------------------------------------------------
// Per-peer records
// ---------------------------------------------------------------------------

// A leaf: held only to find, add or drop a record.
Mutex cs_smsgPeers;
// Shared ownership lets a handler finish with a record that is erased from the map meanwhile.
std::map<int, std::shared_ptr<SecMsgPeerState> > mapPeerStates GUARDED_BY(cs_smsgPeers);
boost::signals2::connection connNodeDestroyed;

// ---------------------------------------------------------------------------
// The connected peers
// ---------------------------------------------------------------------------

class NodePeer : public SecMsgPeer
{
public:
    // Keeps a bare pointer and takes no reference on the node, so the wrapper must not outlive the
    // caller's hold on it.
    explicit NodePeer(CNode* pnodeIn) : pnode(pnodeIn) {}

    int GetId() const override { return pnode->GetId(); }
    std::string GetName() const override { return pnode->strPeerName; }
    void PushCommand(const char* pszCommand) override { pnode->PushCommand(pszCommand); }
    void PushData(const char* pszCommand, const std::vector<uint8_t>& vchData) override
    {
        pnode->PushCommand(pszCommand, vchData);
    }
    void Misbehaving(int nScore) override { ::Misbehaving(pnode->GetId(), nScore); }
    bool SendQueueFull() const override { return pnode->nSendSize > SendBufferSize(); }
    void WithSendLock(const std::function<void()>& f) override
    {
        LOCK(pnode->cs_vSendQueue);
        f();
    }

private:
    CNode* pnode;
};

class ConnectedPeers : public SecMsgNetwork
{
public:
    void ForEachPeer(const std::function<void(SecMsgPeer&)>& f) override
    {
        // The nodes are held while f runs and released on both ways out; without the catch, a
        // throwing f would leave them held.
        const std::vector<CNode*> vPeers = HoldPeers();
        try {
            for (CNode* pnode : vPeers) {
                NodePeer peer(pnode);
                f(peer);
            }
        } catch (...) {
            ReleasePeers(vPeers);
            throw;
        }
        ReleasePeers(vPeers);
    }
};

ConnectedPeers connectedPeers;
std::atomic<SecMsgNetwork*> pSecMsgNetwork{nullptr};

// ---------------------------------------------------------------------------
// Wire fields
// ---------------------------------------------------------------------------

uint32_t ReadLE32(const uint8_t* p)
{
    return SecMsgReadLE32(p);
}

int64_t ReadLE64(const uint8_t* p)
{
    uint64_t n = 0;
    // Goes from the highest byte down: the bytes 2c 01 followed by six zeros give 1 * 256 + 44 =
    // 300.
    for (int i = 7; i >= 0; i--)
        n = n << 8 | p[i];
    return (int64_t)n;
}

void AppendLE32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(n >> (8 * i)));
}

void AppendLE64(std::vector<uint8_t>& v, int64_t n)
{
    // Shifted as unsigned, so a negative time is written as its two's complement bytes and
    // ReadLE64 gives it back.
    for (int i = 0; i < 8; i++)
        v.push_back((uint8_t)((uint64_t)n >> (8 * i)));
}

void WriteLE64(uint8_t* p, int64_t n)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)((uint64_t)n >> (8 * i));
}

bool IsBucketTime(int64_t nTime)
{
    return nTime % SECMSG_BUCKET_SECONDS == 0;
}

// A token as a peer names it: 8 bytes of time, 8 of sample.
SecMsgToken PeerToken(const uint8_t* p)
{
    SecMsgToken token;
    token.nTimestamp = ReadLE64(p);
    memcpy(token.chSample, p + 8, sizeof(token.chSample));
    return token;
}

// The points a handler gives its peer, handed over when it returns: scoring
// takes cs_main, which must never wait behind cs_smsg or cs_smsgPeer. Made
// before the handler's first lock, so it ends after the last.
class PendingScore
{
public:
    explicit PendingScore(SecMsgPeer& peerIn) : peer(peerIn) {}
    ~PendingScore()
    {
        // One call per point: an inventory with three entries in the future costs the peer three
        // calls of one point each.
        for (int i = 0; i < nPoints; i++)
            peer.Misbehaving(1);
    }
    PendingScore(const PendingScore&) = delete;
    PendingScore& operator=(const PendingScore&) = delete;

    void Add() { nPoints++; }

private:
    SecMsgPeer& peer;
    int nPoints = 0;
};

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

bool ReceiveInv(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    // Compares each announced bucket with the own one and answers with one smsgShow for those
    // worth fetching, or with smsgMatch when none is and none is locked. The data is a 4-byte
    // count, then 16 bytes per bucket: time, token count and hash.
    PendingScore score(peer);
    if (vchData.size() < 4) {
        score.Add();
        return false;
    }
    const int64_t now = SecMsgNow();
    const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
    {
        LOCK(pstate->cs_smsgPeer);
        // An ignored peer gets no answer and no point; its entries are left unread.
        if (now < pstate->nTimeIgnoreUntil) {
            SMSG_DEBUG("Node is ignoring peer %d until %" PRId64 ".\n", peer.GetId(), pstate->nTimeIgnoreUntil);
            return false;
        }
    }

    const uint32_t nBuckets = ReadLE32(vchData.data());
    if (fDebugSmsg) {
        LOCK(cs_smsg);
        SMSG_DEBUG("Remote node sent %d bucket headers, this has %d.\n", (int)nBuckets, (int)smsgBuckets.size());
    }
    if (nBuckets > SECMSG_MAX_INV_ENTRIES) {
        SMSG_LOG("Peer sent more bucket headers than possible %u, %u.\n", nBuckets, SECMSG_MAX_INV_ENTRIES - 1);
        score.Add();
        return false;
    }
    // Computed in 64 bits, so the product cannot wrap. Two buckets need 4 + 32 = 36 bytes; bytes
    // after the last entry are left unread.
    if (vchData.size() < 4 + 16 * (uint64_t)nBuckets) {
        SMSG_LOG("Remote node did not send enough data.\n");
        score.Add();
        return false;
    }

    std::vector<uint8_t> vchDataOut(4);
    uint32_t nRequested = 0, nLocked = 0;
    // A bucket named twice is asked to be shown once, so it is answered once.
    std::set<int64_t> setRequested;
    for (uint32_t i = 0; i < nBuckets; i++) {
        const uint8_t* p = vchData.data() + 4 + 16 * i;
        const int64_t nTime = ReadLE64(p);
        const uint32_t nCount = ReadLE32(p + 8);
        const uint32_t nHash = ReadLE32(p + 12);
        // No bucket ever has such a time: nothing to compare, nothing to keep.
        if (!IsBucketTime(nTime)) {
            SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", not a bucket time.\n", nTime);
            continue;
        }
        if (nTime < now - SMSG_RETENTION) {
            SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", has expired.\n", nTime);
            // A bucket just past the retention time may come from a peer whose clock differs a
            // little. A point is due only when it is older by the whole margin as well.
            if (nTime < now - SMSG_RETENTION - SECMSG_FUTURE_MARGIN)
                score.Add();
            continue;
        }
        if (nTime > now + SECMSG_FUTURE_MARGIN) {
            SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", in the future.\n", nTime);
            score.Add();
            continue;
        }
        if (nCount == 0) {
            SMSG_DEBUG("Peer sent empty bucket, ignore %" PRId64 " %u %u.\n", nTime, nCount, nHash);
            continue;
        }

        SMSG_DEBUG("peer bucket %" PRId64 " %u %u.\n", nTime, nCount, nHash);
        // Taken for each entry and let go between them, so a long inventory does not hold up other
        // users of the buckets.
        LOCK(cs_smsg);
        // A bucket not held counts as one without tokens; looking does not
        // make one, so a peer's made-up times leave nothing behind.
        const auto it = smsgBuckets.find(nTime);
        const uint32_t nOwnCount = it == smsgBuckets.end() ? 0 : (uint32_t)it->second.setTokens.size();
        const uint32_t nOwnHash = it == smsgBuckets.end() ? 0 : it->second.nHash;
        SMSG_DEBUG("this bucket %" PRId64 " %u %u.\n", nTime, nOwnCount, nOwnHash);
        // A locked bucket is already waiting for some peer's messages. It is not asked for, and
        // counting it keeps the smsgMatch below from claiming agreement.
        if (it != smsgBuckets.end() && it->second.nLockCount != 0) {
            SMSG_DEBUG("Bucket is locked %u, waiting for peer %u to send data.\n", it->second.nLockCount,
                       (unsigned int)it->second.nLockPeerId);
            nLocked++;
        } else if ((nOwnCount < nCount || (nOwnCount == nCount && nOwnHash != nHash)) &&
                   setRequested.insert(nTime).second) {
            // Reached when the peer holds more tokens, or as many with another hash. Against 5 own
            // tokens, a bucket of 7 is asked for, and one of 5 with a different hash too. One of 4
            // is not: by count it is the peer that lacks something, and it can ask after this
            // node's own inventory.
            SMSG_DEBUG("Requesting contents of bucket %" PRId64 ".\n", nTime);
            AppendLE64(vchDataOut, nTime);
            nRequested++;
        }
    }

    SecMsgWriteLE32(vchDataOut.data(), nRequested);
    if (nRequested > 0) {
        {
            // Noted before the push, so the answering smsgHave finds its bucket in the set.
            // cs_smsg is free again here, which keeps to the order of SecureMsgSendData,
            // cs_smsgPeer first.
            LOCK(pstate->cs_smsgPeer);
            std::set<int64_t>& setAsked = pstate->setShowAsked;
            // Asked of buckets that have expired since, the answers will not come.
            setAsked.erase(setAsked.begin(), setAsked.lower_bound(now - SMSG_RETENTION));
            setAsked.insert(setRequested.begin(), setRequested.end());
        }
        peer.PushData("smsgShow", vchDataOut);
    } else if (nLocked == 0) {
        std::vector<uint8_t> vchMatch;
        // The peer keeps this time as nTimeMatched and from then on announces just the buckets
        // changed at or after it.
        AppendLE64(vchMatch, now);
        peer.PushData("smsgMatch", vchMatch);
        SMSG_DEBUG("Sending smsgMatch, %" PRId64 ".\n", now);
    }
    return true;
}

bool ReceiveShow(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    // Answers each named bucket that is held here with one smsgHave: the bucket's time, then 16
    // bytes per token. A request that is too short is dropped without a point; one that names too
    // many buckets costs a point and is cut.
    PendingScore score(peer);
    if (vchData.size() < 4)
        return false;
    uint32_t nBuckets = ReadLE32(vchData.data());
    if (vchData.size() < 4 + 8 * (uint64_t)nBuckets)
        return false;
    SMSG_DEBUG("smsgShow: peer wants to see content of %u buckets.\n", nBuckets);
    // No peer needs more than there are buckets; each is answered once.
    if (nBuckets > SECMSG_MAX_INV_ENTRIES) {
        SMSG_LOG("Peer asked for more buckets than possible %u, %u.\n", nBuckets, SECMSG_MAX_INV_ENTRIES - 1);
        score.Add();
        nBuckets = SECMSG_MAX_INV_ENTRIES;
    }

    std::set<int64_t> setAnswered;
    for (uint32_t i = 0; i < nBuckets; i++) {
        const int64_t nTime = ReadLE64(vchData.data() + 4 + 8 * i);
        if (!setAnswered.insert(nTime).second)
            continue;
        // The rest waits for a later inventory, not in memory here.
        if (peer.SendQueueFull()) {
            SMSG_LOG("smsgShow: the send queue of peer %d is full, buckets not shown.\n", peer.GetId());
            break;
        }
        std::vector<uint8_t> vchDataOut;
        {
            // The answer is built under the lock and pushed after it is released.
            LOCK(cs_smsg);
            const auto it = smsgBuckets.find(nTime);
            if (it == smsgBuckets.end()) {
                SMSG_DEBUG("Don't have bucket %" PRId64 ".\n", nTime);
                continue;
            }
            const std::set<SecMsgToken>& setTokens = it->second.setTokens;
            try {
                // For 3 tokens this is 8 + 48 = 56 bytes. When the memory cannot be had, this
                // bucket is passed over and the loop goes on.
                vchDataOut.reserve(8 + 16 * setTokens.size());
            } catch (const std::exception& e) {
                SMSG_LOG("vchDataOut.resize %u threw: %s.\n", (unsigned int)(8 + 16 * setTokens.size()), e.what());
                continue;
            }
            AppendLE64(vchDataOut, nTime);
            for (const SecMsgToken& token : setTokens) {
                AppendLE64(vchDataOut, token.nTimestamp);
                vchDataOut.insert(vchDataOut.end(), token.chSample, token.chSample + sizeof(token.chSample));
            }
        }
        peer.PushData("smsgHave", vchDataOut);
    }
    return true;
}

bool ReceiveHave(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    // Picks the tokens missing here out of a peer's list, locks the bucket for that peer and asks
    // for them with smsgWant. False means the list was refused; true also covers a list with
    // nothing new, for which nothing is sent or locked.
    PendingScore score(peer);
    if (vchData.size() < 8)
        return false;
    const int64_t nTime = ReadLE64(vchData.data());
    const int64_t now = SecMsgNow();
    if (!IsBucketTime(nTime)) {
        SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", not a bucket time.\n", nTime);
        return false;
    }
    if (nTime < now - SMSG_RETENTION) {
        SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", has expired.\n", nTime);
        return false;
    }
    if (nTime > now + SECMSG_FUTURE_MARGIN) {
        SMSG_DEBUG("Not interested in peer bucket %" PRId64 ", in the future.\n", nTime);
        // A time in the future costs a point but an expired one does not, since a bucket may
        // expire between question and answer.
        score.Add();
        return false;
    }
    // Only an answer to this node's smsgShow may lock a bucket: a peer
    // sending smsgHave unasked, or while it is ignored, would lock the
    // current buckets for itself again each time a lock of it timed out,
    // and no other peer could deliver into them. No point is given: an
    // answer that comes after a second smsgShow of the same bucket finds
    // the first answer took it.
    {
        const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
        LOCK(pstate->cs_smsgPeer);
        if (now < pstate->nTimeIgnoreUntil) {
            SMSG_DEBUG("Node is ignoring peer %d until %" PRId64 ".\n", peer.GetId(), pstate->nTimeIgnoreUntil);
            return false;
        }
        // Erasing uses the permission up: a second smsgHave for the same bucket needs a new
        // smsgShow.
        if (pstate->setShowAsked.erase(nTime) == 0) {
            SMSG_DEBUG("smsgHave of bucket %" PRId64 ", which peer %d was not asked to show.\n", nTime, peer.GetId());
            return false;
        }
    }
    // What is asked for now comes behind what waits to be sent.
    if (peer.SendQueueFull()) {
        SMSG_DEBUG("smsgHave: the send queue of peer %d is full, nothing asked for.\n", peer.GetId());
        return false;
    }

    std::vector<uint8_t> vchDataOut;
    AppendLE64(vchDataOut, nTime);
    {
        LOCK(cs_smsg);
        const auto it = smsgBuckets.find(nTime);
        // Messages for this bucket are already awaited. Until its lock ends nothing more is asked
        // for, so the same messages are not requested from two peers at once.
        if (it != smsgBuckets.end() && it->second.nLockCount != 0) {
            SMSG_DEBUG("Bucket %" PRId64 " lock count %u, waiting for message data from peer %u.\n", nTime,
                       it->second.nLockCount, (unsigned int)it->second.nLockPeerId);
            return false;
        }
        SMSG_DEBUG("Sifting through bucket %" PRId64 ".\n", nTime);
        // No more than one bunch can bring: the rest is asked for after a
        // later inventory.
        const size_t nEntries = (vchData.size() - 8) / 16;
        size_t nWanted = 0;
        for (size_t i = 0; i < nEntries && nWanted < SECMSG_BUNCH_MAX_MESSAGES; i++) {
            const uint8_t* p = vchData.data() + 8 + 16 * i;
            if (it != smsgBuckets.end() && it->second.setTokens.count(PeerToken(p)))
                continue;
            try {
                vchDataOut.insert(vchDataOut.end(), p, p + 16);
            } catch (const std::exception& e) {
                SMSG_LOG("vchDataOut.resize %d threw: %s.\n", (int)(vchDataOut.size() + 16), e.what());
                continue;
            }
            nWanted++;
        }
    }

    if (vchDataOut.size() > 8) {
        SMSG_DEBUG("Asking peer for %u messages.\n", (unsigned int)((vchDataOut.size() - 8) / 16));
        SMSG_DEBUG("Locking bucket %u for peer %d.\n", (unsigned int)nTime, peer.GetId());
        {
            // The one place a bucket entry is made for a peer: the lock
            // needs it, and the bunch fills it.
            LOCK(cs_smsg);
            SecMsgBucket& bucket = smsgBuckets[nTime];
            // While the count is not zero, ReceiveInv and ReceiveHave ask for nothing of this
            // bucket. SecureMsgReceive sets it back to zero when the bunch has been taken in.
            bucket.nLockCount = SECMSG_LOCK_PASSES;
            bucket.nLockPeerId = peer.GetId();
        }
        peer.PushData("smsgWant", vchDataOut);
    }
    return true;
}

bool ReceiveWant(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    // Sends the wanted messages of one bucket in a single smsgMsg. No point is given here,
    // whatever the request holds.
    if (vchData.size() < 8)
        return false;
    // The bunch would wait behind what is queued already; the peer asks again
    // after a later inventory.
    if (peer.SendQueueFull()) {
        SMSG_DEBUG("smsgWant: the send queue of peer %d is full, nothing sent.\n", peer.GetId());
        return false;
    }
    const int64_t nTime = ReadLE64(vchData.data());
    std::vector<uint8_t> vchBunch(12);
    uint32_t nCount = 0;
    {
        LOCK(cs_smsg);
        const auto it = smsgBuckets.find(nTime);
        if (it == smsgBuckets.end()) {
            SMSG_DEBUG("Don't have bucket %" PRId64 ".\n", nTime);
            return false;
        }
        SecMsgBucket& bucket = it->second;
        const size_t nEntries = (vchData.size() - 8) / 16;
        std::vector<uint8_t> vchOne;
        std::vector<SecMsgToken> vDamaged;
        bool fFull = false;
        for (size_t i = 0; i < nEntries && !fFull; i++) {
            const SecMsgToken wanted = PeerToken(vchData.data() + 8 + 16 * i);
            const auto itToken = bucket.setTokens.find(wanted);
            if (itToken == bucket.setTokens.end()) {
                SMSG_DEBUG("Don't have wanted message %" PRId64 ".\n", wanted.nTimestamp);
                continue;
            }
            // Every message held under the token, the first one first.
            std::vector<SecMsgToken> vHeld(1, *itToken);
            // setOthers may hold further messages that compare equal to the wanted token, which
            // the peer cannot tell apart by the time and sample it names. They are sent along, so
            // one wanted token can bring more than one message.
            const auto range = bucket.setOthers.equal_range(wanted);
            vHeld.insert(vHeld.end(), range.first, range.second);
            for (const SecMsgToken& held : vHeld) {
                const int rv = SecureMsgRetrieve(held, vchOne);
                if (rv != 0) {
                    SMSG_LOG("SecureMsgRetrieve failed %" PRId64 ".\n", held.nTimestamp);
                    // One that could not be read now may be read later.
                    if (rv == 2)
                        vDamaged.push_back(held);
                    continue;
                }
                vchBunch.insert(vchBunch.end(), vchOne.begin(), vchOne.end());
                nCount++;
                // Tested after the message is added, so a bunch can pass the byte limit by part of
                // its last message, and a single large message still goes out.
                if (nCount >= SECMSG_BUNCH_MAX_MESSAGES || vchBunch.size() >= SECMSG_BUNCH_MAX_BYTES) {
                    SMSG_DEBUG("Break bunch %u, %u.\n", nCount, (unsigned int)vchBunch.size());
                    fFull = true;
                    break;
                }
            }
        }
        // What cannot be served is no longer held: peers that have it whole
        // offer it again, and no peer is asked to wait for it from this node.
        for (const SecMsgToken& damaged : vDamaged)
            bucket.Forget(damaged);
        // Peers compare token count and hash, so the hash must follow the set once tokens have
        // left it.
        if (!vDamaged.empty())
            bucket.hashBucket();
    }
    if (nCount == 0)
        return true;
    SMSG_DEBUG("Sending block of %u messages for bucket %" PRId64 ".\n", nCount, nTime);
    SecMsgWriteLE32(vchBunch.data(), nCount);
    WriteLE64(vchBunch.data() + 4, nTime);
    peer.PushData("smsgMsg", vchBunch);
    return true;
}

bool ReceiveMatch(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    PendingScore score(peer);
    if (vchData.size() < 8) {
        SMSG_LOG("smsgMatch, not enough data %u.\n", (unsigned int)vchData.size());
        score.Add();
        return false;
    }
    int64_t nTime = ReadLE64(vchData.data());
    const int64_t now = SecMsgNow();
    if (nTime > now + SECMSG_FUTURE_MARGIN) {
        SMSG_LOG("Warning: Peer buckets matched in the future: %" PRId64
                 ".\nEither this node or the peer node has the incorrect time set.\n",
                 nTime);
        SMSG_DEBUG("Peer match time set to now.\n");
        // SecureMsgSendData leaves out buckets changed before this time. Kept as sent, a time far
        // ahead would hide from the peer the changes made until then.
        nTime = now;
    }
    const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
    LOCK(pstate->cs_smsgPeer);
    pstate->nTimeMatched = nTime;
    SMSG_DEBUG("Peer buckets matched at %" PRId64 ".\n", nTime);
    return true;
}

bool ReceiveIgnore(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    PendingScore score(peer);
    if (vchData.size() < 8) {
        SMSG_LOG("smsgIgnore, not enough data %u.\n", (unsigned int)vchData.size());
        score.Add();
        return false;
    }
    const int64_t nTime = ReadLE64(vchData.data());
    const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
    LOCK(pstate->cs_smsgPeer);
    // ReceiveInv, ReceiveHave and SecureMsgSendData test this time; the other commands of the peer
    // are still handled.
    pstate->nTimeIgnoreUntil = nTime;
    // Answers still on their way are then refused by ReceiveHave, even after the ignore time is
    // over.
    pstate->setShowAsked.clear();
    SMSG_DEBUG("Peer %d is ignoring this node until %" PRId64 ", ignore peer too.\n", peer.GetId(), nTime);
    return true;
}

void SetPeerEnabled(SecMsgPeer& peer, bool fEnabled)
{
    // While the flag is off, SecureMsgSendData announces nothing to the peer; an smsgPong turns it
    // on, an smsgDisabled turns it off.
    const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
    LOCK(pstate->cs_smsgPeer);
    pstate->fPeerEnabled = fEnabled;
}

} // namespace

std::shared_ptr<SecMsgPeerState> SecMsgGetPeerState(int nNodeId)
{
    ExclusiveLock<Mutex> lock(cs_smsgPeers);
    // The reference points into the map and is used only under the lock; the caller gets a copy of
    // the shared pointer. A record missing from the map is made here, so the result is not null.
    std::shared_ptr<SecMsgPeerState>& pstate = mapPeerStates[nNodeId];
    if (!pstate)
        pstate = std::make_shared<SecMsgPeerState>();
    return pstate;
}

void SecMsgErasePeerState(int nNodeId)
{
    ExclusiveLock<Mutex> lock(cs_smsgPeers);
    // A handler that fetched the record earlier keeps it alive through its own pointer; a later
    // request for the same id starts a new record.
    mapPeerStates.erase(nNodeId);
}

void SecMsgClearPeerStates()
{
    ExclusiveLock<Mutex> lock(cs_smsgPeers);
    mapPeerStates.clear();
}

void SecMsgConnectNodeSignals()
{
    // Connecting again would overwrite the one handle to the first connection, which could then
    // not be undone.
    if (!connNodeDestroyed.connected())
        connNodeDestroyed = GetNodeSignals().NodeDestroyed.connect(&SecMsgErasePeerState);
}

void SecMsgDisconnectNodeSignals()
{
    connNodeDestroyed.disconnect();
}

void SetSecMsgNetwork(SecMsgNetwork* pnetwork)
{
    // The pointer is kept, not owned: the object must live until another one or null is set. Null
    // brings the connected peers back.
    pSecMsgNetwork = pnetwork;
}

SecMsgNetwork& GetSecMsgNetwork()
{
    SecMsgNetwork* pnetwork = pSecMsgNetwork;
    return pnetwork ? *pnetwork : connectedPeers;
}

bool SecureMsgReceiveData(SecMsgPeer& peer, const std::string& strCommand, CDataStream& vRecv)
{
    SMSG_DEBUG("SecureMsgReceiveData() %s %s.\n", peer.GetName().c_str(), strCommand.c_str());
    if (strCommand == "smsgPing") {
        peer.PushCommand("smsgPong");
        return true;
    }
    if (strCommand == "smsgPong") {
        SMSG_DEBUG("Peer replied, secure messaging enabled.\n");
        SetPeerEnabled(peer, true);
        return true;
    }
    if (strCommand == "smsgDisabled") {
        SetPeerEnabled(peer, false);
        SMSG_DEBUG("Peer %d has disabled secure messaging.\n", peer.GetId());
        return true;
    }

    // Stays null for smsgMsg, whose handler returns a code instead of a bool. A command not known
    // here is accepted with its data left unread.
    bool (*pHandler)(SecMsgPeer&, const std::vector<uint8_t>&) = nullptr;
    if (strCommand == "smsgInv")
        pHandler = ReceiveInv;
    else if (strCommand == "smsgShow")
        pHandler = ReceiveShow;
    else if (strCommand == "smsgHave")
        pHandler = ReceiveHave;
    else if (strCommand == "smsgWant")
        pHandler = ReceiveWant;
    else if (strCommand == "smsgMatch")
        pHandler = ReceiveMatch;
    else if (strCommand == "smsgIgnore")
        pHandler = ReceiveIgnore;
    else if (strCommand != "smsgMsg")
        return true;

    std::vector<uint8_t> vchData;
    vRecv >> vchData;
    if (!pHandler) {
        SMSG_DEBUG("smsgMsg vchData.size() %u.\n", (unsigned int)vchData.size());
        SecureMsgReceive(peer, vchData);
        return true;
    }
    return pHandler(peer, vchData);
}

bool SecureMsgReceiveData(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    NodePeer peer(pfrom);
    return SecureMsgReceiveData(peer, strCommand, vRecv);
}

bool SecureMsgSendData(SecMsgPeer& peer, bool fSendTrickle)
{
    (void)fSendTrickle;
    const std::shared_ptr<SecMsgPeerState> pstate = SecMsgGetPeerState(peer.GetId());
    // Held for the whole pass, with cs_smsg taken inside it further down. Code that holds cs_smsg
    // must therefore not take cs_smsgPeer, or two threads could wait for each other.
    LOCK(pstate->cs_smsgPeer);
    // The passes are paced by the local clock; the ignore time is the
    // network's, as the peer sets it.
    const int64_t now = GetTime();
    // The first pass for a peer just sends smsgPing and starts the clock. Before anything is
    // announced, fPeerEnabled must be set, which an smsgPong does.
    if (pstate->nTimeLastPass == 0) {
        SMSG_DEBUG("SecureMsgSendData() new node %s, peer id %u.\n", peer.GetName().c_str(), (unsigned int)peer.GetId());
        peer.PushCommand("smsgPing");
        pstate->nTimeLastPass = now;
        return true;
    }
    if (now - pstate->nTimeLastPass < 2 || !pstate->fPeerEnabled || SecMsgNow() < pstate->nTimeIgnoreUntil)
        return true;

    // After 10 to 309 passes, at least 2 seconds apart, nTimeMatched is forgotten, so buckets left
    // out because of a match are announced again. A counter of 10 set here falls to 9 in this same
    // pass and is found at 0 by the tenth pass after it.
    if (pstate->nWakeCounter == 0) {
        pstate->nTimeMatched = 0;
        pstate->nWakeCounter = (uint32_t)GetRandInt(300) + 10;
        SMSG_DEBUG("SecureMsgSendData(): nWakeCounter expired, sending bucket inventory to %s.\nNow %" PRId64
                   " next wake counter %u\n",
                   peer.GetName().c_str(), now, pstate->nWakeCounter);
    }
    pstate->nWakeCounter--;

    {
        LOCK(cs_smsg);
        if (!smsgBuckets.empty()) {
            std::vector<uint8_t> vchData(4);
            uint32_t nEntries = 0;
            for (const auto& entry : smsgBuckets) {
                const SecMsgBucket& bucket = entry.second;
                // Unchanged since the match means nothing new for the peer. nTimeMatched moves
                // forward only when the peer answers smsgMatch, so a changed bucket is announced
                // pass after pass until then.
                if (bucket.setTokens.empty() || bucket.nTimeChanged < pstate->nTimeMatched)
                    continue;
                AppendLE64(vchData, entry.first);
                AppendLE32(vchData, (uint32_t)bucket.setTokens.size());
                AppendLE32(vchData, bucket.nHash);
                nEntries++;
            }
            if (nEntries > 0) {
                SecMsgWriteLE32(vchData.data(), nEntries);
                SMSG_DEBUG("Sending %d bucket headers.\n", (int)nEntries);
                peer.PushData("smsgInv", vchData);
            }
        }
    }
    pstate->nTimeLastPass = now;
    return true;
}

bool SecureMsgSendData(CNode* pto, bool fSendTrickle)
{
    NodePeer peer(pto);
    return SecureMsgSendData(peer, fSendTrickle);
}

int SecureMsgReceive(SecMsgPeer& peer, const std::vector<uint8_t>& vchData)
{
    // Takes in a bunch: a 4-byte count, the bucket's 8-byte time, then whole messages back to
    // back. Each message is checked, stored and filed on its own. The result is 0 when the named
    // bucket exists at the end, even if some messages were refused.
    PendingScore score(peer);
    SMSG_DEBUG("SecureMsgReceive().\n");
    if (vchData.size() < 12) {
        SMSG_LOG("Error: not enough data.\n");
        return 1;
    }
    const uint32_t nMessages = ReadLE32(vchData.data());
    const int64_t nTime = ReadLE64(vchData.data() + 4);
    const int64_t now = SecMsgNow();
    if (nTime > now + SECMSG_FUTURE_MARGIN) {
        SMSG_DEBUG("bktTime > now.\n");
        return 1;
    }
    if (nTime < now - SMSG_RETENTION) {
        SMSG_DEBUG("bktTime < now - SMSG_RETENTION.\n");
        return 1;
    }
    // A count out of range leaves the messages unread, but the lock on the named bucket is still
    // opened, so that it can be asked for again without waiting for the lock to time out.
    if (nMessages == 0 || nMessages > SECMSG_BUNCH_MAX_MESSAGES) {
        SMSG_LOG("Error: Invalid no. messages received in bunch %u, for bucket %" PRId64 ".\n", nMessages, nTime);
        score.Add();
        LOCK(cs_smsg);
        const auto it = smsgBuckets.find(nTime);
        if (it != smsgBuckets.end())
            it->second.nLockCount = 0;
        return 1;
    }

    size_t nPos = 12;
    // Each message goes to the bucket of its own time, whatever the bunch
    // names: each bucket that took one is hashed again.
    std::set<int64_t> setChanged;
    for (uint32_t i = 0; i < nMessages; i++) {
        // In 64 bits: 104 plus a stated size near 2^32 must not wrap to
        // something that fits.
        const uint64_t nRemaining = vchData.size() - nPos;
        // The header test must come first, since the size field lies inside the 104 bytes. A
        // stated size of 4294967295 makes 4294967399 here; in 32 bits it would wrap to 103 and
        // pass.
        if (nRemaining < SECMSG_HEADER_BYTES ||
            nRemaining < SECMSG_HEADER_BYTES + (uint64_t)SecMsgHeaderPayloadSize(vchData.data() + nPos)) {
            SMSG_LOG("Error: not enough data sent, n = %u.\n", (unsigned int)nPos);
            break;
        }
        const uint8_t* pHeader = vchData.data() + nPos;
        const uint8_t* pPayload = pHeader + SECMSG_HEADER_BYTES;
        const uint32_t nPayload = SecMsgHeaderPayloadSize(pHeader);
        // Moved on before the check, so a message that fails it is skipped and the next one is
        // still found.
        nPos += SECMSG_HEADER_BYTES + nPayload;
        // The proof of work is computed before cs_smsg is taken, so the hashing does not hold up
        // other users of the buckets.
        if (SecureMsgValidate(pHeader, pPayload, nPayload) != 0) {
            score.Add();
            continue;
        }
        LOCK(cs_smsg);
        // A store that does not return 0 ends the bunch; messages stored before it stay, and their
        // buckets are hashed below.
        if (SecureMsgStore(pHeader, pPayload, nPayload, false) != 0)
            break;
        setChanged.insert(SecMsgBucketTime(SecMsgHeaderTime(pHeader)));
        SecureMsgFileNew(pHeader, pPayload, nPayload);
    }

    LOCK(cs_smsg);
    for (int64_t nChanged : setChanged) {
        const auto it = smsgBuckets.find(nChanged);
        if (it != smsgBuckets.end() && nChanged != nTime)
            it->second.hashBucket();
    }
    const auto it = smsgBuckets.find(nTime);
    if (it == smsgBuckets.end()) {
        SMSG_DEBUG("Don't have bucket %" PRId64 ".\n", nTime);
        return 1;
    }
    // Opens the bucket again whatever the bunch brought; what is still missing can be asked for
    // after a later inventory.
    it->second.nLockCount = 0;
    it->second.nLockPeerId = 0;
    it->second.hashBucket();
    return 0;
}

// One shared object whose methods just pass their arguments on to the functions of secure
// messaging. The bool results of receiving and sending are dropped there, so a refused command
// shows only in the log and in the peer's points.
SecMsgHandler secMsgHandler;

void SecMsgHandler::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    SecureMsgReceiveData(pfrom, strCommand, vRecv);
}

void SecMsgHandler::SendData(CNode* pto, bool fSendTrickle)
{
    SecureMsgSendData(pto, fSendTrickle);
}

void SecMsgHandler::ScanBlock(const CBlock& block)
{
    SecureMsgScanBlock(block);
}

int SecMsgHandler::WalletUnlocked()
{
    return SecureMsgWalletUnlocked();
}
