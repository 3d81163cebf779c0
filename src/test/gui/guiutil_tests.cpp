// The GUI utilities: payment URIs, texts, escaping, the save dialog, opening
// files with the desktop, start on login.

#include "gui/guiutil.h"
#include "gui/sendcoinsrecipient.h"

#include "test/lib/gui/modalresponder.h"

#include "util.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(GUIUtil, ParsePaymentUri)
{
    const QString addr = "TfwLSFmtvvYdCm4PVwhLGw6sbCq3rZFnBd";
    struct Case {
        QString uri;
        bool ok;
        QString address;
        QString label;
        CAmount amount;
    };
    const Case cases[] = {
        {"tavrin://" + addr + "?amount=1", true, addr, "", 100000000},
        {"Tavrin://" + addr + "?amount=1", true, addr, "", 100000000},
        {"TAVRIN:" + addr + "?amount=1", true, addr, "", 100000000},
        {"tavrin:" + addr, true, addr, "", 0},
        {"tavrin:" + addr + "?amount=0.00000001", true, addr, "", 1},
        {"tavrin:" + addr + "?label=Shop%20A", true, addr, "Shop A", 0},
        {"tavrin:" + addr + "?label=a&label=b", true, addr, "b", 0},
        {"tavrin:" + addr + "?req-label=x", true, addr, "x", 0},
        {"tavrin:" + addr + "?req-amount=2.5", true, addr, "", 250000000},
        {"tavrin:" + addr + "?amount=", true, addr, "", 0},
        {"tavrin:" + addr + "?amount=1&amount=", true, addr, "", 100000000},
        {"tavrin:" + addr + "?color=red", true, addr, "", 0},
        {"tavrin:" + addr + "?message=hi", true, addr, "", 0},
        {"tavrin:" + addr + "?req-color=red", false, "", "", 0},
        {"tavrin:" + addr + "?req-message=hi", false, "", "", 0},
        {"tavrin:" + addr + "?amount=1,000", false, "", "", 0},
        {"tavrin:" + addr + "?amount=1.123456789", false, "", "", 0},
        {"tavrin:" + addr + "?amount=.-5", false, "", "", 0},
        {"tavrin:" + addr + "?amount=%2B", false, "", "", 0},     // "+"
        {"tavrin:" + addr + "?amount=-", false, "", "", 0},
        {"tavrin:" + addr + "?amount=.", false, "", "", 0},
        {"tavrin:" + addr + "?amount=%091", false, "", "", 0},    // a tab before
        {"tavrin:" + addr + "?amount=%0A1", false, "", "", 0},    // a line break before
        {"tavrin:" + addr + "?amount=-1", false, "", "", 0},      // below the field's range
        {"tavrin:" + addr + "?amount=9999999999", false, "", "", 0}, // above it, not clamped
        {"tavrin:" + addr + "?amount=100000000", false, "", "", 0},
        {"tavrin:" + addr + "?amount=99999999.99999999", true, addr, "", 9999999999999999LL},
        {"tavrin:" + addr + "?amount=0", true, addr, "", 0},
        {"tavrin:" + addr + "?Label=x", true, addr, "", 0},   // names are exact
        {"other:" + addr, false, "", "", 0},
        {"bitcoin:" + addr + "?amount=1", false, "", "", 0},
        {addr, false, "", "", 0},
    };
    for (const Case& c : cases) {
        SendCoinsRecipient rcp;
        rcp.label = "untouched";
        EXPECT_EQ(GUIUtil::parseBrevaltURI(c.uri, &rcp), c.ok) << c.uri.toStdString();
        if (c.ok) {
            EXPECT_EQ(rcp.address, c.address) << c.uri.toStdString();
            EXPECT_EQ(rcp.label, c.label) << c.uri.toStdString();
            EXPECT_EQ(rcp.amount, c.amount) << c.uri.toStdString();
            // Fields the URI does not carry keep the new record's values.
            EXPECT_EQ(rcp.coinType, 1);
            EXPECT_EQ(rcp.addressKind, 1);
            EXPECT_FALSE(rcp.useRapidseal);
            EXPECT_TRUE(rcp.narration.isEmpty());
        } else {
            EXPECT_EQ(rcp.label, "untouched") << "a refusal leaves the record alone: " << c.uri.toStdString();
        }
        EXPECT_EQ(GUIUtil::parseBrevaltURI(c.uri, nullptr), c.ok) << c.uri.toStdString();
    }
}

