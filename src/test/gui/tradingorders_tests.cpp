// The trading page's orders, cross-send, withdrawal and deposit against the
// mock exchange; the wallet's unlock gate on the GUI node.

#include "gui/tradingdialog.h"
#include "gui/walletmodel.h"

#include "test/gui/tradingpagetest.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/rawhttp.h"
#include "test/lib/wallet/fastcalibration.h"

#include "allocators.h"
#include "util.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {
QJsonObject Body(const QString& body)
{
    return QJsonObject{{"body", body}};
}

QString BalanceReply(double available)
{
    return QString(R"({"success":true,"message":"","result":{"Balance":%1,"Available":%1,"Pending":0}})").arg(available);
}

const QString SUMMARY = R"({"success":true,"message":"","result":[{"MarketName":"QRN-TVR","Bid":0.00002,"Ask":0.00012,
    "Last":0.0001}]})";
const QString REFUSED = R"({"success":false,"message":"<b>INSUFFICIENT_FUNDS</b>","result":null})";

QString Red(const QString& figure)
{
    return "<span style='font-weight:bold; font-size:12px; color:red'>" + figure + "</span>";
}
QString Green(const QString& figure)
{
    return "<span style='font-weight:bold; font-size:12px; color:green'>" + figure + "</span>";
}

QJsonArray Book(const std::vector<std::pair<double, double>>& rateAndQuantity)
{
    QJsonArray bids;
    for (const auto& b : rateAndQuantity)
        bids.append(QJsonObject{{"Rate", b.first}, {"Quantity", b.second}});
    return bids;
}

// The bids of the cross-send cases: a bid without a rate, which no walk
// uses, stands between the second and the third.
const QJsonArray BIDS = [] {
    QJsonArray bids = Book({{0.0001, 50}, {0.00005, 100}});
    bids.append(QJsonObject{{"Quantity", 7}});
    bids.append(QJsonObject{{"Rate", 0}, {"Quantity", 9}});
    for (const QJsonValue& b : Book({{0.00002, 10000}}))
        bids.append(b);
    return bids;
}();
} // namespace

class TradingOrdersTest : public TradingPageTest
{
protected:
    void SetUp() override
    {
        TradingPageTest::SetUp();
        if (HasFatalFailure())
            return;
        ConfirmKeys("key", "sec");
        page->SetSleeper([this](int nMilliseconds) {
            pauses.push_back(nMilliseconds);
            if (duringPause)
                duringPause();
        });
    }

    // The mock's answers for the Send tab: a TVR balance, the bids, the rates
    // refused as dust, withdrawals refused first, and more paths.
    void SendScript(double tvr, const QJsonArray& bids, const QStringList& dustRates = {}, int nRefusedWithdrawals = 0,
                    QJsonObject paths = {})
    {
        paths["account/getbalance currency=TVR"] = Body(BalanceReply(tvr));
        WriteScript(QJsonObject{{"secret", "sec"},
                                {"paths", paths},
                                {"book", QJsonObject{{"buy", bids}, {"sell", QJsonArray()}}},
                                {"dust_rates", QJsonArray::fromStringList(dustRates)},
                                {"withdraw_refusals",
                                 QJsonObject{{"count", nRefusedWithdrawals}, {"message", "<i>WITHDRAWAL_LOCKED</i>"}}}});
    }

    QLineEdit* Edit(const char* name) { return Widget<QLineEdit>(name); }
    QString Text(const char* label) { return Widget<QLabel>(label)->text(); }

    // The requests of one operation, each as "path quantity@rate" for orders
    // and "path quantity>address" for withdrawals.
    QStringList NewOrders()
    {
        QStringList shown;
        for (const LoggedRequest& r : NewRequests()) {
            EXPECT_TRUE(r.valid) << r.path.toStdString();
            if (r.path.startsWith("market/"))
                shown << r.path + " " + r.Value("quantity") + "@" + r.Value("rate");
            else if (r.path == "account/withdraw")
                shown << r.path + " " + r.Value("currency") + " " + r.Value("quantity") + ">" + r.Value("address");
            else
                shown << r.path;
        }
        return shown;
    }

    // Presses Send and answers Yes; the cross-send ends in the success box,
    // and no other box comes.
    void SendConfirmed()
    {
        ModalResponder responder;
        responder.expectBox("Cross-Send", QMessageBox::Yes);
        responder.expectBox("Success", QMessageBox::Ok);
        Widget<QPushButton>("CSUnitsBtn")->click();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << responder.unexpectedTitles().join(", ").toStdString();
    }

    std::vector<int> pauses;
    std::function<void()> duringPause;
};

