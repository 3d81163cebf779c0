// The options model: defaults on an empty store, the options it hands the
// node, its rows and the restart flag.

#include "gui/brevaltunits.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"

#include "net.h"
#include "netbase.h"
#include "util.h"
#include "wallet.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/testutil.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The model is a plain list, so an option's row number with column 0 is its whole address.
QModelIndex Row(OptionsModel& model, OptionsModel::OptionRow row)
{
    return model.index(row, 0);
}

} // namespace

TEST(OptionsModel, DefaultsOnAnEmptyStore)
{
    mapArgs.erase("-upnp");
    mapArgs.erase("-lang");
    mapArgs.erase("-proxy");
    // Values unlike the defaults, so the checks below prove that the constructor overwrites them.
    nTransactionFee = 5;
    nFogweaveRounds = 9;
    OptionsModel model;

    QSettings settings;
    const std::pair<const char*, QVariant> defaults[] = {
        {"fMinimizeToTray", false}, {"fMinimizeOnClose", false}, {"nDisplayUnit", 0},
        {"fCoinControlFeatures", false}, {"nFogweaveRounds", 2}, {"nAnonymizetavrinAmount", 1000},
        {"nTransactionFee", (qint64)1000}, {"fUseUPnP", true}, {"fUseProxy", false},
        {"addrProxy", "127.0.0.1:9050"}, {"nSocksVersion", 5}, {"language", ""}, {"fRestartRequired", false},
    };
    QStringList expectedKeys;
    for (const auto& d : defaults) {
        expectedKeys.append(d.first);
        EXPECT_TRUE(settings.contains(d.first)) << d.first;
        // Compared as text, because a settings store kept in a text file hands numbers and flags
        // back as strings.
        EXPECT_EQ(settings.value(d.first).toString(), d.second.toString()) << d.first;
    }
    QStringList keys = settings.allKeys();
    keys.sort();
    expectedKeys.sort();
    // Comparing the full sorted lists also catches a key that should not have been written.
    EXPECT_EQ(keys, expectedKeys) << "neither fUseBlackTheme nor nReserveBalance is written";

    EXPECT_EQ(nTransactionFee, 1000);
    EXPECT_EQ(nFogweaveRounds, 2);
    EXPECT_EQ(nAnonymizetavrinAmount, 1000);
    // These two have no key in the store, yet the running values are still set to their defaults.
    EXPECT_EQ(nReserveBalance, 0);
    EXPECT_FALSE(fUseBlackTheme);
    EXPECT_EQ(mapArgs["-upnp"], "1");
    EXPECT_EQ(mapArgs["-fogweaverounds"], "2");
    EXPECT_EQ(mapArgs["-anonymizetavrinamount"], "1000");
    // count is used because mapArgs["-proxy"] would insert an empty entry and so make the option
    // look given.
    EXPECT_EQ(mapArgs.count("-proxy"), 0u);
    EXPECT_EQ(mapArgs.count("-lang"), 0u) << "an empty language leaves the system's to start-up";
    EXPECT_TRUE(model.getOverriddenByCommandLine().isEmpty());
    EXPECT_FALSE(model.isRestartRequired());
    EXPECT_EQ(model.rowCount(), 16);

    // Runs Qt's own consistency checks on the model when constructed. In this mode a breach is
    // printed as a warning and does not stop the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

TEST(OptionsModel, CommandLineWinsAndIsRecorded)
{
    mapArgs["-upnp"] = "0";
    mapArgs["-paytxfee"] = "0.01";
    mapArgs.erase("-lang");
    QSettings().setValue("language", "de");
    OptionsModel model;
    EXPECT_EQ(mapArgs["-upnp"], "0");
    EXPECT_EQ(mapArgs["-lang"], "de") << "the stored language becomes -lang";
    EXPECT_EQ(model.getLanguage(), "de");
    // Each entry ends with a space. -lang is not listed, since it came from the store and not from
    // the command line.
    EXPECT_EQ(model.getOverriddenByCommandLine(), "-paytxfee=0.01 -upnp=0 ");

    mapArgs["-lang"] = "fr_FR";
    OptionsModel second;
    EXPECT_EQ(mapArgs["-lang"], "fr_FR");
    // Only the end is compared, because the first model has put options of its own, such as
    // -fogweaverounds, into mapArgs.
    EXPECT_TRUE(second.getOverriddenByCommandLine().endsWith("-lang=fr_FR "));
}

TEST(OptionsModel, CommandLineOptionsShowTheirValueAndAreNeverWritten)
{
    struct Case {
        const char* option;
        const char* given;
        OptionsModel::OptionRow row;
        QVariant inForce; // what the node runs with
        QVariant other;   // what the dialog then writes
        const char* key;
    };
    // One -proxy option locks three rows, the use flag, host and port. Amounts on the command line
    // are in coins: "0.01" becomes 1000000 and "5" becomes 500000000 in the smallest unit.
    const Case cases[] = {
        {"-upnp", "0", OptionsModel::UseUPnP, false, true, "fUseUPnP"},
        {"-proxy", "127.0.0.1:9150", OptionsModel::UseProxy, true, false, "fUseProxy"},
        {"-proxy", "127.0.0.1:9150", OptionsModel::ProxyAddress, "127.0.0.1", "10.1.1.1", "addrProxy"},
        {"-proxy", "127.0.0.1:9150", OptionsModel::ProxyPort, "9150", "9050", "addrProxy"},
        {"-paytxfee", "0.01", OptionsModel::TransactionFee, (qint64)1000000, (qint64)2000, "nTransactionFee"},
        {"-reservebalance", "5", OptionsModel::ReserveBalance, (qint64)500000000, (qint64)7, "nReserveBalance"},
        {"-lang", "fr", OptionsModel::Language, "fr", "it", "language"},
        {"-fogweaverounds", "5", OptionsModel::FogweaveRounds, 5, 3, "nFogweaveRounds"},
        {"-anonymizetavrinamount", "300", OptionsModel::AnonymizeAmount, 300, 40, "nAnonymizetavrinAmount"},
    };
    for (const Case& c : cases) {
        QSettings settings;
        settings.clear();
        settings.setValue("fUseUPnP", true);
        settings.setValue("language", "de");
        settings.setValue("nReserveBalance", (qint64)0);
        // The constructor enters options of its own into mapArgs, and an earlier case may have set
        // one too. Left there, they would count as given and lock rows the current case is not
        // about.
        mapArgs.erase("-upnp");
        mapArgs.erase("-lang");
        mapArgs.erase("-proxy");
        mapArgs.erase("-fogweaverounds");
        mapArgs.erase("-anonymizetavrinamount");
        mapArgs[c.option] = c.given;
        OptionsModel model;
        settings.sync();
        // Read after the constructor has filled in its defaults, so that the later comparison sees
        // just what setData does.
        const QVariant stored = settings.value(c.key);
        // What start-up then sets from the options.
        nTransactionFee = 1000000;
        // All the globals are set for each case, not just the one its row belongs to, so a write
        // that lands on the wrong one is caught as well.
        nReserveBalance = 500000000;
        nFogweaveRounds = 5;
        nAnonymizetavrinAmount = 300;

        EXPECT_TRUE(model.isOverridden(c.row)) << c.option;
        EXPECT_EQ(model.data(Row(model, c.row), Qt::EditRole), c.inForce) << c.option;
        const int nGateways = UPnPGatewaysMade();
        // A locked row still answers true: the value is dropped without being reported as a
        // failure. For -upnp the value written equals the stored one but not the one in force, so
        // the gateway count is what would show a mapping being started.
        EXPECT_TRUE(model.setData(Row(model, c.row), c.other)) << c.option;
        MapPort(false);
        EXPECT_EQ(UPnPGatewaysMade(), nGateways) << c.option << ": no mapping started";
        EXPECT_EQ(settings.value(c.key), stored) << c.option << ": the stored setting is kept";
        // Reads the same after the write, so a dialog goes on showing what the node runs with.
        EXPECT_EQ(model.data(Row(model, c.row), Qt::EditRole), c.inForce) << c.option;
        EXPECT_FALSE(model.isRestartRequired()) << c.option;
        EXPECT_EQ(mapArgs[c.option], c.given) << c.option;
        EXPECT_EQ(nTransactionFee, 1000000) << c.option;
        EXPECT_EQ(nReserveBalance, 500000000) << c.option;
        EXPECT_EQ(nFogweaveRounds, 5) << c.option;
        EXPECT_EQ(nAnonymizetavrinAmount, 300) << c.option;
    }

    // Rows no option gave are written as before.
    mapArgs.erase("-upnp");
    // -anonymizetavrinamount is still given from the last case; it locks its own row and leaves
    // these two free.
    OptionsModel model;
    EXPECT_FALSE(model.isOverridden(OptionsModel::UseUPnP));
    EXPECT_FALSE(model.isOverridden(OptionsModel::DisplayUnit));
}

TEST(OptionsModel, UPnPIsMappedAgainOnlyWhenItChanges)
{
    mapArgs.erase("-upnp");
    OptionsModel model;
    // Taken after the constructor, so that just the writes below are counted.
    const int nGateways = UPnPGatewaysMade();
    // The default is already true, so this write is no change and starts nothing.
    model.setData(Row(model, OptionsModel::UseUPnP), true);
    MapPort(false);
    EXPECT_EQ(UPnPGatewaysMade(), nGateways) << "already on";
    // Off and on again are two real changes, and the second makes one new gateway.
    model.setData(Row(model, OptionsModel::UseUPnP), false);
    model.setData(Row(model, OptionsModel::UseUPnP), true);
    MapPort(false);
    EXPECT_EQ(UPnPGatewaysMade(), nGateways + 1);
    // MapPort(false) stops the mapping without touching the setting.
    EXPECT_TRUE(QSettings().value("fUseUPnP").toBool());
}

TEST(OptionsModel, ProxyIsHandedOnlyWhenUsedAndUsable)
{
    struct Case {
        bool fUseProxy;
        QString stored;
        const char* proxy; // nullptr: not set
    };
    // A usable address is an IP literal with a port from 1 to 65535, so 0, 65536 and 90x fail, as
    // does a host name or an address with no port. IPv6 needs its brackets.
    const Case cases[] = {
        {false, "127.0.0.1:9050", nullptr},
        {true, "127.0.0.1:9050", "127.0.0.1:9050"},
        {true, "[::1]:9050", "[::1]:9050"},
        {true, "127.0.0.1:9050:9050", nullptr},   // the old host check's result
        {true, "localhost:9050", nullptr},
        {true, "127.0.0.1", nullptr},
        {true, "127.0.0.1:0", nullptr},
        {true, "127.0.0.1:65536", nullptr},
        {true, "127.0.0.1:90x", nullptr},
    };
    for (const Case& c : cases) {
        mapArgs.erase("-proxy");
        QSettings settings;
        settings.setValue("fUseProxy", c.fUseProxy);
        settings.setValue("addrProxy", c.stored);
        // Not the default 5, to show below that a stored version is not turned into a -socks
        // option.
        settings.setValue("nSocksVersion", 4);
        // Marks the log before the constructor runs, so a message from an earlier case is not
        // taken for this one's.
        DebugLogMark mark;
        OptionsModel model;
        if (c.proxy) {
            EXPECT_EQ(mapArgs["-proxy"], c.proxy) << c.stored.toStdString();
        } else {
            EXPECT_EQ(mapArgs.count("-proxy"), 0u) << c.stored.toStdString();
        }
        EXPECT_EQ(mapArgs.count("-socks"), 0u);
        const bool fLogged = mark.Since().find("the stored proxy address \"" + c.stored.toStdString() +
                                               "\" is not an IP address and port") != std::string::npos;
        // The message appears when the proxy is switched on but its address is refused. With the
        // proxy off, or with a good address, nothing is logged.
        EXPECT_EQ(fLogged, c.fUseProxy && !c.proxy) << c.stored.toStdString();
    }

    // A -proxy already given stays, and is recorded.
    mapArgs["-proxy"] = "10.0.0.1:1080";
    // fUseProxy is still true from the last case, so this address would be handed over had none
    // been given.
    QSettings().setValue("addrProxy", "127.0.0.1:9050");
    OptionsModel model;
    EXPECT_EQ(mapArgs["-proxy"], "10.0.0.1:1080");
    EXPECT_TRUE(model.getOverriddenByCommandLine().contains("-proxy=10.0.0.1:1080 "));
}

TEST(OptionsModel, ProxyRows)
{
    OptionsModel model;
    QSettings settings;
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyAddress), Qt::EditRole), QVariant("127.0.0.1"));
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyPort), Qt::EditRole), QVariant("9050"));

    // Both proxy rows live in the single key addrProxy. Writing one reads the stored string,
    // replaces its piece and joins the two again, so the other piece must survive.
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::ProxyPort), "9150"));
    EXPECT_EQ(settings.value("addrProxy").toString(), "127.0.0.1:9150");
    EXPECT_TRUE(model.isRestartRequired());

    // A bare IPv6 host gets brackets in the store and loses them again when read.
    model.setData(Row(model, OptionsModel::ProxyAddress), "::1");
    EXPECT_EQ(settings.value("addrProxy").toString(), "[::1]:9150");
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyAddress), Qt::EditRole), QVariant("::1"));
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyPort), Qt::EditRole), QVariant("9150"));
    // Brackets that are already there are not doubled.
    model.setData(Row(model, OptionsModel::ProxyAddress), "[::2]");
    EXPECT_EQ(settings.value("addrProxy").toString(), "[::2]:9150");

    // Fewer than two pieces: the missing one reads as empty.
    settings.setValue("addrProxy", "10.1.1.1");
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyPort), Qt::EditRole), QVariant(""));
    model.setData(Row(model, OptionsModel::ProxyPort), "1080");
    EXPECT_EQ(settings.value("addrProxy").toString(), "10.1.1.1:1080");
    settings.remove("addrProxy");
    EXPECT_EQ(model.data(Row(model, OptionsModel::ProxyAddress), Qt::EditRole), QVariant(""));
    model.setData(Row(model, OptionsModel::ProxyAddress), "10.2.2.2");
    // With no port stored the colon is written all the same, and an empty piece follows it.
    EXPECT_EQ(settings.value("addrProxy").toString(), "10.2.2.2:");

    // Empty pieces are skipped, so ":9050" yields "9050" as the host and no port. Pieces after the
    // second are ignored, and brackets are removed from an IPv6 host even when no port follows.
    const std::pair<const char*, ProxyAddressPieces> splits[] = {
        {"127.0.0.1:9050", {"127.0.0.1", "9050"}},
        {"127.0.0.1:9050:9050", {"127.0.0.1", "9050"}},
        {"[::1]:9050", {"::1", "9050"}},
        {"[::1]", {"::1", ""}},
        {":9050", {"9050", ""}},
        {"", {"", ""}},
    };
    for (const auto& s : splits) {
        const ProxyAddressPieces pieces = SplitProxyAddress(s.first);
        EXPECT_EQ(pieces.host, s.second.host) << s.first;
        EXPECT_EQ(pieces.port, s.second.port) << s.first;
    }
}

