// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The key pool and reserved keys.

#include "test/wallet/wallet_fixture.h"

#include "keymaker.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class KeyPoolTest : public WalletDbTest
{
protected:
    void TearDown() override
    {
        fLiteMode = false;
        WalletDbTest::TearDown();
    }

    static std::vector<int64_t> Pool(const CWallet& wallet)
    {
        LOCK(wallet.cs_wallet);
        return std::vector<int64_t>(wallet.setKeyPool.begin(), wallet.setKeyPool.end());
    }
    static std::vector<int64_t> Range(int64_t nFirst, int64_t nLast)
    {
        std::vector<int64_t> v;
        for (int64_t i = nFirst; i <= nLast; i++)
            v.push_back(i);
        return v;
    }
};

// Encrypts the wallet under "pw" at the given time, which leaves it locked.
void EncryptAndLock(CWallet& wallet, int64_t nTime)
{
    FastCalibration fast;
    SetMockTime(nTime);
    ASSERT_TRUE(wallet.EncryptWallet(SecureString("pw")));
    ASSERT_TRUE(wallet.IsLocked());
    SetMockTime(0);
}

} // namespace

// The first reservation fills the pool (log lines in order), then takes index 1.
TEST_F(KeyPoolTest, FirstReservationFillsThePool)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    std::vector<std::string> vMessages;
    boost::signals2::scoped_connection conn =
        uiInterface.StartupMessage.connect([&](const std::string& s) { vMessages.push_back(s); });
    DebugLogMark mark;
    int64_t nIndex = 0;
    CKeyPool keypool;
    wallet.ReserveKeyFromKeyPool(nIndex, keypool);
    conn.disconnect();
    EXPECT_EQ(nIndex, 1);
    EXPECT_TRUE(keypool.vchPubKey.IsValid());
    EXPECT_TRUE(wallet.HaveKey(keypool.vchPubKey.GetID()));
    EXPECT_EQ(Pool(wallet), Range(2, 101));

    std::string strExpected;
    for (int i = 1; i <= 101; i++)
        strExpected += strprintf("keypool added key %d, size=%u\n", i, (unsigned int)i);
    strExpected += "keypool reserve 1\n";
    const std::string strLog = mark.Since();
    EXPECT_NE(strLog.find(strExpected), std::string::npos) << strLog.substr(0, 400);
    ASSERT_EQ(vMessages.size(), 101u);
    EXPECT_EQ(vMessages[0], strprintf(_("Loading wallet... (%3.2f %%)").c_str(), 100.0f / 101));
    EXPECT_EQ(vMessages[100], strprintf(_("Loading wallet... (%3.2f %%)").c_str(), 100.0f));

    // The reserved record stays until it is kept; the independent reader
    // decodes every entry.
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "pool"), 101u);
    EXPECT_EQ(fields.at("pool 1 version"), "1000001");
    EXPECT_EQ(fields.at("pool 1 pubkey"), HexStr(keypool.vchPubKey.begin(), keypool.vchPubKey.end()));
    EXPECT_EQ(fields.at("pool 1 created"), strprintf("%lld", (long long)keypool.nTime));
}

TEST_F(KeyPoolTest, SizeFromTheArgumentOrTheOptions)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string> > args;
        bool fNew; // NewKeyPool rather than TopUpKeyPool
        unsigned int nArg;
        size_t nSize;
    };
    const Case cases[] = {
        {"argument", {}, false, 5, 6},
        {"-keypool=0", {{"-keypool", "0"}}, false, 0, 1},
        {"-keypool=-3", {{"-keypool", "-3"}}, false, 0, 1},
        {"-keypool=7", {{"-keypool", "7"}}, false, 0, 8},
        {"lite mode", {{"-litemode", "1"}}, false, 0, 11},
        {"new pool", {}, true, 0, 100},
        {"new pool, lite mode", {{"-litemode", "1"}}, true, 0, 10},
        {"new pool, -keypool=-1", {{"-keypool", "-1"}}, true, 0, 0},
    };
    for (const Case& c : cases) {
        mapArgs.erase("-keypool");
        mapArgs.erase("-litemode");
        for (const auto& arg : c.args)
            mapArgs[arg.first] = arg.second;
        CWallet wallet;
        EXPECT_TRUE(c.fNew ? wallet.NewKeyPool() : wallet.TopUpKeyPool(c.nArg)) << c.name;
        EXPECT_EQ(Pool(wallet), Range(1, (int64_t)c.nSize)) << c.name;
        EXPECT_EQ(fLiteMode.load(), c.args.size() == 1 && c.args[0].first == "-litemode") << c.name;
        fLiteMode = false;
    }
}