TEST_F(TradingOrdersTest, CostLabels)
{
    struct Case {
        const char* quantity;
        const char* price;
        const char* cost;
        const char* proceeds;
    };
    const Case cases[] = {
        {"100", "0.0001", "0.01002500", "0.00997500"},
        {" 100 ", "\t0.0001", "0.01002500", "0.00997500"},
        {"", "0.0001", "0.00000000", "0.00000000"},
        {"1,5", "0.0001", "0.00000000", "0.00000000"},
        {"2", "abc", "0.00000000", "0.00000000"},
        {"4000", "0.000025", "0.10025000", "0.09975000"},
    };
    for (const Case& c : cases) {
        Edit("UnitsInput")->setText(c.quantity);
        Edit("BuyBidPriceEdit")->setText(c.price);
        Edit("UnitsInputTVR")->setText(c.quantity);
        Edit("SellBidPriceEdit")->setText(c.price);
        EXPECT_EQ(Text("BuyCostLabel"), Red(c.cost)) << c.quantity << " " << c.price;
        EXPECT_EQ(Text("SellCostLabel"), Green(c.proceeds)) << c.quantity << " " << c.price;
    }
    EXPECT_TRUE(Requests().empty());
}

// The Max buttons fill the quantity from the balance (the buy side at the
// summary's price that the combo box names), and the combo boxes set the
// price; without a price the buy maximum leaves the field.
TEST_F(TradingOrdersTest, MaxAndPriceSources)
{
    QComboBox* buySource = Widget<QComboBox>("BuyBidcomboBox");
    QComboBox* sellSource = Widget<QComboBox>("SellBidcomboBox");
    for (QComboBox* box : {buySource, sellSource}) {
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(0), "Bid");
        EXPECT_EQ(box->itemText(1), "Ask");
        EXPECT_EQ(box->itemText(2), "Last");
    }
    Answers(QJsonObject{{"account/getbalance currency=QRN", Body(BalanceReply(1))},
                        {"account/getbalance currency=TVR", Body(BalanceReply(12.5))},
                        {"public/GetMarketSummary", Body(SUMMARY)}});
    Edit("BuyBidPriceEdit")->setText("0.00002");
    Widget<QPushButton>("Buy_Max_Amount")->click();
    EXPECT_EQ(NewPaths(), QStringList({"account/getbalance QRN", "public/GetMarketSummary"}));
    EXPECT_EQ(Edit("UnitsInput")->text(), "49875.00000000");
    EXPECT_EQ(Text("BuyCostLabel"), Red("0.99999375"));
    Edit("SellBidPriceEdit")->setText("0.0002");
    Widget<QPushButton>("Sell_Max_Amount")->click();
    EXPECT_EQ(Edit("UnitsInputTVR")->text(), "12.50000000");
    EXPECT_EQ(Text("SellCostLabel"), Green("0.00249375"));

    sellSource->setCurrentIndex(2);
    EXPECT_EQ(Edit("SellBidPriceEdit")->text(), "0.00010000");
    buySource->setCurrentIndex(1);
    EXPECT_EQ(Edit("BuyBidPriceEdit")->text(), "0.00012000");
    EXPECT_EQ(Text("BuyCostLabel"), Red(QString::number(0.00012 * 49875 * 1.0025, 'f', 8)));
    NewPaths();

    // No price: a failed summary, or one without the member the box names.
    for (const QJsonObject& summary : {QJsonObject{{"status", 500}}, Body(R"({"success":true,"result":[{"Bid":1}]})"),
                                       Body(R"({"success":true,"result":[{"Ask":0}]})")}) {
        Answers(QJsonObject{{"account/getbalance currency=QRN", Body(BalanceReply(1))}, {"public/GetMarketSummary", summary}});
        Edit("UnitsInput")->setText("7");
        Widget<QPushButton>("Buy_Max_Amount")->click();
        EXPECT_EQ(Edit("UnitsInput")->text(), "7");
        EXPECT_EQ(NewPaths(), QStringList({"account/getbalance QRN", "public/GetMarketSummary"}));
    }
}

