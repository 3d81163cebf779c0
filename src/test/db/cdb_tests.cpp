/*
 * Exercises the CDB wrapper over Berkeley DB: open modes, record operations, transactions, cursors
 * and the rewriting of a whole file. The handles share the global bitdb, which counts the users of
 * each file and keeps library handles open when idle, so the scopes and Close calls in the tests
 * decide when a file is free. Tests that inspect a file from outside first close their handles,
 * then flush bitdb, then dump the records with the library's tool. Keys and values in those dumps
 * are hex of the serialized bytes, where a string starts with its length.
 */
#include "db.h"

#include "test/lib/db_fixture.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const char* const WALLET = "w.dat";

// Stored as its bytes, with no length in front: for keys given in hex.
struct RawBytes {
    std::vector<unsigned char> vch;
    // The hex spells out the stored bytes, so "016b" gives the same two bytes as the serialized
    // string "k": length 1, then 0x6b.
    explicit RawBytes(const std::string& strHex) : vch(ParseHex(strHex)) {}
    // Only writing is provided, so this type can be a key or a value to store but not the target
    // of a Read.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write((const char*)vch.data(), vch.size());
    }
};

// Shows which library handle a CDB holds.
class InspectableCDB : public CDB
{
public:
    using CDB::CDB;
    Db* Handle() const { return pHandle; }
};

typedef DbTest CDBTest;

TEST_F(CDBTest, OpenModes)
{
    // fVersionWritten is looked at only for modes whose open succeeds.
    struct Case {
        const char* mode;
        bool fThrows;
        bool fVersionWritten;
    };
    const Case cases[] = {
        {"r+", true, false},
        {"r", true, false},
        {"cr+", false, true},
        {"cr", false, true}, // read-only, yet the stamp is written
    };
    for (const Case& c : cases) {
        // Each mode gets a file name of its own, so no case finds a file that an earlier one
        // created.
        const std::string strFile = strprintf("mode-%s.dat", c.mode);
        if (c.fThrows) {
            try {
                CDB db(strFile, c.mode);
                ADD_FAILURE() << c.mode << " opened a missing file";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), strprintf("CDB : Error %d, can't open database %s", ENOENT, strFile.c_str()))
                    << c.mode;
            }
            // A failed open must leave neither an empty file nor a counted user behind.
            EXPECT_FALSE(fs::exists(DataDir() / strFile)) << c.mode;
            EXPECT_EQ(UseCount(strFile), 0) << c.mode;
            continue;
        }
        {
            CDB db(strFile, c.mode);
            EXPECT_EQ(UseCount(strFile), 1) << c.mode;
            int nVersion = 0;
            EXPECT_EQ(db.Read(std::string("version"), nVersion), c.fVersionWritten) << c.mode;
            // nVersion starts at 0, so a read that failed or stored nothing cannot pass here.
            EXPECT_EQ(nVersion, CLIENT_VERSION) << c.mode;
        }
        EXPECT_EQ(UseCount(strFile), 0) << c.mode;
    }

    // The stamp as the library's own tool reads the detached file.
    bitdb.Flush(false);
    const std::map<std::string, std::string> records = DumpWithTool(DataDir() / "mode-cr+.dat");
    // The key is the length 07 followed by the ASCII of "version". It is asserted first because
    // at() throws when the key is absent.
    ASSERT_EQ(records.count("0776657273696f6e"), 1u);
    // The four bytes are low byte first: 41 42 0f 00 is 0x000f4241, or 1000001. The literal has to
    // follow any change of CLIENT_VERSION.
    EXPECT_EQ(records.at("0776657273696f6e"), "41420f00");
}

TEST_F(CDBTest, HandleWithoutFileIsNotOpen)
{
    // An empty file name gives a handle with no database behind it, and the operations below must
    // report failure instead of using a null handle.
    CDB db("", "r+");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.Write(std::string("k"), 1));
    EXPECT_FALSE(db.Exists(std::string("k")));
    EXPECT_FALSE(db.Erase(std::string("k")));
    EXPECT_FALSE(db.TxnBegin());
    EXPECT_EQ(db.OpenCursor(), nullptr);
    EXPECT_FALSE(bitdb.IsOpen()); // nothing was opened or counted
    // The use counts are shared between threads, so the map is read under its lock.
    LOCK(bitdb.cs_db);
    EXPECT_TRUE(bitdb.mapFileUseCount.empty());
}

