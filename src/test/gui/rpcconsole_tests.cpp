// The console: the tokenizer, the executor's reply texts (over a table of
// the test's own), and the debug window's console tab (history, keys, the
// output pane, masked secrets).

#include "gui/rpcconsole.h"
#include "gui/rpcexecutor.h"

#include "jsonvalue.h"
#include "rpcprotocol.h"
#include "rpcserver.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

TEST(ConsoleTokenizer, SplitsLikeAShell)
{
    const std::string parseError = "Parse error: unbalanced ' or \"";
    EXPECT_EQ(parseError.size(), 30u);
    const struct {
        const char* line;
        bool ok;
        std::vector<std::string> args;
    } cases[] = {
        {"", true, {}},
        {" \t\n ", true, {}},
        {"getinfo   ", true, {"getinfo"}},
        {"a b\tc\nd", true, {"a", "b", "c", "d"}},
        {"a\rb", true, {"a\rb"}},                      // only space, tab, line feed separate
        {"\"two words\" x", true, {"two words", "x"}},
        {"'a''b'", true, {"ab"}},                      // touching pieces form one argument
        {"'a\\b'", true, {"a\\b"}},                    // a backslash is plain in single quotes
        {"\"a\\\"b\\\\c\"", true, {"a\"b\\c"}},        // \" and \\ inside double quotes
        {"\"a\\nb\"", true, {"a\\nb"}},                // any other escape keeps its backslash
        {"\\\"", true, {"\""}},                        // outside quotes the next byte is plain
        {"a\\ b", true, {"a b"}},
        {"\"\"", true, {""}},                          // an empty pair is an empty argument
        {"x \"\" y", true, {"x", "", "y"}},
        {"a\"\"b", true, {"ab"}},
        {"caf\xc3\xa9", true, {"caf\xc3\xa9"}},       // UTF-8 bytes pass through
        {"\"open", false, {}},
        {"'open", false, {}},
        {"end\\", false, {"end"}},
        {"\"esc\\", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        EXPECT_EQ(parseCommandLine(args, c.line), c.ok) << c.line;
        // After a failed parse just the return value counts. What is left in args is not compared,
        // so the "end" given for the line with a trailing backslash has no effect.
        if (c.ok) {
            EXPECT_EQ(args, c.args) << c.line;
        }
    }
}

namespace {

// A string result must reach the console without the quotes JSON would put round it.
Value ReturnString(const Array&, bool) { return "bare text"; }
// A null result still has to produce a reply, with empty text.
Value ReturnNull(const Array&, bool) { return Value(); }
// Reports how many arguments arrived, which shows the tokenizer's work through the executor, and
// nests an array to check the indentation of the printed reply.
Value ReturnObject(const Array& params, bool)
{
    Object obj;
    obj.push_back(Pair("count", (int)params.size()));
    obj.push_back(Pair("list", Array{1, "two"}));
    return obj;
}
// Throws an object holding both a code and a message, the form the executor prints as "message
// (code n)".
Value ThrowRpcError(const Array&, bool) { throw JSONRPCError(-8, "Bad parameter"); }
// An object without a message cannot be printed in that form, so the executor is expected to show
// the raw JSON, {"code":-5}.
Value ThrowCodeOnly(const Array&, bool)
{
    Object obj;
    obj.push_back(Pair("code", -5));
    throw obj;
}
// Not a JSON error at all: the table turns it into one with code -1 and the exception's text.
Value ThrowStdException(const Array&, bool) { throw std::runtime_error("it broke"); }

// The flags are the same in each row, so the replies differ by what the handler returns or throws.
const CRPCTableEntry TEST_ROWS[] = {
    {"text", ReturnString, true, true, false},
    {"nothing", ReturnNull, true, true, false},
    {"object", ReturnObject, true, true, false},
    {"rpcerror", ThrowRpcError, true, true, false},
    {"codeonly", ThrowCodeOnly, true, true, false},
    {"broken", ThrowStdException, true, true, false},
};

// One emission of the executor's signal. The category is kept as its number: in the cases below
// results come as 3 and errors as 4.
struct Reply {
    int category;
    QString text;
};

// The replies of one request, taken on this thread.
std::vector<Reply> RunLine(RPCExecutor& executor, const QString& line)
{
    std::vector<Reply> replies;
    // Connected without a context object, so the lambda runs directly inside request() and the
    // replies are complete when it returns.
    const QMetaObject::Connection c = QObject::connect(&executor, &RPCExecutor::reply, [&](int category, const QString& text) {
        replies.push_back({category, text});
    });
    executor.request(line);
    // The lambda refers to the local vector and the executor is used again for the next line, so
    // the connection must not outlive this call.
    QObject::disconnect(c);
    return replies;
}

} // namespace

TEST(ConsoleExecutor, RepliesByResultKind)
{
    // Holds the test's own commands and no others. The executor is given its address, so the table
    // is declared first and is destroyed last.
    const CRPCTable table(std::begin(TEST_ROWS), std::end(TEST_ROWS));
    RPCExecutor executor(&table);
    // getblockhash is not in this table, yet its row expects a parsing error: the arguments are
    // converted before the name is looked up. The name "absent" has no conversion to fail and gets
    // as far as the lookup.
    const struct {
        const char* line;
        int category;
        const char* text;
    } cases[] = {
        {"text", 3, "bare text"},
        {"nothing", 3, ""},
        {"object a 'b c'", 3, "{\n    \"count\" : 2,\n    \"list\" : [\n        1,\n        \"two\"\n    ]\n}"},
        {"rpcerror", 4, "Bad parameter (code -8)"},
        {"codeonly", 4, "{\"code\":-5}"},
        {"broken", 4, "it broke (code -1)"},           // the table's error for an exception
        {"getblockhash abc", 4, "Error: Error parsing JSON:abc"},
        {"absent", 4, "Method not found (code -32601)"},
        {"text \"open", 4, "Parse error: unbalanced ' or \""},
    };
    for (const auto& c : cases) {
        const std::vector<Reply> replies = RunLine(executor, c.line);
        ASSERT_EQ(replies.size(), 1u) << c.line;
        EXPECT_EQ(replies[0].category, c.category) << c.line;
        EXPECT_EQ(replies[0].text.toStdString(), c.text) << c.line;
    }
    // A line of blanks gives no reply at all, unlike the "nothing" command, which gives one empty
    // reply.
    EXPECT_TRUE(RunLine(executor, " \t ").empty());
}

TEST(ConsoleSecrets, MaskedEchoForPassphrasesAndKeys)
{
    const QString mask = QString::fromUtf8(" (\u2026)");
    // A masked line keeps the command name as typed, without leading blanks, followed by the mask.
    // Some commands are masked only once the secret's place is filled: "signrawtransaction 00ff
    // []" is shown, a third argument hides it; "masternode start" is shown, one more word hides
    // it. Unbalanced quotes must not prevent the masking.
    const struct {
        const char* line;
        const char* shown; // null: the line itself
    } cases[] = {
        {"walletpassphrase hunter2 60", "walletpassphrase"},
        {"walletpassphrasechange old new", "walletpassphrasechange"},
        {"  encryptwallet \"my pass\"", "encryptwallet"},
        {"importprivkey 5Kb8kLf9zgWQnogidDA76MzPL6TsZZY36hWXMssSzNydYXYB9KF", "importprivkey"},
        {"importprivkey \"unbalanced", "importprivkey"},
        {"signrawtransaction 00ff [] [\"5Kb8\"]", "signrawtransaction"},
        {"signrawtransaction 00ff '[]' \"[\\\"5Kb", "signrawtransaction"},
        {"signrawtransaction 00ff", nullptr},
        {"signrawtransaction 00ff []", nullptr},
        {"walletlock", nullptr},
        {"getinfo", nullptr},
        {"help walletpassphrase", nullptr},
        // Any letter case: the dispatcher refuses the name, but the line
        // still holds the secret.
        {"WalletPassphrase hunter2 60", "WalletPassphrase"},
        {"WALLETPASSPHRASECHANGE old new", "WALLETPASSPHRASECHANGE"},
        {"EncryptWallet pass", "EncryptWallet"},
        {"ImportPrivKey 5Kb8", "ImportPrivKey"},
        {"SignRawTransaction 00ff [] [\"5Kb8\"]", "SignRawTransaction"},
        {"importstealthaddress scan spend", "importstealthaddress"},
        {"ImportStealthAddress scan spend label", "ImportStealthAddress"},
        {"sendalert text 308201 0 99 1 1", "sendalert"},
        {"SENDALERT text 308201", "SENDALERT"},
        {"masternode start hunter2", "masternode"},
        {"masternode start-alias mn1 hunter2", "masternode"},
        {"masternode start-many hunter2", "masternode"},
        {"masternode stop hunter2", "masternode"},
        {"masternode stop-alias mn1 hunter2", "masternode"},
        {"masternode stop-many hunter2", "masternode"},
        {"Masternode START hunter2", "Masternode"},
        {"masternode Start-Many hunter2", "masternode"},
        {"masternode start \"hunter", "masternode"},  // unfinished
        {"masternode start hunt\\", "masternode"},
        {"walletpassphrase 'hunter", "walletpassphrase"},
        {"masternode start", nullptr},                // no passphrase yet
        {"masternode list", nullptr},
        {"masternode genkey", nullptr},             // only the reply holds one
        {"dumpprivkey TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe", nullptr},
        {"sendalert", nullptr},
    };
    for (const auto& c : cases) {
        bool fSensitive = false;
        const QString shown = ConsoleSafeText(c.line, &fSensitive);
        // The flag must be set exactly for the lines that are masked, including those the
        // tokenizer would refuse.
        EXPECT_EQ(fSensitive, c.shown != nullptr) << c.line;
        EXPECT_EQ(shown, c.shown ? QString(c.shown) + mask : QString(c.line)) << c.line;
    }
}

namespace {

// Drives a real debug window through its widgets, which are found by object name, so renaming one
// in the form breaks these tests. The window is declared first because the two pointers are looked
// up in it during construction.
struct Console {
    RPCConsole window;
    QLineEdit* input;
    QTextEdit* output;

    Console()
        : input(window.findChild<QLineEdit*>("lineEdit")), output(window.findChild<QTextEdit*>("messagesWidget"))
    {
        // Brings the console tab to the front, since widgets on a hidden tab are not visible and
        // cannot take the focus.
        window.findChild<QTabWidget*>("tabWidget")->setCurrentWidget(window.findChild<QWidget*>("tab_console"));
    }
    // Replaces what the input line holds and presses Return, so the line takes the same way as one
    // typed by a user.
    void Enter(const QString& line)
    {
        input->setText(line);
        QTest::keyClick(input, Qt::Key_Return);
    }
    void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mod = Qt::NoModifier)
    {
        QTest::keyClick(w, key, mod);
        // Copies of key events are posted.
        QApplication::processEvents();
    }
};

} // namespace

