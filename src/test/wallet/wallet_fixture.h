#ifndef TAVRIN_TEST_WALLET_WALLET_FIXTURE_H
#define TAVRIN_TEST_WALLET_WALLET_FIXTURE_H

// Shared by the wallet tests: a fresh data directory with bitdb closed, the
// signing context (stored keys are parsed on load), and the independent
// Python reader and fixture builder of wallet files (walletdump.py).

#include "key.h"
#include "test/lib/wallet/fastcalibration.h"
#include "pubkey.h"
#include "test/lib/db_fixture.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/python_child.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

static const char* const WALLET_FILE = "wallet.dat";

// The number of records of one type in DecodedFields' output.
inline size_t CountRecords(const std::map<std::string, std::string>& fields, const std::string& strType)
{
    std::set<std::string> ids;
    for (const auto& f : fields)
        if (f.first.compare(0, strType.size() + 1, strType + " ") == 0)
            ids.insert(f.first.substr(0, f.first.find(' ', strType.size() + 1)));
    return ids.size();
}

class WalletDbTest : public WithECC<DbTest>
{
protected:
    boost::filesystem::path WalletPath() const { return DataDir() / WALLET_FILE; }

    // Loads the wallet's file, making it when missing, as start-up does.
    static void Load(CWallet& wallet)
    {
        bool fFirstRun = false;
        ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    }

    // Loads it with -keypool set to nKeys and the pool filled (nKeys + 1).
    static void LoadWithPool(CWallet& wallet, int nKeys)
    {
        mapArgs["-keypool"] = std::to_string(nKeys);
        Load(wallet);
        ASSERT_TRUE(wallet.TopUpKeyPool());
    }
};

// A fresh key with its stored forms.
struct TestKey {
    CKey key;
    CPubKey pub;
    CPrivKey der;

    explicit TestKey(bool fCompressed = true)
    {
        EXPECT_TRUE(key.MakeNewKey(fCompressed));
        pub = key.GetPubKey();
        der = key.GetPrivKey();
    }
    std::string PubHex() const { return HexStr(pub.begin(), pub.end()); }
    // The form walletdump.py build takes.
    std::string Arg() const { return PubHex() + ":" + HexStr(der.begin(), der.end()); }
};

inline ToolRun RunWalletDump(const std::vector<std::string>& args)
{
    return RunPythonTool("wallet/walletdump.py", args);
}

// "type id field" -> value, for every field of every record of a detached
// file, as walletdump.py decodes it.
inline std::map<std::string, std::string> DecodedFields(const boost::filesystem::path& file)
{
    ToolRun run = RunWalletDump({"show", file.string()});
    EXPECT_EQ(run.status, 0) << run.Text();
    std::map<std::string, std::string> fields;
    for (const std::string& line : run.lines) {
        size_t nThird = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
        if (nThird != std::string::npos)
            fields[line.substr(0, nThird)] = line.substr(nThird + 1);
    }
    return fields;
}

// Builds a fixture of walletdump.py into file; returns the ids of the
// transactions it wrote (display order as stored: raw byte order in hex).
inline std::vector<std::string> BuildFixture(const boost::filesystem::path& file, const std::string& strCase,
                                             const std::vector<const TestKey*>& keys,
                                             const std::vector<std::string>& addresses = {"-"})
{
    std::vector<std::string> args = {"build", file.string(), strCase};
    for (const TestKey* k : keys) {
        args.push_back("--key");
        args.push_back(k->Arg());
    }
    for (const std::string& a : addresses) {
        args.push_back("--address");
        args.push_back(a);
    }
    ToolRun run = RunWalletDump(args);
    EXPECT_EQ(run.status, 0) << run.Text();
    return run.Tagged("TX ");
}

// A stored hash shown in raw byte order, as walletdump.py shows it.
inline std::string RawHex(const uint256& hash)
{
    return HexStr(hash.begin(), hash.end());
}

inline uint256 HashFromRawHex(const std::string& strHex)
{
    std::vector<unsigned char> v = ParseHex(strHex);
    uint256 hash;
    if (v.size() == 32)
        memcpy(hash.begin(), v.data(), 32);
    return hash;
}

#endif // TAVRIN_TEST_WALLET_WALLET_FIXTURE_H
