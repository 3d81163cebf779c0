// Public keys from blocks and the chain, and the filing of messages: own
// addresses and their flags, the inbox, messages held while the wallet is
// locked, and new own addresses joining the list.

#include "test/smsg/smsg_engine_fixture.h"

#include "blockindex.h"
#include "chainstate.h"
#include "extensionhandlers.h"
#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgkeyqueue.h"
#include "smsgkeys.h"
#include "smsgprotocol.h"
#include "smsgscan.h"
#include "smsgthreads.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/lockholder.h"
#include "test/lib/wallet/fastcalibration.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t B = SMSG_TEST_BUCKET;

// ---------------------------------------------------------------------------
// Keys from blocks
// ---------------------------------------------------------------------------

std::vector<unsigned char> Bytes(const CPubKey& pub)
{
    return std::vector<unsigned char>(pub.begin(), pub.end());
}

// A transaction spending a made-up outpoint with one input per script; its
// signatures are never checked, only its form.
CTransaction Spend(const std::vector<CScript>& vScriptSig, int nVersion = CTransaction::CURRENT_VERSION)
{
    CTransaction tx;
    tx.nVersion = nVersion;
    tx.nTime = (unsigned int)SMSG_TEST_NOW;
    for (size_t i = 0; i < vScriptSig.size(); i++) {
        CTxIn txin;
        txin.prevout = COutPoint(Hash(vScriptSig[i].begin(), vScriptSig[i].end()), (uint32_t)i);
        txin.scriptSig = vScriptSig[i];
        tx.vin.push_back(txin);
    }
    tx.vout.push_back(CTxOut(5 * COIN, TestKeyScript(1)));
    return tx;
}

CScript SigAndKey(const std::vector<unsigned char>& vchKey)
{
    return CScript() << std::vector<unsigned char>(71, 0x30) << vchKey;
}

bool KeyStored(const CPubKey& pub)
{
    CPubKey stored;
    return SecureMsgGetStoredKey(pub.GetID(), stored) == 0 && stored == pub;
}

class SmsgScanTest : public SmsgEngineTest
{
protected:
    ScopedNetwork net{CBaseChainParams::UNITTEST};
    TestChainBuilder chain;
    FailingWritesEnv env; // outlives the database, which TearDown closes
};

TEST_F(SmsgScanTest, ABlockGivesItsSpendersAndItsStakersKeys)
{
    const CPubKey compressed = FreshKey(true), second = FreshKey(true), uncompressed = FreshKey(false);
    const CPubKey staker = FreshKey(true), nonStandard = FreshKey(true);
    std::vector<unsigned char> vchInvalid = Bytes(second);
    vchInvalid[0] = 4; // 33 bytes, but no compressed key

    CTransaction coinstake;
    coinstake.nTime = (unsigned int)SMSG_TEST_NOW;
    coinstake.vin.push_back(CTxIn(COutPoint(uint256(7), 0)));
    coinstake.vout.push_back(CTxOut(0, CScript()));
    coinstake.vout.push_back(CTxOut(10 * COIN, CScript() << Bytes(staker) << OP_CHECKSIG));

    const std::vector<CTransaction> vtx = {
        Spend({SigAndKey(Bytes(compressed)), SigAndKey(Bytes(uncompressed))}),
        // The first compressed key of an input ends its walk.
        Spend({CScript() << vchInvalid << Bytes(second) << Bytes(FreshKey(true))}),
        Spend({SigAndKey(Bytes(compressed))}), // a duplicate
        Spend({SigAndKey(Bytes(nonStandard))}, 99),
    };
    const CBlock block = MakeConnectableBlock(chain.Tip(), vtx, &coinstake);

    // Not taken by the chain: nothing, whatever it holds.
    EXPECT_TRUE(SecureMsgScanBlock(block));
    EXPECT_FALSE(fs::exists(DataDir() / "unittest" / "smsgDB"));

    chain.StoreBlock(block);
    smsgOptions.fScanIncoming = false;
    EXPECT_TRUE(SecureMsgScanBlock(block));
    EXPECT_FALSE(fs::exists(DataDir() / "unittest" / "smsgDB"));
    smsgOptions.fScanIncoming = true;

    std::string strLog;
    strLog = LoggedWithDebug([&] {
        EXPECT_TRUE(SecureMsgScanBlock(block));
        EXPECT_TRUE(SecureMsgWriteQueuedKeys());
    });
    for (const CPubKey& pub : {compressed, second, staker})
        EXPECT_TRUE(KeyStored(pub)) << HexStr(Bytes(pub));
    for (const CPubKey& pub : {uncompressed, nonStandard})
        EXPECT_FALSE(KeyStored(pub)) << HexStr(Bytes(pub));
    EXPECT_NE(strLog.find("Public key is invalid .\n"), std::string::npos) << strLog;
    // Coinbase, coinstake and four spends; the coinstake's output and the
    // four inputs of the standard spends (the empty coinbase is not one).
    EXPECT_NE(strLog.find("Found 6 transactions, 5 elements, 3 new public keys, 1 duplicates.\n"), std::string::npos)
        << strLog;
}

