#ifndef TAVRIN_BLOCKPRECHECK_H
#define TAVRIN_BLOCKPRECHECK_H

// Blocks from peers checked ahead: the socket thread hands a copy of each
// completed "block" message's payload to a thread of its own, which decodes
// it and runs CBlock::CheckBlockContent while the message handler, holding
// cs_main, is busy with earlier messages. The handler then asks for the
// verdict on the exact payload it decoded, and a block whose verdict passed
// repeats only the checks that read more than the block.

#include "block.h"
#include "uint256.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class CBlockPrechecker
{
public:
    // Most payloads waiting for the thread, and their bytes: what arrives
    // beyond them is not queued, and the handler checks those blocks itself.
    // A catch-up receives hundreds of blocks ahead of the handler.
    static const size_t MAX_QUEUED = 512;
    static const size_t MAX_QUEUED_BYTES = 8 << 20;
    // Most verdicts kept for the handler, each with its decoded block, and
    // the most payload bytes they stand for; the oldest goes first. A block
    // decoded takes a few times its bytes, and a peer can fill the store with
    // stake blocks it signed itself, so the bytes stay a few blocks' worth.
    static const size_t MAX_VERDICTS = 1024;
    static const size_t MAX_PASSED_BYTES = 8 << 20;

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
    // every flag; if so, blockOut receives that block as the check left it,
    // so the handler need not decode the same bytes again. The verdict is
    // forgotten either way: it is used once.
    bool TakePassed(const uint256& hashPayload, int nType, int nVersion, CBlock& blockOut);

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
    struct Passed {
        int nType;
        int nVersion;
        size_t nBytes;
        CBlock block;
    };
    // Passing verdicts alone, filed by their payloads' hashes, which stand
    // here in the order they were judged too (some taken already).
    std::map<uint256, Passed> mapPassed;
    std::deque<uint256> vPassedOrder;
    size_t nPassedBytes = 0;
    uint64_t nPassesTaken = 0;

    std::thread thread;

    void Run();
    // With mutex held.
    void ErasePassed(const uint256& hashPayload);
    void ErasePassed(std::map<uint256, Passed>::iterator it);
};

// The node's one instance.
CBlockPrechecker& BlockPrechecker();

#endif // TAVRIN_BLOCKPRECHECK_H