// The question names the values the request carries; No sends nothing; Yes
// places the limit order; the exchange's refusal is shown as plain text;
// values that cannot be an order are refused before any question.
TEST_F(TradingOrdersTest, BuyAndSellOrders)
{
    Answers(QJsonObject{{"market/selllimit", Body(REFUSED)}}, "sec");
    Edit("UnitsInput")->setText("100");
    Edit("BuyBidPriceEdit")->setText("0.0001");
    Edit("UnitsInputTVR")->setText(" 2.5");
    Edit("SellBidPriceEdit")->setText("0.000123456789");
    {
        ModalResponder responder;
        responder.expectBox("Buy Order", QMessageBox::No);
        Widget<QPushButton>("BuyTVR")->click();
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text, "Are you sure you want to buy 100.00000000TVR @ 0.00010000 QRN Each");
        EXPECT_EQ(responder.seen()[0].textFormat, Qt::PlainText);
    }
    EXPECT_TRUE(Requests().empty());
    {
        ModalResponder responder;
        responder.expectBox("Buy Order", QMessageBox::Yes);
        responder.expectBox("Buy Order Initiated", QMessageBox::Ok);
        Widget<QPushButton>("BuyTVR")->click();
        EXPECT_EQ(responder.pending(), 0);
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[1].text, "You Placed an order");
    }
    EXPECT_EQ(NewOrders(), QStringList({"market/buylimit 100.00000000@0.00010000"}));
    EXPECT_EQ(Requests().back().Value("market"), "QRN-TVR");
    {
        ModalResponder responder;
        responder.expectBox("Sell Order", QMessageBox::Yes);
        responder.expectBox("Sell Order Failed", QMessageBox::Ok);
        Widget<QPushButton>("SellTVRBTN")->click();
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[0].text, "Are you sure you want to Sell 2.50000000 TVR @ 0.00012346 QRN Each");
        EXPECT_EQ(responder.seen()[1].text, "<b>INSUFFICIENT_FUNDS</b>");
        EXPECT_EQ(responder.seen()[1].textFormat, Qt::PlainText);
    }
    EXPECT_EQ(NewOrders(), QStringList({"market/selllimit 2.50000000@0.00012346"}));

    struct Case {
        const char* quantity;
        const char* price;
    };
    const Case refused[] = {{"0", "0.0001"},  {"-1", "0.0001"}, {"1e999", "0.0001"}, {"", "0.0001"},
                            {"100", "0"},     {"100", "nan"},   {"100", "inf"},      {"0.000000004", "1"},
                            {"1,5", "0.0001"}, {"100", "-0.0001"}};
    for (const Case& c : refused) {
        for (bool fBuy : {true, false}) {
            Edit(fBuy ? "UnitsInput" : "UnitsInputTVR")->setText(c.quantity);
            Edit(fBuy ? "BuyBidPriceEdit" : "SellBidPriceEdit")->setText(c.price);
            ModalResponder responder;
            responder.expectBox("Invalid Order", QMessageBox::Ok);
            Widget<QPushButton>(fBuy ? "BuyTVR" : "SellTVRBTN")->click();
            EXPECT_EQ(responder.pending(), 0) << c.quantity << " " << c.price;
            EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << c.quantity << " " << c.price;
        }
    }
    EXPECT_TRUE(NewRequests().empty());
}

// The three labels of the Send tab follow the amount, the balance and the
// bids, with the figures the send would ask with: the TVR includes the final
// order's minimum value, and a book that cannot raise the amount shows N/A.
// The Max button fills the amount the shown balance raises.
TEST_F(TradingOrdersTest, SendLabels)
{
    struct Case {
        const char* name;
        double tvr;
        QJsonArray bids;
        const char* amount;
        QString receive, lowest, need;
    };
    const QString na = Red("N/A");
    const Case cases[] = {
        // The last 1.25 TVR would be worth 0.000025 QRN: 25.5 TVR go, worth 0.00051.
        {"walks three bids", 1000, BIDS, "0.01", Green("0.00980000"), Red("0.00002000"), Red("175.50000000")},
        {"one bid covers", 1000, BIDS, "0.001", Green("0.00080000"), Red("0.00010000"), Red("10.00000000")},
        {"not enough TVR", 175, BIDS, "0.01", na, na, na},
        {"empty amount", 10, BIDS, "", Green("-0.00020000"), Red("0.00010000"), Red("5.10000000")},
        {"book runs out", 100000, Book({{0.0001, 50}, {0.00005, 100}}), "1", na, na, na},
        {"no book", 10, QJsonArray(), "0.01", na, na, na},
        {"no balance", 0, BIDS, "", na, na, na},
    };
    for (const Case& c : cases) {
        SendScript(c.tvr, c.bids);
        Edit("CSUnitsInput")->setText("x");
        NewPaths();
        Edit("CSUnitsInput")->setText(c.amount);
        EXPECT_EQ(NewPaths(), QStringList({"account/getbalance TVR", "public/getorderbook"})) << c.name;
        EXPECT_EQ(Text("CSReceiveLabel"), c.receive) << c.name;
        EXPECT_EQ(Text("CSDumpLabel"), c.lowest) << c.name;
        EXPECT_EQ(Text("CSTotalLabel"), c.need) << c.name;
    }

    // Max: what the TVR balance the tab shows raises down the bids, after the fee.
    SendScript(1000, BIDS);
    Widget<QLabel>("ExchangeTVRLabel")->setText(Green("160.00000000"));
    Widget<QPushButton>("CS_Max_Amount")->click();
    EXPECT_EQ(Edit("CSUnitsInput")->text(), "0.01017450"); // (0.005 + 0.005 + 10 * 0.00002) less 0.25 %
}

