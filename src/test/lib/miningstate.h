#ifndef TAVRIN_TEST_LIB_MININGSTATE_H
#define TAVRIN_TEST_LIB_MININGSTATE_H

// What the mining commands need of a running node, for the binaries that link
// the RPC layer and the test peer.

#include "db.h"
#include "rpcmining.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include "test/lib/net/testpeer.h"
#include "test/lib/wallet/closedwalletdb.h"

#include <gtest/gtest.h>

#include <memory>

// The node's mining state while one lives: a wallet file (in the current data
// directory) with a small key pool as pwalletMain, the mining reservation on
// it, one listed peer; all taken away afterwards and the wallet's database
// environment closed, so the next test opens its own.
class MiningWalletState
{
public:
    MiningWalletState()
    {
        mapArgs["-keypool"] = "3";
        bool fFirstRun = false;
        EXPECT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        EXPECT_TRUE(wallet->TopUpKeyPool());
        pwalletMain = wallet.get();
        pMiningReserveKey = reservation.get();
        peer.List();
    }
    ~MiningWalletState()
    {
        pMiningReserveKey = nullptr;
        pwalletMain = nullptr;
        reservation.reset();
        wallet.reset();
        CloseWalletDatabase();
        mapArgs.erase("-keypool");
        mapArgs.erase("-staking");
        mapArgs.erase("-testsafemode");
    }
    MiningWalletState(const MiningWalletState&) = delete;
    MiningWalletState& operator=(const MiningWalletState&) = delete;

    std::unique_ptr<CWallet> wallet{new CWallet("wallet.dat")};
    std::unique_ptr<CReserveKey> reservation{new CReserveKey(wallet.get())};
    TestPeer peer;
};

#endif // TAVRIN_TEST_LIB_MININGSTATE_H
