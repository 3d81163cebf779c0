/*
 * Adds the trading dialog's pictures to a list of named screenshots. Each entry holds a function
 * that builds its widget when called, so nothing starts while the list is being filled. Page is
 * the base: it points the settings at the mock exchange, then builds the dialog and opens one tab;
 * Typed adds field values, and Question turns a page into a picture of the box a button raises.
 * The mock itself is one Python child process shared by the pictures, started by the first call of
 * Mock.
 */
#include "test/screenshots/screenshots.h"

#include "gui/tradingdialog.h"

#include "test/lib/gui/modalresponder.h"
#include "test/lib/python_child.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
// The mock exchange's answers: a small market with a few orders and balances.
const char* const MARKET = R"({"secret": "", "paths": {
 "public/GetMarketSummary": {"body": "{\"success\":true,\"message\":\"\",\"result\":[{\"MarketName\":\"QRN-TVR\",\"Bid\":0.00010500,\"Ask\":0.00011200,\"Volume\":182340.5,\"BaseVolume\":19.84}]}"},
 "public/getorderbook": {"body": "{\"success\":true,\"message\":\"\",\"result\":{\"buy\":[{\"Quantity\":1200,\"Rate\":0.000105},{\"Quantity\":5400,\"Rate\":0.000101},{\"Quantity\":20000,\"Rate\":0.000095}],\"sell\":[{\"Quantity\":800,\"Rate\":0.000112},{\"Quantity\":3100,\"Rate\":0.000118},{\"Quantity\":15000,\"Rate\":0.000125}]}}"},
 "public/getmarkethistory": {"body": "{\"success\":true,\"message\":\"\",\"result\":[{\"TimeStamp\":\"2014-07-09T15:05:07.123\",\"OrderType\":\"BUY\",\"Price\":0.000112,\"Quantity\":250,\"Total\":0.028},{\"TimeStamp\":\"2014-07-09T15:01:44.5\",\"OrderType\":\"SELL\",\"Price\":0.000105,\"Quantity\":1000,\"Total\":0.105},{\"TimeStamp\":\"2014-07-09T14:58:02\",\"OrderType\":\"BUY\",\"Price\":0.000111,\"Quantity\":75,\"Total\":0.008325}]}"},
 "market/getopenorders": {"body": "{\"success\":true,\"message\":\"\",\"result\":[{\"OrderUuid\":\"6f0c1f3e-2d41-4c6b-9a1e-0d6b5c2f7a11\",\"Opened\":\"2014-07-09T12:10:00.1234567\",\"Exchange\":\"QRN-TVR\",\"OrderType\":\"LIMIT_SELL\",\"Limit\":0.00013,\"Quantity\":500,\"QuantityRemaining\":500,\"Price\":0,\"PricePerUnit\":null}]}"},
 "account/getorderhistory": {"body": "{\"success\":true,\"message\":\"\",\"result\":[{\"TimeStamp\":\"2014-07-08T09:30:12.12\",\"Exchange\":\"QRN-TVR\",\"OrderType\":\"LIMIT_BUY\",\"Limit\":0.0001,\"Quantity\":1000,\"QuantityRemaining\":0,\"Price\":0.1,\"PricePerUnit\":0.0001,\"Closed\":\"2014-07-08T09:31:00.5\"}]}"},
 "account/getbalance currency=QRN": {"body": "{\"success\":true,\"message\":\"\",\"result\":{\"Currency\":\"QRN\",\"Balance\":1.25,\"Available\":1.2,\"Pending\":0.05}}"},
 "account/getbalance currency=TVR": {"body": "{\"success\":true,\"message\":\"\",\"result\":{\"Currency\":\"TVR\",\"Balance\":12500,\"Available\":12000,\"Pending\":500}}"}
}})";

// Members are destroyed in reverse order, so child goes before dir: the directory with the script
// outlives the object for the process that was given its path.
struct MockExchange {
    QTemporaryDir dir;
    std::unique_ptr<PythonChild> child;
    QString base;
    QString cert;
};

// Starts the exchange on the first call and returns the same object afterwards. The child pointer
// marks a start as tried: a start that fails is reported on stderr and not repeated by later
// calls.
MockExchange& Mock()
{
    static MockExchange mock;
    if (!mock.child) {
        QFile script(mock.dir.filePath("script.json"));
        if (script.open(QIODevice::WriteOnly))
            script.write(MARKET);
        // Closing flushes the script to disk. This has to come before the child is created,
        // because the child gets the directory's path as its argument.
        script.close();
        mock.child = std::make_unique<PythonChild>("gui/mock_exchange.py", std::vector<std::string>{mock.dir.path().toStdString()});
        std::string cert, port;
        // CERT is read first, and the || skips the wait for PORT if it does not come.
        if (!mock.child->ReadTagged("CERT ", cert, 120000) || !mock.child->ReadTagged("PORT ", port, 120000))
            fprintf(stderr, "the mock exchange did not start\n");
        mock.cert = QString::fromStdString(cert);
        mock.base = "https://127.0.0.1:" + QString::fromStdString(port) + "/api/v1.1/";
    }
    return mock;
}