// The cross-send against a scripted book, one case per way it can end. The
// pauses run through the page's sleeper and are recorded.
TEST_F(TradingOrdersTest, CrossSend)
{
    struct Case {
        const char* name;
        QJsonArray bids;
        QStringList dust;
        int nRefusedWithdrawals;
        QJsonObject paths;
        const char* amount;
        QStringList requests;
        std::vector<int> pauses;
        const char* title;
        QString text;
    };
    const QString withdraw = "account/withdraw QRN 0.01000000>Tdest";
    const QStringList walk = {"market/selllimit 50.00000000@0.00010000", "market/selllimit 100.00000000@0.00005000"};
    // The last 1.25 TVR would be worth 0.000025 QRN: raised to 0.00051.
    const QString finalOrder = "market/selllimit 25.50000000@0.00002000";
    const QString success = "<center>Cross-Send Successful</center>\n Sold 175.5000 TVR for 0.00980000 QRN";
    const Case cases[] = {
        {"all accepted", BIDS, {}, 0, {}, "0.01", walk + QStringList{finalOrder, withdraw}, {100, 100, 5000},
         "Success", success},
        // The refused bid's 100 TVR join the final order at its rate.
        {"dust, withdrawal retried", BIDS, {"0.00005000"}, 1, {}, "0.01",
         walk + QStringList{"market/selllimit 101.25000000@0.00002000", withdraw, withdraw}, {100, 5000, 5000},
         "Success", "<center>Cross-Send Successful</center>\n Sold 151.2500 TVR for 0.00980000 QRN"},
        {"withdrawal refused twice", BIDS, {}, 2, {}, "0.01", walk + QStringList{finalOrder, withdraw, withdraw},
         {100, 100, 5000, 5000}, "Failed", "<i>WITHDRAWAL_LOCKED</i>"},
        // A final order worth less than 0.00051 QRN is raised to that value.
        {"small final order", BIDS, {}, 0, {}, "0.0003", {"market/selllimit 5.10000000@0.00010000",
         "account/withdraw QRN 0.00030000>Tdest"}, {5000}, "Success",
         "<center>Cross-Send Successful</center>\n Sold 5.1000 TVR for 0.00010000 QRN"},
        {"partial order refused", BIDS, {}, 0,
         QJsonObject{{"market/selllimit rate=0.00005000", Body(REFUSED)}}, "0.01", walk, {100}, "sFailed", REFUSED},
        {"partial order fails", BIDS, {}, 0, QJsonObject{{"market/selllimit rate=0.00010000", QJsonObject{{"status", 500}}}},
         "0.01", {walk[0]}, {}, "sFailed", "The exchange answered with HTTP status 500 Internal Server Error."},
        {"final order refused", BIDS, {}, 0, QJsonObject{{"market/selllimit rate=0.00002000", Body(REFUSED)}}, "0.01",
         walk + QStringList{finalOrder}, {100, 100}, "sFailed", REFUSED},
    };
    for (const Case& c : cases) {
        SendScript(1000000, c.bids, c.dust, c.nRefusedWithdrawals, c.paths);
        Edit("CSUnitsInput")->setText(c.amount);
        Edit("CSUnitsAddress")->setText("Tdest");
        NewRequests();
        pauses.clear();
        ModalResponder responder;
        responder.expectBox("Cross-Send", QMessageBox::Yes);
        responder.expectBox(c.title, QMessageBox::Ok);
        Widget<QPushButton>("CSUnitsBtn")->click();
        EXPECT_EQ(responder.pending(), 0) << c.name;
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << c.name;
        EXPECT_EQ(NewOrders(), QStringList{"public/getorderbook"} + c.requests) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
        ASSERT_EQ(responder.seen().size(), 2) << c.name;
        EXPECT_EQ(responder.seen()[1].text, c.text) << c.name;
        if (QString(c.title) != "Success") {
            EXPECT_EQ(responder.seen()[1].textFormat, Qt::PlainText) << c.name;
        }
    }
}

// The question states the TVR to be sold, the lowest rate and the QRN the
// sales bring; No sends nothing. Amounts nothing could arrive from, and books
// that cannot raise the amount, are refused before any question or order.
TEST_F(TradingOrdersTest, CrossSendQuestionAndRefusals)
{
    SendScript(1000, BIDS);
    Edit("CSUnitsInput")->setText("0.01");
    Edit("CSUnitsAddress")->setText(" Tdest<b> ");
    NewRequests();
    {
        ModalResponder responder;
        responder.expectBox("Cross-Send", QMessageBox::No);
        Widget<QPushButton>("CSUnitsBtn")->click();
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text,
                  "Are you sure you want to Send 0.00980000 QRN to Tdest<b> ?\n\nThis sells 175.50000000 TVR, DUMPING "
                  "your coins at rates down to 0.00002000 QRN per TVR, for 0.01048372 QRN after the exchange's fee.");
        EXPECT_EQ(responder.seen()[0].textFormat, Qt::PlainText);
    }
    EXPECT_EQ(NewOrders(), QStringList({"public/getorderbook"}));

    struct Case {
        const char* amount;
        const char* address;
        QJsonArray bids;
        QJsonObject paths;
        QString text;
        // Whether the book was asked for.
        bool fBook;
    };
    const QString tooSmall = "The amount must be more than the 0.00020000 QRN the withdrawal costs.";
    const Case cases[] = {
        {"0.0002", "Tdest", BIDS, {}, tooSmall, false},
        {"0.0001", "Tdest", BIDS, {}, tooSmall, false},
        {"", "Tdest", BIDS, {}, tooSmall, false},
        {"-5", "Tdest", BIDS, {}, tooSmall, false},
        {"inf", "Tdest", BIDS, {}, tooSmall, false},
        {"1e999", "Tdest", BIDS, {}, tooSmall, false},
        {"0.01", "  ", BIDS, {}, "Enter the QRN address to send to.", false},
        // Selling the whole book would not send anything.
        {"1", "Tdest", Book({{0.0001, 50}, {0.00005, 100}}), {},
         "The bids of the order book raise only 0.00997500 QRN, less than the 1.00000000 QRN asked for: nothing was "
         "sold.",
         true},
        {"1", "Tdest", QJsonArray(), {},
         "The bids of the order book raise only 0.00000000 QRN, less than the 1.00000000 QRN asked for: nothing was "
         "sold.",
         true},
        {"0.01", "Tdest", BIDS, QJsonObject{{"public/getorderbook", QJsonObject{{"status", 500}}}},
         "The exchange answered with HTTP status 500 Internal Server Error.", true},
    };
    for (const Case& c : cases) {
        SendScript(1000, c.bids, {}, 0, c.paths);
        Edit("CSUnitsInput")->setText(c.amount);
        Edit("CSUnitsAddress")->setText(c.address);
        NewRequests();
        ModalResponder responder;
        responder.expectBox("Cross-Send", QMessageBox::Ok);
        Widget<QPushButton>("CSUnitsBtn")->click();
        ASSERT_EQ(responder.seen().size(), 1) << c.amount;
        EXPECT_EQ(responder.seen()[0].text, c.text) << c.amount;
        EXPECT_EQ(NewOrders(), c.fBook ? QStringList{"public/getorderbook"} : QStringList()) << c.amount;
    }
}

