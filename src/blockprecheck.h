#ifndef TAVRIN_BLOCKPRECHECK_H
#define TAVRIN_BLOCKPRECHECK_H

// Blocks from peers checked ahead: the socket thread hands a copy of each
// completed "block" message's payload to a thread of its own, which decodes
// it and runs CBlock::CheckBlockContent while the message handler, holding
// cs_main, is busy with earlier messages. The handler then asks for the
// verdict on the exact payload it decoded, and a block whose verdict passed
// repeats only the checks that read more than the block.

#include "uint256.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CBlockPrechecker
{
public:
    // Most payloads waiting for the thread, and their bytes: what arrives
    // beyond them is not queued, and the handler checks those blocks itself.
    // A catch-up receives hundreds of blocks ahead of the handler.
    static const size_t MAX_QUEUED = 512;
    static const size_t MAX_QUEUED_BYTES = 16 << 20;
    // Most verdicts kept for the handler (the oldest goes first), some 100
    // bytes each.
    static const size_t MAX_VERDICTS = 1024;

    CBlockPrechecker() = default;
    // Stops the thread.
    ~CBlockPrechecker();
    CBlockPrechecker(const CBlockPrechecker&) = delete;
    CBlockPrechecker& operator=(const CBlockPrechecker&) = delete;

    // Starts the thread (once).
    void Start();
    // Joins the thread and forgets what was queued and every verdict; Submit
    // keeps nothing afterwards.
    void Stop();

    // Queues a copy of a "block" payload, to be decoded as a stream of nType
    // and nVersion. False, keeping nothing, when the thread does not run or
    // the queue is full.
    bool Submit(const char* pbegin, const char* pend, int nType, int nVersion);

    // Whether the payload whose double SHA-256 is hashPayload, decoded as
    // nType and nVersion, gave a block that passed CheckBlockContent with
    // every flag. The verdict is forgotten either way: it is used once.
    bool TakePassed(const uint256& hashPayload, int nType, int nVersion);

    // Waits until every queued payload has been judged (tests).
    void WaitIdle();
    // How many passing verdicts TakePassed has handed out.
    uint64_t PassesTaken();

private:
    struct Payload {
        std::vector<char> vch;
        int nType;
        int nVersion;
    };

    // Guards the fields below.
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<Payload> queue;
    size_t nQueuedBytes = 0;
    bool fBusy = false;
    bool fRunning = false;
    bool fStop = false;
    // Passing verdicts alone, with the stream each payload was decoded as,
    // and their payloads' hashes in the order they were judged, some of them
    // taken already.
    std::map<uint256, std::pair<int, int> > mapPassed;
    std::deque<uint256> vPassedOrder;
    uint64_t nPassesTaken = 0;

    std::thread thread;

    void Run();
};

// The node's one instance.
CBlockPrechecker& BlockPrechecker();

#endif // TAVRIN_BLOCKPRECHECK_H