TEST(DebugWindowConsole, HistoryKeepsFiftyDistinctNewestLast)
{
    Console c;
    c.window.show();
    c.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.window));
    EXPECT_TRUE(c.output->toPlainText().contains("Welcome to the Tavrin RPC console."));
    // Compares the HTML and not the plain text, so that a change in formatting alone would be
    // noticed as well.
    const QString before = c.output->toHtml();
    c.Enter("");
    EXPECT_EQ(c.output->toHtml(), before);
    EXPECT_TRUE(c.window.history().isEmpty());
    EXPECT_EQ(c.window.currentHistoryIndex(), 0);

    // Enters cmd0 to cmd50, one more than the history keeps, so cmd0 drops out and cmd1 becomes
    // the oldest.
    for (int i = 0; i < 51; ++i)
        c.Enter(QString("cmd%1").arg(i));
    ASSERT_EQ(c.window.history().size(), 50);
    EXPECT_EQ(c.window.history().front(), "cmd1");
    // A repeated command moves to the end and is not stored twice: the size stays 50 and no other
    // entry is pushed out.
    c.Enter("cmd10");
    EXPECT_EQ(c.window.history().size(), 50);
    EXPECT_EQ(c.window.history().back(), "cmd10");
    EXPECT_EQ(c.window.history().count("cmd10"), 1);
    // The index stands one past the newest entry, 49, which is the place of the empty input line.
    EXPECT_EQ(c.window.currentHistoryIndex(), 50);

    c.Key(c.input, Qt::Key_Up);
    EXPECT_EQ(c.input->text(), "cmd10");
    // More presses than there are entries: the index must stop at 0, on cmd1, and not wrap round.
    for (int i = 0; i < 60; ++i)
        c.Key(c.input, Qt::Key_Up);
    EXPECT_EQ(c.input->text(), "cmd1");
    // From index 0, 49 steps down lead to index 49, the newest entry again.
    for (int i = 0; i < 49; ++i)
        c.Key(c.input, Qt::Key_Down);
    EXPECT_EQ(c.input->text(), "cmd10");
    // Goes on to index 50, past the newest entry, which empties the input line; a further press
    // stays there.
    c.Key(c.input, Qt::Key_Down);
    EXPECT_EQ(c.input->text(), "");
    c.Key(c.input, Qt::Key_Down);
    EXPECT_EQ(c.input->text(), "");

    // Ctrl+L clears history and output (the welcome text comes back).
    c.Key(c.input, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(c.window.history().isEmpty());
    EXPECT_FALSE(c.output->toPlainText().contains("cmd10"));
    EXPECT_TRUE(c.output->toPlainText().contains("Welcome"));
    // With the history cleared there is nothing to recall, so Up must leave the line empty.
    c.Key(c.input, Qt::Key_Up);
    EXPECT_EQ(c.input->text(), "");
}

