#ifndef TAVRIN_TEST_LIB_CHAIN_MAINLOCKWAITER_H
#define TAVRIN_TEST_LIB_CHAIN_MAINLOCKWAITER_H

#include "chainstate.h"
#include "sync.h"
#include "uint256.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <thread>

// For its life: once the transaction hashTx is connected (the connecting
// thread holds cs_main then), a thread blocks on cs_main and notes the tip at
// which it gets the lock; the hand-off between blocks waits as long as that
// takes.
class MainLockWaiter
{
public:
    explicit MainLockWaiter(const uint256& hashTx)
        : savedHandOff(SetMainLockHandOff(std::chrono::hours(1))),
          connection(walletSignals.SyncTransaction.connect(
              [this, hashTx](const CTransaction& tx, const CBlock*, bool fConnect) {
                  if (!fConnect || tx.GetHash() != hashTx || waiter.joinable())
                      return;
                  waiter = std::thread([this] {
                      LOCK(cs_main);
                      hashTipSeen = hashBestChain;
                  });
                  while (cs_main.Waiting() == 0)
                      std::this_thread::yield();
              }))
    {
    }
    ~MainLockWaiter()
    {
        connection.disconnect();
        Join();
        SetMainLockHandOff(savedHandOff);
    }

    MainLockWaiter(const MainLockWaiter&) = delete;
    MainLockWaiter& operator=(const MainLockWaiter&) = delete;

    // Joins the waiter; the tip it saw, null when it never started.
    uint256 TipSeen()
    {
        Join();
        return hashTipSeen;
    }

private:
    const std::chrono::microseconds savedHandOff;
    std::thread waiter;
    uint256 hashTipSeen; // written by the waiter under cs_main
    boost::signals2::scoped_connection connection;

    void Join()
    {
        if (waiter.joinable())
            waiter.join();
    }
};

#endif // TAVRIN_TEST_LIB_CHAIN_MAINLOCKWAITER_H
