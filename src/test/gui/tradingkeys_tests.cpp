// The trading page's exchange keys: the key test against the mock exchange,
// and APIcache.txt in the data directory, checked, written and attacked by an
// independent script (apicache.py).

#include "gui/tradingdialog.h"

#include "test/gui/tradingpagetest.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/python_child.h"
#include "test/lib/rawhttp.h"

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
// the ways the exchange can fail, nothing changes, the box says whether the
// exchange refused the keys (in its own words) or could not be reached, and
// after an earlier pass the page keeps signing with the keys that passed.
TEST_F(TradingKeysTest, KeyTest)
{
    QLineEdit* key = Widget<QLineEdit>("ApiKeyInput");
    QLineEdit* secret = Widget<QLineEdit>("SecretKeyInput");
    QLineEdit* password = Widget<QLineEdit>("PasswordInput");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);

    ReservedLoopbackPort refused;
    const QString unreachable = "https://127.0.0.1:" + QString::number(refused.Port()) + "/api/v1.1/";
    struct Failure {
        const char* name;
        QJsonObject answer;
        QString why;
        bool fUnreachable;
    };
    const Failure failures[] = {
        {"refused", Body(R"({"success":false,"message":"APIKEY_INVALID","result":null})"), "APIKEY_INVALID", false},
        {"refused with 401", QJsonObject{{"status", 401}, {"body", R"({"success":false,"message":"APIKEY_INVALID"})"}},
         "APIKEY_INVALID", false},
        {"not json", Body("<html>busy</html>"), "The exchange's answer could not be read.", false},
        {"server error", QJsonObject{{"status", 500}},
         "The exchange answered with HTTP status 500 Internal Server Error.", false},
        {"no success member", Body(R"({"result":[]})"), "The exchange refused the request without giving a reason.",
         false},
        {"success as text", Body(R"({"success":"true"})"),
         "The exchange refused the request without giving a reason.", false},
        {"unreachable", Body(PASSED), "The exchange could not be reached: the connection was refused.", true},
    };
    for (const Failure& f : failures) {
        Answer(HISTORY, f.answer, "good-secret");
        QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY, f.fUnreachable ? unreachable : base);
        Fill("wrong-key", "wrong-secret", "typed password");
        const ModalResponder::Seen seen = Press("UpdateKeys", "API Configuration Failed");
        EXPECT_EQ(seen.text, "Api configuration was unsuccesful.\n" + f.why) << f.name;
        EXPECT_EQ(seen.textFormat, Qt::PlainText) << f.name;
        EXPECT_FALSE(AccountTabsOpen()) << f.name;
        EXPECT_EQ(key->echoMode(), QLineEdit::Normal) << f.name;
        EXPECT_EQ(password->text(), "typed password") << f.name;
        EXPECT_EQ(Keys(), std::make_pair(QString(), QString())) << f.name;
    }
    QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY, base);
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

// Save, then load on a fresh page with the same password, Return in the
// password field loading. The file is one line with no line feed, sealed as
// the independent script opens it, owner-only, with a fresh salt and nonce at
// every save; a file the script sealed loads.
TEST_F(TradingKeysTest, SaveAndLoad)
{
    Answer(HISTORY, Body(PASSED));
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
    EXPECT_TRUE(file.startsWith("TVRKEYS2$")) << file.toStdString();
    EXPECT_FALSE(file.contains('\n'));
    const ToolRun opened =
        RunPythonTool("gui/apicache.py", {"open", CachePath().toStdString(), Hex(password.toUtf8()).toStdString()});
    ASSERT_EQ(opened.status, 0) << opened.Text();
    EXPECT_EQ(opened.First("SECRET "), Hex(secret.toUtf8()).toStdString());
    EXPECT_EQ(opened.First("KEY "), Hex(key.toUtf8()).toStdString());
    struct stat st;
    ASSERT_EQ(stat(CachePath().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QDir(QString::fromStdString(GetDataDir(true).string())).entryList({"APIcache.txt.*"}).isEmpty());

    // The same values again share only the marker with the first file.
    Fill(key, secret, password);
    Press("SaveKeys", "API Configuration Complete");
    const QList<QByteArray> first = file.split('$'), second = CacheBytes().split('$');
    ASSERT_EQ(first.size(), 4);
    ASSERT_EQ(second.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(first[i], second[i]) << i;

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

    // Sealed by the script: both values load.
    const QByteArray otherPassword = "another password";
    const ToolRun written = RunPythonTool(
        "gui/apicache.py", {"seal", CachePath().toStdString(), Hex(otherPassword).toStdString(),
                            Hex("script-secret").toStdString(), Hex("script-key").toStdString()});
    ASSERT_EQ(written.status, 0) << written.Text();
    loadOnFreshPage(otherPassword);
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "script-secret");
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "script-key");

    // No file: the fields keep their text and the test runs with them.
    ASSERT_TRUE(QFile::remove(CachePath()));
    page = std::make_unique<tradingDialog>();
    Fill("kept-key", "kept-secret", otherPassword);
    Press("LoadKeys", "API Configuration Complete");
    EXPECT_EQ(Requests().back().Value("apikey"), "kept-key");
}

