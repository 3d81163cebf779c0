// Secure-messaging costs, each beside the floor of the work it cannot avoid.
//
// SmsgEncrypt/<signed|anon>/<100|4096>: one SecureMsgEncrypt of a text of that
// many bytes to a recipient in the key table, beside one ECDH, one SHA-512 of
// the secret, one AES-256-CBC pass over a plaintext payload of the same size,
// one HMAC-SHA256 over the same ciphertext and, for the long text, the one
// LZ4 compression. Counters: "encrypt_us", "floor_us" and their "ratio".
// The encryption also makes the one-time key and, signed, the signature: the
// ratio shows what they cost on top.
//
// SmsgSetHash: SecureMsgSetHash per nonce tried on 100-byte payloads, beside
// one bare HMAC-SHA256 over the same 300 bytes. Counters: "ns_per_nonce",
// "floor_ns" and "ratio" (goal: close to 1).
//
// SmsgDecryptWrongAddress: SecureMsgDecrypt of a message tried against an own
// address it was not written to (what every message costs each receiving
// address), beside one bare ECDH. Counters: "attempt_us", "ecdh_us", "ratio".
//
// SmsgReceiveBunch: SecureMsgReceive of a bunch of 500 messages for others
// (each checked, stored in its bucket file and tried against 10 own
// receiving addresses), beside its floor: 500 SecureMsgValidate calls and
// 5,000 bare ECDH, the decryption attempts dominating. Counters:
// "receive_ms", "floor_ms", "ratio".
//
// SmsgRebuildIndex: SecureMsgBuildBucketSet over 12 bucket files of 50 valid
// messages each, beside reading those files whole and validating each
// message once (the rebuild indexes only what validates). Counters:
// "rebuild_ms", "floor_ms", "ratio".

#include "base58.h"
#include "benchdir.h"
#include "smsgbench.h"
#include "ecwrapper.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "smsgcrypter.h"
#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgkeys.h"
#include "smsgbuckets.h"
#include "smsgmessage.h"
#include "smsgprotocol.h"
#include "utiltime.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <openssl/ecdh.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace smsgbench;


// One ECDH of two loaded keys into out; aborts unless it gives 32 bytes.
void BareECDH(const CECKey& own, const CECKey& peer, unsigned char out[32])
{
    if (ECDH_compute_key(out, 32, EC_KEY_get0_public_key(peer.GetECKey()), own.GetECKey(), nullptr) != 32)
        abort();
}

