// The trading page's form and its exchange requests, against the mock exchange
// (mock_exchange.py) on 127.0.0.1.

#include "gui/brevaltgui.h"
#include "gui/tradingdialog.h"

#include "test/gui/tradingpagetest.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/python_child.h"
#include "test/lib/rawhttp.h"

#include <QAction>
#include <QApplication>
#include <QStackedWidget>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// Global because a Qt message handler is a plain function pointer that cannot carry a reference to
// a local list.
QStringList g_constructionLog;
void RecordConstructionLog(QtMsgType, const QMessageLogContext&, const QString& text) { g_constructionLog << text; }
} // namespace

TEST_F(TradingPageTest, FormAtConstruction)
{
    {
        // Every slot named for a form's widget finds its signal.
        g_constructionLog.clear();
        // Installed for the constructor alone and taken out before the checks, so that messages of
        // other code go their usual way.
        const QtMessageHandler previous = qInstallMessageHandler(RecordConstructionLog);
        tradingDialog another;
        qInstallMessageHandler(previous);
        // Qt warns in a line with this word when a slot named on_widget_signal has no partner.
        // Comparing with an empty list, not with a count, prints the offending lines on a failure.
        EXPECT_EQ(g_constructionLog.filter("connectSlotsByName"), QStringList());
    }
    QTabWidget* tabs = Widget<QTabWidget>("TradingTabWidget");
    // Asserted because the loop below calls through the pointer of each of the seven pages.
    ASSERT_EQ(tabs->count(), 7);
    const char* const pages[] = {"BuyTab", "tab", "MarketHistory", "OpenOrders", "TradeHistory", "BalanceTab", "ApiSettings"};
    const char* const titles[] = {"Trade", "Send", "Market History", "Open Orders", "Trade history", "Balance", "Settings"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]) << i;
        EXPECT_EQ(tabs->tabText(i), titles[i]) << i;
        // Just Market History (2) and Settings (6) can be opened on a new page.
        EXPECT_EQ(tabs->isTabEnabled(i), i == 2 || i == 6) << i;
    }
    EXPECT_EQ(tabs->currentIndex(), 6);
    EXPECT_EQ(page->objectName(), "tradingDialog");

    QTableWidget* orders = Widget<QTableWidget>("OpenOrdersTable");
    EXPECT_EQ(orders->columnCount(), 10);
    // Column 0 holds the id of the order. It is hidden from the user, but cancelling needs it to
    // name the order.
    EXPECT_TRUE(orders->isColumnHidden(0));
    EXPECT_EQ(orders->horizontalHeaderItem(9)->text(), "Cancel Order");
    // The bids table mirrors the asks table: the running sum is its first column, while in the
    // asks table it is the last of four.
    EXPECT_EQ(Widget<QTableWidget>("BidsTable")->horizontalHeaderItem(0)->text(), "SUM(QRN)");
    EXPECT_EQ(Widget<QTableWidget>("AsksTable")->horizontalHeaderItem(3)->text(), "SUM(QRN)");
    EXPECT_EQ(Widget<QTableWidget>("MarketHistoryTable")->columnCount(), 5);
    EXPECT_EQ(Widget<QTableWidget>("TradeHistoryTable")->columnCount(), 9);
    EXPECT_EQ(Widget<QTableWidget>("BidsTable")->rowCount(), 0);

    // The notes name the fee the withdrawal takes and the key page, and never
    // the exchange itself.
    EXPECT_TRUE(Widget<QLabel>("label232_15")->text().contains("Withdrawal fee of 0.0002 and 0.25% taken by the exchange."));
    // Checks the start of the link only, so the key page may move as long as its address stays
    // https.
    EXPECT_TRUE(Widget<QLabel>("label232_16")->text().contains("href=\"https://"));
    EXPECT_TRUE(Widget<QLabel>("label232_16")->text().contains("the exchange's API key page"));
    EXPECT_EQ(Widget<QLabel>("ExchangeQRNLabel")->textFormat(), Qt::RichText);
    EXPECT_EQ(Widget<QLineEdit>("PasswordInput")->echoMode(), QLineEdit::Password);

    // The constructor asks the exchange nothing.
    EXPECT_TRUE(Requests().empty());
}

// Each slot is called by name and its request is read back from the mock's log, with path, query
// and the mock's verdict on the signature. A slot that was renamed is noticed at run time only.
TEST_F(TradingPageTest, RequestUrlsAndSignatures)
{
    // Public requests before any key is set are signed with the empty secret.
    EXPECT_EQ(Call("GetMarketSummary"), "{\"success\":true,\"message\":\"\",\"result\":[]}");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Requests()[0].valid);

    // The page and the mock must hold the same secret: SetKeys gives it to the page, the script to
    // the mock. Change one without the other and no signature is valid.
    SetKeys("0123abcdef", "s3cr3t");
    WriteScript(QJsonObject{{"secret", "s3cr3t"}});
    struct Case {
        const char* slot;
        // A closure, because the slots differ in the number and the types of their arguments; the
        // loop can then treat them alike.
        std::function<QString()> call;
        const char* path;
        const char* query;
    };
    // The queries are compared as whole strings, so the order of the parameters counts as well: in
    // a withdrawal the nonce comes last, elsewhere right after the key. Amounts have eight
    // decimals and no exponent: 0.00012 becomes 0.00012000 and 1.5 becomes 1.50000000.
    const std::vector<Case> cases = {
        {"summary", [this] { return Call("GetMarketSummary"); }, "public/GetMarketSummary", "market=qrn-TVR"},
        {"book", [this] { return Call("GetOrderBook"); }, "public/getorderbook",
         "market=QRN-TVR&type=both&depth=50"},
        {"history", [this] { return Call("GetMarketHistory"); }, "public/getmarkethistory",
         "market=QRN-TVR&count=100"},
        {"cancel", [this] { return Call("CancelOrder", Q_ARG(QString, "8c1d-44ef")); }, "market/cancel",
         "apikey=0123abcdef&nonce=31415926&uuid=8c1d-44ef"},
        {"buy", [this] { return Call("BuyTVR", Q_ARG(QString, "buylimit"), Q_ARG(double, 0), Q_ARG(double, 0.00012)); },
         "market/buylimit", "apikey=0123abcdef&nonce=31415926&market=QRN-TVR&quantity=0.00000000&rate=0.00012000"},
        {"sell", [this] { return Call("SellTVR", Q_ARG(QString, "selllimit"), Q_ARG(double, 1.5), Q_ARG(double, 2)); },
         "market/selllimit", "apikey=0123abcdef&nonce=31415926&market=QRN-TVR&quantity=1.50000000&rate=2.00000000"},
        {"withdraw", [this] { return Call("Withdraw", Q_ARG(double, 12.5), Q_ARG(QString, "Tq3xZ9aBcD"), Q_ARG(QString, "QRN")); },
         "account/withdraw", "apikey=0123abcdef&currency=QRN&quantity=12.50000000&address=Tq3xZ9aBcD&nonce=31415926"},
        {"open", [this] { return Call("GetOpenOrders"); }, "market/getopenorders",
         "apikey=0123abcdef&nonce=31415926&market=QRN-TVR"},
        {"account", [this] { return Call("GetAccountHistory"); }, "account/getorderhistory",
         "apikey=0123abcdef&nonce=31415926&market=QRN-TVR&count=10"},
        {"balance", [this] { return Call("GetBalance", Q_ARG(QString, "TVR")); }, "account/getbalance",
         "apikey=0123abcdef&nonce=31415926&currency=TVR"},
        {"deposit", [this] { return Call("GetDepositAddress"); }, "account/getdepositaddress",
         "apikey=0123abcdef&nonce=31415926&currency=TVR"},
    };
    for (const Case& c : cases) {
        // The log keeps growing over the cases, so the count before the call is needed to see that
        // one call makes exactly one request and no silent repeat.
        const size_t before = Requests().size();
        EXPECT_NE(c.call(), "Error") << c.slot;
        const std::vector<LoggedRequest> requests = Requests();
        ASSERT_EQ(requests.size(), before + 1) << c.slot;
        EXPECT_EQ(requests.back().path, c.path) << c.slot;
        EXPECT_EQ(requests.back().query, c.query) << c.slot;
        // True only if the mock, working with its own copy of the secret, comes to the same
        // signature for what it received.
        EXPECT_TRUE(requests.back().valid) << c.slot;
    }

    // The mock checks the signature itself: a wrong secret fails there.
    WriteScript(QJsonObject{{"secret", "other"}});
    Call("GetOpenOrders");
    EXPECT_FALSE(Requests().back().valid);
}