TEST(GUIUtil, DurationServicesPingOffset)
{
    const std::pair<int, const char*> durations[] = {
        {0, "0 s"}, {90, "1 m 30 s"}, {3600, "1 h"}, {90061, "1 d 1 h 1 m 1 s"},
        {-90, "-1 m -30 s"}, {86400, "1 d"}, {59, "59 s"}, {86460, "1 d 1 m"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(GUIUtil::formatDurationStr(d.first).toStdString(), d.second) << d.first;

    const std::pair<quint64, const char*> services[] = {
        {0, "None"}, {1, "NETWORK"}, {3, "NETWORK & UNKNOWN[2]"}, {1 << 8, "None"},
        {0x80, "UNKNOWN[128]"}, {0x181, "NETWORK & UNKNOWN[128]"},
    };
    for (const auto& s : services)
        EXPECT_EQ(GUIUtil::formatServicesStr(s.first).toStdString(), s.second) << s.first;

    EXPECT_EQ(GUIUtil::formatPingTime(0), "N/A");
    EXPECT_EQ(GUIUtil::formatPingTime(0.25), "0.250 s");
    EXPECT_EQ(GUIUtil::formatPingTime(1.23456), "1.235 s");
    EXPECT_EQ(GUIUtil::formatPingTime(std::numeric_limits<double>::quiet_NaN()), "nan s");

    EXPECT_EQ(GUIUtil::formatTimeOffset(-5), "-5 s");
    EXPECT_EQ(GUIUtil::formatTimeOffset(0), "0 s");
    EXPECT_EQ(GUIUtil::formatTimeOffset(4294967296LL + 7), "7 s") << "cut to 32 bits";
}

TEST(GUIUtil, DateTimeUsesTheLow32Bits)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000);
    const QString expected = QLocale::system().toString(when.date(), QLocale::ShortFormat) + " " + when.toString("hh:mm");
    EXPECT_EQ(GUIUtil::dateTimeStr(when), expected);
    EXPECT_EQ(GUIUtil::dateTimeStr((qint64)1500000000), expected);
    EXPECT_EQ(GUIUtil::dateTimeStr((qint64)1500000000 + (1LL << 32)), expected);
}

TEST(GUIUtil, HtmlEscape)
{
    const QString text = "a <b> & \"c\"\nnext";
    EXPECT_EQ(GUIUtil::HtmlEscape(text, true), "a&nbsp;&lt;b&gt;&nbsp;&amp;&nbsp;&quot;c&quot;<br>\nnext");
    EXPECT_EQ(GUIUtil::HtmlEscape(text, false), "a&nbsp;&lt;b&gt;&nbsp;&amp;&nbsp;&quot;c&quot;\nnext");
    EXPECT_EQ(GUIUtil::HtmlEscape(std::string("\xC3\xA9 <"), false), QString::fromUtf8("\xC3\xA9&nbsp;&lt;"));
}

TEST(GUIUtil, AddressWidgetAndClipboard)
{
    QWidget parent;
    QLineEdit edit(&parent);
    GUIUtil::setupAddressWidget(&edit, &parent);
    EXPECT_EQ(edit.maxLength(), 128);
    ASSERT_TRUE(edit.validator());
    EXPECT_EQ(edit.validator()->parent(), &parent);
    EXPECT_EQ(edit.font().family(), GUIUtil::brevaltAddressFont().family());
    EXPECT_EQ(GUIUtil::brevaltAddressFont().styleHint(), QFont::Monospace);
    edit.setText(" Tfw0 ");
    EXPECT_FALSE(edit.hasAcceptableInput());

    QStandardItemModel model(2, 2);
    model.setData(model.index(1, 1), "second row");
    QTableView view;
    view.setModel(&model);
    EXPECT_EQ(GUIUtil::getEntryData(&view, 1, Qt::DisplayRole), "");
    QApplication::clipboard()->setText("before");
    GUIUtil::copyEntryData(&view, 1, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";
    view.selectRow(1);
    EXPECT_EQ(GUIUtil::getEntryData(&view, 1, Qt::DisplayRole), "second row");
    GUIUtil::copyEntryData(&view, 1, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "second row");
    if (QApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), "second row");
    }
}

