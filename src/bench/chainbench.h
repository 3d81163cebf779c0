#ifndef TAVRIN_BENCH_CHAINBENCH_H
#define TAVRIN_BENCH_CHAINBENCH_H

// Helpers for the block-file and index-database benchmarks.

#include "benchdir.h"
#include "block.h"
#include "blockfile.h"
#include "script.h"
#include "transaction.h"
#include "txdb-leveldb.h"
#include "uint256.h"

#include <vector>

// A fresh data directory for one benchmark: block files start at file 1 and no
// index is open. Removed, with the index closed, afterwards.
class BenchDataDir : public BenchTempDir
{
public:
    BenchDataDir()
    {
        nAppendBlockFile = 1;
        CloseIndex();
    }
    ~BenchDataDir()
    {
        CloseIndex();
        nAppendBlockFile = 1;
    }

private:
    static void CloseIndex()
    {
        if (txdb)
            CTxDB("r").Close();
    }
};

// A proof-of-stake shaped block (coinbase, coin stake, then payments) of
// roughly nTx transactions with two outputs each.
inline CBlock MakeBenchBlock(int nTx)
{
    CBlock block;
    block.nTime = 1600000000;
    block.nBits = 0x1e0fffff;
    CTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(0, CScript()));
    block.vtx.push_back(coinbase);
    CTransaction stake;
    stake.vin.push_back(CTxIn(COutPoint(uint256(1), 0)));
    stake.vout.push_back(CTxOut(0, CScript()));
    stake.vout.push_back(CTxOut(100, CScript() << std::vector<unsigned char>(33, 2) << OP_CHECKSIG));
    block.vtx.push_back(stake);
    for (int i = 2; i < nTx; i++) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(i), 1), CScript() << std::vector<unsigned char>(72, 1) << std::vector<unsigned char>(33, 2)));
        tx.vout.push_back(CTxOut(1000, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 3) << OP_EQUALVERIFY << OP_CHECKSIG));
        tx.vout.push_back(CTxOut(2000, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 4) << OP_EQUALVERIFY << OP_CHECKSIG));
        block.vtx.push_back(tx);
    }
    block.vchBlockSig.assign(72, 5);
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

#endif // TAVRIN_BENCH_CHAINBENCH_H