TEST(DebugWindowConsole, KeysRouteBetweenPaneAndInput)
{
    Console c;
    c.window.show();
    // Enough lines to overflow the pane, because without a scroll range the paging keys could not
    // be seen to work.
    for (int i = 0; i < 200; ++i)
        c.window.message(RPCConsole::CMD_REPLY, QString("line %1").arg(i));
    QScrollBar* bar = c.output->verticalScrollBar();
    c.window.scrollToEnd();
    const int nEnd = bar->value();
    // If everything fitted, the end position would be 0 and the comparisons below would mean
    // nothing.
    ASSERT_GT(nEnd, 0);
    // Some text in the line shows that the paging keys scroll the pane without editing or
    // recalling anything.
    c.input->setText("keep");
    c.Key(c.input, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), nEnd);
    EXPECT_EQ(c.input->text(), "keep");
    const int nUp = bar->value();
    c.Key(c.input, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), nUp);

    // A letter typed in the pane goes to the input line, with the focus.
    c.input->clear();
    // The pane has to hold the focus first, so that hasFocus() below proves the key moved it to
    // the input line.
    c.output->setFocus();
    c.Key(c.output, Qt::Key_Q);
    EXPECT_EQ(c.input->text(), "q");
    EXPECT_TRUE(c.input->hasFocus());

    // Escape closes the window of its own.
    c.Key(&c.window, Qt::Key_Escape);
    EXPECT_FALSE(c.window.isVisible());
}