// The question is worked out on the book the orders walk: a book that
// changed since the last keystroke shows its own figures, and the orders are
// the ones asked with, though the book changes again while the question is
// open.
TEST_F(TradingOrdersTest, CrossSendAsksWithTheBookItSells)
{
    SendScript(1000000, Book({{0.001, 60}}));
    Edit("CSUnitsAddress")->setText("Tdest");
    Edit("CSUnitsInput")->setText("0.05");
    EXPECT_EQ(Text("CSDumpLabel"), Red("0.00100000"));
    EXPECT_EQ(Text("CSTotalLabel"), Red("50.00000000"));
    // Thin at the top and deep far below.
    SendScript(1000000, Book({{0.001, 1}, {0.0000001, 1000000}}));
    NewRequests();
    const QString question = "Are you sure you want to Send 0.04980000 QRN to Tdest ?\n\nThis sells 490026.00000000 "
                             "TVR, DUMPING your coins at rates down to 0.00000010 QRN per TVR, for 0.04987749 QRN "
                             "after the exchange's fee.";
    {
        ModalResponder responder;
        responder.expectBox("Cross-Send", QMessageBox::No);
        Widget<QPushButton>("CSUnitsBtn")->click();
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text, question);
    }
    EXPECT_EQ(NewOrders(), QStringList({"public/getorderbook"}));

    ModalResponder responder;
    QString asked;
    responder.expectWindow("Cross-Send", [&](QWidget* window) {
        QMessageBox* box = qobject_cast<QMessageBox*>(window);
        ASSERT_TRUE(box);
        asked = box->text();
        SendScript(1000000, Book({{0.002, 1000}}));
        box->button(QMessageBox::Yes)->click();
    });
    responder.expectBox("Success", QMessageBox::Ok);
    Widget<QPushButton>("CSUnitsBtn")->click();
    EXPECT_EQ(responder.pending(), 0);
    EXPECT_EQ(asked, question);
    EXPECT_EQ(NewOrders(), QStringList({"public/getorderbook", "market/selllimit 1.00000000@0.00100000",
                                        "market/selllimit 490025.00000000@0.00000010",
                                        "account/withdraw QRN 0.05000000>Tdest"}));
}

// While a cross-send runs, a paste into the address, another press of any
// order button or a cancel changes and sends nothing: the withdrawal goes to
// the address confirmed.
TEST_F(TradingOrdersTest, CrossSendHoldsWhatWasConfirmed)
{
    SendScript(1000, BIDS);
    Edit("CSUnitsInput")->setText("0.01");
    Edit("CSUnitsAddress")->setText("Tconfirmed");
    Edit("WithdrawUnitsInput")->setText("5");
    Edit("UnitsInput")->setText("1");
    Edit("BuyBidPriceEdit")->setText("1");
    QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOpenOrdersTable",
                              Q_ARG(QString, R"({"success":true,"result":[{"OrderUuid":"id-1"}]})"));
    NewRequests();
    const char* const controls[] = {"CSUnitsInput", "CSUnitsAddress", "CSUnitsBtn", "CSPasteButton", "CS_Max_Amount",
                                    "BuyTVR", "SellTVRBTN", "UnitsInput", "WithdrawUnitsBtn", "WithdrawAddress",
                                    "OpenOrdersTable"};
    int nDisabled = 0;
    duringPause = [&] {
        for (const char* name : controls)
            nDisabled += !page->findChild<QWidget*>(name)->isEnabled();
        if (pauses.back() != 5000)
            return;
        QApplication::clipboard()->setText("Televil", QClipboard::Clipboard);
        RunSlot("on_CSPasteButton_clicked");
        Edit("CSUnitsInput")->setText("999");
        Widget<QPushButton>("CSUnitsBtn")->click();
        RunSlot("on_CSUnitsBtn_clicked");
        RunSlot("on_WithdrawUnitsBtn_clicked");
        RunSlot("on_BuyTVR_clicked");
        RunSlot("on_SellTVRBTN_clicked");
        Widget<QTableWidget>("OpenOrdersTable")->cellClicked(0, 9);
    };
    SendConfirmed();
    EXPECT_EQ(Edit("CSUnitsAddress")->text(), "Televil");
    EXPECT_EQ(NewOrders(), QStringList({"public/getorderbook", "market/selllimit 50.00000000@0.00010000",
                                        "market/selllimit 100.00000000@0.00005000",
                                        "market/selllimit 25.50000000@0.00002000",
                                        // the edit's own label refresh
                                        "account/getbalance", "public/getorderbook",
                                        "account/withdraw QRN 0.01000000>Tconfirmed"}));
    EXPECT_EQ(nDisabled, 3 * int(std::size(controls)));
    for (const char* name : controls)
        EXPECT_TRUE(page->findChild<QWidget*>(name)->isEnabled()) << name;
}