void SmsgEncrypt(benchmark::State& state, bool fAnon, size_t nText)
{
    MessagingScope scope;
    const std::string strText = Text(nText);
    const std::string strSender = fAnon ? "anon" : scope.strFrom;

    // The floor's inputs, made outside the timing.
    CECKey ecOwn, ecPeer;
    ecOwn.SetSecretBytes(scope.keyOther.begin());
    if (!ecPeer.SetPubKey(scope.keyTo.GetPubKey().begin(), scope.keyTo.GetPubKey().size()))
        abort();
    std::vector<char> vchCompressed(LZ4_compressBound((int)nText));
    size_t nPlain = (fAnon ? SECMSG_ANON_PREFIX_BYTES : SECMSG_SIGNED_PREFIX_BYTES) + nText;
    if (nText > SECMSG_COMPRESS_ABOVE)
        nPlain -= nText - LZ4_compress_default(strText.data(), vchCompressed.data(), (int)nText,
                                               (int)vchCompressed.size());
    const std::vector<uint8_t> vchPlain(nPlain, 0x42);
    uint8_t chIV[16] = {0};
    std::vector<uint8_t> vchCipher;

    Clock::duration durationEncrypt{}, durationFloor{};
    for (auto _ : state) {
        SecureMessage msg;
        Clock::time_point tStart = Clock::now();
        if (SecureMsgEncrypt(msg, strSender, scope.strTo, strText) != 0)
            abort();
        durationEncrypt += Clock::now() - tStart;

        tStart = Clock::now();
        unsigned char chSecret[32], chHashed[64], chMAC[32];
        BareECDH(ecOwn, ecPeer, chSecret);
        CSHA512().Write(chSecret, 32).Finalize(chHashed);
        if (nText > SECMSG_COMPRESS_ABOVE)
            benchmark::DoNotOptimize(LZ4_compress_default(strText.data(), vchCompressed.data(), (int)nText,
                                                          (int)vchCompressed.size()));
        {
            SecMsgCrypter crypter;
            crypter.SetKey(chHashed, chIV);
            if (!crypter.Encrypt(vchPlain.data(), (uint32_t)vchPlain.size(), vchCipher))
                abort();
        }
        CHMAC_SHA256(chHashed + 32, 32).Write(chIV, 8).Write(vchCipher.data(), vchCipher.size()).Finalize(chMAC);
        benchmark::DoNotOptimize(chMAC);
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["encrypt_us"] = Micros(durationEncrypt, nRuns);
    state.counters["floor_us"] = Micros(durationFloor, nRuns);
    state.counters["ratio"] = (double)durationEncrypt.count() / (double)durationFloor.count();
}
BENCHMARK_CAPTURE(SmsgEncrypt, signed_100, false, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SmsgEncrypt, signed_4096, false, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SmsgEncrypt, anon_100, true, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SmsgEncrypt, anon_4096, true, 4096)->Unit(benchmark::kMicrosecond);

void SmsgSetHash(benchmark::State& state)
{
    const bool fSaved = fSecMsgEnabled;
    fSecMsgEnabled = true;
    const uint32_t nPayload = 100;
    std::vector<uint8_t> vchHeader(SECMSG_HEADER_BYTES, 0x33), vchPayload(nPayload, 0x77);
    vchHeader[4] = 1;
    SecMsgWriteLE32(vchHeader.data() + SECMSG_OFS_PAYLOAD_SIZE, nPayload);
    std::vector<uint8_t> vchInput(SECMSG_HEADER_BYTES - 4 + 2 * nPayload, 0x5a);

    Clock::duration durationSearch{}, durationFloor{};
    uint64_t nTries = 0;
    uint32_t nSeed = 0;
    for (auto _ : state) {
        // Another message each time: the searches' lengths average out.
        nSeed++;
        memcpy(vchPayload.data(), &nSeed, sizeof(nSeed));
        Clock::time_point tStart = Clock::now();
        if (SecureMsgSetHash(vchHeader.data(), vchPayload.data(), nPayload) != 0)
            abort();
        durationSearch += Clock::now() - tStart;
        const uint32_t nTried = SecMsgHeaderNonce(vchHeader.data()) + 1;
        nTries += nTried;

        tStart = Clock::now();
        uint8_t chKey[32] = {0}, out[32];
        for (uint32_t n = 0; n < nTried; n++) {
            memcpy(chKey, &n, sizeof(n));
            CHMAC_SHA256(chKey, sizeof(chKey)).Write(vchInput.data(), vchInput.size()).Finalize(out);
            benchmark::DoNotOptimize(out);
        }
        durationFloor += Clock::now() - tStart;
    }
    fSecMsgEnabled = fSaved;
    state.counters["nonces"] = (double)nTries;
    state.counters["ns_per_nonce"] = std::chrono::duration<double, std::nano>(durationSearch).count() / nTries;
    state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(durationFloor).count() / nTries;
    state.counters["ratio"] = (double)durationSearch.count() / (double)durationFloor.count();
}
BENCHMARK(SmsgSetHash)->Unit(benchmark::kMillisecond)->Iterations(40);

void SmsgDecryptWrongAddress(benchmark::State& state)
{
    MessagingScope scope;
    SecureMessage msg;
    if (SecureMsgEncrypt(msg, scope.strFrom, scope.strTo, Text(100)) != 0)
        abort();
    CECKey ecOwn, ecPeer;
    ecOwn.SetSecretBytes(scope.keyOther.begin());
    if (!ecPeer.SetPubKey(msg.cpkR, 33))
        abort();

    Clock::duration durationAttempt{}, durationECDH{};
    for (auto _ : state) {
        MessageData data;
        Clock::time_point tStart = Clock::now();
        if (SecureMsgDecrypt(false, scope.strOther, msg, data) != 1)
            abort();
        durationAttempt += Clock::now() - tStart;

        tStart = Clock::now();
        unsigned char chSecret[32];
        BareECDH(ecOwn, ecPeer, chSecret);
        benchmark::DoNotOptimize(chSecret);
        durationECDH += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["attempt_us"] = Micros(durationAttempt, nRuns);
    state.counters["ecdh_us"] = Micros(durationECDH, nRuns);
    state.counters["ratio"] = (double)durationAttempt.count() / (double)durationECDH.count();
}
BENCHMARK(SmsgDecryptWrongAddress)->Unit(benchmark::kMicrosecond);

// A peer that takes every command and point and does nothing with them.
class QuietPeer : public SecMsgPeer
{
public:
    int GetId() const override { return 1; }
    std::string GetName() const override { return "bench"; }
    void PushCommand(const char*) override {}
    void PushData(const char*, const std::vector<uint8_t>&) override {}
    void Misbehaving(int) override { abort(); }
    bool SendQueueFull() const override { return false; }
    void WithSendLock(const std::function<void()>& f) override { f(); }
};

// A message of nPayload bytes stamped nTime whose key R is key's public key
// and whose other bytes follow from nSeed; no proof of work yet.
std::vector<uint8_t> BenchMessage(int64_t nTime, uint32_t nPayload, uint32_t nSeed, const CKey* pkeyR)
{
    std::vector<uint8_t> v(SECMSG_HEADER_BYTES + nPayload);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (uint8_t)(i * 151 + nSeed * 7 + (nSeed >> 5) * 13);
    v[4] = 1;
    v[5] = 1;
    v[6] = 0;
    for (int i = 0; i < 8; i++)
        v[SECMSG_OFS_TIMESTAMP + i] = (uint8_t)((uint64_t)nTime >> (8 * i));
    if (pkeyR)
        memcpy(v.data() + SECMSG_OFS_PUBKEY_R, pkeyR->GetPubKey().begin(), 33);
    SecMsgWriteLE32(v.data() + SECMSG_OFS_PAYLOAD_SIZE, nPayload);
    memcpy(v.data() + SECMSG_HEADER_BYTES, &nSeed, sizeof(nSeed));
    return v;
}

// The messages' proofs of work, searched on several threads.
void SolveAll(std::vector<std::vector<uint8_t> >& vMessages)
{
    const unsigned int nThreads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> vThreads;
    for (unsigned int t = 0; t < nThreads; t++)
        vThreads.emplace_back([&, t] {
            for (size_t i = t; i < vMessages.size(); i += nThreads) {
                std::vector<uint8_t>& m = vMessages[i];
                if (SecureMsgSetHash(m.data(), m.data() + SECMSG_HEADER_BYTES,
                                     (uint32_t)(m.size() - SECMSG_HEADER_BYTES)) != 0)
                    abort();
            }
        });
    for (std::thread& thread : vThreads)
        thread.join();
}

void SmsgReceiveBunch(benchmark::State& state)
{
    MessagingScope scope;
    const int64_t nBucket = GetTime() / 600 * 600;
    SetMockTime(nBucket + 599);
    const int nMessages = 500, nOwn = 10;
    const uint32_t nPayload = 300;

    std::vector<CKey> vOwn(nOwn);
    std::vector<CECKey> vecOwn(nOwn);
    {
        LOCK(cs_smsg);
        for (int i = 0; i < nOwn; i++) {
            if (!vOwn[i].MakeNewKey(true) || !scope.wallet.AddKeyPubKey(vOwn[i], vOwn[i].GetPubKey()))
                abort();
            vecOwn[i].SetSecretBytes(vOwn[i].begin());
            smsgAddresses.push_back(
                SecMsgKeyEntry(CtavrincoinAddress(CTxDestination(vOwn[i].GetPubKey().GetID())).ToString(), true, true));
        }
    }

    // The bunch, its proofs of work searched on several threads.
    std::vector<CKey> vR(nMessages);
    std::vector<std::vector<uint8_t> > vMessages(nMessages);
    for (int i = 0; i < nMessages; i++) {
        if (!vR[i].MakeNewKey(true))
            abort();
        vMessages[i] = BenchMessage(nBucket + i % 600, nPayload, (uint32_t)i, &vR[i]);
    }
    SolveAll(vMessages);
    std::vector<uint8_t> vchBunch(12);
    SecMsgWriteLE32(vchBunch.data(), nMessages);
    for (int i = 0; i < 8; i++)
        vchBunch[4 + i] = (uint8_t)((uint64_t)nBucket >> (8 * i));
    for (const std::vector<uint8_t>& m : vMessages)
        vchBunch.insert(vchBunch.end(), m.begin(), m.end());
    std::vector<CECKey> vecR(nMessages);
    for (int i = 0; i < nMessages; i++)
        if (!vecR[i].SetPubKey(vR[i].GetPubKey().begin(), 33))
            abort();

    QuietPeer peer;
    Clock::duration durationReceive{}, durationFloor{};
    for (auto _ : state) {
        state.PauseTiming();
        {
            LOCK(cs_smsg);
            smsgBuckets.clear();
        }
        boost::filesystem::remove_all(SecMsgStoreDir());
        state.ResumeTiming();

        Clock::time_point tStart = Clock::now();
        if (SecureMsgReceive(peer, vchBunch) != 0)
            abort();
        durationReceive += Clock::now() - tStart;

        tStart = Clock::now();
        for (int i = 0; i < nMessages; i++) {
            const std::vector<uint8_t>& m = vMessages[i];
            if (SecureMsgValidate(m.data(), m.data() + SECMSG_HEADER_BYTES, nPayload) != 0)
                abort();
            for (int j = 0; j < nOwn; j++) {
                unsigned char chSecret[32];
                BareECDH(vecOwn[j], vecR[i], chSecret);
                benchmark::DoNotOptimize(chSecret);
            }
        }
        durationFloor += Clock::now() - tStart;
    }
    {
        LOCK(cs_smsg);
        if (smsgBuckets[nBucket].setTokens.size() != (size_t)nMessages)
            abort();
        smsgBuckets.clear();
        smsgAddresses.clear();
    }
    SetMockTime(0);
    const double nRuns = (double)state.iterations();
    state.counters["receive_ms"] = Micros(durationReceive, nRuns) / 1000;
    state.counters["floor_ms"] = Micros(durationFloor, nRuns) / 1000;
    state.counters["ratio"] = (double)durationReceive.count() / (double)durationFloor.count();
}
BENCHMARK(SmsgReceiveBunch)->Unit(benchmark::kMillisecond)->Iterations(5);

void SmsgRebuildIndex(benchmark::State& state)
{
    MessagingScope scope;
    const int64_t nNow = GetTime();
    const int nBuckets = 12, nPerBucket = 50;
    std::vector<std::vector<uint8_t> > vMessages;
    for (int b = 0; b < nBuckets; b++)
        for (int i = 0; i < nPerBucket; i++)
            vMessages.push_back(BenchMessage((nNow / 600 - b) * 600 + i, 100 + (i * 37) % 300,
                                             (uint32_t)(b * 1000 + i), nullptr));
    SolveAll(vMessages);
    std::vector<boost::filesystem::path> vFiles;
    size_t nBytes = 0;
    boost::filesystem::create_directories(SecMsgStoreDir());
    for (int b = 0; b < nBuckets; b++) {
        std::vector<uint8_t> vchFile;
        for (int i = 0; i < nPerBucket; i++) {
            const std::vector<uint8_t>& m = vMessages[b * nPerBucket + i];
            vchFile.insert(vchFile.end(), m.begin(), m.end());
        }
        vFiles.push_back(SecMsgBucketPath((nNow / 600 - b) * 600, false));
        FILE* fp = fopen(vFiles.back().string().c_str(), "wb");
        if (!fp || fwrite(vchFile.data(), 1, vchFile.size(), fp) != vchFile.size() || fclose(fp) != 0)
            abort();
        nBytes += vchFile.size();
    }

    Clock::duration durationRebuild{}, durationFloor{};
    std::vector<uint8_t> vchBuffer(1 << 20);
    for (auto _ : state) {
        {
            LOCK(cs_smsg);
            smsgBuckets.clear();
        }
        Clock::time_point tStart = Clock::now();
        SecureMsgBuildBucketSet();
        durationRebuild += Clock::now() - tStart;

        tStart = Clock::now();
        size_t nRead = 0;
        for (const boost::filesystem::path& path : vFiles) {
            FILE* fp = fopen(path.string().c_str(), "rb");
            if (!fp)
                abort();
            size_t n;
            while ((n = fread(vchBuffer.data(), 1, vchBuffer.size(), fp)) > 0)
                nRead += n;
            fclose(fp);
        }
        for (const std::vector<uint8_t>& m : vMessages)
            if (SecureMsgValidate(m.data(), m.data() + SECMSG_HEADER_BYTES, (uint32_t)(m.size() - SECMSG_HEADER_BYTES)) !=
                0)
                abort();
        if (nRead != nBytes)
            abort();
        durationFloor += Clock::now() - tStart;
    }
    {
        LOCK(cs_smsg);
        size_t nTokens = 0;
        for (const auto& entry : smsgBuckets)
            nTokens += entry.second.setTokens.size();
        if (smsgBuckets.size() != (size_t)nBuckets || nTokens != (size_t)(nBuckets * nPerBucket))
            abort();
        smsgBuckets.clear();
    }
    const double nRuns = (double)state.iterations();
    state.counters["rebuild_ms"] = Micros(durationRebuild, nRuns) / 1000;
    state.counters["floor_ms"] = Micros(durationFloor, nRuns) / 1000;
    state.counters["ratio"] = (double)durationRebuild.count() / (double)durationFloor.count();
}
BENCHMARK(SmsgRebuildIndex)->Unit(benchmark::kMillisecond);

} // namespace