// A file of the older form, as the script writes it, still loads (one with a
// single line fills the secret and leaves the key field), and the next save
// replaces it by the sealed form.
TEST_F(TradingKeysTest, OlderFormLoadsThenIsSealed)
{
    Answer(HISTORY, Body(PASSED));
    // Seven bytes: the eighth of the scrambling is a zero byte.
    const QByteArray password = "1234567";
    const auto writeOld = [&](const QByteArray& secret, const QByteArray& key) {
        const ToolRun written =
            RunPythonTool("gui/apicache.py", {"write-old", CachePath().toStdString(), Hex(password).toStdString(),
                                              Hex(secret).toStdString(), Hex(key).toStdString()});
        ASSERT_EQ(written.status, 0) << written.Text();
    };
    writeOld("old-form-secret", "old-form-key");
    Fill("typed-key", "typed-secret", password);
    EXPECT_EQ(Press("LoadKeys", "API Configuration Complete").text,
              "Your API keys have been loaded and the connection has been successfully configured and tested.");
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "old-form-secret");
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "old-form-key");
    EXPECT_EQ(Requests().back().Value("apikey"), "old-form-key");

    Widget<QLineEdit>("PasswordInput")->setText(password);
    Press("SaveKeys", "API Configuration Complete");
    EXPECT_TRUE(CacheBytes().startsWith("TVRKEYS2$"));
    const ToolRun opened =
        RunPythonTool("gui/apicache.py", {"open", CachePath().toStdString(), Hex(password).toStdString()});
    EXPECT_EQ(opened.First("SECRET "), Hex("old-form-secret").toStdString()) << opened.Text();
    EXPECT_EQ(opened.First("KEY "), Hex("old-form-key").toStdString());

    writeOld("lone-secret", "");
    page = std::make_unique<tradingDialog>();
    Fill("typed-key", "typed-secret", password);
    Press("LoadKeys", "API Configuration Complete");
    EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "lone-secret");
    EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "typed-key");
}

// The older form's scrambling, as the script does it: the password's first
// eight bytes, a seven-byte one ending in a zero byte, restarting at each
// value; its own inverse.
TEST_F(TradingKeysTest, OlderFormScrambling)
{
    const QByteArray secret = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QByteArray key = "abcdefghijklmnopqrstuvwxyz";
    const QByteArray seven = Scramble(secret, "1234567");
    for (int i : {7, 15, 23})
        EXPECT_EQ(seven[i], secret[i]) << i;
    EXPECT_NE(seven[6], secret[6]);
    EXPECT_EQ(Scramble(secret, "12345678-one"), Scramble(secret, "12345678-two"));
    // Four two-byte characters are eight bytes.
    const QByteArray accents = QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9").toUtf8();
    ASSERT_EQ(RunPythonTool("gui/apicache.py", {"write-old", CachePath().toStdString(), Hex(accents).toStdString(),
                                                Hex(secret).toStdString(), Hex(key).toStdString()})
                  .status,
              0);
    EXPECT_EQ(CacheBytes(), Scramble(secret, accents) + '\n' + Scramble(key, accents));
    EXPECT_EQ(Scramble(Scramble(QByteArray("a\0b", 3), "pw12345"), "pw12345"), QByteArray("a\0b", 3));
}

// Any password long enough stores any keys: API values of 32 hex digits under
// passwords with which the older form refused most saves (a scrambled byte
// would have been a line feed), each read back by the script.
TEST_F(TradingKeysTest, OrdinaryPasswordsAlwaysSave)
{
    Answer(HISTORY, Body(PASSED));
    const auto hex32 = [](const char* kind, int i) {
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(kind) + QByteArray::number(i), QCryptographicHash::Sha256).toHex().left(32));
    };
    for (const char* password : {"sunflower-2024!", "hunter22"}) {
        for (int i = 0; i < 4; ++i) {
            const QString secret = hex32("secret", i), key = hex32("key", i);
            Fill(key, secret, password);
            Press("SaveKeys", "API Configuration Complete");
            const ToolRun opened =
                RunPythonTool("gui/apicache.py", {"open", CachePath().toStdString(), Hex(password).toStdString()});
            EXPECT_EQ(opened.First("SECRET "), Hex(secret.toLatin1()).toStdString()) << password << " " << i;
            EXPECT_EQ(opened.First("KEY "), Hex(key.toLatin1()).toStdString()) << password << " " << i;
        }
    }
}