TEST_F(SmsgScanTest, ABlocksKeysWaitNeitherForTheDatabaseNorForADiskFlush)
{
    pSecMsgDBEnv = &env;
    {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        ASSERT_TRUE(db.Open("cw"));
    }
    const int nSyncsOpen = env.nSyncs;
    std::vector<CPubKey> vKeys;
    std::vector<CBlock> vBlocks;
    for (int i = 0; i < 10; i++) {
        vKeys.push_back(FreshKey(true));
        vBlocks.push_back(chain.Block(chain.AddBlock({Spend({SigAndKey(Bytes(vKeys.back()))})})));
    }

    // The block path holds cs_main; whoever holds the message database (a
    // walk of the inbox, the chain scan) must not stop it.
    std::future<void> scanned;
    std::future_status status;
    {
        LockHolder busy(cs_smsgDB);
        scanned = std::async(std::launch::async, [&] {
            for (const CBlock& block : vBlocks)
                EXPECT_TRUE(SecureMsgScanBlock(block));
        });
        status = scanned.wait_for(std::chrono::seconds(60));
    }
    scanned.get();
    EXPECT_EQ(status, std::future_status::ready) << "the scan waited for the message database";
    EXPECT_EQ(env.nSyncs, nSyncsOpen);
    for (const CPubKey& pub : vKeys) {
        EXPECT_TRUE(KeyStored(pub)) << HexStr(Bytes(pub)); // usable while waiting
        EXPECT_FALSE(KeyWritten(pub)) << HexStr(Bytes(pub));
    }

    // Ten blocks, one write, and no flush to disk: a key lost with the
    // machine is the chain's still.
    EXPECT_TRUE(SecureMsgWriteQueuedKeys());
    EXPECT_EQ(SecureMsgQueuedKeyCount(), 0u);
    for (const CPubKey& pub : vKeys)
        EXPECT_TRUE(KeyWritten(pub)) << HexStr(Bytes(pub));
    EXPECT_EQ(env.nSyncs, nSyncsOpen);
}

TEST_F(SmsgScanTest, TheChainScanCountsEveryBlockOfTheBestChain)
{
    const CPubKey a = FreshKey(true), b = FreshKey(true);
    chain.AddBlock({Spend({SigAndKey(Bytes(a))})});
    chain.AddBlock({Spend({SigAndKey(Bytes(b)), SigAndKey(Bytes(a))})});
    chain.AddBlocks(2);
    // Off the best chain: not scanned.
    const CPubKey side = FreshKey(true);
    chain.AddBlock({Spend({SigAndKey(Bytes(side))})}, chain.Genesis());

    std::string strLog;
    strLog = LoggedBy([&] { EXPECT_TRUE(SecureMsgScanBlockChain()); });
    EXPECT_TRUE(KeyStored(a));
    EXPECT_TRUE(KeyStored(b));
    EXPECT_FALSE(KeyStored(side));
    // The genesis block and four more: a coinbase and a coinstake each, the
    // two spends; the coinstakes' outputs and the inputs of the four
    // coinbases and the spends (the genesis coinbase is not standard).
    EXPECT_NE(strLog.find("Scanned 5 blocks, 11 transactions, 11 inputs\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Found 2 public keys, 1 duplicates.\n"), std::string::npos) << strLog;

    // A busy chain lock is not waited for.
    std::atomic<bool> fHeld{false}, fDone{false};
    std::thread other([&] {
        LOCK(cs_main);
        fHeld = true;
        while (!fDone)
            MilliSleep(1);
    });
    while (!fHeld)
        MilliSleep(1);
    strLog = LoggedBy([&] { EXPECT_FALSE(SecureMsgScanBlockChain()); });
    fDone = true;
    other.join();
    EXPECT_NE(strLog.find("ScanChainForPublicKeys() Could not lock main.\n"), std::string::npos) << strLog;
}

