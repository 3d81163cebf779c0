#ifndef TAVRIN_BENCH_BENCHDIR_H
#define TAVRIN_BENCH_BENCHDIR_H

#include "util.h"

#include <boost/filesystem/operations.hpp>

// A fresh, empty data directory for one benchmark, set as -datadir while it
// lives; removed with its content afterwards.
class BenchTempDir
{
public:
    BenchTempDir()
    {
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tavrin-bench-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapArgs["-datadir"] = path.string();
        ClearDatadirCache();
    }
    ~BenchTempDir()
    {
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::filesystem::remove_all(path);
    }

    BenchTempDir(const BenchTempDir&) = delete;
    BenchTempDir& operator=(const BenchTempDir&) = delete;

private:
    boost::filesystem::path path;
};

#endif // TAVRIN_BENCH_BENCHDIR_H