// Ids and addresses may hold characters that have a meaning in a query. Each must arrive
// percent-encoded inside its own parameter, and the signature must cover the encoded form.
TEST_F(TradingPageTest, HostileValuesStayOneParameter)
{
    SetKeys("key", "sec");
    WriteScript(QJsonObject{{"secret", "sec"}});
    struct Case {
        QString id;
        const char* query;
    };
    // "&" becomes %26 and "=" becomes %3D, so no second uuid appears. A "%" is encoded itself, as
    // %25, so "%41" is not read as "A"; "+" becomes %2B because a bare one can be read as a space.
    // The last id is one letter that takes two bytes in UTF-8, hence two codes.
    const Case cases[] = {
        {"a&uuid=b", "apikey=key&nonce=31415926&uuid=a%26uuid%3Db"},
        {"a b#c", "apikey=key&nonce=31415926&uuid=a%20b%23c"},
        {"x?y=%41+", "apikey=key&nonce=31415926&uuid=x%3Fy%3D%2541%2B"},
        {QString::fromUtf8("\xc3\xa9"), "apikey=key&nonce=31415926&uuid=%C3%A9"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Call("CancelOrder", Q_ARG(QString, c.id)), "Error") << c.id.toStdString();
        EXPECT_EQ(Requests().back().query, c.query) << c.id.toStdString();
        EXPECT_TRUE(Requests().back().valid) << c.id.toStdString();
    }
    // A withdrawal address can no longer redirect the coins or change the amount.
    Call("Withdraw", Q_ARG(double, 1), Q_ARG(QString, "Tgood&address=Tbad&quantity=99"), Q_ARG(QString, "TVR"));
    // The text still has one quantity, 1.00000000, and one address, whose value contains the
    // attached parts as plain characters.
    EXPECT_EQ(Requests().back().query,
              "apikey=key&currency=TVR&quantity=1.00000000&address=Tgood%26address%3DTbad%26quantity%3D99&nonce=31415926");
    EXPECT_TRUE(Requests().back().valid);
}

TEST_F(TradingPageTest, SignerMatchesKnownCode)
{
    // HMAC-SHA-512 test case 2 of RFC 4231, and the zero-length key.
    QString code;
    // The direct connection makes the call run at once, which a return value requires. The message
    // is the first argument and the key the second; both are strings, so a swap would compile.
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "HMAC_SHA512_SIGNER", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, code), Q_ARG(QString, "what do ya want for nothing?"),
                                          Q_ARG(QString, "Jefe")));
    EXPECT_EQ(code, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "HMAC_SHA512_SIGNER", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, code), Q_ARG(QString, "a"), Q_ARG(QString, "")));
    // 64 bytes written as hex digits. The result is kept in code, as the next check compares with
    // it.
    EXPECT_EQ(code.size(), 128);
    // Each text counts up to a zero byte.
    QString cut;
    // The message is cut to "a" and the key, which starts with the zero byte, to nothing: the same
    // inputs as in the call before, so the codes must be equal.
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "HMAC_SHA512_SIGNER", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, cut), Q_ARG(QString, QString("a") + QChar(0) + "b"),
                                          Q_ARG(QString, QString(QChar(0)) + "k")));
    EXPECT_EQ(cut, code);
}