// ---------------------------------------------------------------------------
// Filing
// ---------------------------------------------------------------------------

int Scan(const std::vector<uint8_t>& m, bool fReportToGui = true)
{
    return SecureMsgScanMessage(m.data(), PayloadOf(m), PayloadSizeOf(m), fReportToGui);
}

class SmsgFilingTest : public SmsgEngineTest
{
protected:
    void SetUp() override
    {
        SmsgEngineTest::SetUp();
        strSender = NewOwned();
        strAny = NewOwned();
        strSignedOnly = NewOwned();
        strMuted = NewOwned();
        CKey keyStranger;
        EXPECT_TRUE(keyStranger.MakeNewKey(true));
        strStranger = AddressOf(keyStranger.GetPubKey());
        EXPECT_EQ(SecureMsgInsertAddress(keyStranger.GetPubKey().GetID(), keyStranger.GetPubKey()), 0);
        {
            LOCK(cs_smsg);
            smsgAddresses.push_back(SecMsgKeyEntry(strMuted, false, true));
            smsgAddresses.push_back(SecMsgKeyEntry(strSignedOnly, true, false));
            smsgAddresses.push_back(SecMsgKeyEntry(strAny, true, true));
        }
        inboxSignal = NotifySecMsgInboxChanged.connect([this](SecMsgStored& stored) { vInboxSignals.push_back(stored); });
        unlockSignal = NotifySecMsgWalletUnlocked.connect([this] { nUnlockSignals++; });
    }

    std::string strSender, strAny, strSignedOnly, strMuted, strStranger;
    std::vector<SecMsgStored> vInboxSignals;
    int nUnlockSignals = 0;
    boost::signals2::scoped_connection inboxSignal, unlockSignal;
};

