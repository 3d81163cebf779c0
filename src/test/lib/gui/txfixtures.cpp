/*
 * Assembles transactions from the caller's inputs and outputs, without signing them, and puts them
 * in the wallet. The script and outpoint helpers supply the parts for Add(), and the free
 * functions turn scripts and replies into values to compare. Failed checks use EXPECT, so a helper
 * carries on and still returns a value.
 */
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "destination.h"
#include "key.h"
#include "random.h"
#include "timedata.h"
#include "txmempool.h"

#include <gtest/gtest.h>

CScript WalletTxBuilder::Own()
{
    CPubKey key;
    EXPECT_TRUE(pwalletMain->GetKeyFromPool(key));
    return GetScriptForDestination(key.GetID());
}

CScript WalletTxBuilder::Foreign()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return GetScriptForDestination(key.GetPubKey().GetID());
}

COutPoint WalletTxBuilder::ForeignInput() { return COutPoint(GetRandHash(), 0); }

uint256 WalletTxBuilder::Add(const std::vector<COutPoint>& vin, const std::vector<CTxOut>& vout,
                             const mapValue_t& values, uint32_t nLockTime, uint32_t nSequence)
{
    CTransaction tx;
    tx.nTime = (uint32_t)GetAdjustedTime();
    for (const COutPoint& prevout : vin) {
        CTxIn in(prevout);
        // A null outpoint marks a coinbase input, which keeps its default sequence; nSequence
        // applies to the other inputs.
        if (!prevout.IsNull())
            in.nSequence = nSequence;
        else
            in.scriptSig = CScript() << OP_0 << OP_0; // a coinbase's script is 2 to 100 bytes
        tx.vin.push_back(in);
    }
    tx.vout = vout;
    tx.nLockTime = nLockTime;
    CWalletTx wtx(pwalletMain, tx);
    wtx.mapValue = values;
    EXPECT_TRUE(pwalletMain->AddToWallet(wtx));
    return tx.GetHash();
}

std::vector<CTransaction> WalletTxBuilder::Pool()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    std::vector<CTransaction> vtx;
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        // A transaction can leave the pool after its hash was listed, so a failed lookup is
        // skipped and no blank transaction gets into the block.
        if (mempool.lookup(hash, tx))
            vtx.push_back(tx);
    }
    return vtx;
}

std::string AddressOf(const CScript& script)
{
    CTxDestination dest;
    EXPECT_TRUE(ExtractDestination(script, dest));
    return CtavrincoinAddress(dest).ToString();
}

uint256 HashOf(const json_spirit::Value& txid)
{
    uint256 hash;
    // A reply that is not text, such as the null of a failed call, leaves the hash as constructed.
    if (txid.type() == json_spirit::str_type)
        hash.SetHex(txid.get_str());
    return hash;
}