// Separates two kinds of trouble. A failure of the transport or an HTTP error status gives the
// word "Error" and a reason; a reply with a good status is handed on as text even if it is no JSON
// or a refusal, for the parsers to judge.
TEST_F(TradingPageTest, RepliesAndFailures)
{
    SetKeys("key", "sec");
    struct Case {
        const char* name;
        QJsonObject entry;
        QString result;
        // Why, for a failure: an HTTP error reply's own message when it has one.
        QString failure;
    };
    // The 404 case carries a body that claims success and must be ignored. The 401 case has a
    // message of its own, which replaces the general sentence about the status.
    const Case cases[] = {
        {"not found", QJsonObject{{"status", 404}, {"body", "{\"success\":true}"}}, "Error",
         "The exchange answered with HTTP status 404 Not Found."},
        {"server error", QJsonObject{{"status", 500}, {"body", "oops"}}, "Error",
         "The exchange answered with HTTP status 500 Internal Server Error."},
        {"unauthorized", QJsonObject{{"status", 401}, {"body", "{\"success\":false,\"message\":\"APIKEY_INVALID\"}"}},
         "Error", "APIKEY_INVALID"},
        {"not json", QJsonObject{{"body", "<html>busy</html>"}}, "<html>busy</html>", ""},
        {"zero byte", QJsonObject{{"body", QString("{\"a\":1}") + QChar(0) + "tail"}}, "{\"a\":1}", ""},
        {"empty", QJsonObject{{"body", ""}}, "", ""},
        {"refusal", QJsonObject{{"body", "{\"success\":false,\"message\":\"APIKEY_INVALID\",\"result\":null}"}},
         "{\"success\":false,\"message\":\"APIKEY_INVALID\",\"result\":null}", ""},
    };
    for (const Case& c : cases) {
        Answer("account/getbalance", c.entry, "sec");
        // Emptied for each case, so that the count of one line below refers to this call alone.
        g_messages.clear();
        EXPECT_EQ(Call("GetBalance", Q_ARG(QString, "QRN")), c.result) << c.name;
        // The cases that succeed come after those that fail, so this also shows that a success
        // wipes the reason left by an earlier failure.
        EXPECT_EQ(LastFailure(), c.failure) << c.name;
        if (c.result == "Error") {
            // The failure line names the path, never the key or the query.
            ASSERT_EQ(g_messages.size(), 1) << c.name;
            EXPECT_TRUE(g_messages[0].startsWith("Failure")) << c.name;
            EXPECT_TRUE(g_messages[0].contains("/api/v1.1/account/getbalance")) << g_messages[0].toStdString();
            // The first is the API key set above; the others would show that the query had been
            // written along with the path.
            for (const char* secret : {"key", "nonce", "?", "31415926"})
                EXPECT_FALSE(g_messages[0].contains(secret)) << g_messages[0].toStdString();
        } else {
            EXPECT_TRUE(g_messages.isEmpty()) << c.name;
        }
    }
}

// An exchange out of reach is told apart from one that answered.
TEST_F(TradingPageTest, UnreachableExchange)
{
    ReservedLoopbackPort refused;
    // The page already exists at this point, so the address has to be read from the settings for
    // each request and not just once at construction.
    QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY, "https://127.0.0.1:" + QString::number(refused.Port()) + "/api/v1.1/");
    EXPECT_EQ(Call("GetMarketHistory"), "Error");
    // The reason names the refused connection, not a time-out, so it needs a port on which nobody
    // listens.
    EXPECT_EQ(LastFailure(), "The exchange could not be reached: the connection was refused.");
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].contains("/api/v1.1/public/getmarkethistory")) << g_messages[0].toStdString();
}

// A request ends at its deadline however its bytes come, and as soon as its
// reply is known to pass the size limit, by its Content-Length or by the bytes
// read; each body the mock could send whole would be a usable reply.
TEST_F(TradingPageTest, DeadlineAndSizeLimit)
{
    const QString body = R"({"success":true,"message":"","result":[]})";
    const int MiB = 1 << 20;
    struct Case {
        const char* name;
        QJsonObject entry;
        int nTimeoutMs;
        // The failure, or "" for the body itself.
        QString failure;
        // The most the mock may have written of the body before the page went
        // (0: not looked at): far below what it would write otherwise.
        qint64 nMaxSent;
    };
    // The sentence quotes the time limit of these cases: 1500 ms is shown as 1.5 s.
    const QString slow = "The exchange could not be reached: no complete answer came within 1.5 s.";
    const QString large = "The exchange's answer was refused: it was larger than 4 MiB.";
    // The body has 41 characters, which at 0.2 s each take about 8 s, well past the deadline of
    // 1.5 s. The sizes lie on both sides of the limit: 100 MiB is refused by its declared length,
    // 6 MiB without a length only while reading, and exactly 4 MiB is still accepted.
    const Case cases[] = {
        {"slow to start", QJsonObject{{"delay", 6}, {"body", body}}, 1500, slow, 0},
        // A byte every 0.2 s keeps any inactivity limit quiet for the 8 s the
        // body takes.
        {"a byte at a time", QJsonObject{{"drip", 0.2}, {"body", body}}, 1500, slow, 0},
        {"endless trickle", QJsonObject{{"drip", 0.05}, {"endless", true}, {"body", body}}, 1500, slow, 0},
        {"endless", QJsonObject{{"endless", true}, {"body", body}}, 120000, large, 64 * MiB},
        {"declared too large", QJsonObject{{"size", 100 * MiB}, {"body", body}}, 120000, large, 32 * MiB},
        {"too large, no length", QJsonObject{{"size", 6 * MiB}, {"length", false}, {"body", body}}, 120000, large, 0},
        {"at the limit", QJsonObject{{"size", 4 * MiB}, {"body", body}}, 120000, "", 0},
    };
    for (const Case& c : cases) {
        Answer("public/getorderbook", c.entry);
        // The limit stays with the page until the next call, so each case has to set its own.
        page->SetRequestTimeout(c.nTimeoutMs);
        const QString reply = Call("GetOrderBook");
        EXPECT_EQ(LastFailure(), c.failure) << c.name;
        if (c.failure.isEmpty()) {
            // The body is plain ASCII, so characters and bytes count alike.
            EXPECT_EQ(reply.size(), 4 * MiB) << c.name;
            // The real reply stands at the end of the padding; finding it there shows that the
            // last bytes arrived too.
            EXPECT_TRUE(reply.endsWith(body)) << c.name;
        } else {
            EXPECT_EQ(reply, "Error") << c.name;
        }
        // The bounds are far above 4 MiB because the buffers between the two programs take in data
        // that the page never reads.
        if (c.nMaxSent > 0) {
            // The mock notes a body's end once its writes fail after the page
            // closed the connection.
            const int id = Requests().back().id;
            // A negative count means that the mock has not finished with the body yet. Waiting
            // this way keeps the page's event loop running meanwhile.
            ASSERT_TRUE(QTest::qWaitFor([&] { return BodyBytesSent(id) >= 0; }, 120000)) << c.name;
            EXPECT_LT(BodyBytesSent(id), c.nMaxSent) << c.name;
        }
    }
}

