#ifndef TAVRIN_TEST_SMSG_SMSG_FIXTURE_H
#define TAVRIN_TEST_SMSG_SMSG_FIXTURE_H

// Shared by the secure-messaging tests: a fresh data directory, messaging
// switched on over a file-less wallet standing in for the node's, the state
// emptied before and after, and the message database closed at the end.

#include "base58.h"
#include "key.h"
#include "main.h"
#include "pubkey.h"
#include "smsgdb.h"
#include "smsgkeyqueue.h"
#include "smsgstate.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/failingwrites.h"
#include "test/lib/python_child.h"
#include "test/lib/testutil.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline std::string AddressOf(const CPubKey& pub)
{
    return CtavrincoinAddress(CTxDestination(pub.GetID())).ToString();
}

inline CPubKey FreshKey(bool fCompressed = true)
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(fCompressed));
    return key.GetPubKey();
}

inline std::vector<unsigned char> PubBytes(const CPubKey& pub)
{
    return std::vector<unsigned char>(pub.begin(), pub.end());
}

inline std::string PubHex(const CPubKey& pub)
{
    return HexStr(PubBytes(pub));
}

// One record of a folder of the message database, with its key.
struct Filed {
    std::vector<uint8_t> vchKey;
    SecMsgStored stored;
};

// The records of one folder ("im", "sm", "qm"), or nothing when no database
// was ever made.
inline std::vector<Filed> Folder(const char* pszFolder)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    std::vector<Filed> records;
    if (!db.Open("r"))
        return records;
    std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
    uint8_t chKey[18];
    Filed filed;
    while (db.NextSmesg(it.get(), pszFolder, chKey, filed.stored)) {
        filed.vchKey.assign(chKey, chKey + 18);
        records.push_back(filed);
    }
    return records;
}

// Whether the key table's records (not the queue of keys waiting for their
// write) hold the key.
inline bool KeyWritten(const CPubKey& pub)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    CPubKey stored;
    return db.Open("r") && db.ReadPK(pub.GetID(), stored) && stored == pub;
}

// Empties the engine's lists and puts the options back to their defaults.
inline void ResetSmsgState()
{
    LOCK(cs_smsg);
    smsgAddresses.clear();
    smsgBuckets.clear();
    smsgOptions.fNewAddressRecv = true;
    smsgOptions.fNewAddressAnon = true;
    smsgOptions.fScanIncoming = true;
}

class SmsgTest : public WithECC<TestDataDirFixture>
{
protected:
    void SetUp() override
    {
        pSavedWallet = pwalletMain;
        pwalletMain = &wallet;
        fSecMsgEnabled = true;
        ResetSmsgState();
    }
    void TearDown() override
    {
        // Into this test's database, so no key waits for the next test's.
        SecureMsgWriteAllQueuedKeys();
        {
            LOCK(cs_smsgDB);
            SecMsgDBClose();
        }
        pSecMsgDBEnv = nullptr;
        ResetSmsgState();
        fSecMsgEnabled = false;
        pwalletMain = pSavedWallet;
    }

    // A fresh key held by the wallet (in the address book under strLabel
    // unless it is null); its address.
    std::string NewOwned(CKey* pkeyOut = nullptr, bool fCompressed = true, const char* pszLabel = nullptr)
    {
        CKey key;
        EXPECT_TRUE(key.MakeNewKey(fCompressed));
        const CPubKey pub = key.GetPubKey();
        EXPECT_TRUE(wallet.AddKeyPubKey(key, pub));
        if (pszLabel)
            wallet.SetAddressBookName(CTxDestination(pub.GetID()), pszLabel);
        if (pkeyOut)
            *pkeyOut = key;
        return AddressOf(pub);
    }

    CWallet wallet;

private:
    CWallet* pSavedWallet = nullptr;
};

// The message database opens in env from here to the end of the scope,
// where it is closed before env goes (also when an assertion ends a test
// early).
class SmsgDBEnvScope
{
public:
    explicit SmsgDBEnvScope(leveldb::Env* penv)
    {
        Close();
        pSecMsgDBEnv = penv;
    }
    ~SmsgDBEnvScope()
    {
        Close();
        pSecMsgDBEnv = nullptr;
    }
    SmsgDBEnvScope(const SmsgDBEnvScope&) = delete;
    SmsgDBEnvScope& operator=(const SmsgDBEnvScope&) = delete;

private:
    static void Close()
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose();
    }
};

// The engine's log lines of f: f runs with every category on, and the lines
// it added to the debug log are returned.
inline std::string LoggedBy(const std::function<void()>& f)
{
    DebugLogMark mark;
    RunWithDebugCategories(f);
    return mark.Since();
}

inline ToolRun RunSmsgCheck(const std::vector<std::string>& args)
{
    return RunPythonTool("smsg/smsg_check.py", args);
}

#endif // TAVRIN_TEST_SMSG_SMSG_FIXTURE_H
