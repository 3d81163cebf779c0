#ifndef TAVRIN_TEST_RPC_WALLET_RPC_FIXTURE_H
#define TAVRIN_TEST_RPC_WALLET_RPC_FIXTURE_H

// The wallet commands through the command table, over the file-backed wallet
// of the wallet-chain fixture loaded as pwalletMain (holding test key 1), with
// the RPC server's timers running when a test asks for them.

#include "rpcserver.h"
#include "rpcwallet.h"
#include "util.h"
#include "wallet.h"

#include "test/lib/jsonutil.h"
#include "test/lib/rawhttp.h"
#include "test/wallet/wallet_chain_fixture.h"

#include <gtest/gtest.h>

#include <string>

class WalletRPCTest : public WalletChainTest
{
protected:
    void SetUp() override
    {
        WalletChainTest::SetUp();
        pwalletMain = pwallet.get();
        fServer = true;
        nSavedFee = nTransactionFee;
    }

    void TearDown() override
    {
        if (fServerStarted)
            StopRPCThreads();
        pwalletMain = nullptr;
        fServer = false;
        fWalletUnlockStakingOnly = false;
        nWalletUnlockTime = 0;
        nReserveBalance = 0;
        nTransactionFee = nSavedFee;
        for (const char* arg : {"-rpcuser", "-rpcpassword", "-rpcport", "-keypool", "-litemode"})
            mapArgs.erase(arg);
        fLiteMode = false;
        WalletChainTest::TearDown();
    }

    // The relock timer needs the server's timer service.
    void StartServer()
    {
        mapArgs["-rpcuser"] = "rpctester";
        mapArgs["-rpcpassword"] = "short-secret";
        mapArgs["-rpcport"] = std::to_string(FreeLoopbackPort());
        StartRPCThreads();
        fServerStarted = true;
    }

    // The command's value for params written as a JSON array text.
    static json_spirit::Value Call(const std::string& method, const std::string& params = "[]")
    {
        return tableRPC.execute(method, ReadJSON(params).get_array());
    }

    // "code message" of the call's failure, or "ok".
    static std::string Try(const std::string& method, const std::string& params = "[]")
    {
        return RPCOutcome([&] { Call(method, params); });
    }

    // The address text of test key n.
    static std::string KeyAddress(int n) { return CtavrincoinAddress(TestKeyDestination(n)).ToString(); }

private:
    bool fServerStarted = false;
    CAmount nSavedFee = 0;
};

#endif // TAVRIN_TEST_RPC_WALLET_RPC_FIXTURE_H