// A request the program's quitting cuts short is a failure: the part that
// arrived is no answer to act on.
TEST_F(TradingPageTest, QuittingEndsARequestAsAFailure)
{
    const QString body = R"({"success":true,"message":"","result":[]})";
    // A byte every 0.2 s: the quit comes while the body is half sent.
    Answer("public/getorderbook", QJsonObject{{"drip", 0.2}, {"body", body}});
    // Long enough that the deadline cannot end the request first and give another reason.
    page->SetRequestTimeout(120000);
    // Started before the call, because the call blocks. It can fire only since the request waits
    // in an event loop, and exit ends that loop from within.
    QTimer::singleShot(1000, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(Call("GetOrderBook"), "Error");
    EXPECT_EQ(LastFailure(), "The exchange's answer was not complete: the program is closing.");
}

// An address that is not https is refused before anything is sent, so the
// key and the signature never go out in the clear.
TEST_F(TradingPageTest, PlainHttpRefused)
{
    // A real listener at the address: a refused connection would also give "Error", so only a port
    // that would accept can show that none was tried.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    SetKeys("key", "sec");
    // Should a request go out after all, the listener would never answer it; the short limit then
    // ends the test soon.
    page->SetRequestTimeout(1000);
    // Schemes are not case-sensitive, so the spelling in capitals has to be refused as well.
    for (const char* scheme : {"http", "HTTP"}) {
        QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY,
                             QString(scheme) + "://127.0.0.1:" + QString::number(listener.serverPort()) + "/api/v1.1/");
        g_messages.clear();
        EXPECT_EQ(Call("GetBalance", Q_ARG(QString, "QRN")), "Error") << scheme;
        EXPECT_EQ(LastFailure(), "The exchange's address must begin with https://, so that the key is never sent in "
                                 "the clear: nothing was sent.")
            << scheme;
        ASSERT_EQ(g_messages.size(), 1) << scheme;
        EXPECT_FALSE(g_messages[0].contains("key")) << g_messages[0].toStdString();
    }
    // The refusal comes before any socket is made, so nothing can arrive
    // later: one look is enough, at what the listener took while the
    // requests waited and at what the kernel still queues for it.
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_FALSE(listener.waitForNewConnection(0));
}

// Without the extra certificate file, the mock's certificate leads to no known authority. The
// handshake fails, and the mock logs no request because none was sent through it.
TEST_F(TradingPageTest, CertificateMustBeTrusted)
{
    QSettings().setValue(tradingDialog::EXCHANGE_CA_FILE_KEY, QString());
    EXPECT_EQ(Call("GetMarketHistory"), "Error");
    EXPECT_TRUE(Requests().empty());
    // The same page succeeds after the setting is put back, so the file is looked up for each
    // request.
    QSettings().setValue(tradingDialog::EXCHANGE_CA_FILE_KEY, certFile);
    EXPECT_NE(Call("GetMarketHistory"), "Error");
    EXPECT_EQ(Requests().size(), 1u);
}

namespace {
QStringList Row(QTableWidget* table, int row)
{
    QStringList cells;
    for (int col = 0; col < table->columnCount(); ++col)
        cells << (table->item(row, col) ? table->item(row, col)->text() : QString("<none>"));
    return cells;
}

// Both sides hold the same orders, so the expected rows of the two tables differ in the order of
// their columns and in nothing else.
const char* const BOOK = R"({"success":true,"message":"","result":{
    "buy":[{"Quantity":1000,"Rate":0.00001},{"Quantity":500,"Rate":0.00002}],
    "sell":[{"Quantity":1000,"Rate":0.00001},{"Quantity":500,"Rate":0.00002}]}})";

// An open-orders reply listing these ids in this order.
QString OpenOrders(const QStringList& ids)
{
    // The ids vary and the rest is fixed, so a test can tell the rows apart by id. PricePerUnit is
    // null because the table has to show a number for that too.
    QJsonArray orders;
    for (const QString& id : ids)
        orders.append(QJsonObject{{"OrderUuid", id}, {"Opened", "2014-07-09T15:05:07.123"}, {"Exchange", "QRN-TVR"},
                                  {"OrderType", "LIMIT_SELL"}, {"Limit", 0.5}, {"Quantity", 2}, {"QuantityRemaining", 1.25},
                                  {"Price", 0}, {"PricePerUnit", QJsonValue::Null}});
    return QJsonDocument(QJsonObject{{"success", true}, {"message", ""}, {"result", orders}}).toJson();
}
} // namespace

TEST_F(TradingPageTest, OrderBook)
{
    // The slot gets the reply as text and asks the exchange nothing, so the mock plays no part in
    // this test.
    QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOrderBookTables", Q_ARG(QString, BOOK));
    QTableWidget* asks = Widget<QTableWidget>("AsksTable");
    QTableWidget* bids = Widget<QTableWidget>("BidsTable");
    ASSERT_EQ(asks->rowCount(), 2);
    ASSERT_EQ(bids->rowCount(), 2);
    // Rate, quantity, their product and the running sum: 1000 times 0.00001 is 0.01, the first
    // amount and so also the first sum.
    EXPECT_EQ(Row(asks, 0), QStringList({"0.00001000", "1000.00000000", "0.01000000", "0.01000000"}));
    // 500 times 0.00002 is 0.01 again, and added to the row above it makes 0.02.
    EXPECT_EQ(Row(asks, 1), QStringList({"0.00002000", "500.00000000", "0.01000000", "0.02000000"}));
    // The same four figures from right to left.
    EXPECT_EQ(Row(bids, 0), QStringList({"0.01000000", "0.01000000", "1000.00000000", "0.00001000"}));
    EXPECT_EQ(Row(bids, 1), QStringList({"0.02000000", "0.01000000", "500.00000000", "0.00002000"}));
    const QString blue = "<span style='font-weight:bold; font-size:12px; color:blue'>";
    // The supply adds up the quantities, 1000 and 500; the QRN figure next to it is the last
    // running sum, 0.02.
    EXPECT_EQ(Widget<QLabel>("TVRSupply")->text(), "<b>Supply:</b> " + blue + "1500.00000000</span><b> TVR</b>");
    EXPECT_EQ(Widget<QLabel>("QrnSupply")->text(), blue + "0.02000000</span><b> QRN</b>");
    EXPECT_EQ(Widget<QLabel>("AsksCount")->text(), "<b>Ask's :</b> " + blue + "2</span>");
    EXPECT_EQ(Widget<QLabel>("TVRDemand")->text(), "<b>Demand:</b> " + blue + "1500.00000000</span><b> TVR</b>");
    EXPECT_EQ(Widget<QLabel>("QrnDemand")->text(), blue + "0.02000000</span><b> QRN</b>");
    EXPECT_EQ(Widget<QLabel>("BidsCount")->text(), "<b>Bid's :</b> " + blue + "2</span>");

    // Replies with nothing usable empty the book.
    for (const char* reply : {"Error", R"({"success":true,"result":{}})", R"({"success":true,"result":{"buy":5}})", "not json"}) {
        // Filled again before each bad reply; otherwise the second one would find the tables empty
        // already and prove nothing.
        QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOrderBookTables", Q_ARG(QString, BOOK));
        QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOrderBookTables", Q_ARG(QString, reply));
        EXPECT_EQ(asks->rowCount(), 0) << reply;
        EXPECT_EQ(bids->rowCount(), 0) << reply;
        EXPECT_EQ(Widget<QLabel>("TVRSupply")->text(), "<b>Supply:</b> " + blue + "0.00000000</span><b> TVR</b>") << reply;
        EXPECT_EQ(Widget<QLabel>("QrnDemand")->text(), blue + "0.00000000</span><b> QRN</b>") << reply;
        EXPECT_EQ(Widget<QLabel>("BidsCount")->text(), "<b>Bid's :</b> " + blue + "0</span>") << reply;
    }
}

