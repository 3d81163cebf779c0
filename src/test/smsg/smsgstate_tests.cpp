// The engine's settings file smsg.ini and the filling of the address list
// from the wallet.

#include "test/smsg/smsg_fixture.h"

#include "smsgstate.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

typedef std::tuple<std::string, bool, bool> Entry;

std::vector<Entry> Listed()
{
    LOCK(cs_smsg);
    std::vector<Entry> v;
    for (const SecMsgKeyEntry& e : smsgAddresses)
        v.emplace_back(e.strAddress, e.fRecv, e.fAnon);
    return v;
}

class SmsgIniTest : public SmsgTest
{
protected:
    boost::filesystem::path IniPath() const { return DataDir() / "smsg.ini"; }
    boost::filesystem::path TempPath() const { return DataDir() / "smsg.ini~"; }
};

} // namespace

TEST_F(SmsgIniTest, ReadsACraftedFileAsItsLinesSayAndWritesItBackExactly)
{
    // The 600-character line is read as a chunk of 511 characters and a
    // chunk of the rest, which here happens to be a setting of its own.
    const std::string strLong = "key=" + std::string(507, 'x') + "scanIncoming=false" + std::string(71, 'y');
    ASSERT_EQ(strLong.size(), 600u);
    const std::string strFile = "# written by hand\n"
                                "[Options]\n"
                                "newAddressRecv=True\n"  // only "true" is true
                                "newAddressAnon=false\n"
                                "scanIncoming=true\n"
                                "=orphan\n"
                                "novalue=\n"
                                "colour=blue\n"
                                "\n"
                                "[Keys]\n"
                                "key=AddrA|1|0\n"
                                "key=AddrB|1\n"          // one flag only
                                "key=AddrC|0|7\r\n"      // carriage return cut; any non-zero flag is on
                                "key=AddrA|0|0\n" +      // no duplicate test
                                strLong + "\n";
    ASSERT_TRUE(WriteFileContent(IniPath(), strFile));

    std::string strLog = LoggedBy([] { EXPECT_EQ(SecureMsgReadIni(), 0); });
    EXPECT_EQ(Listed(), (std::vector<Entry>{{"AddrA", true, false}, {"AddrC", false, true}, {"AddrA", false, false}}));
    EXPECT_FALSE(smsgOptions.fNewAddressRecv);
    EXPECT_FALSE(smsgOptions.fNewAddressAnon);
    EXPECT_FALSE(smsgOptions.fScanIncoming);
    EXPECT_NE(strLog.find("Could not parse key line AddrB|1, rv 2.\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Could not parse key line " + std::string(507, 'x') + ", rv 1.\n"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Unknown setting name: 'colour'."), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("novalue"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("orphan"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Loaded 3 addresses.\n"), std::string::npos) << strLog;

    EXPECT_EQ(SecureMsgWriteIni(), 0);
    EXPECT_EQ(ReadFileContent(IniPath()), "[Options]\n"
                                          "newAddressRecv=false\n"
                                          "newAddressAnon=false\n"
                                          "scanIncoming=false\n"
                                          "\n"
                                          "[Keys]\n"
                                          "key=AddrA|1|0\n"
                                          "key=AddrC|0|1\n"
                                          "key=AddrA|0|0\n");
    EXPECT_FALSE(boost::filesystem::exists(TempPath()));
}

TEST_F(SmsgIniTest, RoundTripsAndAppendsToTheList)
{
    {
        LOCK(cs_smsg);
        smsgAddresses = {SecMsgKeyEntry("first", true, true), SecMsgKeyEntry("second", false, true)};
        smsgOptions.fNewAddressAnon = false;
    }
    ASSERT_EQ(SecureMsgWriteIni(), 0);
    const std::string strWritten = ReadFileContent(IniPath());

    ResetSmsgState();
    ASSERT_EQ(SecureMsgReadIni(), 0);
    EXPECT_EQ(Listed(), (std::vector<Entry>{{"first", true, true}, {"second", false, true}}));
    EXPECT_TRUE(smsgOptions.fNewAddressRecv);
    EXPECT_FALSE(smsgOptions.fNewAddressAnon);
    ASSERT_EQ(SecureMsgWriteIni(), 0);
    EXPECT_EQ(ReadFileContent(IniPath()), strWritten);

    // The reader appends: its callers empty the list first.
    ASSERT_EQ(SecureMsgReadIni(), 0);
    EXPECT_EQ(Listed().size(), 4u);
}