TEST(OptionsModel, ProxyHostCheck)
{
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1", true}, {"::1", true}, {"[::1]", true}, {"10.0.0.254", true}, {"2001:db9::5", true},
        {"abc", false}, {"localhost", false}, {"127.0.0.1:9050", false}, {"[::1]:9050", false},
        {"", false}, {" ", false}, {"0.0.0.0", false}, {"::", false},
        {"abcdefghijklmnop.onion", false}, {"[127.0.0.1", false}, {"1.2.3.4 ", false},
    };
    for (const auto& h : hosts)
        EXPECT_EQ(IsProxyHostLiteral(h.first), h.second) << h.first;
}

TEST(OptionsModel, RowsStoreApplyAndFlagRestarts)
{
    OptionsModel model;
    QSettings settings;
    QSignalSpy changed(&model, &OptionsModel::dataChanged);

    struct Case {
        OptionsModel::OptionRow row;
        QVariant value;
        bool fRestart;
    };
    // The value already stored, then a new one: only a stored change counts.
    const Case cases[] = {
        {OptionsModel::UseProxy, false, false},
        {OptionsModel::UseProxy, true, true},
        {OptionsModel::SocksVersion, 5, false},
        {OptionsModel::SocksVersion, 4, true},
        {OptionsModel::Language, "", false},
        {OptionsModel::Language, "de", true},
        {OptionsModel::ProxyAddress, "127.0.0.1", false},
        {OptionsModel::ProxyAddress, "127.0.0.2", true},
        {OptionsModel::MinimizeToTray, true, false},
        {OptionsModel::MinimizeOnClose, true, false},
        {OptionsModel::DisplayUnit, 1, false},
        {OptionsModel::CoinControlFeatures, true, false},
        {OptionsModel::BlackTheme, true, false},
        {OptionsModel::TransactionFee, (qint64)20000, false},
        {OptionsModel::ReserveBalance, (qint64)5000000000LL, false},
        {OptionsModel::FogweaveRounds, 8, false},
        {OptionsModel::AnonymizeAmount, 500, false},
        {OptionsModel::UseUPnP, false, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a flag raised by one cannot pass for the next one's.
        model.setRestartRequired(false);
        const int nBefore = changed.count();
        EXPECT_TRUE(model.setData(Row(model, c.row), c.value)) << c.row;
        EXPECT_EQ(model.isRestartRequired(), c.fRestart) << c.row << " " << c.value.toString().toStdString();
        // One signal per write, even when the value was already stored.
        ASSERT_EQ(changed.count(), nBefore + 1) << c.row;
        EXPECT_EQ(changed.last().at(0).toModelIndex().row(), (int)c.row);
        EXPECT_EQ(model.data(Row(model, c.row), Qt::EditRole), c.value) << c.row;
    }
    EXPECT_EQ(nTransactionFee, 20000);
    // 5000000000 does not fit in 32 bits (the limit is 4294967295), so this also shows that the
    // amount stays 64 bits wide on its way through the variant and the store.
    EXPECT_EQ(nReserveBalance, 5000000000LL);
    EXPECT_EQ(nFogweaveRounds, 8);
    EXPECT_EQ(nAnonymizetavrinAmount, 500);
    EXPECT_TRUE(fUseBlackTheme);
    EXPECT_EQ(model.getDisplayUnit(), 1);
    EXPECT_TRUE(model.getCoinControlFeatures());
    EXPECT_TRUE(model.getMinimizeToTray());
    EXPECT_TRUE(model.getMinimizeOnClose());
    EXPECT_EQ(model.getReserveBalance(), 5000000000LL);
    EXPECT_EQ(settings.value("nTransactionFee").toLongLong(), 20000);
    EXPECT_EQ(settings.value("nReserveBalance").toLongLong(), 5000000000LL);
    EXPECT_EQ(settings.value("fUseBlackTheme").toBool(), true);
    EXPECT_EQ(settings.value("nFogweaveRounds").toInt(), 8);

    // Other roles read nothing and change nothing (but still tell).
    EXPECT_FALSE(model.data(Row(model, OptionsModel::DisplayUnit), Qt::DisplayRole).isValid());
    // The write is accepted, yet the unit stays 1 because the role is not EditRole.
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::DisplayUnit), 2, Qt::DisplayRole));
    EXPECT_EQ(model.getDisplayUnit(), 1);
    // Rows run from 0 to 15, so 16 is one past the end and reads as an invalid variant.
    EXPECT_FALSE(model.data(model.index(16, 0), Qt::EditRole).isValid());
}