// While a cross-send runs, the Settings tab changes nothing: loading, saving
// or testing other keys, by button, by Return or by slot, waits for its end,
// so every order and the withdrawal go out from the account confirmed.
TEST_F(TradingOrdersTest, SettingsWaitForTheOperation)
{
    SendScript(1000, BIDS);
    // Other keys saved, as a user would have them ready to load.
    Widget<QLineEdit>("ApiKeyInput")->setText("other-key");
    Widget<QLineEdit>("SecretKeyInput")->setText("other-secret");
    Widget<QLineEdit>("PasswordInput")->setText("other password");
    {
        ModalResponder responder;
        responder.expectBox("API Configuration Complete", QMessageBox::Ok);
        Widget<QPushButton>("SaveKeys")->click();
        ASSERT_EQ(responder.pending(), 0);
    }
    ConfirmKeys("key", "sec");
    const QString cache = QString::fromStdString((GetDataDir(true) / "APIcache.txt").string());
    QFile saved(cache);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray file = saved.readAll();
    saved.close();
    Edit("CSUnitsInput")->setText("0.01");
    Edit("CSUnitsAddress")->setText("Tdest");
    NewRequests();

    int nDisabled = 0;
    duringPause = [&] {
        if (pauses.size() != 1)
            return;
        for (const char* name : {"LoadKeys", "SaveKeys", "UpdateKeys", "PasswordInput", "ApiKeyInput", "SecretKeyInput"})
            nDisabled += !page->findChild<QWidget*>(name)->isEnabled();
        Widget<QLineEdit>("PasswordInput")->setText("other password");
        Widget<QLineEdit>("ApiKeyInput")->setText("typed-key");
        for (const char* button : {"LoadKeys", "SaveKeys", "UpdateKeys"})
            Widget<QPushButton>(button)->click();
        QTest::keyClick(Widget<QLineEdit>("PasswordInput"), Qt::Key_Return);
        RunSlot("on_LoadKeys_clicked");
        RunSlot("on_SaveKeys_clicked");
        RunSlot("on_UpdateKeys_clicked");
    };
    SendConfirmed();
    EXPECT_EQ(nDisabled, 6);
    const std::vector<LoggedRequest> requests = NewRequests();
    ASSERT_EQ(requests.size(), 5u);
    for (const LoggedRequest& r : requests) {
        EXPECT_NE(r.path, "account/getorderhistory");
        EXPECT_TRUE(r.valid) << r.path.toStdString();
        if (r.path != "public/getorderbook") {
            EXPECT_EQ(r.Value("apikey"), "key") << r.path.toStdString();
        }
    }
    EXPECT_EQ(Keys(), std::make_pair(QString("key"), QString("sec")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), file);
    // Afterwards the Settings tab works again.
    EXPECT_TRUE(Widget<QPushButton>("LoadKeys")->isEnabled());
}