TEST_F(TradingPageTest, HistoryAndOrderTables)
{
    // The entries become poorer from one to the next, down to an empty object. Each must still
    // give a row, so that one odd entry does not hide the others.
    QMetaObject::invokeMethod(page.get(), "ParseAndPopulateMarketHistoryTable", Q_ARG(QString, R"({"success":true,"result":[
        {"TimeStamp":"2014-07-09T15:05:07.123","OrderType":"BUY","Price":0.00012,"Quantity":10,"Total":0.0012},
        {"TimeStamp":"2014-07-09T03:55:48","OrderType":"SELL","Price":1},
        {"OrderType":"buy"},
        {}]})"));
    QTableWidget* market = Widget<QTableWidget>("MarketHistoryTable");
    ASSERT_EQ(market->rowCount(), 4);
    // The date is shown with the day first and the time on a 12-hour clock; the fraction of the
    // second is dropped.
    EXPECT_EQ(Row(market, 0), QStringList({"09/07/2014 03:05:07 PM", "BUY", "0.00012000", "10.00000000", "0.00120000"}));
    EXPECT_EQ(Row(market, 1), QStringList({"09/07/2014 03:55:48 AM", "SELL", "1.00000000", "0.00000000", "0.00000000"}));
    // Date and time are joined by one space, and with both missing that space is what remains.
    // Missing numbers show as zero.
    EXPECT_EQ(Row(market, 3), QStringList({" ", "", "0.00000000", "0.00000000", "0.00000000"}));
    // Only the exact text "BUY" gets the first colour. The third entry, in small letters, and the
    // last, without a type, get the second.
    const QColor colours[] = {QColor(150, 191, 70), QColor(201, 119, 153), QColor(201, 119, 153), QColor(201, 119, 153)};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(market->item(row, 1)->background().color(), colours[row]) << row;
        // The colour belongs to the type's cell alone, so its neighbour must have no brush.
        EXPECT_EQ(market->item(row, 0)->background().style(), Qt::NoBrush) << row;
    }

    QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOpenOrdersTable", Q_ARG(QString, OpenOrders({"id-1", "id-2"})));
    QTableWidget* open = Widget<QTableWidget>("OpenOrdersTable");
    ASSERT_EQ(open->rowCount(), 2);
    // The null PricePerUnit has become 0.00000000 here. The last cell is plain text that acts as a
    // button: the page reacts to clicks on cells.
    EXPECT_EQ(Row(open, 1), QStringList({"id-2", "09/07/2014 03:05:07 PM", "QRN-TVR", "LIMIT_SELL", "0.50000000",
                                         "2.00000000", "1.25000000", "0.00000000", "0.00000000", "Cancel Order"}));
    // Asked again after the filling, which must not bring the id column back into view.
    EXPECT_TRUE(open->isColumnHidden(0));
    EXPECT_EQ(open->item(0, 9)->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(open->item(0, 9)->textAlignment(), int(Qt::AlignCenter));

    // Uses a fraction of seven digits, the longest form that the time parser still takes. Closed
    // stays as the exchange sent it, unlike TimeStamp.
    QMetaObject::invokeMethod(page.get(), "ParseAndPopulateAccountHistoryTable", Q_ARG(QString, R"({"success":true,"result":[
        {"TimeStamp":"2014-07-09T00:10:00.1234567","Exchange":"QRN-TVR","OrderType":"LIMIT_BUY","Limit":0.1,"Quantity":3,
         "QuantityRemaining":0,"Price":0.3,"PricePerUnit":0.1,"Closed":"2014-07-10T01:02:03.45"}]})"));
    QTableWidget* trades = Widget<QTableWidget>("TradeHistoryTable");
    ASSERT_EQ(trades->rowCount(), 1);
    EXPECT_EQ(Row(trades, 0), QStringList({"09/07/2014 12:10:00 AM", "QRN-TVR", "LIMIT_BUY", "0.10000000", "3.00000000",
                                           "0.00000000", "0.30000000", "0.10000000", "2014-07-10T01:02:03.45"}));

    // A failed refresh leaves every table empty.
    for (const char* table : {"ParseAndPopulateMarketHistoryTable", "ParseAndPopulateOpenOrdersTable",
                              "ParseAndPopulateAccountHistoryTable"})
        QMetaObject::invokeMethod(page.get(), table, Q_ARG(QString, "Error"));
    // A count of rows is never negative, so a sum of zero means that each of the three is empty.
    EXPECT_EQ(market->rowCount() + open->rowCount() + trades->rowCount(), 0);
}