TEST_F(SmsgFilingTest, OwnAddressesTakeWhatTheirFlagsAllow)
{
    struct Case {
        const char* pszName;
        std::string strFrom;
        std::string strTo;
        bool fFiled;
    };
    const Case cases[] = {
        {"signed to an address taking all", strSender, strAny, true},
        {"anonymous to an address taking all", "anon", strAny, true},
        {"signed to an address taking signed ones", strSender, strSignedOnly, true},
        {"anonymous to an address taking signed ones", "anon", strSignedOnly, false},
        {"signed to an address not receiving", strSender, strMuted, false},
        {"signed to someone else", strSender, strStranger, false},
    };
    size_t nFiled = 0;
    for (const Case& c : cases) {
        const std::vector<uint8_t> m = EncryptedMessage(c.strFrom, c.strTo, c.pszName, false);
        EXPECT_EQ(Scan(m), 0) << c.pszName;
        ASSERT_EQ(Folder("im").size(), nFiled + (c.fFiled ? 1 : 0)) << c.pszName;
        if (!c.fFiled)
            continue;
        nFiled++;
        EXPECT_EQ(vInboxSignals.size(), nFiled) << c.pszName;
        const SecMsgStored& stored = vInboxSignals.back();
        EXPECT_EQ(stored.strAddrTo, c.strTo) << c.pszName;
        EXPECT_EQ(stored.nStatus, SECMSG_STATUS_UNREAD) << c.pszName;
        EXPECT_EQ(stored.nTimeReceived, NOW) << c.pszName;
        EXPECT_EQ(stored.vchMessage, m) << c.pszName;
    }

    // A second copy is filed once; a rescan of the files raises nothing.
    const std::vector<uint8_t> m = EncryptedMessage(strSender, strAny, "twice", false);
    EXPECT_EQ(Scan(m), 0);
    std::string strLog;
    strLog = LoggedWithDebug([&] { EXPECT_EQ(Scan(m), 0); });
    EXPECT_NE(strLog.find("Message already exists in inbox db.\n"), std::string::npos) << strLog;
    EXPECT_EQ(Folder("im").size(), nFiled + 1);
    EXPECT_EQ(vInboxSignals.size(), nFiled + 1);

    ASSERT_EQ(StoreBytes(m), 0);
    ASSERT_EQ(StoreBytes(EncryptedMessage(strSender, strSignedOnly, "rescanned", false)), 0);
    const std::string strBefore = ReadFileContent(SecMsgBucketPath(B, false));
    strLog = LoggedBy([&] { EXPECT_TRUE(SecureMsgScanBuckets()); });
    EXPECT_NE(strLog.find("Processed 1 files, scanned 2 messages, received 2 messages.\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(Folder("im").size(), nFiled + 2);
    EXPECT_EQ(vInboxSignals.size(), nFiled + 1);
    EXPECT_EQ(ReadFileContent(SecMsgBucketPath(B, false)), strBefore);
    EXPECT_EQ(BucketSummary(B).first, 2u);

    // Without a wallet nothing is ours.
    pwalletMain = nullptr;
    EXPECT_EQ(Scan(EncryptedMessage("anon", strStranger, "relayed", false)), 0);
    EXPECT_FALSE(SecureMsgScanBuckets());
    pwalletMain = &wallet;
}

TEST_F(SmsgFilingTest, MessagesWaitForTheUnlock)
{
    const std::vector<uint8_t> first = EncryptedMessage(strSender, strAny, "while locked", false);
    const std::vector<uint8_t> second = EncryptedMessage("anon", strAny, "also while locked", false);
    const std::vector<uint8_t> earlier = EncryptedMessage(strSender, strSignedOnly, "an earlier bucket", false);
    {
        FastCalibration fast;
        ASSERT_TRUE(wallet.EncryptWallet(SecureString("pw")));
    }
    ASSERT_TRUE(wallet.IsLocked());

    EXPECT_EQ(Scan(first), 3);
    EXPECT_EQ(Scan(second), 3);
    EXPECT_EQ(ReadFileContent(SecMsgBucketPath(B, true)),
              std::string(first.begin(), first.end()) + std::string(second.begin(), second.end()));
    EXPECT_TRUE(Folder("im").empty());
    // Locked, the unlock scan refuses.
    EXPECT_EQ(SecureMsgWalletUnlocked(), 1);

    // A file of an earlier bucket whose second record is damaged.
    std::vector<uint8_t> damaged = RawMessage(B - 590, 20, 1);
    SecMsgWriteLE32(damaged.data() + SECMSG_OFS_PAYLOAD_SIZE, 0xFFFFFFF0u);
    const fs::path pathDamaged = SecMsgBucketPath(B - 600, true);
    ASSERT_TRUE(WriteFileContent(pathDamaged, std::string(earlier.begin(), earlier.end()) +
                                                  std::string(damaged.begin(), damaged.end())));

    // The wallet's unlock reaches the installed engine.
    CExtensionHandlers handlers;
    handlers.pmessaging = &secMsgHandler;
    SetExtensionHandlers(handlers);
    const bool fUnlocked = wallet.Unlock(SecureString("pw"));
    ClearExtensionHandlers();
    ASSERT_TRUE(fUnlocked);
    EXPECT_EQ(nUnlockSignals, 1);
    // Each arrived while locked: raised as new once filed, before the
    // unlock's own notice.
    ASSERT_EQ(vInboxSignals.size(), 3u);
    EXPECT_EQ(Folder("im").size(), 3u);
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(B, true)));
    // The damaged file stays for the next unlock; what it held whole is filed.
    EXPECT_TRUE(fs::exists(pathDamaged));

    EXPECT_EQ(SecureMsgWalletUnlocked(), 0);
    EXPECT_EQ(nUnlockSignals, 2);
    EXPECT_EQ(vInboxSignals.size(), 3u) << "filed already: not raised again";
    EXPECT_EQ(Folder("im").size(), 3u);
    EXPECT_TRUE(fs::exists(pathDamaged));

    // Once expired it goes unread.
    SetMockTime(NOW + 172800);
    EXPECT_EQ(SecureMsgWalletUnlocked(), 0);
    EXPECT_FALSE(fs::exists(pathDamaged));

    // Messaging off: nothing is done.
    fSecMsgEnabled = false;
    EXPECT_EQ(SecureMsgWalletUnlocked(), 0);
    EXPECT_EQ(nUnlockSignals, 3);
}

