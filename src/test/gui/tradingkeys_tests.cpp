// The trading page's exchange keys: the key test against the mock exchange,
// and APIcache.txt in the data directory, checked and written by an
// independent script (apicache.py).

#include "gui/tradingdialog.h"

#include "test/gui/tradingpagetest.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/python_child.h"

#include "util.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {
const char* const HISTORY = "account/getorderhistory";
const QString PASSED = R"({"success":true,"message":"","result":[]})";

QJsonObject Body(const QString& body)
{
    return QJsonObject{{"body", body}};
}

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}
} // namespace

class TradingKeysTest : public TradingPageTest
{
protected:
    QString CachePath() const { return QString::fromStdString((GetDataDir(true) / "APIcache.txt").string()); }

    QByteArray CacheBytes() const
    {
        QFile file(CachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QByteArray CacheDigest() const { return QCryptographicHash::hash(CacheBytes(), QCryptographicHash::Sha256); }

    // Presses a button of the Settings tab and answers the one box expected;
    // what the box said.
    ModalResponder::Seen Press(const char* button, const QString& title)
    {
        ModalResponder responder;
        responder.expectBox(title, QMessageBox::Ok);
        Widget<QPushButton>(button)->click();
        EXPECT_EQ(responder.pending(), 0) << button << " " << title.toStdString();
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << responder.unexpectedTitles().join(", ").toStdString();
        return responder.seen().isEmpty() ? ModalResponder::Seen{} : responder.seen().back();
    }

    void Fill(const QString& key, const QString& secret, const QString& password)
    {
        Widget<QLineEdit>("ApiKeyInput")->setText(key);
        Widget<QLineEdit>("SecretKeyInput")->setText(secret);
        Widget<QLineEdit>("PasswordInput")->setText(password);
    }

    bool AccountTabsOpen()
    {
        QTabWidget* tabs = Widget<QTabWidget>("TradingTabWidget");
        for (int index : {0, 1, 3, 4, 5})
            if (!tabs->isTabEnabled(index))
                return false;
        return true;
    }
};

// Passed, the keys open the account tabs and are masked; failed in any of
// the ways the exchange can fail, nothing changes, and after an earlier pass
// the page keeps signing with the keys that passed.
TEST_F(TradingKeysTest, KeyTest)
{
    QLineEdit* key = Widget<QLineEdit>("ApiKeyInput");
    QLineEdit* secret = Widget<QLineEdit>("SecretKeyInput");
    QLineEdit* password = Widget<QLineEdit>("PasswordInput");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);

    struct Failure {
        const char* name;
        QJsonObject answer;
    };
    const Failure failures[] = {
        {"refused", Body(R"({"success":false,"message":"APIKEY_INVALID","result":null})")},
        {"not json", Body("<html>busy</html>")},
        {"network failure", QJsonObject{{"status", 500}}},
        {"no success member", Body(R"({"result":[]})")},
        {"success as text", Body(R"({"success":"true"})")},
    };
    for (const Failure& f : failures) {
        Answer(HISTORY, f.answer, "good-secret");
        Fill("wrong-key", "wrong-secret", "typed password");
        const ModalResponder::Seen seen = Press("UpdateKeys", "API Configuration Failed");
        EXPECT_EQ(seen.text, "Api configuration was unsuccesful.") << f.name;
        EXPECT_FALSE(AccountTabsOpen()) << f.name;
        EXPECT_EQ(key->echoMode(), QLineEdit::Normal) << f.name;
        EXPECT_EQ(password->text(), "typed password") << f.name;
        EXPECT_EQ(Keys(), std::make_pair(QString(), QString())) << f.name;
    }
    // The test itself asked with the typed keys.
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back().path, HISTORY);
    EXPECT_EQ(Requests().back().Value("apikey"), "wrong-key");

    Answer(HISTORY, Body(PASSED), "good-secret");
    Fill("good-key", "good-secret", "typed password");
    EXPECT_EQ(Press("UpdateKeys", "API Configuration Complete").text,
              "Api connection has been successfully configured and tested.");
    EXPECT_TRUE(AccountTabsOpen());
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(Requests().back().valid);

    // A failed test afterwards leaves the tabs open and the good keys signing.
    Answer(HISTORY, Body(R"({"success":false,"message":"APIKEY_INVALID"})"), "good-secret");
    Fill("bad-key", "bad-secret", "");
    Press("UpdateKeys", "API Configuration Failed");
    EXPECT_TRUE(AccountTabsOpen());
    EXPECT_EQ(Keys(), std::make_pair(QString("good-key"), QString("good-secret")));
    NewRequests();
    QMetaObject::invokeMethod(page.get(), "ActionsOnSwitch", Q_ARG(int, 3));
    const std::vector<LoggedRequest> refresh = NewRequests();
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].path, "market/getopenorders");
    EXPECT_EQ(refresh[0].Value("apikey"), "good-key");
    EXPECT_TRUE(refresh[0].valid);
}

