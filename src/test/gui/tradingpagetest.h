#ifndef TAVRIN_TEST_GUI_TRADINGPAGETEST_H
#define TAVRIN_TEST_GUI_TRADINGPAGETEST_H

// The trading page against the mock exchange (mock_exchange.py) on 127.0.0.1:
// the mock started in a fresh home, the page pointed at it, and what the
// tests need to see or set of the page between two calls.

#include "gui/tradingdialog.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/python_child.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QStringList>
#include <QTabWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The page's failure lines written while a test ran (the network layer's own
// warnings are left out).
inline QStringList g_messages;
inline void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith("Failure"))
        g_messages << text;
}

struct LoggedRequest {
    // The mock's number for it, from 1.
    int id = 0;
    QString path;
    QString query;
    bool valid = false;
    // When the mock took the request and when it answered (seconds).
    double came = 0;
    double answered = 0;

    // A query value, decoded.
    QString Value(const QString& key) const
    {
        return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
    }
};

class TradingPageHarness
{
protected:
    // Starts the mock and makes the page; false (with the failure recorded)
    // when the mock did not come up.
    void StartPage()
    {
        dir = QString::fromStdString((home.Home() / "exchange").string());
        ASSERT_TRUE(QDir().mkpath(dir));
        WriteScript(QJsonObject());
        mock = std::make_unique<PythonChild>("gui/mock_exchange.py", std::vector<std::string>{dir.toStdString()});
        std::string cert, port;
        ASSERT_TRUE(mock->ReadTagged("CERT ", cert, 120000));
        ASSERT_TRUE(mock->ReadTagged("PORT ", port, 120000));
        certFile = QString::fromStdString(cert);
        base = "https://127.0.0.1:" + QString::fromStdString(port) + "/api/v1.1/";
        QSettings settings;
        settings.setValue(tradingDialog::EXCHANGE_URL_KEY, base);
        settings.setValue(tradingDialog::EXCHANGE_CA_FILE_KEY, certFile);
        page = std::make_unique<tradingDialog>();
        g_messages.clear();
        previousHandler = qInstallMessageHandler(RecordMessage);
    }

    void StopPage()
    {
        qInstallMessageHandler(previousHandler);
        page.reset();
        if (mock)
            mock->Stop();
    }

    // Replaces the mock's answers; it reads them anew for each request.
    void WriteScript(const QJsonObject& script)
    {
        QFile file(dir + "/script.json.new");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(script).toJson());
        file.close();
        QFile::remove(dir + "/script.json");
        ASSERT_TRUE(QFile::rename(dir + "/script.json.new", dir + "/script.json"));
    }

    void Answers(const QJsonObject& paths, const QString& secret = QString())
    {
        WriteScript(QJsonObject{{"secret", secret}, {"paths", paths}});
    }

    void Answer(const QString& path, const QJsonObject& entry, const QString& secret = QString())
    {
        WriteScript(QJsonObject{{"secret", secret}, {"paths", QJsonObject{{path, entry}}}});
    }

    std::vector<LoggedRequest> Requests() const
    {
        std::vector<LoggedRequest> requests;
        QFile file(dir + "/requests.jsonl");
        if (!file.open(QIODevice::ReadOnly))
            return requests;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            requests.push_back({o["id"].toInt(), o["path"].toString(), o["query"].toString(), o["valid"].toBool(),
                                o["came"].toDouble(), o["answered"].toDouble()});
        }
        return requests;
    }

    // How the body of the mock's request number id went out: its bytes
    // written, or -1 while it is still going (or never started).
    qint64 BodyBytesSent(int id) const
    {
        QFile file(dir + "/streams.jsonl");
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty() && o["id"].toInt() == id)
                return qint64(o["sent"].toDouble());
        }
        return -1;
    }

    // The requests since the log was last looked at this way.
    std::vector<LoggedRequest> NewRequests()
    {
        const std::vector<LoggedRequest> requests = Requests();
        std::vector<LoggedRequest> fresh(requests.begin() + std::min(nSeen, requests.size()), requests.end());
        nSeen = requests.size();
        return fresh;
    }

    // Their paths, a balance request with its currency.
    QStringList NewPaths()
    {
        QStringList paths;
        for (const LoggedRequest& r : NewRequests())
            paths << r.path + (r.path == "account/getbalance" ? " " + r.query.section('=', -1) : "");
        return paths;
    }

    void SetKeys(const QString& key, const QString& secret)
    {
        page->ApiKey = key;
        page->SecretKey = secret;
    }
    std::pair<QString, QString> Keys() const { return {page->ApiKey, page->SecretKey}; }
    // Why the page's last request failed, as its boxes say it.
    QString LastFailure() const { return page->lastFailure; }
    // The keys set and the account tabs open, as a passed key test leaves them.
    void ConfirmKeys(const QString& key, const QString& secret)
    {
        SetKeys(key, secret);
        QTabWidget* tabs = page->findChild<QTabWidget*>("TradingTabWidget");
        for (int index : {0, 1, 3, 4, 5})
            tabs->setTabEnabled(index, true);
    }

    // Calls one of the page's request slots as the page's own code would.
    template <typename... Args>
    QString Call(const char* slot, Args... args)
    {
        QString result;
        EXPECT_TRUE(QMetaObject::invokeMethod(page.get(), slot, Qt::DirectConnection, Q_RETURN_ARG(QString, result),
                                              args...))
            << slot;
        return result;
    }
    // Runs one of the page's slots that returns nothing.
    void RunSlot(const char* slot)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(page.get(), slot, Qt::DirectConnection)) << slot;
    }

    // The page's own slots whose arguments or results the meta-object calls
    // above cannot carry (label references, JSON values, byte strings).
    QString Readable(const QString& stamp) { return page->ExchangeTimeStampToReadable(stamp); }
    QJsonObject LastResultObject(const QString& reply) { return page->GetResultObjectFromJSONArray(reply); }
    QJsonObject ResultObject(const QString& reply) { return page->GetResultObjectFromJSONObject(reply); }
    QJsonArray ResultArray(const QString& reply) { return page->GetResultArrayFromJSONObject(reply); }
    void Balance(QLabel& total, QLabel& available, QLabel& pending, const QString& currency, const QString& reply)
    {
        page->DisplayBalance(total, available, pending, currency, reply);
    }
    void Balance(QLabel& first, QLabel& second, const QString& reply, const QString& reply2)
    {
        page->DisplayBalance(first, second, reply, reply2);
    }
    void Balance(QLabel& label, const QString& reply) { page->DisplayBalance(label, reply); }
    QByteArray Scramble(const QByteArray& value, const QByteArray& password)
    {
        return page->encryptDecrypt(value, password);
    }
    QTimer* RefreshTimer() { return page->timer; }

    // A widget of the page's form by its object name.
    template <typename T>
    T* Widget(const char* name)
    {
        T* widget = page->findChild<T*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    GuiTestHome home;
    QString dir;
    QString base;
    QString certFile;
    std::unique_ptr<PythonChild> mock;
    std::unique_ptr<tradingDialog> page;
    QtMessageHandler previousHandler = nullptr;
    size_t nSeen = 0;
};

class TradingPageTest : public ::testing::Test, public TradingPageHarness
{
protected:
    void SetUp() override { StartPage(); }
    void TearDown() override { StopPage(); }
};

#endif // TAVRIN_TEST_GUI_TRADINGPAGETEST_H
