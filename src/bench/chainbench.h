#ifndef TAVRIN_BENCH_CHAINBENCH_H
#define TAVRIN_BENCH_CHAINBENCH_H

// Helpers for the block-file and index-database benchmarks.

#include "blockfile.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

// A fresh data directory for one benchmark: block files start at file 1 and no
// index is open. Removed, with the index closed, afterwards.
class BenchDataDir
{
public:
    BenchDataDir()
    {
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tavrin-bench-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapArgs["-datadir"] = path.string();
        ClearDatadirCache();
        nAppendBlockFile = 1;
        CloseIndex();
    }
    ~BenchDataDir()
    {
        CloseIndex();
        nAppendBlockFile = 1;
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::filesystem::remove_all(path);
    }

    BenchDataDir(const BenchDataDir&) = delete;
    BenchDataDir& operator=(const BenchDataDir&) = delete;

private:
    boost::filesystem::path path;

    static void CloseIndex()
    {
        if (txdb)
            CTxDB("r").Close();
    }
};

#endif // TAVRIN_BENCH_CHAINBENCH_H