TEST_F(KeyPoolTest, NewIndexesFollowTheLargest)
{
    mapArgs["-keypool"] = "0"; // no top-up past one key
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const TestKey k;
    ASSERT_TRUE(wallet.AddKeyPubKey(k.key, k.pub));
    EXPECT_EQ(wallet.AddReserveKey(CKeyPool(k.pub)), 1);
    {
        LOCK(wallet.cs_wallet);
        wallet.setKeyPool = {3, 150};
    }
    EXPECT_EQ(wallet.AddReserveKey(CKeyPool(k.pub)), 151);
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({3, 150, 151}));
    ASSERT_TRUE(wallet.TopUpKeyPool(3)); // fills to 4 entries from 152
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({3, 150, 151, 152}));

    // Records that do not name a key of the wallet, or are missing, fail loudly.
    std::set<CKeyID> ids;
    EXPECT_THROW(wallet.GetAllReserveKeys(ids), std::runtime_error); // 3 and 150 have no record
    {
        LOCK(wallet.cs_wallet);
        wallet.setKeyPool = {1, 151, 152};
    }
    wallet.GetAllReserveKeys(ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.count(k.pub.GetID()), 1u);
    const TestKey stranger;
    EXPECT_EQ(wallet.AddReserveKey(CKeyPool(stranger.pub)), 153);
    EXPECT_THROW(wallet.GetAllReserveKeys(ids), std::runtime_error);
    {
        LOCK(wallet.cs_wallet);
        wallet.setKeyPool = {153};
    }
    int64_t nIndex = 0;
    CKeyPool keypool;
    EXPECT_THROW(wallet.ReserveKeyFromKeyPool(nIndex, keypool), std::runtime_error);
}

TEST_F(KeyPoolTest, ReservedKeysAreKeptOrReturned)
{
    mapArgs["-keypool"] = "2";
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    ASSERT_TRUE(wallet.TopUpKeyPool());
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({1, 2, 3}));
    CPubKey first, second;
    {
        CReserveKey reserve(&wallet);
        ASSERT_TRUE(reserve.GetReservedKey(first));
        CPubKey again;
        ASSERT_TRUE(reserve.GetReservedKey(again)); // the same reservation
        EXPECT_EQ(again, first);
        EXPECT_EQ(Pool(wallet), std::vector<int64_t>({2, 3}));
    }
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({1, 2, 3})); // returned by the destructor
    {
        CReserveKey reserve(&wallet);
        ASSERT_TRUE(reserve.GetReservedKey(second));
        EXPECT_EQ(second, first); // index 1 again
        reserve.KeepKey();
    }
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({2, 3}));
    CKeyPool keypool;
    EXPECT_FALSE(CWalletDB(WALLET_FILE).ReadPool(1, keypool));
    EXPECT_TRUE(CWalletDB(WALLET_FILE).ReadPool(2, keypool));

    // Taking a key for good (after a top-up to 3) erases its record as well.
    CPubKey taken;
    ASSERT_TRUE(wallet.GetKeyFromPool(taken));
    EXPECT_EQ(taken, keypool.vchPubKey);
    EXPECT_FALSE(CWalletDB(WALLET_FILE).ReadPool(2, keypool));
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({3, 4}));
}