// Steps run in order on one handle over a file holding "k" = 7.
TEST_F(CDBTest, RecordOperations)
{
    CDB db(WALLET, "cr+");
    ASSERT_TRUE(db.Write(std::string("k"), 7));
    int n = 0;
    struct Step {
        const char* what;
        std::function<bool()> op;
        bool fExpected;
    };
    // The lambdas capture db and n by reference and run only in the loop below, so each step sees
    // what the steps before it left behind. Moving or removing one changes the meaning of those
    // after it; a step whose name starts with "..." checks the effect of the one before.
    const Step steps[] = {
        {"read", [&] { return db.Read(std::string("k"), n) && n == 7; }, true},
        {"read an absent key", [&] { return db.Read(std::string("absent"), n); }, false},
        {"write without overwrite over a record", [&] { return db.Write(std::string("k"), 8, false); }, false},
        {"...which is left as it was", [&] { return db.Read(std::string("k"), n) && n == 7; }, true},
        {"write without overwrite of a new key", [&] { return db.Write(std::string("new"), 9, false); }, true},
        {"overwrite", [&] { return db.Write(std::string("k"), 8); }, true},
        {"...stored", [&] { return db.Read(std::string("k"), n) && n == 8; }, true},
        {"exists", [&] { return db.Exists(std::string("k")); }, true},
        {"exists, absent", [&] { return db.Exists(std::string("absent")); }, false},
        {"erase an absent key", [&] { return db.Erase(std::string("absent")); }, true},
        {"erase", [&] { return db.Erase(std::string("k")); }, true},
        {"...gone", [&] { return db.Exists(std::string("k")); }, false},
        {"store two bytes", [&] { return db.Write(std::string("short"), (int16_t)5); }, true},
        {"read them as four", [&] { return db.Read(std::string("short"), n); }, false},
        {"commit without a transaction", [&] { return db.TxnCommit(); }, false},
        {"abort without a transaction", [&] { return db.TxnAbort(); }, false},
        {"begin", [&] { return db.TxnBegin(); }, true},
        {"begin again", [&] { return db.TxnBegin(); }, false},
        {"write inside", [&] { return db.Write(std::string("txn"), 1); }, true},
        {"abort", [&] { return db.TxnAbort(); }, true},
        {"...undone", [&] { return db.Exists(std::string("txn")); }, false},
        {"begin once more", [&] { return db.TxnBegin(); }, true},
        {"write inside", [&] { return db.Write(std::string("txn"), 2); }, true},
        {"commit", [&] { return db.TxnCommit(); }, true},
        {"...kept", [&] { return db.Read(std::string("txn"), n) && n == 2; }, true},
    };
    // A wrong result does not stop the loop, so one failing step can make later ones fail too; the
    // first message is the one to look at.
    for (const Step& s : steps)
        EXPECT_EQ(s.op(), s.fExpected) << s.what;
}

TEST_F(CDBTest, CloseAbortsTheOpenTransaction)
{
    {
        CDB db(WALLET, "cr+");
        ASSERT_TRUE(db.TxnBegin());
        ASSERT_TRUE(db.Write(std::string("k"), 1));
        // The transaction is neither committed nor aborted by the test, so closing has to discard
        // the write.
        db.Close();
        db.Close(); // a second close does nothing
        EXPECT_FALSE(db.Write(std::string("k"), 1));
    }
    // Mode "r" needs an existing file, which the first handle created. The missing record shows
    // that the write was undone and not merely hidden from the closed handle.
    CDB db(WALLET, "r");
    EXPECT_FALSE(db.Exists(std::string("k")));
}

TEST_F(CDBTest, LaterHandlesShareTheFirstOne)
{
    InspectableCDB first(WALLET, "cr+");
    // Opening with "cr+" wrote the stamp. Erasing it makes a second stamping visible, since the
    // record would come back when the next handle opens.
    ASSERT_TRUE(first.Erase(std::string("version")));
    {
        InspectableCDB second(WALLET, "cr+");
        EXPECT_EQ(second.Handle(), first.Handle());
        EXPECT_EQ(UseCount(WALLET), 2);
        EXPECT_FALSE(second.Exists(std::string("version"))); // no second stamp
    }
    // The second handle gave up its use at the end of its scope, taking the count from 2 to 1, and
    // this close takes it to 0.
    first.Close();
    EXPECT_EQ(UseCount(WALLET), 0);
    LOCK(bitdb.cs_db);
    // Indexing a missing entry would insert a null pointer, so the comparison also fails if the
    // file is no longer in the map.
    EXPECT_NE(bitdb.mapOpenDb[WALLET], nullptr); // idle, still open
}

