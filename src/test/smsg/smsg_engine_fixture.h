#ifndef TAVRIN_TEST_SMSG_SMSG_ENGINE_FIXTURE_H
#define TAVRIN_TEST_SMSG_SMSG_ENGINE_FIXTURE_H

// Shared by the tests of the bucket store, the peer protocol and the engine's
// passes: messages made as bytes, a peer that records what the engine sends
// it and the points it gives, a network of such peers, and the fixture that
// puts them in, on a mock clock.

#include "test/smsg/smsg_fixture.h"

#include "serialize.h"
#include "smsgbuckets.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"
#include "smsgprotocol.h"
#include "smsgstate.h"
#include "utiltime.h"
#include "version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A message as bytes (header, then nPayload payload bytes) stamped nTime,
// whose other bytes follow from nSeed; version 1, no proof of work.
inline std::vector<uint8_t> RawMessage(int64_t nTime, uint32_t nPayload, int nSeed)
{
    std::vector<uint8_t> v(SECMSG_HEADER_BYTES + nPayload);
    v[4] = 1;
    v[5] = 1;
    for (int i = 0; i < 8; i++)
        v[SECMSG_OFS_TIMESTAMP + i] = (uint8_t)((uint64_t)nTime >> (8 * i));
    for (size_t i = SECMSG_OFS_IV; i < SECMSG_OFS_NONCE; i++)
        v[i] = (uint8_t)(i * 7 + nSeed);
    SecMsgWriteLE32(v.data() + SECMSG_OFS_PAYLOAD_SIZE, nPayload);
    for (uint32_t i = 0; i < nPayload; i++)
        v[SECMSG_HEADER_BYTES + i] = (uint8_t)(i * 13 + nSeed * 31 + (nSeed >> 8));
    return v;
}

inline const uint8_t* PayloadOf(const std::vector<uint8_t>& v)
{
    return v.data() + SECMSG_HEADER_BYTES;
}
inline uint32_t PayloadSizeOf(const std::vector<uint8_t>& v)
{
    return (uint32_t)(v.size() - SECMSG_HEADER_BYTES);
}

// Stores a message as bytes (taking cs_smsg); SecureMsgStore's result.
inline int StoreBytes(const std::vector<uint8_t>& v, bool fUpdateBucket = true)
{
    LOCK(cs_smsg);
    return SecureMsgStore(v.data(), PayloadOf(v), PayloadSizeOf(v), fUpdateBucket);
}

// The messages with their proofs of work, searched on a few threads at once
// (what the index is rebuilt from must validate), with messaging switched on
// for the search.
inline std::vector<std::vector<uint8_t> > WithProofsOfWork(std::vector<std::vector<uint8_t> > v)
{
    const bool fWasEnabled = fSecMsgEnabled;
    fSecMsgEnabled = true;
    std::atomic<size_t> nNext{0};
    std::atomic<int> nFailed{0};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; t++)
        vThreads.emplace_back([&] {
            for (size_t i; (i = nNext++) < v.size();)
                if (SecureMsgSetHash(v[i].data(), PayloadOf(v[i]), PayloadSizeOf(v[i])) != 0)
                    nFailed++;
        });
    for (std::thread& thread : vThreads)
        thread.join();
    fSecMsgEnabled = fWasEnabled;
    EXPECT_EQ(nFailed, 0);
    return v;
}

// The message with its proof of work found.
inline std::vector<uint8_t> WithProofOfWork(const std::vector<uint8_t>& v)
{
    return WithProofsOfWork({v})[0];
}

// A message to strAddressTo (whose key must be known) from strFrom (an own
// address or "anon"), stamped now, with its proof of work unless
// fProofOfWork is false (what only files, stores or sends it needs none).
inline std::vector<uint8_t> EncryptedMessage(const std::string& strFrom, const std::string& strAddressTo,
                                             const std::string& strText, bool fProofOfWork = true)
{
    SecureMessage smsg;
    EXPECT_EQ(SecureMsgEncrypt(smsg, strFrom, strAddressTo, strText), 0);
    std::vector<uint8_t> v(smsg.Header(), smsg.Header() + SECMSG_HEADER_BYTES);
    v.insert(v.end(), smsg.pPayload, smsg.pPayload + smsg.nPayloadSize);
    return fProofOfWork ? WithProofOfWork(v) : v;
}

// LoggedBy with the engine's debug lines too.
inline std::string LoggedWithDebug(const std::function<void()>& f)
{
    fDebugSmsg = true;
    const std::string strLog = LoggedBy(f);
    fDebugSmsg = false;
    return strLog;
}

inline void AppendLE64(std::vector<uint8_t>& v, int64_t n)
{
    for (int i = 0; i < 8; i++)
        v.push_back((uint8_t)((uint64_t)n >> (8 * i)));
}
inline void AppendLE32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(n >> (8 * i)));
}
inline int64_t ReadLE64(const uint8_t* p)
{
    uint64_t n = 0;
    for (int i = 7; i >= 0; i--)
        n = n << 8 | p[i];
    return (int64_t)n;
}