// Locked, the pool only gives what it holds; the default key is the last resort.
TEST_F(KeyPoolTest, LockedWalletHandsOutOnlyWhatThePoolHolds)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    EncryptAndLock(wallet, 1500000000);
    EXPECT_EQ(Pool(wallet), Range(1, 100)); // the pool encryption made
    SetMockTime(1700000000);
    // The oldest time, without changing the pool and without topping it up.
    const std::vector<int64_t> vBefore = Pool(wallet);
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), 1500000000);
    EXPECT_EQ(Pool(wallet), vBefore);
    EXPECT_FALSE(wallet.TopUpKeyPool(200));

    // Emptied while locked, it stays empty.
    EXPECT_FALSE(wallet.NewKeyPool());
    EXPECT_TRUE(Pool(wallet).empty());
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), 1700000000);
    CPubKey pub;
    EXPECT_FALSE(wallet.GetKeyFromPool(pub));

    {
        CReserveKey reserve(&wallet);
        EXPECT_FALSE(reserve.GetReservedKey(pub)); // no default key either
    }
    const TestKey k;
    ASSERT_TRUE(wallet.SetDefaultKey(k.pub));
    {
        DebugLogMark mark;
        CReserveKey reserve(&wallet);
        ASSERT_TRUE(reserve.GetReservedKey(pub));
        EXPECT_EQ(pub, k.pub);
        EXPECT_NE(mark.Since().find("CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, "
                                    "top up your keypool!"),
                  std::string::npos);
        // Unlocked, the next call tries the pool again and reserves from it.
        ASSERT_TRUE(wallet.Unlock(SecureString("pw")));
        ASSERT_TRUE(reserve.GetReservedKey(pub));
        EXPECT_NE(pub, k.pub);
        reserve.KeepKey(); // nothing reserved from the default key is touched
    }
    // Unlocked, the pool never runs dry.
    mapArgs["-keypool"] = "0";
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(wallet.GetKeyFromPool(pub));
}

// The oldest entry's time follows the pool, kept in memory: a reservation
// kept, one taken and returned, a reload, a new pool. It is not read from
// the file, which once cost getinfo most of its time: a record erased
// behind the wallet's back changes nothing.
TEST_F(KeyPoolTest, OldestTimeFollowsThePoolInMemory)
{
    const int64_t T1 = 1500000000, T2 = T1 + 100, T3 = T1 + 200, T4 = T1 + 300;
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    mapArgs["-keypool"] = "2"; // a top-up fills to 3
    SetMockTime(T1);
    ASSERT_TRUE(wallet.TopUpKeyPool(1)); // 1, 2
    SetMockTime(T2);
    ASSERT_TRUE(wallet.TopUpKeyPool(2)); // 3
    SetMockTime(T3);
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T1);
    {
        CReserveKey kept(&wallet);
        CPubKey pub;
        ASSERT_TRUE(kept.GetReservedKey(pub)); // 1
        kept.KeepKey();
    }
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T1); // 2; the top-up made 4 at T3
    EXPECT_EQ(Pool(wallet), Range(2, 4));
    {
        CReserveKey returned(&wallet);
        CPubKey pub;
        ASSERT_TRUE(returned.GetReservedKey(pub)); // 2
        EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T2); // 3; the top-up made 5
    }
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T1); // 2 is back
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.mapKeyPoolTime, (std::map<int64_t, int64_t>{{2, T1}, {3, T2}, {4, T3}, {5, T3}}));
    }

    bitdb.Flush(false);
    {
        CWallet reloaded(WALLET_FILE);
        Load(reloaded);
        EXPECT_EQ(reloaded.GetOldestKeyPoolTime(), T1);
    }
    ASSERT_TRUE(CWalletDB(WALLET_FILE).ErasePool(2));
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T1);

    SetMockTime(T4);
    ASSERT_TRUE(wallet.NewKeyPool()); // 1, 2; the top-up makes 3
    EXPECT_EQ(wallet.GetOldestKeyPoolTime(), T4);
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.mapKeyPoolTime, (std::map<int64_t, int64_t>{{1, T4}, {2, T4}, {3, T4}}));
    }
    mapArgs.erase("-keypool");
    SetMockTime(0);
}

