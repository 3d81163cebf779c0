#ifndef TAVRIN_TEST_LIB_DB_FIXTURE_H
#define TAVRIN_TEST_LIB_DB_FIXTURE_H

// The wallet database's test helpers, for the binaries that link tavrin_db.

#include "db.h"
#include "serialize.h"
#include "test/lib/childprocess.h"
#include "test/lib/reference.h"
#include "test/lib/testutil.h"
#include "test/lib/wallet/closedwalletdb.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Each test starts with bitdb closed in a fresh data directory, and closes it
// again (forgetting every file) before the directory goes.
class DbTest : public TestDataDirFixture
{
protected:
    void SetUp() override { ASSERT_FALSE(bitdb.IsOpen()); }
    void TearDown() override { CloseWalletDatabase(); }

    static int UseCount(const std::string& strFile)
    {
        LOCK(bitdb.cs_db);
        auto it = bitdb.mapFileUseCount.find(strFile);
        return it == bitdb.mapFileUseCount.end() ? -1 : it->second;
    }
};

// The bytes a key or value is stored as, in hex.
template <typename T>
std::string SerialHex(const T& obj)
{
    return HexStr(SerializedBytes(obj, SER_DISK, CLIENT_VERSION));
}

// Hex key -> hex value of a file's database "main", as the library's own dump
// tool reads it on its own (no environment). Fails the test when the tool is
// missing or refuses the file.
inline std::map<std::string, std::string> DumpWithTool(const boost::filesystem::path& file)
{
    std::string strOut;
    int status = RunProgram({"db5.3_dump", "-s", "main", file.string()}, &strOut);
    EXPECT_NE(status, 127) << "db5.3_dump is not on PATH (Debian package db5.3-util)";
    EXPECT_EQ(status, 0) << "db5.3_dump " << file.string();

    std::map<std::string, std::string> records;
    std::vector<std::string> lines;
    size_t nPos = 0;
    while (nPos < strOut.size()) {
        size_t nEnd = strOut.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strOut.size();
        lines.push_back(strOut.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    size_t i = 0;
    while (i < lines.size() && lines[i] != "HEADER=END")
        i++;
    for (i++; i + 1 < lines.size() && lines[i] != "DATA=END"; i += 2)
        records[lines[i].substr(1)] = lines[i + 1].substr(1);
    return records;
}

// Exit status of the library's verification tool on a file, on its own.
inline int VerifyWithTool(const boost::filesystem::path& file)
{
    int status = RunProgram({"db5.3_verify", "-q", file.string()});
    EXPECT_NE(status, 127) << "db5.3_verify is not on PATH (Debian package db5.3-util)";
    return status;
}

#endif // TAVRIN_TEST_LIB_DB_FIXTURE_H