TEST_F(CDBTest, ReadOnlyHandleStopsOnWrite)
{
    { CDB db(WALLET, "cr+"); }
    CDB db(WALLET, "r");
    // EXPECT_DEATH runs the statement in a child process and matches the text against its error
    // output, so this process and its handle live on for the next check.
    EXPECT_DEATH(db.Write(std::string("k"), 1), "Write called on database in read-only mode");
    EXPECT_DEATH(db.Erase(std::string("version")), "Erase called on database in read-only mode");
}

TEST_F(CDBTest, CursorWalksInKeyOrderAndSeeks)
{
    CDB db(WALLET, "cr+");
    // The index is stored low byte first, so byte order matches number order only for small values
    // like these; 256 (00 01 00 00) would sort before 1 (01 00 00 00).
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(db.Write(std::make_pair(std::string("acentry"), i), i * 10));
    ASSERT_TRUE(db.Write(std::string("tx"), 1));

    Dbc* pcursor = db.OpenCursor();
    ASSERT_NE(pcursor, nullptr);
    std::vector<std::string> keys;
    while (true) {
        // Version 7 differs from CLIENT_VERSION on purpose: the check below shows that CursorRead
        // leaves the stream's own version in place.
        CDataStream ssKey(SER_DISK, 7), ssValue(SER_DISK, 7);
        int ret = db.CursorRead(pcursor, ssKey, ssValue, DB_NEXT);
        if (ret == DB_NOTFOUND)
            break;
        ASSERT_EQ(ret, 0);
        EXPECT_EQ(ssKey.GetVersion(), 7);
        keys.push_back(HexStr(ssKey.begin(), ssKey.end()));
    }
    // Shorter type strings first: the library orders the raw bytes.
    const std::vector<std::string> expected = {
        SerialHex(std::string("tx")),
        SerialHex(std::make_pair(std::string("acentry"), 0)),
        SerialHex(std::make_pair(std::string("acentry"), 1)),
        SerialHex(std::make_pair(std::string("acentry"), 2)),
        SerialHex(std::make_pair(std::string("acentry"), 3)),
        SerialHex(std::make_pair(std::string("acentry"), 4)),
        SerialHex(std::string("version")),
    };
    // The length byte decides first: "tx" starts with 02, the others with 07. Among those,
    // "acentry" comes before "version" because 'a' is below 'v'.
    EXPECT_EQ(keys, expected);

    // DB_SET_RANGE lands on the first key not below the one sought.
    CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
    ssKey << std::make_pair(std::string("acentry"), 2);
    // Entry 2 ends in 02 00 00 00 and the sought key in 02 00 00. A prefix sorts before the longer
    // key, and entry 1 is below both, so the search lands on entry 2.
    ssKey.resize(ssKey.size() - 1); // a prefix of entry 2
    ASSERT_EQ(db.CursorRead(pcursor, ssKey, ssValue, DB_SET_RANGE), 0);
    EXPECT_EQ(HexStr(ssKey.begin(), ssKey.end()), SerialHex(std::make_pair(std::string("acentry"), 2)));
    int nValue = 0;
    ssValue >> nValue;
    EXPECT_EQ(nValue, 20);
    // The seek moved the cursor itself, so DB_NEXT goes on from entry 2 to entry 3.
    ASSERT_EQ(db.CursorRead(pcursor, ssKey, ssValue, DB_NEXT), 0);
    EXPECT_EQ(HexStr(ssKey.begin(), ssKey.end()), SerialHex(std::make_pair(std::string("acentry"), 3)));

    // DB_SET finds the exact key only.
    ssKey.clear();
    // The stream still holds the key of entry 3 and << appends, so without the clear the sought
    // key would be both run together.
    ssKey << std::string("tx");
    ASSERT_EQ(db.CursorRead(pcursor, ssKey, ssValue, DB_SET), 0);
    EXPECT_EQ(HexStr(ssKey.begin(), ssKey.end()), SerialHex(std::string("tx")));
    ssKey.clear();
    // "tz" sorts between "tx" and the first "acentry", so a range search would have found a record
    // here.
    ssKey << std::string("tz");
    EXPECT_EQ(db.CursorRead(pcursor, ssKey, ssValue, DB_SET), DB_NOTFOUND);
    // The cursor is a plain library pointer that no destructor here releases, and it has to be
    // closed before the database it walks.
    pcursor->close();
}

