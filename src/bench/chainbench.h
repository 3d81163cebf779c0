#ifndef TAVRIN_BENCH_CHAINBENCH_H
#define TAVRIN_BENCH_CHAINBENCH_H

// Helpers for the block-file and index-database benchmarks.

#include "benchdir.h"
#include "blockfile.h"
#include "txdb-leveldb.h"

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

#endif // TAVRIN_BENCH_CHAINBENCH_H