TEST(OptionsModel, SignalsOnEveryWrite)
{
    OptionsModel model;
    // These signals carry single settings to listeners that do not watch the rows. They are sent
    // by setData, and the constructor has finished before the spies attach.
    QSignalSpy unit(&model, &OptionsModel::displayUnitChanged);
    QSignalSpy fee(&model, &OptionsModel::transactionFeeChanged);
    QSignalSpy reserve(&model, &OptionsModel::reserveBalanceChanged);
    QSignalSpy coinControl(&model, &OptionsModel::coinControlFeaturesChanged);
    QSignalSpy rounds(&model, &OptionsModel::fogweaveRoundsChanged);
    QSignalSpy anonymize(&model, &OptionsModel::AnonymizetavrinAmountChanged);

    model.setData(Row(model, OptionsModel::DisplayUnit), 1);
    model.setData(Row(model, OptionsModel::DisplayUnit), 1);
    ASSERT_EQ(unit.count(), 2) << "the same unit again is told again";
    EXPECT_EQ(unit.at(1).at(0).toInt(), 1);
    model.setData(Row(model, OptionsModel::TransactionFee), (qint64)3000);
    ASSERT_EQ(fee.count(), 1);
    // The new value travels with the signal, so a listener need not ask the model for it.
    EXPECT_EQ(fee.at(0).at(0).toLongLong(), 3000);
    model.setData(Row(model, OptionsModel::ReserveBalance), (qint64)7);
    EXPECT_EQ(reserve.count(), 1);
    model.setData(Row(model, OptionsModel::CoinControlFeatures), true);
    EXPECT_EQ(coinControl.count(), 1);
    model.setData(Row(model, OptionsModel::FogweaveRounds), 4);
    EXPECT_EQ(rounds.count(), 1);
    model.setData(Row(model, OptionsModel::AnonymizeAmount), 40);
    EXPECT_EQ(anonymize.count(), 1);
}