// Save, then load on a fresh page with the same password; the file is the
// independent script's scrambling of the values, owner-only, and a file the
// script wrote loads. Return in the password field loads.
TEST_F(TradingKeysTest, SaveAndLoad)
{
    Answer(HISTORY, Body(PASSED));
    // The secret's first byte equals the password's: a zero byte in the file.
    const QString password = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd!");
    const QString secret = QString::fromUtf8("p1e2d3c4b5a6-\xc3\xa9-0f9e8d7c6b5a4");
    const QString key = "0123456789abcdef0123456789abcdef";
    Fill(key, secret, password);
    const mode_t savedMask = umask(022);
    const ModalResponder::Seen saved = Press("SaveKeys", "API Configuration Complete");
    umask(savedMask);
    EXPECT_EQ(saved.text,
              "Your API keys have been saved and the connection has been successfully configured and tested.");

    const QByteArray file = CacheBytes();
    EXPECT_EQ(file.size(), secret.toUtf8().size() + 1 + key.toUtf8().size());
    EXPECT_EQ(file[0], '\0');
    const ToolRun shown =
        RunPythonTool("gui/apicache.py", {"show", CachePath().toStdString(), Hex(password.toUtf8()).toStdString()});
    ASSERT_EQ(shown.status, 0) << shown.Text();
    EXPECT_EQ(shown.Tagged("LINE "),
              (std::vector<std::string>{Hex(secret.toUtf8()).toStdString(), Hex(key.toUtf8()).toStdString()}));
    struct stat st;
    ASSERT_EQ(stat(CachePath().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QDir(QString::fromStdString(GetDataDir(true).string())).entryList({"APIcache.txt.*"}).isEmpty());

    const auto loadOnFreshPage = [&](const QString& typed) {
        page = std::make_unique<tradingDialog>();
        Widget<QLineEdit>("PasswordInput")->setText(typed);
        ModalResponder responder;
        responder.expectBox("API Configuration Complete", QMessageBox::Ok);
        QTest::keyClick(Widget<QLineEdit>("PasswordInput"), Qt::Key_Return);
        EXPECT_EQ(responder.pending(), 0);
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text,
                  "Your API keys have been loaded and the connection has been successfully configured and tested.");
    };
    loadOnFreshPage(password);
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), secret);
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), key);
    EXPECT_EQ(Keys(), std::make_pair(key, secret));
    EXPECT_EQ(Requests().back().Value("apikey"), key);

    // Written by the script: both values load.
    const QByteArray otherPassword = "another password";
    const ToolRun written = RunPythonTool(
        "gui/apicache.py", {"write", CachePath().toStdString(), Hex(otherPassword).toStdString(),
                            Hex("script-secret").toStdString(), Hex("script-key").toStdString()});
    ASSERT_EQ(written.status, 0) << written.Text();
    loadOnFreshPage(otherPassword);
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "script-secret");
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "script-key");

    // One line only: the secret is filled, the key field keeps its text.
    ASSERT_EQ(RunPythonTool("gui/apicache.py", {"write", CachePath().toStdString(), Hex(otherPassword).toStdString(),
                                                Hex("lone-secret").toStdString(), ""})
                  .status,
              0);
    page = std::make_unique<tradingDialog>();
    Fill("typed-key", "typed-secret", otherPassword);
    Press("LoadKeys", "API Configuration Complete");
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "lone-secret");
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "typed-key");

    // No file: the fields keep their text and the test runs with them.
    ASSERT_TRUE(QFile::remove(CachePath()));
    page = std::make_unique<tradingDialog>();
    Fill("kept-key", "kept-secret", otherPassword);
    Press("LoadKeys", "API Configuration Complete");
    EXPECT_EQ(Requests().back().Value("apikey"), "kept-key");
}

