#ifndef TAVRIN_BENCH_FUNDEDCHAIN_H
#define TAVRIN_BENCH_FUNDEDCHAIN_H

// What the chain and wallet benchmarks stand on: the chain the admission,
// connection and block-creation benchmarks start from, the setting of those
// that sign on the test-only chain, and the wallet database's close.

#include "bareverify.h"
#include "chainparams.h"
#include "key.h"
#include "pubkey.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "test/lib/wallet/closedwalletdb.h"
#include "transaction.h"
#include "txmempool.h"
#include "wallet.h"
#include "walletdb.h"

#include <cstdlib>

#include <memory>
#include <vector>

// On the main network (so the standardness rules run too), in a data
// directory of its own, its last block holding nFunds funding transactions of
// one coin each, paid to test key 0.
struct FundedChain {
    ECCVerifyHandle verifyHandle;
    TempDataDir dir;
    ScopedNetwork network{CChainParams::MAIN};
    std::unique_ptr<TestChainBuilder> chain;
    std::vector<CTransaction> funds;

    explicit FundedChain(unsigned int nFunds)
    {
        chain.reset(new TestChainBuilder());
        for (unsigned int i = 0; i < nFunds; i++)
            funds.push_back(FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain->Tip()->nTime, i));
        chain->AddBlock(funds);
    }

    // The floor of spends whose transaction i spends funds[i] with its first
    // input: their signatures, verified by the bare library.
    BareVerifier SpendsFloor(const std::vector<CTransaction>& spends) const
    {
        std::vector<BareVerifier::Input> inputs;
        for (size_t i = 0; i < spends.size(); i++)
            inputs.push_back(BareVerifier::Input{&spends[i], 0, funds[i].vout[0].scriptPubKey});
        return BareVerifier(inputs);
    }
};

// The signing context, running while it lives.
struct BenchSigning {
    BenchSigning() { ECC_Start(); }
    ~BenchSigning() { ECC_Stop(); }
    BenchSigning(const BenchSigning&) = delete;
    BenchSigning& operator=(const BenchSigning&) = delete;
};

// A signing benchmark on the test-only parameter set: the signing context, a
// verification handle and a data directory of its own, while it lives.
struct TestOnlySigningSetting {
    BenchSigning signing;
    ECCVerifyHandle verifyHandle;
    TempDataDir dir;
    ScopedNetwork network{CChainParams::UNITTEST};
};

// A file-backed wallet holding test key 0 (and nKeyPool keys in its pool)
// in a data directory of its own on the test-only set, standing in for the
// node's wallet while it lives; the database environment is closed
// afterwards.
class BenchWallet
{
    TestOnlySigningSetting setting;

public:
    explicit BenchWallet(unsigned int nKeyPool = 30) : wallet(new CWallet("wallet.dat")), pSaved(pwalletMain)
    {
        bool fFirstRun = false;
        if (wallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            abort();
        const CKey key = TestKey(0);
        LOCK(wallet->cs_wallet);
        if (!wallet->AddKeyPubKey(key, key.GetPubKey()) || !wallet->TopUpKeyPool(nKeyPool))
            abort();
        pwalletMain = wallet.get();
    }
    ~BenchWallet()
    {
        pwalletMain = pSaved;
        wallet.reset();
        mempool.clear();
        CloseWalletDatabase();
    }

    std::unique_ptr<CWallet> wallet;

private:
    CWallet* pSaved;
};

// fund mined into a block of its own on chain and added to wallet as
// confirmed.
inline void ConfirmInWallet(CWallet& wallet, TestChainBuilder& chain, const CTransaction& fund)
{
    chain.AddBlock({fund});
    LOCK2(cs_main, wallet.cs_wallet);
    CWalletTx wtx(&wallet, fund);
    if (wtx.SetMerkleBranch(&chain.Block(chain.Tip())) <= 0 || !wallet.AddToWallet(wtx))
        abort();
}

// nCoins confirmed coins of 10 TVR to test key 0, 100 to a block, and ten
// blocks on top.
inline void FundWalletWithCoins(CWallet& wallet, TestChainBuilder& chain, int nCoins)
{
    for (int i = 0; i < nCoins / 100; ++i)
        ConfirmInWallet(wallet, chain,
                        FundingTx(std::vector<CTxOut>(100, CTxOut(10 * COIN, TestKeyScript(0))), chain.Tip()->nTime,
                                  (uint32_t)i));
    chain.AddBlocks(10);
}

// Received transactions nFrom to nTo - 1 (test keys 0 and 1) in the memory
// pool, so each lists two entries, entered as the wallet file's loader would,
// in that order.
inline void FillWallet(CWallet& wallet, int nFrom, int nTo)
{
    LOCK(wallet.cs_wallet);
    for (int i = nFrom; i < nTo; i++) {
        CWalletTx wtx(&wallet, FundingTx({CTxOut(COIN, TestKeyScript(0)), CTxOut(COIN, TestKeyScript(1))}, 1,
                                         (uint32_t)i));
        wtx.nOrderPos = i;
        if (!mempool.addUnchecked(wtx.GetHash(), wtx) || !wallet.AddToWallet(wtx, true))
            abort();
    }
}

#endif // TAVRIN_BENCH_FUNDEDCHAIN_H
