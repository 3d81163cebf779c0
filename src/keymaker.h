#ifndef TAVRIN_KEYMAKER_H
#define TAVRIN_KEYMAKER_H

// New wallet keys with their self-test (a signature verified under the new
// public key), made on the calling thread or ahead of it on worker threads.
// Making a key is pure computation: a refill's workers make the next keys
// while the wallet's thread encrypts and writes the current one.

#include "key.h"
#include "pubkey.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How the making of one key ended.
enum class KeyMade {
    OK,              // made, and its signature verified under its public key
    NO_SECRET,       // the random source gave no secret (MakeNewKey failed)
    SELFTEST_FAILED, // the public key does not verify the key's signature
};

// Makes a new secret of the given compression in secret and its public key in
// pubkeyOut, then runs the self-test. Touches only its arguments and the
// process's key contexts, so any thread may call it while the contexts live
// (after ECC_Start, with an ECCVerifyHandle held). On NO_SECRET the key is
// invalid and wiped and pubkeyOut is untouched.
KeyMade MakeTestedKey(CKey& secret, CPubKey& pubkeyOut, bool fCompressed);

// A run of nKeys new keys, handed out by Next in the order they were made.
// With workers, they make keys ahead into a ring of SLOTS keys (CKey's own
// locked memory), at most SLOTS ahead of the caller; without, Next makes each
// key on the calling thread. The destructor stops and joins the workers and
// wipes every key made and not handed out, so no worker outlives the maker
// and no secret stays behind. A worker touches nothing but the maker.
class CKeyMaker
{
public:
    // What makes key number nIndex (from 0) of a run, on whichever thread;
    // MakeTestedKey by default, others for tests.
    typedef KeyMade (*MakeKeyFn)(uint64_t nIndex, CKey& secret, CPubKey& pubkeyOut, bool fCompressed);

    CKeyMaker(uint64_t nKeysIn, bool fCompressedIn, unsigned int nWorkers, MakeKeyFn makeIn = nullptr);
    ~CKeyMaker();

    CKeyMaker(const CKeyMaker&) = delete;
    CKeyMaker& operator=(const CKeyMaker&) = delete;

    // Copies the next key into secretOut (the caller wipes it) and its public
    // key into pubkeyOut, and wipes the maker's copy; the result says how its
    // making ended. What a worker threw making it is thrown here. At most
    // nKeys calls.
    KeyMade Next(CKey& secretOut, CPubKey& pubkeyOut);

    unsigned int Workers() const { return (unsigned int)vThreads.size(); }

    // The workers a run of nKeys gets: none below nMinKeysForWorkers (a
    // thread's start costs more than a short overlap gains) or on a single
    // processor, else nWorkersPerRun, at most one fewer than the processors.
    static unsigned int WorkersFor(uint64_t nKeys);

    static const unsigned int SLOTS = 16;

    // The settings WorkersFor uses. Tests set them to force either path.
    static std::atomic<uint64_t> nMinKeysForWorkers;
    static std::atomic<unsigned int> nWorkersPerRun;

    // Worker threads of every maker alive now: each maker counts its
    // Workers() from its construction until its destructor has joined them.
    static int LiveWorkers() { return nLiveWorkers.load(); }

private:
    struct Slot {
        CKey secret;
        CPubKey pubkey;
        KeyMade made = KeyMade::OK;
        std::exception_ptr thrown;
        bool fReady = false; // made, not yet handed out
    };

    const uint64_t nKeys;
    const bool fCompressed;
    const MakeKeyFn make;
    // Guards the fields below and each slot's contents: a slot belongs to the
    // worker that claimed it until fReady, then to Next until it is released.
    std::mutex mutex;
    std::condition_variable condFree;  // a slot was released, or the stop
    std::condition_variable condReady; // a slot was made
    std::unique_ptr<Slot[]> vSlots;    // SLOTS of them with workers, else none
    uint64_t nClaimed = 0;             // keys handed to workers so far
    uint64_t nTaken = 0;               // keys handed out by Next so far
    bool fStop = false;
    std::vector<std::thread> vThreads;

    static std::atomic<int> nLiveWorkers;

    // Stops and joins the workers, then wipes the slots.
    void Stop();
    void WorkerThread();
};

#endif // TAVRIN_KEYMAKER_H