// The scrambling uses the password's first eight bytes, a seven-byte one
// ending in a zero byte: compared with the script's.
TEST_F(TradingKeysTest, ScramblingByPassword)
{
    Answer(HISTORY, Body(PASSED));
    const QString secret = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QString key = "abcdefghijklmnopqrstuvwxyz";
    const auto save = [&](const QString& password) {
        Fill(key, secret, password);
        Press("SaveKeys", "API Configuration Complete");
        return CacheBytes();
    };
    const QByteArray seven = save("1234567");
    for (int i : {7, 15, 23}) {
        EXPECT_EQ(seven[i], secret.toLatin1()[i]) << i;
        EXPECT_EQ(seven[secret.size() + 1 + i], key.toLatin1()[i]) << i;
    }
    EXPECT_NE(seven[6], secret.toLatin1()[6]);
    EXPECT_EQ(save("12345678-one"), save("12345678-two"));
    // Four two-byte characters are eight bytes: long enough.
    const QString accents = QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    const QByteArray accented = save(accents);
    const ToolRun shown =
        RunPythonTool("gui/apicache.py", {"show", CachePath().toStdString(), Hex(accents.toUtf8()).toStdString()});
    EXPECT_EQ(shown.First("FILE "), Hex(accented).toStdString());
    EXPECT_EQ(shown.Tagged("LINE "),
              (std::vector<std::string>{Hex(secret.toLatin1()).toStdString(), Hex(key.toLatin1()).toStdString()}));
    // Its own inverse, zero bytes kept.
    EXPECT_EQ(Scramble(Scramble(QByteArray("a\0b", 3), "pw12345"), "pw12345"), QByteArray("a\0b", 3));
}

// Refused before anything is written or tested: a short password (by both
// buttons), keys the file cannot hold, a password whose scrambling would put
// a line feed in the file.
TEST_F(TradingKeysTest, RefusedSaves)
{
    Answer(HISTORY, Body(PASSED));
    Fill("old-key", "old-secret", "zzzzzzzz");
    Press("SaveKeys", "API Configuration Complete");
    const QByteArray digest = CacheDigest();
    NewRequests();

    struct Case {
        const char* button;
        QString key;
        QString secret;
        QString password;
        QString text;
    };
    // 's' ^ 'y' and 'k' ^ 'a' are 0x0A: the secret's or the key's first byte
    // would scramble to a line feed.
    const Case cases[] = {
        {"SaveKeys", "k", "s", "abcdef", "Your password is too short !"},
        {"LoadKeys", "k", "s", "abcdef", "Your password is too short !"},
        {"SaveKeys", "k", "s", QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9"), "Your password is too short !"},
        {"SaveKeys", "k", "s", "", "Your password is too short !"},
        {"SaveKeys", "k", "secret", "y-password", "These keys cannot be stored with this password: please choose another password."},
        {"SaveKeys", "k-key", "s", "a-password", "These keys cannot be stored with this password: please choose another password."},
        {"SaveKeys", "k", "two\nlines", "zzzzzzzz", "The API key and secret cannot hold line breaks."},
    };
    for (const Case& c : cases) {
        Fill(c.key, c.secret, c.password);
        const ModalResponder::Seen seen = Press(c.button, "Error !");
        EXPECT_EQ(seen.text, c.text) << c.button << " " << c.password.toStdString();
        EXPECT_EQ(CacheDigest(), digest) << c.password.toStdString();
        EXPECT_TRUE(NewRequests().empty()) << c.password.toStdString();
        EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), c.key);
    }
}

// A file that cannot be written is reported, with its name, and the key test
// that follows says nothing of saving.
TEST_F(TradingKeysTest, UnwritableFile)
{
    Answer(HISTORY, Body(PASSED));
    const QString dataDir = QString::fromStdString(GetDataDir(true).string());
    // A directory in the file's place stops even a root user; a read-only
    // data directory stops everyone else.
    ASSERT_TRUE(QDir().mkpath(CachePath() + "/inside"));
    ASSERT_EQ(chmod(dataDir.toStdString().c_str(), 0555), 0);
    Fill("key", "secret", "zzzzzzzz");
    ModalResponder responder;
    responder.expectBox("Save API Keys", QMessageBox::Ok);
    responder.expectBox("API Configuration Complete", QMessageBox::Ok);
    Widget<QPushButton>("SaveKeys")->click();
    chmod(dataDir.toStdString().c_str(), 0755);
    EXPECT_EQ(responder.pending(), 0);
    ASSERT_EQ(responder.seen().size(), 2);
    EXPECT_EQ(responder.seen()[0].text, "The API keys could not be written to " + CachePath() + ": nothing was saved.");
    EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(responder.seen()[1].text, "Api connection has been successfully configured and tested.");
    EXPECT_EQ(QDir(dataDir).entryList({"APIcache.txt*"}), QStringList({"APIcache.txt"}));
}

TEST_F(TradingKeysTest, PasteButtons)
{
    struct Case {
        const char* button;
        const char* field;
    };
    for (const Case& c : {Case{"KeyPasteButton", "ApiKeyInput"}, Case{"SecretPasteButton", "SecretKeyInput"}}) {
        QApplication::clipboard()->setText(QString("pasted into ") + c.field, QClipboard::Clipboard);
        Widget<QLineEdit>(c.field)->setText("before");
        Widget<QToolButton>(c.button)->click();
        EXPECT_EQ(Widget<QLineEdit>(c.field)->text(), QString("pasted into ") + c.field);
    }
}