TEST(GUIUtil, BlockingConnectionOffTheGuiThread)
{
    EXPECT_EQ(GUIUtil::blockingGUIThreadConnection(), Qt::DirectConnection);
    Qt::ConnectionType onWorker = Qt::AutoConnection;
    QThread* worker = QThread::create([&onWorker] { onWorker = GUIUtil::blockingGUIThreadConnection(); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(onWorker, Qt::BlockingQueuedConnection);
}

TEST(GUIUtil, SaveFileNameTakesTheFilterSuffix)
{
    const QString dir = QDir::homePath();
    const QString filter = "Comma separated file (*.csv)";
    struct Case {
        QString typed;
        QString result;
    };
    const Case cases[] = {
        {"report", "report.csv"},
        {"report.", "report.csv"},
        {"report.txt", "report.txt"},
    };
    for (const Case& c : cases) {
        ModalResponder responder;
        responder.expectSaveDialog("Export", c.typed, filter);
        QString suffix;
        const QString path = GUIUtil::getSaveFileName(nullptr, "Export", dir, filter, &suffix);
        EXPECT_EQ(path, QDir::toNativeSeparators(dir + "/" + c.result)) << c.typed.toStdString();
        EXPECT_EQ(suffix, "csv");
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }

    // A filter without a suffix pattern adds nothing.
    {
        ModalResponder responder;
        responder.expectSaveDialog("Export", "notes", "All files (*)");
        QString suffix = "stale";
        EXPECT_EQ(GUIUtil::getSaveFileName(nullptr, "Export", dir, "All files (*)", &suffix),
                  QDir::toNativeSeparators(dir + "/notes"));
        EXPECT_TRUE(suffix.isEmpty());
    }

    // Cancel gives the null text.
    ModalResponder responder;
    responder.expectReject("Export");
    const QString cancelled = GUIUtil::getSaveFileName(nullptr, "Export", dir, filter, nullptr);
    EXPECT_TRUE(cancelled.isNull());
    EXPECT_EQ(responder.seen().size(), 1);
}

namespace {

// Receives what the code asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

TEST(GUIUtil, OpensTheLogAndBackupsOnlyWhenPresent)
{
    UrlCatcher catcher;
    const boost::filesystem::path dataDir = GetDataDir();
    boost::filesystem::remove(dataDir / "debug.log");
    GUIUtil::openDebugLogfile();
    GUIUtil::showBackups();
    EXPECT_TRUE(catcher.urls.isEmpty());

    LogPrintf("a line, so debug.log exists\n");
    ASSERT_TRUE(boost::filesystem::exists(dataDir / "debug.log"));
    boost::filesystem::create_directories(dataDir / "backups");
    GUIUtil::openDebugLogfile();
    GUIUtil::showBackups();
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(GUIUtil::boostPathToQString(dataDir / "debug.log")));
    EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile(GUIUtil::boostPathToQString(dataDir / "backups")));
}

namespace {

QString AutostartEntryPath()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart/tavrin-qt.desktop";
}

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

TEST(GUIUtil, StartOnLoginThroughTheAutostartEntry)
{
    const QString entry = AutostartEntryPath();
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false)) << "off when off changes nothing";
    EXPECT_FALSE(QFile::exists(entry));

    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    const QString text = ReadText(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=" + GUIUtil::DesktopEntryExec(QCoreApplication::applicationFilePath()) + "\n"));
    EXPECT_TRUE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "no temporary file left beside it";

    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());

    // An entry that starts another program is not ours: off, and left alone.
    WriteText(entry, "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other-wallet\" -min\n");
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_TRUE(QFile::exists(entry));
    // An Exec in another group does not count.
    WriteText(entry, "[Desktop Action x]\nExec=" + GUIUtil::DesktopEntryExec(QCoreApplication::applicationFilePath()) +
                         "\n[Desktop Entry]\nType=Application\n");
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    // Ours, written by hand with blanks round the "=".
    WriteText(entry, "[Desktop Entry]\nExec = " + GUIUtil::DesktopEntryExec(QCoreApplication::applicationFilePath()) + "\n");
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
}