TEST_F(TradingPageTest, TimeStampsAndEnvelope)
{
    struct Case {
        const char* stamp;
        const char* shown;
    };
    // Midnight and noon are the awkward hours of a 12-hour clock: 00:10 must read 12:10 AM and
    // 12:00 must read 12:00 PM. Where the time cannot be read, the date stays, with the joining
    // space after it.
    const Case cases[] = {
        {"2014-07-09T15:05:07.123", "09/07/2014 03:05:07 PM"},
        {"2014-07-09T00:10:00.1234567", "09/07/2014 12:10:00 AM"},
        {"2014-07-09T03:55:48", "09/07/2014 03:55:48 AM"},
        {"2014-07-09T12:00:00", "09/07/2014 12:00:00 PM"},
        {"2014-07-09T15:05:07.123456789", "09/07/2014 "}, // a fraction past seven digits spoils the time
        {"", " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Readable(c.stamp), c.shown) << c.stamp;

    // With several results the last one counts, hence the 3.
    EXPECT_EQ(LastResultObject(R"({"result":[{"n":1},{"n":2},{"n":3}]})").value("n").toInt(), 3);
    EXPECT_TRUE(LastResultObject(R"({"result":[]})").isEmpty());
    EXPECT_TRUE(LastResultObject("Error").isEmpty());
    // A list where an object is expected, and the reverse on the next line, give an empty value,
    // so callers need to handle emptiness alone.
    EXPECT_TRUE(ResultObject(R"({"result":[1]})").isEmpty());
    EXPECT_TRUE(ResultArray(R"({"result":{"a":1}})").isEmpty());
}

TEST_F(TradingPageTest, Balances)
{
    // Labels without a page: the helper writes to those it is given, and no request is involved.
    QLabel balance, available, pending, other;
    // Balance and Available differ, 12.5 and 10, so the checks can tell which of the two a form of
    // the helper shows.
    const QString qrn = R"({"success":true,"result":{"Currency":"QRN","Balance":12.5,"Available":10,"Pending":2.5}})";
    const QString tvr = R"({"success":true,"result":{"Currency":"TVR","Balance":1,"Available":0.00012}})";
    Balance(balance, available, pending, "QRN", qrn);
    EXPECT_EQ(balance.text(), "<span style='font-weight:bold; font-size:11px; color:green'>12.50000000</span> QRN");
    EXPECT_EQ(available.text(), "<span style='font-weight:bold; font-size:11px; color:green'>10.00000000</span> QRN");
    EXPECT_EQ(pending.text(), "<span style='font-weight:bold; font-size:11px; color:green'>2.50000000</span> QRN");
    EXPECT_EQ(pending.textFormat(), Qt::RichText);
    // This form takes one reply per label and shows the available amount without a currency: 10
    // and not 12.5.
    Balance(balance, other, qrn, tvr);
    EXPECT_EQ(balance.text(), "<span style='font-weight:bold; font-size:12px; color:green'>10.00000000</span>");
    EXPECT_EQ(other.text(), "<span style='font-weight:bold; font-size:12px; color:green'>0.00012000</span>");
    Balance(other, qrn);
    EXPECT_EQ(other.text(), "<span style='font-weight:bold; font-size:12px; color:green'>10.00000000</span>");

    // A failed or refused reply keeps what was shown rather than a zero that
    // reads as a real balance; each label follows its own reply.
    for (const char* bad : {"Error", "", R"({"success":false,"message":"APIKEY_INVALID","result":null})"}) {
        // Puts known figures into the labels again, as the calls at the end of the previous round
        // may have changed them.
        Balance(balance, available, pending, "QRN", qrn);
        Balance(balance, available, pending, "QRN", bad);
        EXPECT_TRUE(pending.text().contains("2.50000000")) << bad;
        Balance(balance, other, bad, tvr);
        // 12.5 is still the figure from the first call of this round, while the other label has
        // taken the new one from its good reply.
        EXPECT_TRUE(balance.text().contains("12.50000000")) << bad;
        EXPECT_TRUE(other.text().contains("0.00012000")) << bad;
    }
}

// Clicking a row asks; the answer and the exchange's reply decide what happens
// to the table. While the question is open the table is refilled in another
// order, as a refresh would.
TEST_F(TradingPageTest, CancelOrder)
{
    QTableWidget* open = Widget<QTableWidget>("OpenOrdersTable");
    const auto refill = [&](const QStringList& ids) {
        QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOpenOrdersTable", Q_ARG(QString, OpenOrders(ids)));
    };
    // Reads the hidden first column, which gives the order of the rows as the table has them now.
    const auto ids = [&] {
        QStringList shown;
        for (int r = 0; r < open->rowCount(); ++r)
            shown << open->item(r, 0)->text();
        return shown;
    };
    // Answers the question itself, after the refill, so the refill surely
    // happens while the question is open.
    QTimer answerer;
    QMessageBox::StandardButton answer = QMessageBox::No;
    int nAsked = 0;
    // cellClicked does not return before the question is closed, so the answer has to come from a
    // timer that runs in the question's event loop.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves other boxes alone: the one that reports the outcome belongs to the
        // ModalResponder.
        if (!box || box->windowTitle() != "Cancel Order")
            return;
        ++nAsked;
        EXPECT_EQ(box->text(), "Are you sure you want to cancel the order?");
        // Reversed on purpose: id-a moves from row 0 to row 2, and a row number kept from the
        // click would now mean id-c.
        refill({"id-c", "id-b", "id-a"});
        box->button(answer)->click();
    });
    answerer.start(10);

    SetKeys("key", "sec");
    // No: nothing is sent. A click on a price cell asks like one on "Cancel Order".
    refill({"id-a", "id-b", "id-c"});
    // The signal is emitted directly, with row and column, so no mouse position has to be worked
    // out.
    open->cellClicked(0, 7);
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(ids(), QStringList({"id-c", "id-b", "id-a"}));

    // Yes: the clicked order (id-a, row 0 when clicked) is cancelled and its row
    // goes, wherever it stands now.
    answer = QMessageBox::Yes;
    refill({"id-a", "id-b", "id-c"});
    {
        ModalResponder responder;
        // Has to be announced before the click, since the outcome's box opens and closes within
        // it.
        responder.expectBox("Success", QMessageBox::Ok);
        open->cellClicked(0, 9);
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back().path, "market/cancel");
    // Row 0 held id-c by the time of the answer, so id-a shows that the id was taken before the
    // question.
    EXPECT_EQ(Requests().back().query, "apikey=key&nonce=31415926&uuid=id-a");
    EXPECT_EQ(ids(), QStringList({"id-c", "id-b"}));

    // A refusal shows the exchange's message as plain text and keeps the row.
    Answer("market/cancel", QJsonObject{{"body", R"({"success":false,"message":"<b>ORDER_NOT_OPEN</b>","result":null})"}},
           "sec");
    refill({"id-a", "id-b", "id-c"});
    {
        ModalResponder responder;
        responder.expectBox("Failed To Cancel Order", QMessageBox::Ok);
        open->cellClicked(1, 3);
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text, "<b>ORDER_NOT_OPEN</b>");
        EXPECT_EQ(responder.seen()[0].textFormat, Qt::PlainText);
    }
    EXPECT_EQ(Requests().back().query, "apikey=key&nonce=31415926&uuid=id-b");
    // The order is still open at the exchange, so its row must stay; the table keeps the order
    // given by the refill.
    EXPECT_EQ(ids(), QStringList({"id-c", "id-b", "id-a"}));
}

namespace {
const char* const SUMMARY = R"({"success":true,"message":"","result":[{"MarketName":"QRN-TVR","Ask":0.00012,"Bid":0.0001,
    "Volume":123456.5,"BaseVolume":14.25}]})";

QString BalanceReply(double available)
{
    // One call of arg replaces both places marked %1, so the total and the available amount are
    // equal.
    return QString(R"({"success":true,"message":"","result":{"Balance":%1,"Available":%1,"Pending":0}})").arg(available);
}