// Writes each hex key with its own hex as the value, and "version" = 60000.
void WriteRawRecords(const std::vector<std::string>& keys)
{
    // The handle is gone when the function returns, which leaves the file unused; a rewrite would
    // otherwise wait for it.
    CDB db(WALLET, "cr+");
    // Replaces the stamp that opening wrote, so that a later CLIENT_VERSION in the file can only
    // come from a new stamping.
    ASSERT_TRUE(db.Write(std::string("version"), 60000));
    for (const std::string& key : keys)
        ASSERT_TRUE(db.Write(RawBytes(key), RawBytes(key))) << key;
}

TEST_F(CDBTest, RewriteDropsExactlyTheSkippedPrefixAndStampsTheVersion)
{
    struct Case {
        const char* key; // hex
        bool fKept;
        const char* what;
    };
    // The prefix to drop is 04 70 6f 6f 6c, the length 4 and then "pool". Kept keys each miss it
    // in one way: 04 70 6f 6f matches as far as it goes but is a byte short, and 05 70 6f 6f 6c 73
    // differs already in the length byte.
    const Case cases[] = {
        {"04706f6f6c0100000000000000", false, "key-pool entry 1"},
        {"04706f6f6cffffffffffffff7f", false, "key-pool entry at the top"},
        {"04706f6f6c", false, "the type alone"},
        {"04706f6f", true, "shorter than the prefix"},
        {"05706f6f6c73", true, "\"pools\""},
        {"03706f6f01", true, "\"poo\""},
        {"046e616d6504706f6f6c", true, "a name record that reads \"pool\""},
        {"0470006f6c", true, "a zero byte inside"},
        {"07706f6f6c", true, "another length byte"},
    };
    std::vector<std::string> keys;
    std::map<std::string, std::string> expected;
    for (const Case& c : cases) {
        keys.push_back(c.key);
        // WriteRawRecords stores each key's own bytes as its value, so a kept record maps to
        // itself.
        if (c.fKept)
            expected[c.key] = c.key;
    }
    expected["0776657273696f6e"] = "41420f00";
    WriteRawRecords(keys);

    // The hex escape ends at 'p', which is not a hex digit, so the literal is the byte 4 followed
    // by "pool".
    const std::string strPool = "\x04pool";
    ASSERT_TRUE(CDB::Rewrite(WALLET, strPool.c_str()));
    EXPECT_NE(DebugLog().find("Rewriting w.dat...\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(DataDir() / "w.dat.rewrite"));

    bitdb.Flush(false);
    const std::map<std::string, std::string> records = DumpWithTool(DataDir() / WALLET);
    // Naming each case makes a failure readable; the comparison of whole maps after it also
    // catches changed values and extra records.
    for (const Case& c : cases)
        EXPECT_EQ(records.count(c.key), c.fKept ? 1u : 0u) << c.what;
    EXPECT_EQ(records, expected);

    // Without a prefix every record stays.
    ASSERT_TRUE(CDB::Rewrite(WALLET));
    bitdb.Flush(false);
    EXPECT_EQ(DumpWithTool(DataDir() / WALLET), expected);
}

TEST_F(CDBTest, RewriteWaitsWhileAHandleIsOpen)
{
    WriteRawRecords({"04706f6f6c01"});
    // Held through a pointer so that the test can release the file at a chosen moment while the
    // other thread waits.
    auto held = std::make_unique<CDB>(WALLET, "r+");
    std::atomic<bool> fDone(false);
    bool fResult = false;
    std::thread rewriter([&] {
        RenameThread("test-rewriter");
        // The result is stored before fDone is set. fResult needs no atomic because the test reads
        // it only after the join.
        fResult = CDB::Rewrite(WALLET, "\x04pool");
        fDone = true;
    });
    // Once it has looked at the open handle and waited again.
    EXPECT_TRUE(WaitForThreadPoll("test-rewriter"));
    EXPECT_FALSE(fDone);
    EXPECT_TRUE(held->Exists(RawBytes("04706f6f6c01"))); // untouched meanwhile
    // Dropping the last use is what lets the rewrite go ahead; joining before this would wait
    // forever.
    held.reset();
    rewriter.join();
    EXPECT_TRUE(fResult);
    CDB db(WALLET, "r");
    EXPECT_FALSE(db.Exists(RawBytes("04706f6f6c01")));
}

TEST_F(CDBTest, RewriteRemovesACopyLeftByAnEarlierAttempt)
{
    // The keys are the serialized strings "k" and "d".
    WriteRawRecords({"016b", "0164"});
    {
        // A copy from an attempt that stopped half-way: an old value of "k"
        // and a record the file has since lost.
        CDB stale("w.dat.rewrite", "cr+");
        // Both files now hold "016b" with different values, and "0167" exists only in the copy, so
        // any reuse of the copy would show in the final dump.
        ASSERT_TRUE(stale.Write(RawBytes("016b"), RawBytes("5354414c45")));
        ASSERT_TRUE(stale.Write(RawBytes("0167"), RawBytes("676f6e65")));
    }
    {
        CDB db(WALLET, "r+");
        ASSERT_TRUE(db.Erase(RawBytes("0164")));
    }
    bitdb.Flush(false);

    ASSERT_TRUE(CDB::Rewrite(WALLET));
    EXPECT_NE(DebugLog().find("Removing w.dat.rewrite left by an earlier rewrite\n"), std::string::npos);
    bitdb.Flush(false);
    // "016b" must have the value from the wallet file, and neither the erased "0164" nor the
    // copy's "0167" may appear.
    const std::map<std::string, std::string> expected = {{"016b", "016b"}, {"0776657273696f6e", "41420f00"}};
    EXPECT_EQ(DumpWithTool(DataDir() / WALLET), expected);
}

// Refuses to move a rewritten copy into place, as a full or failing disk might
// (the library's own rename of the copy's temporary file as it creates it,
// "__db.<name>", still works).
int RefuseRenamingCopies(const char* pszFrom, const char* pszTo)
{
    const std::string strFrom = pszFrom;
    const std::string strSuffix = ".rewrite";
    const bool fTemporary = fs::path(strFrom).filename().string().compare(0, 5, "__db.") == 0;
    // The length is tested first because the subtraction below would wrap around for a shorter
    // name. For "w.dat.rewrite", 13 - 8 = 5, and the text from position 5 is the suffix.
    if (!fTemporary && strFrom.size() >= strSuffix.size() &&
        strFrom.compare(strFrom.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0) {
        // Failure is reported the way rename() does it, with -1 and the reason in errno.
        errno = EACCES;
        return -1;
    }
    return rename(pszFrom, pszTo);
}

TEST_F(CDBTest, RewriteWhoseRenameFailsLeavesTheRecordsInTheCopy)
{
    WriteRawRecords({"016b"});
    // The replacement applies to the whole process, not to one environment, so it is in force only
    // around the single call under test.
    ASSERT_EQ(db_env_set_func_rename(RefuseRenamingCopies), 0);
    const bool fRewritten = CDB::Rewrite(WALLET);
    // A null pointer brings back the library's own rename. This comes before the result is
    // checked, so no assertion can leave the replacement in place.
    db_env_set_func_rename(nullptr);
    EXPECT_FALSE(fRewritten);

    const std::string strLog = DebugLog();
    EXPECT_NE(strLog.find("ERROR: CDB::Rewrite() : w.dat was removed but w.dat.rewrite could not take its name: "
                          "its records are only in w.dat.rewrite\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Rewriting of w.dat.rewrite FAILED!\n"), std::string::npos) << strLog;
    // The old file is removed before the copy takes its name, so at this point the copy alone
    // holds the records.
    EXPECT_FALSE(fs::exists(DataDir() / WALLET));
    ASSERT_TRUE(fs::exists(DataDir() / "w.dat.rewrite"));

    // Opening the wallet as start-up does must not make an empty one instead.
    try {
        // Mode "cr+" would normally create a missing file. Here the copy's presence must turn that
        // into an error, or an empty wallet would hide the records.
        CDB db(WALLET, "cr+");
        ADD_FAILURE() << "created an empty file over the copy's records";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "CDB : w.dat is missing but w.dat.rewrite holds its records from an "
                                         "unfinished rewrite; rename it to w.dat");
    }
    EXPECT_FALSE(fs::exists(DataDir() / WALLET));
    EXPECT_EQ(UseCount(WALLET), 0);

    // A later rewrite of the missing file keeps the copy too, and after a
    // restart the copy still holds every record while the wallet is refused.
    EXPECT_FALSE(CDB::Rewrite(WALLET));
    // Flushing with true also shuts the environment down, as the next check confirms, so what
    // follows rests on the files and not on state kept in memory.
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.IsOpen());
    EXPECT_THROW({ CDB db(WALLET, "cr+"); }, std::runtime_error);
    EXPECT_FALSE(fs::exists(DataDir() / WALLET));
    CDB copy("w.dat.rewrite", "r");
    EXPECT_TRUE(copy.Exists(RawBytes("016b")));
    int nVersion = 0;
    EXPECT_TRUE(copy.Read(std::string("version"), nVersion));
    // WriteRawRecords stored 60000, so this value shows that the copy was stamped anew before the
    // rename was tried.
    EXPECT_EQ(nVersion, CLIENT_VERSION);
}

} // namespace