TEST_F(KeyPoolTest, DefaultKeyIsKeptOnlyWhenWritten)
{
    const TestKey k1, k2;
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    ASSERT_TRUE(wallet.SetDefaultKey(k1.pub));
    CWallet broken(""); // a file that no handle opens
    ASSERT_TRUE(broken.fFileBacked);
    {
        LOCK(broken.cs_wallet);
        broken.vchDefaultKey = k1.pub;
    }
    EXPECT_FALSE(broken.SetDefaultKey(k2.pub));
    LOCK(broken.cs_wallet);
    EXPECT_EQ(broken.vchDefaultKey, k1.pub);
    bitdb.Flush(false);
    EXPECT_EQ(DecodedFields(WalletPath()).at("defaultkey - pubkey"), k1.PubHex());
}

// A stop asked for during a refill ends it between two keys; the keys
// written so far stay, in memory and in the file.
TEST_F(KeyPoolTest, AShutdownRequestEndsARefill)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    int nKeys = 0;
    boost::signals2::scoped_connection progress = uiInterface.StartupMessage.connect([&nKeys](const std::string&) {
        if (++nKeys == 5)
            StartShutdown();
    });
    EXPECT_FALSE(wallet.TopUpKeyPool(1000000));
    fRequestShutdown = false;
    EXPECT_EQ(Pool(wallet), Range(1, 5));
    bitdb.Flush(false);
    EXPECT_EQ(CountRecords(DecodedFields(WalletPath()), "pool"), 5u);
    progress.disconnect();
    EXPECT_TRUE(wallet.TopUpKeyPool(7));
    EXPECT_EQ(Pool(wallet), Range(1, 8));
}

// A pool entry whose key the file lost (a salvage can keep the one without the
// other) is left out of the pool at load, so a reservation never meets it.
TEST_F(KeyPoolTest, EntriesWithoutTheirKeyAreLeftOut)
{
    std::vector<CPubKey> vLost;
    {
        CWallet wallet(WALLET_FILE);
        LoadWithPool(wallet, 4);
        CWalletDB walletdb(WALLET_FILE);
        for (int64_t nIndex : {1, 3}) {
            CKeyPool keypool;
            ASSERT_TRUE(walletdb.ReadPool(nIndex, keypool));
            vLost.push_back(keypool.vchPubKey);
            ASSERT_TRUE(walletdb.Erase(std::make_pair(std::string("key"), keypool.vchPubKey)));
        }
    }
    CWallet wallet(WALLET_FILE);
    DebugLogMark mark;
    Load(wallet);
    EXPECT_EQ(Pool(wallet), std::vector<int64_t>({2, 4, 5}));
    for (int64_t nIndex : {1, 3})
        EXPECT_NE(mark.Since().find(strprintf("Key pool entry %d names a key the wallet does not hold: left out of "
                                              "the pool\n",
                                              (int)nIndex)),
                  std::string::npos)
            << mark.Since();
    for (int i = 0; i < 6; i++) {
        CPubKey pub;
        ASSERT_TRUE(wallet.GetKeyFromPool(pub));
        for (const CPubKey& lost : vLost)
            EXPECT_NE(pub, lost);
    }
}

// Generation into a key of the caller leaves that key wiped and invalid, also
// when the key cannot be added; the key generated is the wallet's.
TEST_F(KeyPoolTest, GenerationIntoTheCallersKeyWipesIt)
{
    const unsigned char zero[32] = {0};
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    {
        CKey secret;
        LOCK(wallet.cs_wallet);
        for (int i = 0; i < 3; i++) {
            const CPubKey pub = wallet.GenerateNewKey(secret);
            EXPECT_FALSE(secret.IsValid()) << i;
            EXPECT_EQ(memcmp(secret.begin(), zero, sizeof(zero)), 0) << i;
            CKey stored;
            ASSERT_TRUE(wallet.GetKey(pub.GetID(), stored)) << i;
            EXPECT_EQ(stored.GetPubKey(), pub) << i;
        }
    }

    EncryptAndLock(wallet, 1700000000);
    CKey secret;
    LOCK(wallet.cs_wallet);
    EXPECT_THROW(wallet.GenerateNewKey(secret), std::runtime_error);
    EXPECT_FALSE(secret.IsValid());
    EXPECT_EQ(memcmp(secret.begin(), zero, sizeof(zero)), 0);
}