TEST(OptionsModel, FeeReadStoresTheRunningFee)
{
    OptionsModel model;
    // As start-up does for -paytxfee.
    nTransactionFee = 1234567;
    EXPECT_EQ(model.data(Row(model, OptionsModel::TransactionFee), Qt::EditRole), QVariant((qint64)1234567));
    // Reading this row has a side effect: the store held the default 1000, and data() replaced it
    // with the running fee. A row locked by -paytxfee leaves the store alone when read.
    EXPECT_EQ(QSettings().value("nTransactionFee").toLongLong(), 1234567);
}

TEST(OptionsModel, StartOnLoginRowReportsTheEntry)
{
    OptionsModel model;
    // This row has no key in the settings store. It reflects whether the system's autostart entry
    // exists.
    EXPECT_EQ(model.data(Row(model, OptionsModel::StartOnLogin), Qt::EditRole), QVariant(false));
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::StartOnLogin), true));
    EXPECT_EQ(model.data(Row(model, OptionsModel::StartOnLogin), Qt::EditRole), QVariant(true));
    EXPECT_TRUE(model.setData(Row(model, OptionsModel::StartOnLogin), false));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());

    // No place for the entry: the row says so.
    const QString autostart = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart";
    ASSERT_TRUE(QDir(autostart).removeRecursively());
    // A plain file now takes the directory's name, so the directory cannot be made and the entry
    // cannot be written.
    QFile blocker(autostart);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Unlike a write to a locked row, this failure is returned to the caller, and the row goes on
    // reading false.
    EXPECT_FALSE(model.setData(Row(model, OptionsModel::StartOnLogin), true));
    EXPECT_EQ(model.data(Row(model, OptionsModel::StartOnLogin), Qt::EditRole), QVariant(false));
}

