#ifndef TAVRIN_TEST_RPC_SPEND_RPC_FIXTURE_H
#define TAVRIN_TEST_RPC_SPEND_RPC_FIXTURE_H

// The wallet commands through the command table, over the spending tests'
// file-backed wallet (test key 0, coins from the chain builder's blocks on the
// test-only set) standing in for the node's wallet.

#include "jsonreader.h"
#include "rpcserver.h"
#include "txmempool.h"
#include "wallet.h"

#include "test/lib/jsonutil.h"
#include "test/wallet/spend_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SpendRPCTest : public SpendTest
{
protected:
    void SetUp() override
    {
        SpendTest::SetUp();
        pSavedWallet = pwalletMain;
        pwalletMain = pwallet.get();
    }

    void TearDown() override
    {
        pwalletMain = pSavedWallet;
        mempool.clear();
        SpendTest::TearDown();
    }

    // The command's value for params written as a JSON array text.
    static json_spirit::Value Call(const std::string& method, const std::string& json)
    {
        return tableRPC.execute(method, ReadJSON(json).get_array());
    }

    static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

    // The usage line of a help text thrown as a failure: "-1 " and its first line.
    static std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

    // The names of the object's members, in order.
    static std::vector<std::string> Names(const json_spirit::Object& obj)
    {
        std::vector<std::string> names;
        for (const json_spirit::Pair& p : obj)
            names.push_back(p.name_);
        return names;
    }

private:
    CWallet* pSavedWallet = nullptr;
};

#endif // TAVRIN_TEST_RPC_SPEND_RPC_FIXTURE_H
