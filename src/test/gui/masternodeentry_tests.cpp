// The masternode entry dialog: the required fields in order (a blank is no
// value), what start-up would not read back refused, the line appended to
// the configured file and read back whole, the file's mode and line ends, a
// file that cannot be written, and the collateral in its texts; the
// configuration template dialog.

#include "gui/addeditvigorantnode.h"
#include "gui/vigorantnodeconfigdialog.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/textfit.h"

#include "base58.h"
#include "chainparams.h"
#include "coinselection.h"
#include "masternodeconfig.h"
#include "util.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const FIELDS[] = {"aliasLineEdit",   "addressLineEdit",       "privkeyLineEdit",        "txhashLineEdit",
                              "outputindexLineEdit", "rewardaddressLineEdit", "rewardpercentageLineEdit"};

std::string ReadFile(const boost::filesystem::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

boost::filesystem::path ConfFile()
{
    return GetDataDir(true) / "masternode.conf";
}

struct Outcome {
    bool fAccepted;
    QString box; // the text of the box shown, if any
};

// Fills the dialog's seven fields and presses OK.
Outcome Submit(const std::vector<std::string>& values)
{
    ModalResponder responder;
    responder.expectBox(QString(), QMessageBox::Ok);
    responder.expectBox("Add/Edit Tavrin Node", QMessageBox::Ok);
    AddEditVigorantNode dialog;
    for (size_t i = 0; i < values.size(); ++i)
        dialog.findChild<QLineEdit*>(FIELDS[i])->setText(QString::fromStdString(values[i]));
    dialog.on_okButton_clicked();
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    return Outcome{dialog.result() == QDialog::Accepted,
                   responder.seen().isEmpty() ? QString() : responder.seen().last().text};
}

std::string Port()
{
    return std::to_string(Params().DefaultPort());
}

// A key address of the main network, and a script address, which the
// reader refuses as a reward.
std::string Reward()
{
    return CtavrincoinAddress(CKeyID(uint160(base_uint<160>(0x5eed)))).ToString();
}

std::string ScriptAddress()
{
    return CtavrincoinAddress(CScriptID(uint160(base_uint<160>(0x5eed)))).ToString();
}

std::vector<std::string> Fields(const CMasternodeConfigRecord& r)
{
    return {r.alias, r.addr, r.privkey, r.txHash, r.txIndex, r.rewardAddress, r.rewardPercentage};
}

} // namespace

// Each required field's message in field order, white space anywhere
// refused with it; nothing written while one is shown.
TEST(MasternodeEntry, RequiredFields)
{
    GuiTestHome home;
    const std::string addressMessage = "Please enter an ip address and port. (192.0.2.10:" + Port() + ")";
    const struct {
        std::vector<std::string> values;
        std::string message;
    } cases[] = {
        {{}, "Please enter an alias."},
        {{"", "192.0.2.1:1", "k", "h", "0"}, "Please enter an alias."},
        {{" "}, "Please enter an alias."},
        {{"mn"}, addressMessage},
        {{"mn", "192.0.2.1:1 "}, addressMessage},
        {{"mn", "192.0.2.1:1"},
         "Please enter a masternode private key. This can be found using the \"masternode genkey\" command in the "
         "console."},
        {{"mn", "192.0.2.1:1", "k"}, "Please enter the transaction hash for the transaction that has 70000 coins"},
        {{"mn", "192.0.2.1:1", "k", "h\t"}, "Please enter the transaction hash for the transaction that has 70000 coins"},
        {{"mn", "192.0.2.1:1", "k", "h"},
         "Please enter a transaction output index. This can be found using the \"masternode outputs\" command in the "
         "console."},
        {{"mn", "192.0.2.1:1", "k", "h", "0", "a b", "10"}, "Please enter a reward address and percentage without blanks."},
        // Lines start-up would skip as a comment, or stop reading at.
        {{"#mn1", "192.0.2.1:1", "k", "h", "0"}, "The alias must not start with \"#\""},
        {{"mn", "192.0.2.1:1", "k", "h", "0", "notanaddress", "10"}, "The reward address is no TVR address"},
        {{"mn", "192.0.2.1:1", "k", "h", "0", ScriptAddress(), "10"}, "The reward address is no TVR address"},
        // A half reward would not be written, and so not read back.
        {{"mn", "192.0.2.1:1", "k", "h", "0", Reward(), ""}, "A reward needs both its address and its percentage"},
        {{"mn", "192.0.2.1:1", "k", "h", "0", "", "50"}, "A reward needs both its address and its percentage"},
    };
    const size_t nEntries = masternodeConfig.getEntries().size();
    for (const auto& c : cases) {
        const Outcome outcome = Submit(c.values);
        EXPECT_FALSE(outcome.fAccepted) << c.message;
        EXPECT_EQ(outcome.box.toStdString(), c.message);
    }
    EXPECT_FALSE(boost::filesystem::exists(ConfFile()));
    EXPECT_EQ(masternodeConfig.getEntries().size(), nEntries);
}

