#include "keymaker.h"

#include <algorithm>

// Measured on a top-up of n keys into a wallet file: one worker makes a
// refill of one key slower by its start (about 0.7 ms against 0.9 ms), of 2 to
// 4 keys about as fast, of 8 clearly faster (2.4 ms against 1.7-1.9 ms). For
// 1,000 keys a plain wallet gains nothing past two workers (its thread's
// writes are then the bound), an encrypted one gains a third more from the
// third worker and less from a fourth.
std::atomic<uint64_t> CKeyMaker::nMinKeysForWorkers{8};
std::atomic<unsigned int> CKeyMaker::nWorkersPerRun{3};
std::atomic<int> CKeyMaker::nLiveWorkers{0};

KeyMade MakeTestedKey(CKey& secret, CPubKey& pubkeyOut, bool fCompressed)
{
    if (!secret.MakeNewKey(fCompressed))
        return KeyMade::NO_SECRET;
    pubkeyOut = secret.GetPubKey();
    return secret.VerifyPubKey(pubkeyOut) ? KeyMade::OK : KeyMade::SELFTEST_FAILED;
}

unsigned int CKeyMaker::WorkersFor(uint64_t nKeys)
{
    const unsigned int nProcessors = std::thread::hardware_concurrency();
    if (nKeys < nMinKeysForWorkers.load() || nProcessors < 2)
        return 0;
    // One processor stays for the thread that writes.
    return std::min(nWorkersPerRun.load(), nProcessors - 1);
}

namespace {

KeyMade MakeNthTestedKey(uint64_t, CKey& secret, CPubKey& pubkeyOut, bool fCompressed)
{
    return MakeTestedKey(secret, pubkeyOut, fCompressed);
}

} // namespace

CKeyMaker::CKeyMaker(uint64_t nKeysIn, bool fCompressedIn, unsigned int nWorkers, MakeKeyFn makeIn)
    : nKeys(nKeysIn), fCompressed(fCompressedIn), make(makeIn ? makeIn : MakeNthTestedKey)
{
    if (nWorkers == 0 || nKeys == 0)
        return;
    // Made here, so only this thread locks and unlocks the slots' pages.
    vSlots.reset(new Slot[SLOTS]);
    try {
        for (unsigned int i = 0; i < nWorkers; i++) {
            // Counted before the start, so a worker is live from the moment
            // the maker has it until it is joined.
            nLiveWorkers++;
            try {
                vThreads.emplace_back(&CKeyMaker::WorkerThread, this);
            } catch (...) {
                nLiveWorkers--;
                throw;
            }
        }
    } catch (...) {
        Stop();
        throw;
    }
}

CKeyMaker::~CKeyMaker()
{
    Stop();
}

void CKeyMaker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        fStop = true;
    }
    condFree.notify_all();
    for (std::thread& thread : vThreads)
        thread.join();
    vThreads.clear();
    if (vSlots) {
        for (unsigned int i = 0; i < SLOTS; i++)
            vSlots[i].secret.Clear();
    }
}

void CKeyMaker::WorkerThread()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        // Once every key is claimed a worker waits for the stop, so the
        // maker's workers all live until it ends.
        condFree.wait(lock, [this] { return fStop || (nClaimed < nKeys && nClaimed < nTaken + SLOTS); });
        if (fStop)
            break;
        const uint64_t nIndex = nClaimed++;
        Slot& slot = vSlots[nIndex % SLOTS];
        lock.unlock();
        KeyMade made = KeyMade::NO_SECRET;
        std::exception_ptr thrown;
        try {
            made = make(nIndex, slot.secret, slot.pubkey, fCompressed);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        slot.made = made;
        slot.thrown = thrown;
        slot.fReady = true;
        // Next waits for one slot in particular, which may be another
        // worker's: wake it for every key.
        condReady.notify_one();
    }
    lock.unlock();
    nLiveWorkers--;
}

KeyMade CKeyMaker::Next(CKey& secretOut, CPubKey& pubkeyOut)
{
    if (vThreads.empty())
        return make(nTaken++, secretOut, pubkeyOut, fCompressed);
    std::unique_lock<std::mutex> lock(mutex);
    Slot& slot = vSlots[nTaken % SLOTS];
    condReady.wait(lock, [&slot] { return slot.fReady; });
    secretOut = slot.secret;
    slot.secret.Clear();
    pubkeyOut = slot.pubkey;
    const KeyMade made = slot.made;
    const std::exception_ptr thrown = slot.thrown;
    slot.thrown = nullptr;
    slot.fReady = false;
    nTaken++;
    lock.unlock();
    condFree.notify_one();
    if (thrown)
        std::rethrow_exception(thrown);
    return made;
}