// Writes nWholeCalls calls through, then fails every one with ENOSPC.
std::atomic<int> nWritesLeft{0};
size_t WritesThenFull(const void* ptr, size_t size, size_t count, FILE* fp)
{
    if (nWritesLeft-- > 0)
        return fwrite(ptr, size, count, fp);
    errno = ENOSPC;
    return 0;
}

TEST_F(SmsgFilingTest, AMessageWhoseFilingFailedIsFiledOnTheNextPassOrStart)
{
    const std::vector<std::vector<uint8_t> > m = {EncryptedMessage(strSender, strAny, "first"),
                                                  EncryptedMessage("anon", strAny, "second"),
                                                  EncryptedMessage(strSender, strSignedOnly, "third")};
    FailingWritesEnv env;
    SmsgDBEnvScope scope(&env);
    ASSERT_TRUE(Folder("im").empty());
    FakePeer peer(30);

    // The database refuses writes: the message is stored in its bucket and,
    // unfiled, waits in its wallet-locked file; a pass while the writes
    // still fail keeps it there.
    env.fFailWrites = true;
    EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {m[0]})), 0);
    EXPECT_EQ(BucketSummary(B).first, 1u);
    EXPECT_TRUE(Folder("im").empty());
    EXPECT_EQ(ReadFileContent(SecMsgBucketPath(B, true)), std::string(m[0].begin(), m[0].end()));
    SecureMsgHousekeeping();
    EXPECT_TRUE(Folder("im").empty());
    EXPECT_TRUE(fs::exists(SecMsgBucketPath(B, true)));

    // The next pass once the writes work files it.
    env.fFailWrites = false;
    SecureMsgHousekeeping();
    ASSERT_EQ(Folder("im").size(), 1u);
    EXPECT_EQ(Folder("im")[0].stored.vchMessage, m[0]);
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(B, true)));
    EXPECT_EQ(nUnlockSignals, 2);

    // Its wallet-locked copy cannot be written either: it waits in memory.
    env.fFailWrites = true;
    nWritesLeft = 2; // the bucket file's header and payload
    pSecMsgFileWrite = WritesThenFull;
    EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {m[1]})), 0);
    pSecMsgFileWrite = fwrite;
    EXPECT_EQ(BucketSummary(B).first, 2u);
    EXPECT_EQ(ReadFileContent(SecMsgBucketPath(B, true)), "");
    env.fFailWrites = false;
    vInboxSignals.clear();
    SecureMsgHousekeeping();
    EXPECT_EQ(Folder("im").size(), 2u);
    ASSERT_EQ(vInboxSignals.size(), 1u);
    EXPECT_EQ(vInboxSignals[0].vchMessage, m[1]);

    // A wallet-locked file found at the start is read at once when the
    // wallet is unlocked.
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B, true), std::string(m[2].begin(), m[2].end())));
    SecureMsgFileAgain(true);
    EXPECT_EQ(Folder("im").size(), 3u);
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(B, true)));
}

TEST_F(SmsgFilingTest, NewOwnAddressesJoinTheList)
{
    SecureMsgConnectWallet(&wallet);
    smsgOptions.fNewAddressRecv = false;
    smsgOptions.fNewAddressAnon = true;
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    ASSERT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
    const CTxDestination dest(key.GetPubKey().GetID());
    wallet.SetAddressBookName(dest, "new");
    // Someone else's address in the book is not ours to receive with.
    wallet.SetAddressBookName(CTxDestination(FreshKey(true).GetID()), "a friend");
    // Renaming changes nothing.
    wallet.SetAddressBookName(dest, "renamed");
    {
        LOCK(cs_smsg);
        ASSERT_EQ(smsgAddresses.size(), 4u);
        EXPECT_EQ(smsgAddresses.back().strAddress, AddressOf(key.GetPubKey()));
        EXPECT_FALSE(smsgAddresses.back().fRecv);
        EXPECT_TRUE(smsgAddresses.back().fAnon);
    }
    wallet.DelAddressBookName(dest);
    {
        LOCK(cs_smsg);
        EXPECT_EQ(smsgAddresses.size(), 3u);
    }

    SecureMsgDisconnectWallet();
    wallet.SetAddressBookName(dest, "again");
    LOCK(cs_smsg);
    EXPECT_EQ(smsgAddresses.size(), 3u);
}

} // namespace