// The boxes of a failed order, cancel, withdrawal or cross-send say what
// happened: the exchange out of reach, or its own message, whether it came
// with a refusal or with an HTTP error status.
TEST_F(TradingOrdersTest, FailuresSayWhy)
{
    ReservedLoopbackPort refused;
    const QString unreachable = "https://127.0.0.1:" + QString::number(refused.Port()) + "/api/v1.1/";
    Edit("UnitsInput")->setText("100");
    Edit("BuyBidPriceEdit")->setText("0.0001");
    Edit("UnitsInputTVR")->setText("100");
    Edit("SellBidPriceEdit")->setText("0.0001");
    Edit("WithdrawUnitsInput")->setText("5");
    Edit("WithdrawAddress")->setText("Tdest");
    Edit("CSUnitsAddress")->setText("Tdest");
    struct Case {
        const char* name;
        bool fUnreachable;
        QJsonObject answer;
        QString text;
    };
    const Case cases[] = {
        {"unreachable", true, {}, "The exchange could not be reached: the connection was refused."},
        {"401", false, QJsonObject{{"status", 401}, {"body", R"({"success":false,"message":"APIKEY_INVALID"})"}},
         "APIKEY_INVALID"},
        {"refusal without a reason", false, Body(R"({"success":false,"message":""})"),
         "The exchange refused the request without giving a reason."},
    };
    struct Action {
        const char* name;
        std::function<void()> run;
        const char* question;
        const char* title;
    };
    const std::vector<Action> actions = {
        {"buy", [&] { Widget<QPushButton>("BuyTVR")->click(); }, "Buy Order", "Buy Order Failed"},
        {"sell", [&] { Widget<QPushButton>("SellTVRBTN")->click(); }, "Sell Order", "Sell Order Failed"},
        {"withdraw", [&] { Widget<QPushButton>("WithdrawUnitsBtn")->click(); }, "Withdraw", "Failed"},
        {"cancel", [&] { Widget<QTableWidget>("OpenOrdersTable")->cellClicked(0, 9); }, "Cancel Order",
         "Failed To Cancel Order"},
        // The book fails before any question.
        {"cross-send", [&] { Widget<QPushButton>("CSUnitsBtn")->click(); }, nullptr, "Cross-Send"},
    };
    for (const Case& c : cases) {
        QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY, c.fUnreachable ? unreachable : base);
        QJsonObject paths;
        for (const char* path : {"market/buylimit", "market/selllimit", "account/withdraw", "market/cancel",
                                 "public/getorderbook", "account/getbalance"})
            paths[path] = c.answer;
        Answers(paths, "sec");
        Edit("CSUnitsInput")->setText("0.01");
        QMetaObject::invokeMethod(page.get(), "ParseAndPopulateOpenOrdersTable",
                                  Q_ARG(QString, R"({"success":true,"result":[{"OrderUuid":"id-1"}]})"));
        for (const Action& a : actions) {
            ModalResponder responder;
            if (a.question)
                responder.expectBox(a.question, QMessageBox::Yes);
            responder.expectBox(a.title, QMessageBox::Ok);
            a.run();
            EXPECT_EQ(responder.pending(), 0) << c.name << " " << a.name;
            ASSERT_FALSE(responder.seen().isEmpty()) << c.name << " " << a.name;
            EXPECT_EQ(responder.seen().back().text, c.text) << c.name << " " << a.name;
            EXPECT_EQ(responder.seen().back().textFormat, Qt::PlainText) << c.name << " " << a.name;
        }
    }
}

// The TVR withdrawal asks with the amount less its fee and sends the whole
// amount; its Max button, the deposit address and the paste buttons.
TEST_F(TradingOrdersTest, WithdrawalAndDeposit)
{
    Answers(QJsonObject{{"account/getbalance currency=TVR", Body(BalanceReply(12.5))}}, "sec");
    Widget<QPushButton>("Withdraw_Max_Amount")->click();
    EXPECT_EQ(Edit("WithdrawUnitsInput")->text(), "12.50000000");
    Edit("WithdrawAddress")->setText("Tdest");
    NewRequests();
    struct Case {
        QMessageBox::StandardButton answer;
        QJsonObject reply;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {QMessageBox::No, {}, nullptr, nullptr},
        {QMessageBox::Yes, Body(R"({"success":true,"message":"","result":{"uuid":"w-1"}})"), "Success",
         "Withdrawal Successful !"},
        {QMessageBox::Yes, Body(REFUSED), "Failed", "<b>INSUFFICIENT_FUNDS</b>"},
        {QMessageBox::Yes, QJsonObject{{"status", 500}}, "Failed",
         "The exchange answered with HTTP status 500 Internal Server Error."},
    };
    for (const Case& c : cases) {
        Answers(QJsonObject{{"account/withdraw", c.reply}}, "sec");
        ModalResponder responder;
        responder.expectBox("Withdraw", c.answer);
        if (c.title)
            responder.expectBox(c.title, QMessageBox::Ok);
        Widget<QPushButton>("WithdrawUnitsBtn")->click();
        EXPECT_EQ(responder.pending(), 0);
        ASSERT_EQ(responder.seen().size(), c.title ? 2 : 1);
        EXPECT_EQ(responder.seen()[0].text, "Are you sure you want to Withdraw 12.48000000 TVR to Tdest ?");
        if (c.title) {
            EXPECT_EQ(responder.seen()[1].text, c.text);
            EXPECT_EQ(NewOrders(), QStringList({"account/withdraw TVR 12.50000000>Tdest"}));
        } else {
            EXPECT_TRUE(NewRequests().empty());
        }
    }

    QLabel* deposit = Widget<QLabel>("DepositAddressLabel");
    Answers(QJsonObject{{"account/getdepositaddress",
                         Body(R"({"success":true,"message":"","result":{"Currency":"TVR","Address":"TdepositAbc<b>"}})")}});
    Widget<QPushButton>("GenDepositBTN")->click();
    EXPECT_EQ(deposit->text(), "TdepositAbc<b>");
    EXPECT_EQ(deposit->textFormat(), Qt::PlainText);
    QApplication::clipboard()->clear(QClipboard::Clipboard);
    Widget<QToolButton>("DepositCopyButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "TdepositAbc<b>");
    if (QApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), "TdepositAbc<b>");
    }
    Answers(QJsonObject{{"account/getdepositaddress", Body(R"({"success":true,"message":"","result":{}})")}});
    Widget<QPushButton>("GenDepositBTN")->click();
    EXPECT_EQ(deposit->text(), "");

    struct Paste {
        const char* button;
        const char* field;
    };
    for (const Paste& p : {Paste{"CSPasteButton", "CSUnitsAddress"}, Paste{"WithdrawPasteButton", "WithdrawAddress"}}) {
        QApplication::clipboard()->setText(QString("Tpasted-") + p.field, QClipboard::Clipboard);
        Widget<QToolButton>(p.button)->click();
        EXPECT_EQ(Edit(p.field)->text(), QString("Tpasted-") + p.field);
    }
}