// Builds the dialog with one tab open; tab is the index in TradingTabWidget, 0 to 6 in the list
// below. The page has no parent, so the caller owns it.
QWidget* Page(int tab)
{
    // The settings are written before the dialog exists, so that whichever of its steps reads them
    // finds the mock's values.
    PointAtMockExchange();
    tradingDialog* page = new tradingDialog;
    page->resize(1031, 594);
    QTabWidget* tabs = page->findChild<QTabWidget*>("TradingTabWidget");
    // The account tabs open once keys are confirmed; the picture shows them
    // filled as they then are.
    tabs->setTabEnabled(tab, true);
    tabs->setCurrentIndex(tab);
    page->show();
    page->InitTrading();
    return page;
}

// A page on a tab with these fields typed in.
QWidget* Typed(int tab, const std::vector<std::pair<const char*, const char*>>& fields)
{
    // The first of each pair is the object name of a QLineEdit in the page. It must exist, since
    // findChild gives null for an unknown name and the result is used at once.
    QWidget* page = Page(tab);
    for (const auto& field : fields)
        page->findChild<QLineEdit*>(field.first)->setText(field.second);
    return page;
}

// The question a button of a page asks, answered No.
QWidget* Question(QWidget* page, const char* button)
{
    // The grabbed picture is a label of its own and does not need the page, which is why the page
    // can be deleted before the label is returned.
    QLabel* picture = GrabModal([page, button]() { page->findChild<QPushButton*>(button)->click(); });
    delete page;
    return picture;
}

const char* const ADDRESS = "TqRw3mX9vK2pLs8dJf4hGn6bYc1zAe5uV7";
} // namespace

void PointAtMockExchange()
{
    // Both values come from the one shared mock, so repeated calls write the same settings again.
    // The first call also starts the exchange.
    QSettings settings;
    settings.setValue(tradingDialog::EXCHANGE_URL_KEY, Mock().base);
    settings.setValue(tradingDialog::EXCHANGE_CA_FILE_KEY, Mock().cert);
}

void AddTradingScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"trading-trade", [] { return Page(0); }});
    shots.push_back({"trading-send", [] { return Page(1); }});
    shots.push_back({"trading-market-history", [] { return Page(2); }});
    shots.push_back({"trading-open-orders", [] { return Page(3); }});
    shots.push_back({"trading-history", [] { return Page(4); }});
    shots.push_back({"trading-balance", [] { return Page(5); }});
    // After a passed key test: the key masked, the account tabs open.
    shots.push_back({"trading-settings-configured", [] {
                         QWidget* page = Typed(6, {{"ApiKeyInput", "3f99598a347752f2f75dc7afeca7a5ea"},
                                                   {"SecretKeyInput", "8e8010391ca1afd78efb0858206b04d2"}});
                         // The responder has to exist and know the expected box before the click,
                         // because the box opens while click() is still running.
                         ModalResponder responder;
                         responder.expectBox("API Configuration Complete", QMessageBox::Ok);
                         page->findChild<QPushButton*>("UpdateKeys")->click();
                         return page;
                     }});
    shots.push_back({"trading-trade-costs", [] {
                         return Typed(0, {{"UnitsInput", "1500"}, {"BuyBidPriceEdit", "0.000112"},
                                          {"UnitsInputTVR", "800"}, {"SellBidPriceEdit", "0.000105"}});
                     }});
    shots.push_back({"trading-send-labels", [] {
                         return Typed(1, {{"CSUnitsInput", "0.5"}, {"CSUnitsAddress", ADDRESS}});
                     }});
    shots.push_back({"trading-crosssend-question", [] {
                         return Question(Typed(1, {{"CSUnitsInput", "0.5"}, {"CSUnitsAddress", ADDRESS}}), "CSUnitsBtn");
                     }});
    shots.push_back({"trading-withdraw-question", [] {
                         return Question(Typed(5, {{"WithdrawUnitsInput", "250"}, {"WithdrawAddress", ADDRESS}}),
                                         "WithdrawUnitsBtn");
                     }});
}