namespace {

// How a refill makes its keys: on its own thread, or ahead on workers.
struct MakerPath {
    const char* name;
    uint64_t nMinKeysForWorkers;
    unsigned int nWorkers;
};
const MakerPath MAKER_PATHS[] = {
    {"inline", UINT64_MAX, 2},
    {"one worker", 1, 1},
    {"three workers", 1, 3},
};

// Sets the key maker's choice of workers for its scope.
class ForcedMakerPath
{
public:
    explicit ForcedMakerPath(const MakerPath& path)
        : nMinSaved(CKeyMaker::nMinKeysForWorkers.load()), nWorkersSaved(CKeyMaker::nWorkersPerRun.load())
    {
        CKeyMaker::nMinKeysForWorkers = path.nMinKeysForWorkers;
        CKeyMaker::nWorkersPerRun = path.nWorkers;
    }
    ~ForcedMakerPath()
    {
        CKeyMaker::nMinKeysForWorkers = nMinSaved;
        CKeyMaker::nWorkersPerRun = nWorkersSaved;
    }

private:
    const uint64_t nMinSaved;
    const unsigned int nWorkersSaved;
};

// The most workers alive at any key of a refill, seen from its progress
// messages (sent on the refilling thread after each key).
class WorkerWatch
{
public:
    WorkerWatch()
        : conn(uiInterface.StartupMessage.connect([this](const std::string&) {
              nMax = std::max(nMax, CKeyMaker::LiveWorkers());
          }))
    {
    }
    int nMax = 0;

private:
    boost::signals2::scoped_connection conn;
};

// A wallet whose nFailAt-th added key (from 1) is refused, as a failed write
// of its record would be.
class FailingWallet : public CWallet
{
public:
    explicit FailingWallet(const std::string& strFile) : CWallet(strFile) {}
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override
    {
        if (++nAdded == nFailAt)
            return false;
        return CWallet::AddKeyPubKey(key, pubkey);
    }
    int nAdded = 0;
    int nFailAt = 0;
};

// A wallet that notes the most key-maker workers alive as it adds a key.
class WorkerCountingWallet : public CWallet
{
public:
    explicit WorkerCountingWallet(const std::string& strFile) : CWallet(strFile) {}
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override
    {
        nMaxWorkers = std::max(nMaxWorkers, CKeyMaker::LiveWorkers());
        return CWallet::AddKeyPubKey(key, pubkey);
    }
    int nMaxWorkers = 0;
};

// The pool of a wallet file, read back by a fresh wallet (unlocked with "pw"
// when encrypted): each entry's public key in index order, after checking
// that the stored secret behind it (decrypted when encrypted) gives that key.
std::vector<CPubKey> ReloadedPool(const std::string& strFile, const std::string& strCase)
{
    std::vector<CPubKey> vKeys;
    CWallet reloaded(strFile);
    bool fFirstRun = false;
    EXPECT_EQ(reloaded.LoadWallet(fFirstRun), WALLET_LOAD_OK) << strCase;
    if (reloaded.IsCrypted())
        EXPECT_TRUE(reloaded.Unlock(SecureString("pw"))) << strCase;
    std::set<int64_t> setPool;
    {
        LOCK(reloaded.cs_wallet);
        setPool = reloaded.setKeyPool;
    }
    CWalletDB walletdb(strFile, "r");
    for (int64_t nIndex : setPool) {
        CKeyPool keypool;
        EXPECT_TRUE(walletdb.ReadPool(nIndex, keypool)) << strCase << " " << nIndex;
        CKey secret;
        EXPECT_TRUE(reloaded.GetKey(keypool.vchPubKey.GetID(), secret)) << strCase << " " << nIndex;
        EXPECT_EQ(secret.GetPubKey(), keypool.vchPubKey) << strCase << " " << nIndex;
        LOCK(reloaded.cs_wallet);
        EXPECT_EQ(reloaded.mapKeyMetadata.count(keypool.vchPubKey.GetID()), 1u) << strCase << " " << nIndex;
        vKeys.push_back(keypool.vchPubKey);
    }
    return vKeys;
}

// Loads the wallet's file and, when fEncrypted, encrypts it under "pw" and
// unlocks it.
void LoadUnlocked(CWallet& wallet, bool fEncrypted)
{
    bool fFirstRun = false;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    if (!fEncrypted)
        return;
    FastCalibration fast;
    ASSERT_TRUE(wallet.EncryptWallet(SecureString("pw")));
    ASSERT_TRUE(wallet.Unlock(SecureString("pw")));
}

} // namespace