TEST_F(SmsgIniTest, FailuresKeepTheOldFileAndAreReported)
{
    const std::string strOld = "[Options]\nnewAddressRecv=false\n\n[Keys]\nkey=kept|1|1\n";
    ASSERT_TRUE(WriteFileContent(IniPath(), strOld));
    {
        LOCK(cs_smsg);
        smsgAddresses.assign(50, SecMsgKeyEntry(std::string(60, 'n'), true, true));
    }

    // Every byte of the new text is refused: the device is full.
    boost::filesystem::create_symlink("/dev/full", TempPath());
    std::string strLog = LoggedBy([] { EXPECT_EQ(SecureMsgWriteIni(), 1); });
    EXPECT_EQ(ReadFileContent(IniPath()), strOld);
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(TempPath())));
    EXPECT_NE(strLog.find(" error: No space left on device\n"), std::string::npos) << strLog;

    // The new file cannot even be made.
    boost::filesystem::create_directory(TempPath());
    strLog = LoggedBy([] { EXPECT_EQ(SecureMsgWriteIni(), 1); });
    EXPECT_EQ(ReadFileContent(IniPath()), strOld);
    EXPECT_NE(strLog.find("Error opening file: Is a directory\n"), std::string::npos) << strLog;
    boost::filesystem::remove(TempPath());

    // smsg.ini cannot be replaced: the new text is not left behind.
    boost::filesystem::remove(IniPath());
    boost::filesystem::create_directory(IniPath());
    boost::filesystem::create_directory(IniPath() / "in-the-way");
    strLog = LoggedBy([] { EXPECT_EQ(SecureMsgWriteIni(), 1); });
    EXPECT_FALSE(boost::filesystem::exists(TempPath()));
    EXPECT_NE(strLog.find("Error renaming file "), std::string::npos) << strLog;

    // A missing file on reading is the normal first start.
    boost::filesystem::remove_all(IniPath());
    strLog = LoggedBy([] { EXPECT_EQ(SecureMsgReadIni(), 1); });
    EXPECT_NE(strLog.find("Error opening file: No such file or directory\n"), std::string::npos) << strLog;
}

TEST_F(SmsgIniTest, DoesNothingWhileMessagingIsOff)
{
    ASSERT_TRUE(WriteFileContent(IniPath(), "[Keys]\nkey=x|1|1\n"));
    fSecMsgEnabled = false;
    EXPECT_EQ(SecureMsgReadIni(), 0);
    EXPECT_TRUE(Listed().empty());
    boost::filesystem::remove(IniPath());
    EXPECT_EQ(SecureMsgWriteIni(), 0);
    EXPECT_FALSE(boost::filesystem::exists(IniPath()));
}

TEST_F(SmsgTest, FillsTheListWithTheWalletsOwnAddresses)
{
    const std::string strPlain = NewOwned(nullptr, true, "");
    const std::string strLabelled = NewOwned(nullptr, true, "aox");
    const std::string strUncompressed = NewOwned(nullptr, false, "old key");
    NewOwned(nullptr, true, "ao hidden");
    NewOwned(nullptr, true, nullptr); // owned but not in the address book
    const std::string strListed = NewOwned(nullptr, true, "already");
    CKey keyOther;
    ASSERT_TRUE(keyOther.MakeNewKey(true));
    wallet.SetAddressBookName(CTxDestination(keyOther.GetPubKey().GetID()), "someone else");
    {
        LOCK(cs_smsg);
        smsgAddresses.push_back(SecMsgKeyEntry(strListed, false, false));
    }

    EXPECT_EQ(SecureMsgAddWalletAddresses(), 0);
    const std::vector<Entry> listed = Listed();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], Entry(strListed, false, false)); // kept as it was, not repeated
    EXPECT_EQ(std::set<Entry>(listed.begin() + 1, listed.end()),
              (std::set<Entry>{{strPlain, true, true}, {strLabelled, true, true}, {strUncompressed, true, true}}));

    // Without a wallet the engine has no own addresses.
    ResetSmsgState();
    pwalletMain = nullptr;
    EXPECT_EQ(SecureMsgAddWalletAddresses(), 0);
    EXPECT_TRUE(Listed().empty());
}