QJsonObject Body(const QString& body)
{
    return QJsonObject{{"body", body}};
}
// An HTTP error without a body, for a request that fails in transport terms.
const QJsonObject FAILED{{"status", 500}};
} // namespace

// Follows the refresh from single tab presses to the running timer. NewPaths gives the requests
// made since it was last asked, so each comparison covers just the steps before it.
TEST_F(TradingPageTest, RefreshByTabAndTimer)
{
    Answers(QJsonObject{{"public/GetMarketSummary", Body(SUMMARY)}});
    QTabWidget* tabs = Widget<QTabWidget>("TradingTabWidget");

    // A press before the cycle started refreshes that tab and makes no timer.
    tabs->tabBarClicked(2);
    EXPECT_EQ(NewPaths(), QStringList({"public/getmarkethistory"}));
    EXPECT_EQ(RefreshTimer(), nullptr);
    // A press on no enabled tab refreshes the current one (Settings: nothing).
    tabs->tabBarClicked(-1);
    tabs->setCurrentIndex(2);
    tabs->tabBarClicked(-1);
    EXPECT_EQ(NewPaths(), QStringList({"public/getmarkethistory"}));
    // Tabs outside 0 to 5 ask nothing.
    for (int index : {6, 7, -2, 100})
        QMetaObject::invokeMethod(page.get(), "ActionsOnSwitch", Q_ARG(int, index));
    EXPECT_TRUE(NewPaths().isEmpty());

    page->InitTrading();
    // The header's figures come first, then the tab that is open, which is still Market History.
    EXPECT_EQ(NewPaths(), QStringList({"public/GetMarketSummary", "public/getmarkethistory"}));
    EXPECT_TRUE(Widget<QLabel>("Ask")->text().contains("0.00012000</span> QRN"));
    EXPECT_EQ(Widget<QLabel>("volumet")->text(),
              "<b>TVR Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>123456.50000000</span> TVR");
    QTimer* timer = RefreshTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    // Starting again refreshes at once but must keep the timer it has. With a second one, the
    // exchange would be asked twice per period.
    page->InitTrading();
    EXPECT_EQ(NewPaths(), QStringList({"public/GetMarketSummary", "public/getmarkethistory"}));
    EXPECT_EQ(RefreshTimer(), timer);
    EXPECT_EQ(page->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    // A failed or refused summary keeps the header's last figures.
    const QString bid = Widget<QLabel>("Bid")->text();
    // An HTTP error, a refusal and a success with an empty list: three ways to have no figures.
    for (const QJsonObject& bad : {FAILED, Body(R"({"success":false,"message":"INVALID_MARKET","result":null})"),
                                   Body(R"({"success":true,"message":"","result":[]})")}) {
        Answers(QJsonObject{{"public/GetMarketSummary", bad}});
        // Starts at -1, so that a slot that could not be called is not mistaken for one that
        // returned 0.
        int result = -1;
        QMetaObject::invokeMethod(page.get(), "SetExchangeInfoTextLabels", Q_RETURN_ARG(int, result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Widget<QLabel>("Bid")->text(), bid);
    }
}

// Gives each request its own fate and looks at what the tab shows afterwards. The requests must go
// out in full even if an earlier one failed, and a missing figure must leave its label alone.
TEST_F(TradingPageTest, RefreshShowsWhatArrived)
{
    struct Case {
        const char* name;
        QJsonObject answers;
        int tab;
        QStringList requests;
        QString qrnLabel;  // the QRN figure shown afterwards ("" : left as it was)
        QString tvrLabel;
        int nBookRows;
    };
    // The two balance requests share a path, so the currency is added to tell their answers apart.
    const QJsonObject good{{"account/getbalance currency=QRN", Body(BalanceReply(2))},
                           {"account/getbalance currency=TVR", Body(BalanceReply(7))},
                           {"public/getorderbook", Body(BOOK)}};
    QJsonObject noQrn = good, noBook = good;
    noQrn["account/getbalance currency=QRN"] = FAILED;
    noBook["public/getorderbook"] = FAILED;
    const QStringList trade{"account/getbalance QRN", "account/getbalance TVR", "public/getorderbook"};
    // Trade and Send show their balances only as a pair: without the QRN reply the TVR label stays
    // as it was, although its own reply was good. The Balance tab treats them one by one. The book
    // is independent of both, so it fills without a balance and is empty when its own request
    // fails.
    const Case cases[] = {
        {"trade", good, 0, trade, "2.00000000", "7.00000000", 2},
        {"trade without a balance", noQrn, 0, trade, "", "", 2},
        {"trade without the book", noBook, 0, trade, "2.00000000", "7.00000000", 0},
        {"send", good, 1, {"account/getbalance TVR", "account/getbalance QRN"}, "2.00000000", "7.00000000", 0},
        {"send without a balance", noQrn, 1, {"account/getbalance TVR", "account/getbalance QRN"}, "", "", 0},
        {"balance", good, 5, {"account/getbalance QRN", "account/getbalance TVR"}, "2.00000000", "7.00000000", 0},
        {"balance without QRN", noQrn, 5, {"account/getbalance QRN", "account/getbalance TVR"}, "", "7.00000000", 0},
    };
    // Each tab has its own pair of labels. A wrong name here would show up as a null pointer, not
    // as a failed comparison.
    const std::map<int, std::pair<const char*, const char*>> labels = {
        {0, {"QrnAvailableLabel", "TVRAvailableLabel"}},
        {1, {"ExchangeQRNLabel", "ExchangeTVRLabel"}},
        {5, {"BrevaltAvailableLabel", "TVRAvailableLabel_2"}},
    };
    for (const Case& c : cases) {
        // A new page per case: figures from the case before would hide that nothing was written
        // this time.
        page = std::make_unique<tradingDialog>();
        // Discards what was logged so far, so the comparison below starts from nothing.
        NewPaths();
        Answers(c.answers);
        QLabel* qrn = Widget<QLabel>(labels.at(c.tab).first);
        QLabel* tvr = Widget<QLabel>(labels.at(c.tab).second);
        // The starting texts are saved rather than written out here, as the cases only claim that
        // they did not change.
        const QString qrnBefore = qrn->text(), tvrBefore = tvr->text();
        QMetaObject::invokeMethod(page.get(), "ActionsOnSwitch", Q_ARG(int, c.tab));
        EXPECT_EQ(NewPaths(), c.requests) << c.name;
        if (c.qrnLabel.isEmpty())
            EXPECT_EQ(qrn->text(), qrnBefore) << c.name;
        else
            EXPECT_TRUE(qrn->text().contains(">" + c.qrnLabel + "</span>")) << c.name << " " << qrn->text().toStdString();
        if (c.tvrLabel.isEmpty())
            EXPECT_EQ(tvr->text(), tvrBefore) << c.name;
        else
            EXPECT_TRUE(tvr->text().contains(">" + c.tvrLabel + "</span>")) << c.name << " " << tvr->text().toStdString();
        // Just the Trade tab asks for the book, so the rows of the other cases expect an empty
        // table.
        EXPECT_EQ(Widget<QTableWidget>("AsksTable")->rowCount(), c.nBookRows) << c.name;
    }
}

// However slowly the exchange answers, the timer never starts a refresh while
// its last one waits, and pauses its full period after each.
TEST_F(TradingPageTest, SlowRefreshesDoNotStack)
{
    // The answer takes 6 s and the period is 5 s, so a timer that kept ticking would come due
    // while the request still waits.
    Answers(QJsonObject{{"public/GetMarketSummary", QJsonObject{{"delay", 6}, {"body", SUMMARY}}}});
    page->InitTrading();
    // The Settings tab is open and asks nothing, so each refresh is one request for the summary
    // and the log counts refreshes.
    ASSERT_EQ(Requests().size(), 1u);
    // The first tick's refresh is slow too; the one after it is quick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Requests().size() >= 2; }, 120000));
    // Changed only after the second request came in, so that the second one was still slow and the
    // third one is quick.
    Answers(QJsonObject{{"public/GetMarketSummary", Body(SUMMARY)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Requests().size() >= 3; }, 120000));
    const std::vector<LoggedRequest> requests = Requests();
    // Two gaps among three requests. Five seconds less 5% are 4.75 s, and the bound of 4.5 s
    // leaves a little room below that. A timer running from start to start would leave no gap
    // after an answer of 6 s.
    for (size_t i = 1; i < 3; ++i) {
        // The period counts from the client's end of the last refresh, a little
        // after the mock's answer; a coarse timer may fire up to 5% early.
        EXPECT_GT(requests[i].came - requests[i - 1].answered, 4.5) << i;
    }
}

// The window's "&Exchange" action shows the trading page and starts its cycle,
// the header filled from the exchange.
TEST_F(TradingPageTest, ReachedFromTheWindow)
{
    Answers(QJsonObject{{"public/GetMarketSummary", Body(SUMMARY)}});
    RecordingDesktop desktop;
    // The window has a trading page of its own, apart from the one the fixture made; the checks
    // below go to the window's.
    BrevaltGUI window;
    tradingDialog* trading = window.findChild<tradingDialog*>("tradingDialog");
    ASSERT_TRUE(trading);
    // Opening the window alone must not contact the exchange; that begins with the action.
    EXPECT_TRUE(Requests().empty());
    window.findChild<QAction*>("TradingAction")->trigger();
    // The page's parent is the stack that shows one page at a time, so the current page can be
    // asked there without knowing a name for it.
    QStackedWidget* pages = qobject_cast<QStackedWidget*>(trading->parentWidget());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->currentWidget(), trading);
    // One request and not two: the page opens on Settings, which adds none to the summary.
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].path, "public/GetMarketSummary");
    EXPECT_EQ(trading->findChild<QLabel*>("Bid")->text(),
              "<b>Bid:</b> <span style='font-weight:bold; font-size:12px; color:Green;'>0.00010000</span> QRN");
}