// Whether its keys are made inline or ahead on workers, a refill writes
// exactly the keys it adds, in index order, each with its metadata and entry
// and a secret that gives its public key (decrypted, in an encrypted wallet);
// no worker is left once it returns.
TEST_F(KeyPoolTest, EitherPathWritesTheKeysItAddsInOrder)
{
    mapArgs["-keypool"] = "0"; // an encryption's new pool is empty
    int nCase = 0;
    for (const MakerPath& path : MAKER_PATHS) {
        for (bool fEncrypted : {false, true}) {
            const std::string strFile = strprintf("paths%d.dat", nCase++);
            const std::string strCase = strprintf("%s encrypted=%d", path.name, fEncrypted);
            ForcedMakerPath forced(path);
            {
                CWallet wallet(strFile);
                LoadUnlocked(wallet, fEncrypted);
                ASSERT_TRUE(Pool(wallet).empty()) << strCase;
                WorkerWatch watch;
                DebugLogMark mark;
                ASSERT_TRUE(wallet.TopUpKeyPool(39)) << strCase;
                EXPECT_EQ(watch.nMax, path.nMinKeysForWorkers == 1 ? (int)path.nWorkers : 0) << strCase;
                EXPECT_EQ(CKeyMaker::LiveWorkers(), 0) << strCase;
                EXPECT_EQ(Pool(wallet), Range(1, 40)) << strCase;
                std::string strExpected;
                for (int i = 1; i <= 40; i++)
                    strExpected += strprintf("keypool added key %d, size=%u\n", i, (unsigned int)i);
                EXPECT_NE(mark.Since().find(strExpected), std::string::npos) << strCase;
                std::set<CKeyID> setKeys;
                wallet.GetKeys(setKeys);
                EXPECT_EQ(setKeys.size(), 40u) << strCase; // no key made ahead was stored
            }
            const std::vector<CPubKey> vPool = ReloadedPool(strFile, strCase);
            EXPECT_EQ(vPool.size(), 40u) << strCase;
            EXPECT_EQ(std::set<CPubKey>(vPool.begin(), vPool.end()).size(), 40u) << strCase;
            // A new plain wallet's version keeps keys uncompressed; the
            // encryption raised it to one that compresses them.
            for (const CPubKey& pubkey : vPool)
                EXPECT_EQ(pubkey.IsCompressed(), fEncrypted) << strCase;
            bitdb.Flush(false);
            const auto fields = DecodedFields(DataDir() / strFile);
            EXPECT_EQ(CountRecords(fields, "pool"), 40u) << strCase;
            EXPECT_EQ(CountRecords(fields, fEncrypted ? "ckey" : "key"), 40u) << strCase;
        }
    }
    mapArgs.erase("-keypool");
}