TEST(DebugWindowConsole, RepliesShownLiterallyAndSecretsMasked)
{
    Console c;
    // Taken as markup, <b> would vanish from the plain text and the line feed would shrink to a
    // space, so both checks show that the text was escaped.
    c.window.message(RPCConsole::CMD_REPLY, "a<b> & c\nsecond line");
    const QString text = c.output->toPlainText();
    EXPECT_TRUE(text.contains("a<b> & c")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nsecond line")) << text.toStdString();

    c.Enter("walletpassphrase hunter2 60");
    c.Enter("nosuchcommand");
    // The passphrase line went in first and is missing here: a masked command is left out of the
    // history altogether, not stored in its masked form.
    EXPECT_EQ(c.window.history(), QStringList{"nosuchcommand"});
    const QString shown = c.output->toPlainText();
    EXPECT_FALSE(shown.contains("hunter2"));
    EXPECT_TRUE(shown.contains(QString::fromUtf8("walletpassphrase (\u2026)")));

    // Every secret-carrying call, in other letter cases too: neither shown
    // nor recalled with Up.
    for (const char* line : {"WalletPassphrase hunter3 60", "masternode start hunter3", "MASTERNODE stop-many hunter3",
                             "ImportStealthAddress hunter3 hunter3", "sendalert x hunter3 0 1 1 1",
                             "SendAlert x hunter3", "masternode start-alias mn hunter3"})
        c.Enter(line);
    // Still the one harmless entry after seven more secret lines, whatever the letter case of
    // their names.
    EXPECT_EQ(c.window.history(), QStringList{"nosuchcommand"});
    EXPECT_FALSE(c.output->toPlainText().contains("hunter3")) << c.output->toPlainText().toStdString();
    c.Key(c.input, Qt::Key_Up);
    EXPECT_EQ(c.input->text(), "nosuchcommand");
    // A second Up would reach an older entry if one of the secret lines had been kept; with a
    // single entry it stays where it is.
    c.Key(c.input, Qt::Key_Up);
    EXPECT_EQ(c.input->text(), "nosuchcommand");
}