// A bunch (smsgMsg) of the messages for bucket nBucket.
inline std::vector<uint8_t> Bunch(int64_t nBucket, const std::vector<std::vector<uint8_t> >& vMessages)
{
    std::vector<uint8_t> v;
    AppendLE32(v, (uint32_t)vMessages.size());
    AppendLE64(v, nBucket);
    for (const std::vector<uint8_t>& m : vMessages)
        v.insert(v.end(), m.begin(), m.end());
    return v;
}

// One command as the engine sent it.
struct Sent {
    std::string strCommand;
    std::vector<uint8_t> vchData;
    bool fPayload = false;
};

// A peer the engine talks to: what it sends is recorded (or handed to
// onPush), and so are the points it gives.
class FakePeer : public SecMsgPeer
{
public:
    explicit FakePeer(int nIdIn) : nId(nIdIn) {}

    int GetId() const override { return nId; }
    std::string GetName() const override { return "fake peer " + std::to_string(nId); }
    void PushCommand(const char* pszCommand) override { Push(Sent{pszCommand, {}, false}); }
    void PushData(const char* pszCommand, const std::vector<uint8_t>& vchData) override
    {
        Push(Sent{pszCommand, vchData, true});
    }
    void Misbehaving(int nScore) override { nScoreTotal += nScore; }
    bool SendQueueFull() const override { return nSentBeforeFull >= 0 && (int)vSent.size() >= nSentBeforeFull; }
    void WithSendLock(const std::function<void()>& f) override
    {
        LOCK(cs_send);
        f();
    }

    // The commands sent of one name.
    std::vector<Sent> Of(const std::string& strCommand) const
    {
        std::vector<Sent> v;
        for (const Sent& sent : vSent)
            if (sent.strCommand == strCommand)
                v.push_back(sent);
        return v;
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> v;
        for (const Sent& sent : vSent)
            v.push_back(sent.strCommand);
        return v;
    }

    int nId;
    std::vector<Sent> vSent;
    int nScoreTotal = 0;
    // The queue counts as full once this many commands went out (-1 never).
    int nSentBeforeFull = -1;
    std::function<void(const Sent&)> onPush;
    RecursiveMutex cs_send;

private:
    void Push(const Sent& sent)
    {
        vSent.push_back(sent);
        if (onPush)
            onPush(sent);
    }
};

class FakeNetwork : public SecMsgNetwork
{
public:
    void ForEachPeer(const std::function<void(SecMsgPeer&)>& f) override
    {
        for (FakePeer* ppeer : vPeers)
            f(*ppeer);
    }
    std::vector<FakePeer*> vPeers;
};

// Hands the engine a command as the dispatcher would: with payload, the byte
// vector as the wire carries it.
inline bool Deliver(SecMsgPeer& peer, const std::string& strCommand, const std::vector<uint8_t>* pvchData = nullptr)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    if (pvchData)
        ss << *pvchData;
    return SecureMsgReceiveData(peer, strCommand, ss);
}
inline bool Deliver(SecMsgPeer& peer, const std::string& strCommand, const std::vector<uint8_t>& vchData)
{
    return Deliver(peer, strCommand, &vchData);
}

// The mock clock of the engine tests: half way through the bucket
// SMSG_TEST_BUCKET.
static const int64_t SMSG_TEST_BUCKET = 1700000000 / SECMSG_BUCKET_SECONDS * SECMSG_BUCKET_SECONDS;
static const int64_t SMSG_TEST_NOW = SMSG_TEST_BUCKET + 300;

// Messaging on, the mock clock at SMSG_TEST_NOW and the fake network in; the
// peer records are forgotten at the end.
class SmsgEngineTest : public SmsgTest
{
protected:
    static constexpr int64_t NOW = SMSG_TEST_NOW;

    void SetUp() override
    {
        SmsgTest::SetUp();
        SetMockTime(NOW);
        SetSecMsgNetwork(&network);
        SecMsgClearPeerStates();
    }
    void TearDown() override
    {
        SetSecMsgNetwork(nullptr);
        SecMsgClearPeerStates();
        pSecMsgFileWrite = fwrite;
        SmsgTest::TearDown();
    }

    // The bucket's tokens, count and hash (0, 0 for one not held).
    std::pair<size_t, uint32_t> BucketSummary(int64_t nBucket)
    {
        LOCK(cs_smsg);
        const auto it = smsgBuckets.find(nBucket);
        if (it == smsgBuckets.end())
            return {0, 0};
        return {it->second.setTokens.size(), it->second.nHash};
    }
    // The peer as after its first pass and its smsgPong.
    void SetEnabled(int nId)
    {
        const auto pstate = SecMsgGetPeerState(nId);
        LOCK(pstate->cs_smsgPeer);
        pstate->nTimeLastPass = 1;
        pstate->fPeerEnabled = true;
    }
    bool HasBucket(int64_t nBucket)
    {
        LOCK(cs_smsg);
        return smsgBuckets.count(nBucket) != 0;
    }

    FakeNetwork network;
};

#endif // TAVRIN_TEST_SMSG_SMSG_ENGINE_FIXTURE_H