// A stop or a refused key part-way through a refill, on either path, leaves
// the keys added before it, each with all its records, and no worker; a
// refused key throws. The next refill goes on from there.
TEST_F(KeyPoolTest, AStopOrARefusedKeyKeepsTheKeysBefore)
{
    int nCase = 0;
    for (const MakerPath& path : MAKER_PATHS) {
        for (bool fStop : {true, false}) {
            for (bool fEncrypted : {false, true}) {
                const std::string strFile = strprintf("stop%d.dat", nCase++);
                const std::string strCase = strprintf("%s stop=%d encrypted=%d", path.name, fStop, fEncrypted);
                ForcedMakerPath forced(path);
                mapArgs["-keypool"] = "0";
                {
                    FailingWallet wallet(strFile);
                    LoadUnlocked(wallet, fEncrypted);
                    wallet.nAdded = 0;
                    int nKeys = 0;
                    boost::signals2::scoped_connection progress =
                        uiInterface.StartupMessage.connect([&nKeys, fStop](const std::string&) {
                            if (++nKeys == 5 && fStop)
                                StartShutdown();
                        });
                    if (fStop) {
                        EXPECT_FALSE(wallet.TopUpKeyPool(999)) << strCase;
                        fRequestShutdown = false;
                    } else {
                        wallet.nFailAt = 6;
                        EXPECT_THROW(wallet.TopUpKeyPool(999), std::runtime_error) << strCase;
                        wallet.nFailAt = 0;
                    }
                    progress.disconnect();
                    EXPECT_EQ(CKeyMaker::LiveWorkers(), 0) << strCase;
                    EXPECT_EQ(Pool(wallet), Range(1, 5)) << strCase;
                    std::set<CKeyID> setKeys;
                    wallet.GetKeys(setKeys);
                    EXPECT_EQ(setKeys.size(), 5u) << strCase;
                }
                EXPECT_EQ(ReloadedPool(strFile, strCase).size(), 5u) << strCase;
                bitdb.Flush(false);
                const auto fields = DecodedFields(DataDir() / strFile);
                EXPECT_EQ(CountRecords(fields, "pool"), 5u) << strCase;
                EXPECT_EQ(CountRecords(fields, fEncrypted ? "ckey" : "key"), 5u) << strCase;
                EXPECT_EQ(CountRecords(fields, "keymeta"), 5u) << strCase;

                CWallet again(strFile);
                Load(again);
                if (fEncrypted)
                    ASSERT_TRUE(again.Unlock(SecureString("pw"))) << strCase;
                ASSERT_TRUE(again.TopUpKeyPool(9)) << strCase;
                EXPECT_EQ(Pool(again), Range(1, 10)) << strCase;
            }
        }
    }
    mapArgs.erase("-keypool");
}

// The new pool an encryption writes takes its keys from the maker too: on
// either path it holds exactly -keypool keys, all new, each encrypted with a
// secret that gives its public key, and no worker outlives it.
TEST_F(KeyPoolTest, AnEncryptionsNewPoolOnEitherPath)
{
    mapArgs["-keypool"] = "20";
    int nCase = 0;
    for (const MakerPath& path : MAKER_PATHS) {
        const std::string strFile = strprintf("newpool%d.dat", nCase++);
        ForcedMakerPath forced(path);
        std::vector<CPubKey> vOld;
        {
            WorkerCountingWallet wallet(strFile);
            bool fFirstRun = false;
            ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK) << path.name;
            ASSERT_TRUE(wallet.TopUpKeyPool()) << path.name;
            vOld = ReloadedPool(strFile, path.name);
            wallet.nMaxWorkers = 0;
            FastCalibration fast;
            ASSERT_TRUE(wallet.EncryptWallet(SecureString("pw"))) << path.name;
            EXPECT_EQ(wallet.nMaxWorkers, path.nMinKeysForWorkers == 1 ? (int)path.nWorkers : 0) << path.name;
            EXPECT_EQ(CKeyMaker::LiveWorkers(), 0) << path.name;
            EXPECT_EQ(Pool(wallet), Range(1, 20)) << path.name;
        }
        const std::vector<CPubKey> vNew = ReloadedPool(strFile, path.name);
        EXPECT_EQ(vNew.size(), 20u) << path.name;
        std::set<CPubKey> setSeen(vOld.begin(), vOld.end());
        for (const CPubKey& pubkey : vNew)
            EXPECT_TRUE(setSeen.insert(pubkey).second) << path.name; // new and distinct
    }
    mapArgs.erase("-keypool");
}