// Escape reaches a dialog's reject: the page stays shown in the window.
TEST_F(TradingPageTest, EscapeLeavesThePageShown)
{
    Answers(QJsonObject{{"public/GetMarketSummary", Body(SUMMARY)}});
    RecordingDesktop desktop;
    BrevaltGUI window;
    window.show();
    window.findChild<QAction*>("TradingAction")->trigger();
    tradingDialog* trading = window.findChild<tradingDialog*>("tradingDialog");
    ASSERT_TRUE(trading && trading->isVisible());
    QLineEdit* units = trading->findChild<QLineEdit*>("UnitsInput");
    ASSERT_TRUE(units);
    QTest::keyClick(trading, Qt::Key_Escape);
    // A line edit has no use for Escape and passes it to its parent, so the page is reached by
    // this way too.
    QTest::keyClick(units, Qt::Key_Escape);
    EXPECT_TRUE(trading->isVisible());
    EXPECT_EQ(qobject_cast<QStackedWidget*>(trading->parentWidget())->currentWidget(), trading);
}

// Offline from the start, the header keeps its captions with zero figures
// and says the exchange could not be reached; an answer takes the note away.
TEST_F(TradingPageTest, HeaderOfflineSaysSo)
{
    ReservedLoopbackPort refused;
    QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY,
                         "https://127.0.0.1:" + QString::number(refused.Port()) + "/api/v1.1/");
    // Built again so that its labels hold nothing but the texts of a page that never had an
    // answer.
    page = std::make_unique<tradingDialog>();
    // Needed for the checks of isVisible, which is false for a label on a hidden page whatever its
    // own state.
    page->show();
    // Compared in full, markup included, so a change of a caption, colour or unit in the page has
    // to be repeated here.
    const std::pair<const char*, QString> figures[] = {
        {"Ask", "<b>Ask:</b> <span style='font-weight:bold; font-size:12px; color:Red'>0.00000000</span> QRN"},
        {"Bid", "<b>Bid:</b> <span style='font-weight:bold; font-size:12px; color:Green;'>0.00000000</span> QRN"},
        {"volumet", "<b>TVR Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>0.00000000</span> TVR"},
        {"volumebtc", "<b>QRN Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>0.00000000</span> QRN"},
    };
    QLabel* status = Widget<QLabel>("MarketStatusLabel");
    EXPECT_FALSE(status->isVisible()) << "nothing asked yet";
    // Returns once the request has failed, so the note can be checked without waiting.
    page->InitTrading();
    for (const auto& f : figures)
        EXPECT_EQ(Widget<QLabel>(f.first)->text(), f.second) << f.first;
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "The exchange could not be reached: the connection was refused.");

    // Points the page back at the mock, whose address the fixture keeps in base.
    QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY, base);
    Answers(QJsonObject{{"public/GetMarketSummary", Body(SUMMARY)}});
    page = std::make_unique<tradingDialog>();
    page->show();
    page->InitTrading();
    // The page is shown here as well, so the false result comes from the label itself and not from
    // a hidden parent.
    EXPECT_FALSE(Widget<QLabel>("MarketStatusLabel")->isVisible());
    EXPECT_TRUE(Widget<QLabel>("Ask")->text().contains("0.00012000</span> QRN"));
}