// The older form gives its values away without the password: the script's
// search narrows the password's first eight bytes to a few hundred thousand
// to try, the true ones among them. On a sealed file of the same values it
// finds nothing, and the file holds neither the values nor the password.
TEST_F(TradingKeysTest, SealedFileDefeatsTheOlderAttack)
{
    Answer(HISTORY, Body(PASSED));
    const QByteArray password = "quiet river 42";
    const QByteArray secret = "3f1c9a7be2d04c5e8b6a1f0d9c2e7b4a";
    const QByteArray key = "8e2b7c1d9f0a4e6b3c5d7f9a1b2c4d6e";
    const auto attack = [&] { return RunPythonTool("gui/apicache.py", {"attack", CachePath().toStdString()}); };
    // Each position's candidates, by position.
    const auto candidates = [](const ToolRun& run) {
        std::vector<QStringList> positions(8);
        for (const std::string& line : run.Tagged("POSITION ")) {
            const QStringList parts = QString::fromStdString(line).split(' ');
            positions.at(parts[0].toInt()) = parts.value(1).split(',', Qt::SkipEmptyParts);
        }
        return positions;
    };

    ASSERT_EQ(RunPythonTool("gui/apicache.py", {"write-old", CachePath().toStdString(), Hex(password).toStdString(),
                                                Hex(secret).toStdString(), Hex(key).toStdString()})
                  .status,
              0);
    const ToolRun older = attack();
    ASSERT_EQ(older.status, 0) << older.Text();
    const std::vector<QStringList> found = candidates(older);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(found[i].contains(Hex(password.mid(i, 1)))) << i << " " << older.Text();
    EXPECT_LE(std::stoll(older.First("CANDIDATES ")), 1 << 20);

    Fill(key, secret, password);
    Press("SaveKeys", "API Configuration Complete");
    const ToolRun sealed = attack();
    ASSERT_EQ(sealed.status, 0) << sealed.Text();
    EXPECT_EQ(sealed.First("CANDIDATES "), "0");
    const QByteArray file = CacheBytes();
    for (const QByteArray& kept : {secret, key, password, password.left(8), secret.toHex(), key.toHex(), password.toHex()})
        EXPECT_FALSE(file.contains(kept)) << kept.toStdString();
}

// A password that does not open the sealed file, or a file that was changed
// or cut, is reported: the fields keep their text and no key test runs.
TEST_F(TradingKeysTest, WrongPasswordOrDamagedFile)
{
    Answer(HISTORY, Body(PASSED));
    Fill("saved-key", "saved-secret", "right password");
    Press("SaveKeys", "API Configuration Complete");
    const QByteArray file = CacheBytes();
    QList<QByteArray> fields = file.split('$');
    ASSERT_EQ(fields.size(), 4);
    // Another first letter of the sealed text: another first byte, still
    // base64.
    fields[3][0] = fields[3][0] == 'A' ? 'B' : 'A';
    const QByteArray changed = fields.join('$');
    const QString refused = "The password does not open the API keys saved in " + CachePath() +
                            ", or the file was changed.";
    const QString damaged = "The API keys saved in " + CachePath() + " cannot be read: the file is damaged.";
    struct Case {
        const char* name;
        QByteArray content;
        const char* password;
        QString text;
    };
    const Case cases[] = {
        {"wrong password", file, "wrong password", refused},
        {"changed", changed, "right password", refused},
        {"cut", file.left(file.size() - 3), "right password", damaged},
        {"fields missing", "TVRKEYS2$" + fields[1], "right password", damaged},
        {"not base64", "TVRKEYS2$" + fields[1] + "$" + fields[2] + "$%%%%", "right password", damaged},
    };
    for (const Case& c : cases) {
        QFile out(CachePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        page = std::make_unique<tradingDialog>();
        Fill("typed-key", "typed-secret", c.password);
        NewRequests();
        const ModalResponder::Seen seen = Press("LoadKeys", "Load API Keys");
        EXPECT_EQ(seen.text, c.text) << c.name;
        EXPECT_EQ(Widget<QLineEdit>("ApiKeyInput")->text(), "typed-key") << c.name;
        EXPECT_EQ(Widget<QLineEdit>("SecretKeyInput")->text(), "typed-secret") << c.name;
        EXPECT_TRUE(NewRequests().empty()) << c.name;
    }
}

// Refused before anything is written or tested: a short password (by both
// buttons), keys the file cannot hold.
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
    const Case cases[] = {
        {"SaveKeys", "k", "s", "abcdef", "Your password is too short !"},
        {"LoadKeys", "k", "s", "abcdef", "Your password is too short !"},
        {"SaveKeys", "k", "s", QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9"), "Your password is too short !"},
        {"SaveKeys", "k", "s", "", "Your password is too short !"},
        {"SaveKeys", "k", "two\nlines", "zzzzzzzz", "The API key and secret cannot hold line breaks."},
        {"SaveKeys", "two\nlines", "s", "zzzzzzzz", "The API key and secret cannot hold line breaks."},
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