// The unlock gate over the GUI node's encrypted wallet: cancelled, nothing
// goes out after the question and the wallet stays locked; accepted, the
// operation goes ahead with the wallet locked again at once, never held open
// while the exchange answers (or fails to).
class TradingOnNode : public GuiNodeTest, public TradingPageHarness
{
protected:
    void SetUp() override
    {
        GuiNodeTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        StartPage();
    }
    void TearDown() override
    {
        StopPage();
        GuiNodeTest::TearDown();
    }
};

TEST_F(TradingOnNode, UnlockGate)
{
    if (!page)
        return;
    FastCalibration fast;
    WalletModel model(pwalletMain, nullptr);
    const SecureString pass("exchange gate");
    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    ASSERT_TRUE(pwalletMain->IsLocked());
    page->setModel(&model);
    ConfirmKeys("key", "sec");
    bool fAccept = false;
    int nAsked = 0;
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (fAccept) {
            ASSERT_TRUE(model.setWalletLocked(false, pass));
        }
    });
    bool fUnlockedInPause = false;
    page->SetSleeper([&](int) { fUnlockedInPause = fUnlockedInPause || !pwalletMain->IsLocked(); });
    // Looks every 5 ms, in the nested loops the requests wait in; the orders
    // and withdrawals are answered 0.3 s late, so it looks many times during
    // each.
    int nUnlockedLooks = 0, nLooks = 0;
    QTimer looker;
    QObject::connect(&looker, &QTimer::timeout, [&] {
        ++nLooks;
        nUnlockedLooks += !pwalletMain->IsLocked();
    });
    looker.start(5);

    const QJsonObject late{{"delay", 0.3}, {"body", R"({"success":true,"message":"","result":{}})"}};
    WriteScript(QJsonObject{{"secret", "sec"},
                            {"book", QJsonObject{{"buy", Book({{0.0001, 1000}})}}},
                            {"paths", QJsonObject{{"account/getbalance currency=TVR", Body(BalanceReply(1000))},
                                                  {"market/selllimit", late},
                                                  {"account/withdraw", late}}}});
    page->findChild<QLineEdit*>("CSUnitsInput")->setText("0.01");
    page->findChild<QLineEdit*>("CSUnitsAddress")->setText("Tdest");
    page->findChild<QLineEdit*>("WithdrawUnitsInput")->setText("3");
    page->findChild<QLineEdit*>("WithdrawAddress")->setText("Tdest");
    struct Case {
        const char* button;
        const char* question;
        bool fAccept;
        QStringList paths;
        const char* result;
    };
    const Case cases[] = {
        {"CSUnitsBtn", "Cross-Send", false, {"public/getorderbook"}, nullptr},
        {"WithdrawUnitsBtn", "Withdraw", false, {}, nullptr},
        {"CSUnitsBtn", "Cross-Send", true, {"public/getorderbook", "market/selllimit", "account/withdraw"}, "Success"},
        {"WithdrawUnitsBtn", "Withdraw", true, {"account/withdraw"}, "Success"},
    };
    for (const Case& c : cases) {
        fAccept = c.fAccept;
        nAsked = 0;
        fUnlockedInPause = false;
        nUnlockedLooks = nLooks = 0;
        NewPaths();
        ModalResponder responder;
        responder.expectBox(c.question, QMessageBox::Yes);
        if (c.result)
            responder.expectBox(c.result, QMessageBox::Ok);
        page->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(responder.pending(), 0) << c.button;
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << c.button;
        EXPECT_EQ(nAsked, 1) << c.button;
        EXPECT_EQ(NewPaths(), c.paths) << c.button << " " << c.fAccept;
        EXPECT_TRUE(pwalletMain->IsLocked()) << c.button << " " << c.fAccept;
        EXPECT_FALSE(fUnlockedInPause) << c.button;
        EXPECT_EQ(nUnlockedLooks, 0) << c.button << " " << c.fAccept << " of " << nLooks;
        if (c.fAccept) {
            EXPECT_GT(nLooks, 0) << c.button;
        }
    }
}