TEST(GUIUtil, StartOnLoginReportsAnEntryItCannotWrite)
{
    // A file where the autostart folder should be: no folder, no entry (this
    // holds for root too, whom permissions do not stop).
    WriteText(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart", "not a folder");
    EXPECT_FALSE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
}

TEST(GUIUtil, StartOnLoginFolderFollowsXdgRules)
{
    // Unset (or relative): ~/.config.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_TRUE(QFile::exists(QDir::homePath() + "/.config/autostart/tavrin-qt.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(GUIUtil, DesktopEntryExecQuoting)
{
    const QString programs[] = {
        "/usr/bin/tavrin-qt",
        "/opt/My Wallet/tavrin-qt",
        "/home/a\"b/$HOME/`x`/back\\slash/100%/tavrin-qt",
        "/tmp/line\nbreak\ttab",
        QString::fromUtf8("/home/j\xC3\xB6rg/tavrin-qt"),
    };
    for (const QString& program : programs) {
        const QString exec = GUIUtil::DesktopEntryExec(program);
        EXPECT_FALSE(exec.contains('\n')) << exec.toStdString();
        EXPECT_EQ(GUIUtil::DesktopEntryProgram(exec), program) << exec.toStdString();
        EXPECT_EQ(GUIUtil::DesktopEntryProgram(exec + " -min"), program) << exec.toStdString();
    }
    EXPECT_EQ(GUIUtil::DesktopEntryExec("/a b/c%d"), "\"/a b/c%%d\"");
    EXPECT_EQ(GUIUtil::DesktopEntryExec("/a\"b"), "\"/a\\\\\"b\"");
    EXPECT_EQ(GUIUtil::DesktopEntryProgram("/usr/bin/other -x"), "/usr/bin/other");
    EXPECT_EQ(GUIUtil::DesktopEntryProgram("\"/unterminated"), "");
    EXPECT_EQ(GUIUtil::DesktopEntryProgram(""), "");
}

TEST(GUIUtil, ObscuredWhenAnotherWindowCoversIt)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(GUIUtil::isObscured(&window));
    EXPECT_TRUE(GUIUtil::checkPoint(QPoint(10, 10), &window));
    EXPECT_FALSE(GUIUtil::checkPoint(QPoint(500, 500), &window)) << "no widget there";

    // A window over its centre.
    QWidget cover;
    cover.setGeometry(180, 160, 40, 30);
    cover.show();
    cover.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(GUIUtil::isObscured(&window));
    cover.hide();
    EXPECT_FALSE(GUIUtil::isObscured(&window));
}

TEST(GUIUtil, DarkStyleSheet)
{
    const QString saved = qApp->styleSheet();
    GUIUtil::SetBlackThemeQSS(*qApp);
    const QString qss = qApp->styleSheet();
    qApp->setStyleSheet(saved);
    EXPECT_TRUE(qss.startsWith("QWidget { background: rgb(15,15,15); }QFrame { border: none; }"));
    EXPECT_TRUE(qss.endsWith("QToolBar { background: rgb(15,15,15); border: none; }"));
    EXPECT_TRUE(qss.contains("QTreeView::branch:open { image: url(:/icons/black/tree_open); }"));
    EXPECT_TRUE(qss.contains("QTreeView::branch:closed:has-children { image: url(:/icons/black/tree_close); }"));
    EXPECT_TRUE(QFile::exists(":/icons/black/tree_open"));
    EXPECT_TRUE(QFile::exists(":/icons/black/tree_close"));
}

TEST(GUIUtil, BoostPathsThroughUtf8)
{
    const QString text = QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9/x");
    EXPECT_EQ(GUIUtil::boostPathToQString(GUIUtil::qstringToBoostPath(text)), text);
    EXPECT_EQ(GUIUtil::qstringToBoostPath(text).string(), "/tmp/\xC3\xA9t\xC3\xA9/x");
}

#include "guiutil_tests.moc"