TEST(OptionsModel, ResetEmptiesTheStore)
{
    OptionsModel model;
    // Switched on first, so that Reset has an entry to remove. It lies outside the settings store
    // and would survive clearing the keys alone.
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    model.Reset();
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    // Reset leaves the store empty; it takes Init to put the 13 defaults back, the same keys a new
    // model writes.
    model.Init();
    EXPECT_EQ(QSettings().allKeys().size(), 13);
}

TEST(OptionsModel, ProxySettingsOfTheNetwork)
{
    OptionsModel model;
    // Starts as an HTTP proxy, so that NoProxy below can only have been set by the call.
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, "example", 1);
    // Having no proxy is a valid answer: the call returns true and says NoProxy.
    EXPECT_TRUE(model.getProxySettings(proxy));
    EXPECT_EQ(proxy.type(), QNetworkProxy::NoProxy);

    // The settings come from the network code's current proxy, not from the model's stored
    // address. The last argument is the SOCKS version.
    ASSERT_TRUE(SetProxy(NET_IPV4, CService("127.0.0.1", 9050), 5));
    EXPECT_TRUE(model.getProxySettings(proxy));
    EXPECT_EQ(proxy.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(proxy.hostName(), "127.0.0.1");
    EXPECT_EQ(proxy.port(), 9050);

    // QNetworkProxy has no type for SOCKS 4, so the call returns false and leaves its argument as
    // it was. A caller must check the result before using the proxy.
    ASSERT_TRUE(SetProxy(NET_IPV4, CService("127.0.0.1", 1080), 4));
    QNetworkProxy untouched(QNetworkProxy::HttpProxy, "example", 1);
    EXPECT_FALSE(model.getProxySettings(untouched));
    EXPECT_EQ(untouched.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(untouched.hostName(), "example");
}