// The lines as the reader takes them back: five fields without a reward,
// six with one; start-up reads back exactly the running entries.
TEST(MasternodeEntry, LinesAppendedAndReadBack)
{
    GuiTestHome home;
    const mode_t nSavedMask = umask(022);
    const std::string hash(64, 'a');
    const struct {
        std::vector<std::string> values;
        std::string line;
    } cases[] = {
        {{"mn1", "192.0.2.1:" + Port(), "key1", hash, "0", "", ""}, "mn1 192.0.2.1:" + Port() + " key1 " + hash + " 0\n"},
        {{"mn2", "192.0.2.2:" + Port(), "key2", hash, "1", Reward(), "10"},
         "mn2 192.0.2.2:" + Port() + " key2 " + hash + " 1 " + Reward() + ":10\n"},
        {{"m#3", "192.0.2.3:" + Port(), "key3", hash, "2", Reward(), "4:0"},
         "m#3 192.0.2.3:" + Port() + " key3 " + hash + " 2 " + Reward() + ":4:0\n"},
    };
    const size_t nBefore = masternodeConfig.getEntries().size();
    std::string expected;
    for (const auto& c : cases) {
        const Outcome outcome = Submit(c.values);
        EXPECT_TRUE(outcome.fAccepted) << c.line;
        EXPECT_TRUE(outcome.box.isEmpty()) << outcome.box.toStdString();
        expected += c.line;
        EXPECT_EQ(ReadFile(ConfFile()), expected);
    }
    struct stat st;
    ASSERT_EQ(stat(ConfFile().string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "created for its owner only";
    umask(nSavedMask);

    CMasternodeConfig reader;
    ASSERT_TRUE(reader.read(ConfFile()));
    const std::vector<CMasternodeConfigRecord> entries = reader.getEntries();
    const std::vector<CMasternodeConfigRecord> running = masternodeConfig.getEntries();
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(running.size(), nBefore + 3);
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(Fields(entries[i]), cases[i].values) << cases[i].line;
        EXPECT_EQ(Fields(running[nBefore + i]), cases[i].values) << cases[i].line;
    }
}

// The dialog writes the file start-up reads: -mnconf's, not masternode.conf.
TEST(MasternodeEntry, WritesTheConfiguredFile)
{
    GuiTestHome home;
    mapArgs["-mnconf"] = "mine.conf";
    const std::vector<std::string> values = {"mn1", "192.0.2.1:1", "key", std::string(64, 'e'), "0"};
    EXPECT_TRUE(Submit(values).fAccepted);
    EXPECT_FALSE(boost::filesystem::exists(ConfFile()));
    EXPECT_EQ(ReadFile(GetDataDir(true) / "mine.conf"), "mn1 192.0.2.1:1 key " + std::string(64, 'e') + " 0\n");
    CMasternodeConfig reader;
    ASSERT_TRUE(reader.read(""));
    ASSERT_EQ(reader.getEntries().size(), 1u);
    EXPECT_EQ(Fields(reader.getEntries()[0]), (std::vector<std::string>{values[0], values[1], values[2], values[3],
                                                                           values[4], "", ""}));
}

// An existing file keeps its mode and its last line; one that cannot be
// written is named in a warning, and the entry still runs.
TEST(MasternodeEntry, ExistingAndUnwritableFiles)
{
    GuiTestHome home;
    {
        std::ofstream file(ConfFile().string());
        file << "# mine\nold 192.0.2.9:1 key " << std::string(64, 'b') << " 0";
    }
    ASSERT_EQ(chmod(ConfFile().string().c_str(), 0640), 0);
    const std::vector<std::string> values = {"new", "192.0.2.8:1", "key", std::string(64, 'c'), "1"};
    EXPECT_TRUE(Submit(values).fAccepted);
    EXPECT_EQ(ReadFile(ConfFile()), "# mine\nold 192.0.2.9:1 key " + std::string(64, 'b') + " 0\nnew 192.0.2.8:1 key " +
                                        std::string(64, 'c') + " 1\n");
    struct stat st;
    ASSERT_EQ(stat(ConfFile().string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    CMasternodeConfig reader;
    ASSERT_TRUE(reader.read(ConfFile()));
    ASSERT_EQ(reader.getEntries().size(), 2u);
    EXPECT_EQ(reader.getEntries()[0].alias, "old");
    EXPECT_EQ(reader.getEntries()[0].txIndex, "0");

    // A directory where the file should be: not even root can write it.
    boost::filesystem::remove(ConfFile());
    boost::filesystem::create_directory(ConfFile());
    const Outcome outcome = Submit({"lost", "192.0.2.7:1", "key", std::string(64, 'd'), "2"});
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_TRUE(outcome.box.contains(QString::fromStdString(ConfFile().string()))) << outcome.box.toStdString();
    EXPECT_EQ(masternodeConfig.getEntries().back().alias, "lost");
    EXPECT_EQ(masternodeConfig.getEntries().back().txIndex, "2");
}

// The texts name the collateral the core takes and this network's port.
TEST(MasternodeEntry, Texts)
{
    GuiTestHome home;
    AddEditVigorantNode dialog;
    const std::string coins = std::to_string(MASTERNODE_COLLATERAL / COIN);
    EXPECT_EQ(coins, "70000");
    const QString explanation = dialog.findChild<QLabel*>("label_9")->text();
    EXPECT_TRUE(explanation.contains(QString::fromStdString("exactly " + coins + " TVR"))) << explanation.toStdString();
    EXPECT_TRUE(explanation.contains(QString::fromStdString("192.0.2.10:" + Port())));
    EXPECT_TRUE(explanation.contains(QString::fromStdString(".onion:" + Port())));
    EXPECT_FALSE(explanation.contains("500"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>("txhashLineEdit")->placeholderText().toStdString(),
              "Enter your " + coins + " TVR TXID");
    EXPECT_EQ(dialog.windowTitle(), "Add/Edit Tavrin Node");
    EXPECT_TRUE(dialog.isModal());

    // Shown at its own size, the explanation and every placeholder are whole.
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(LabelFits(*dialog.findChild<QLabel*>("label_9"))) << dialog.width() << "x" << dialog.height();
    for (const QLineEdit* field : dialog.findChildren<QLineEdit*>())
        EXPECT_TRUE(LineEditFits(*field)) << field->objectName().toStdString();
    dialog.hide();

    VigorantNodeConfigDialog config(nullptr, "192.0.2.5:" + QString::fromStdString(Port()), "secret<key>");
    EXPECT_EQ(config.findChild<QTextEdit*>("detailText")->toPlainText().toStdString(),
              "rpcallowip=127.0.0.1\nrpcuser=REPLACEME\nrpcpassword=REPLACEME\nserver=1\nlisten=1\n"
              "port=REPLACEMEWITHYOURPORT\nmasternode=1\nmasternodeaddr=192.0.2.5:" +
                  Port() + "\nmasternodeprivkey=secret<key>\n");
}
