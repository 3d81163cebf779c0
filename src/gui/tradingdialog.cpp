#include "gui/tradingdialog.h"

#include "gui/guiutil.h"
#include "gui/tradingkeyfile.h"
#include "gui/tradingrequest.h"
#include "gui/walletmodel.h"
#include "gui/weblinks.h"
#include "allocators.h"
#include "hash.h"
#include "util.h"
#include "utilstrencodings.h"

#include "ui_tradingdialog.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QDate>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

const char* const tradingDialog::EXCHANGE_URL_KEY = "exchangeUrl";
const char* const tradingDialog::EXCHANGE_CA_FILE_KEY = "exchangeCaFile";

namespace {
// The nonce every signed request carries: one fixed eight-digit value, never
// incremented, as the exchange's requests have always been formed (chosen
// once; the digits carry no meaning).
const char* const FIXED_NONCE = "31415926";

// What the exchange takes for a withdrawal of QRN; the cross-send's note
// quotes it.
const double WITHDRAWAL_FEE_QRN = 0.0002;

const char* const MARKET = "QRN-TVR";

// Numbers go out in fixed point with eight decimals whatever the locale.
QString Amount(double x)
{
    return QString::number(x, 'f', 8);
}

void SetUpTable(QTableWidget& table, const QStringList& headers, const char* styleSheet)
{
    table.setColumnCount(headers.size());
    table.verticalHeader()->setVisible(false);
    table.setRowCount(0);
    table.setHorizontalHeaderLabels(headers);
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    table.horizontalHeader()->setStyleSheet(styleSheet);
}

QJsonObject TopObject(const QString& response)
{
    return QJsonDocument::fromJson(response.toUtf8()).object();
}

// A reply the exchange carried out; anything else ("Error", not JSON, a
// refusal) leaves the shown values alone.
bool Usable(const QString& response)
{
    return TopObject(response).value("success").toBool(false);
}

void AppendRow(QTableWidget& table, const QStringList& cells)
{
    const int row = table.rowCount();
    table.insertRow(row);
    for (int col = 0; col < cells.size(); ++col)
        table.setItem(row, col, new QTableWidgetItem(cells[col]));
}

QString Number(const QJsonObject& o, const QString& key)
{
    return Amount(o.value(key).toDouble());
}

const char* const BLUE_FIGURE = "<span style='font-weight:bold; font-size:12px; color:blue'>";
const char* const GREEN_FIGURE = "<span style='font-weight:bold; font-size:12px; color:green'>";
const char* const RED_FIGURE = "<span style='font-weight:bold; font-size:12px; color:red'>";
const char* const TABLE_HEADER_STYLE = "QHeaderView::section, QHeaderView::section * {font-weight :bold;}";
} // namespace

namespace {
// The exchange's trading fee, in percent of an order's value: added to a
// buy's cost, taken from a sell's proceeds.
const double TRADING_FEE_PERCENT = 0.25;
// What the exchange takes for a withdrawal of TVR.
const double WITHDRAWAL_FEE_TVR = 0.02;
// The cross-send's pauses: after each partial order that went through, and
// before each withdrawal (the sold QRN must be credited first).
const int PARTIAL_ORDER_PAUSE_MS = 100;
const int WITHDRAWAL_PAUSE_MS = 5000;
// The exchange's message for an order below its minimum value.
const char* const DUST_MESSAGE = "DUST_TRADE_DISALLOWED_MIN_VALUE_50K_SAT";
// The file of the saved keys, in the network's data directory.
const char* const API_CACHE_FILE = "APIcache.txt";
// Passwords of this many bytes or fewer are refused.
const int MAX_SHORT_PASSWORD = 6;

// A number typed by the user: the C locale's reading of the trimmed text, 0
// for anything that is not a number.
double ReadNumber(const QString& text)
{
    bool fOk = false;
    const double value = text.trimmed().toDouble(&fOk);
    return fOk ? value : 0;
}

// The number a value label shows, without its markup.
double LabelNumber(const QLabel& label)
{
    static const QRegularExpression tags("<[^>]*>");
    return ReadNumber(QString(label.text()).remove(tags));
}

// An amount that goes out as more than 0.00000000.
bool Positive(double x)
{
    return std::isfinite(x) && x > 0 && Amount(x) != Amount(0);
}

QString Message(const QString& reply)
{
    return TopObject(reply).value("message").toString();
}

// What a bid of the order book brings after the trading fee.
struct Bid {
    double rate;
    double quantity;
    double Yield() const { return rate * quantity - rate * quantity / 100 * TRADING_FEE_PERCENT; }
};

// The bids in the book's order; one without a usable rate or quantity cannot
// be valued or sold into and is left out.
std::vector<Bid> Bids(const QJsonObject& book)
{
    std::vector<Bid> bids;
    for (const QJsonValue& element : book.value("buy").toArray()) {
        const QJsonObject o = element.toObject();
        const Bid bid{o.value("Rate").toDouble(), o.value("Quantity").toDouble()};
        if (Positive(bid.rate) && Positive(bid.quantity))
            bids.push_back(bid);
    }
    return bids;
}

// A cross-send of an amount of QRN, worked out on one order book before the
// user is asked: the orders it places, down the bids, are the ones it was
// asked with, so what the question states is what goes out.
struct CrossSendPlan {
    // The bids that do not cover the rest, each sold whole.
    std::vector<Bid> partials;
    // The bid that covers the rest, and the QRN left for it; without one the
    // book cannot raise the amount.
    bool fCovered = false;
    Bid last{0, 0};
    double remaining = 0;
    // What all the orders sell, the lowest rate among them and the QRN they
    // bring after the trading fee, the last order raised to its minimum value.
    double tvr = 0;
    double lowest = 0;
    double raised = 0;
};

// The exchange refuses orders worth less; the cross-send's final order is
// raised to this value.
const double MIN_FINAL_ORDER_QRN = 0.00051;

CrossSendPlan PlanCrossSend(const std::vector<Bid>& bids, double amount)
{
    CrossSendPlan plan;
    double remaining = amount;
    for (const Bid& bid : bids) {
        plan.lowest = plan.lowest == 0 ? bid.rate : std::min(plan.lowest, bid.rate);
        if (remaining / bid.rate - bid.quantity > 0) {
            plan.partials.push_back(bid);
            remaining -= bid.Yield();
            plan.tvr += bid.quantity;
            plan.raised += bid.Yield();
            continue;
        }
        plan.fCovered = true;
        plan.last = bid;
        plan.remaining = remaining;
        const Bid lastOrder{bid.rate, std::max(remaining, MIN_FINAL_ORDER_QRN) / bid.rate};
        plan.tvr += lastOrder.quantity;
        plan.raised += lastOrder.Yield();
        break;
    }
    return plan;
}

// Boxes that show a text from outside (the exchange's replies, the user's
// own input) as the text it is, never as markup.
void ShowPlain(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool Confirmed(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

// The lines of a file as a stream reads them: split at line feeds, with no
// empty line after a final line feed.
QList<QByteArray> Lines(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    if (data.isEmpty() || data.endsWith('\n'))
        lines.removeLast();
    return lines;
}

// The path of the saved keys; empty when there is no data directory.
QString ApiCachePath()
{
    const boost::filesystem::path& dir = GetDataDir(true);
    return dir.empty() ? QString() : QString::fromStdString((dir / API_CACHE_FILE).string());
}
} // namespace

// One order, cancel, withdrawal, cross-send, or a key test with its save or
// load. While it runs (its question, its requests, its pauses) the fields it
// reads and every control that would start another or change the keys are
// disabled, and a press that still arrives does nothing: what the user
// confirmed is what is sent, once, from the account it was confirmed on.
class tradingDialog::Operation
{
public:
    explicit Operation(tradingDialog& pageIn) : page(pageIn), fStarted(!pageIn.fOperationRunning)
    {
        if (!fStarted)
            return;
        page.fOperationRunning = true;
        for (QWidget* widget : Controls())
            widget->setEnabled(false);
    }
    ~Operation()
    {
        if (!fStarted)
            return;
        for (QWidget* widget : Controls())
            widget->setEnabled(true);
        page.fOperationRunning = false;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool Started() const { return fStarted; }

private:
    QList<QWidget*> Controls() const
    {
        const Ui::tradingDialog& ui = *page.ui;
        return {ui.UnitsInput, ui.UnitsInputTVR, ui.BuyBidPriceEdit, ui.SellBidPriceEdit, ui.BuyBidcomboBox,
                ui.SellBidcomboBox, ui.Buy_Max_Amount, ui.Sell_Max_Amount, ui.BuyTVR, ui.SellTVRBTN,
                ui.OpenOrdersTable, ui.CSUnitsInput, ui.CSUnitsAddress, ui.CSPasteButton, ui.CS_Max_Amount,
                ui.CSUnitsBtn, ui.WithdrawUnitsInput, ui.WithdrawAddress, ui.WithdrawPasteButton,
                ui.Withdraw_Max_Amount, ui.WithdrawUnitsBtn, ui.ApiKeyInput, ui.KeyPasteButton,
                ui.SecretKeyInput, ui.SecretPasteButton, ui.PasswordInput, ui.LoadKeys, ui.UpdateKeys,
                ui.SaveKeys};
    }

    tradingDialog& page;
    const bool fStarted;
};

tradingDialog::tradingDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::tradingDialog), timerid(0), timer(nullptr), model(nullptr),
      nRequestTimeoutMs(DEFAULT_EXCHANGE_TIMEOUT_MS)
{
    ui->setupUi(this);
    timerid = 0;
    // Until the exchange answers, the header reads zero, with its captions.
    ShowMarketSummary(QJsonObject());
    ui->MarketStatusLabel->setTextFormat(Qt::PlainText);
    ui->MarketStatusLabel->hide();

    qDebug() << "Expected this";

    for (QLabel* label : {ui->QrnAvailableLabel, ui->TVRAvailableLabel, ui->BuyCostLabel, ui->SellCostLabel,
                          ui->ExchangeQRNLabel, ui->ExchangeTVRLabel, ui->CSDumpLabel, ui->CSTotalLabel,
                          ui->CSReceiveLabel})
        label->setTextFormat(Qt::RichText);

    // The form's texts leave two values to the code: the exchange's key page
    // and the withdrawal fee, so each is written in one place only.
    ui->label232_16->setText(ui->label232_16->text().arg(QString::fromLatin1(WebLinks::EXCHANGE_KEYS)));
    ui->label232_15->setText(ui->label232_15->text().arg(QString::number(WITHDRAWAL_FEE_QRN)));

    for (int index : {0, 1, 3, 4, 5})
        ui->TradingTabWidget->setTabEnabled(index, false);

    // Return in the password field acts as a click on "Load API Keys".
    connect(ui->PasswordInput, SIGNAL(returnPressed()), ui->LoadKeys, SIGNAL(clicked()));

    CreateOrderBookTables(*ui->BidsTable, QStringList() << "SUM(QRN)" << "TOTAL(QRN)" << "TVR(SIZE)" << "BID(QRN)");
    CreateOrderBookTables(*ui->AsksTable, QStringList() << "ASK(QRN)" << "TVR(SIZE)" << "TOTAL(QRN)" << "SUM(QRN)");

    SetUpTable(*ui->MarketHistoryTable,
               QStringList() << "DATE" << "BUY/SELL" << "BID/ASK" << "TOTAL UNITS(TVR)" << "TOTAL COST(QRN",
               TABLE_HEADER_STYLE);
    SetUpTable(*ui->TradeHistoryTable,
               QStringList() << "Date Time" << "Exchange" << "OrderType" << "Limit" << "QTY" << "QTY_Rem" << "Price"
                             << "PricePerUnit" << "Closed",
               TABLE_HEADER_STYLE);
    SetUpTable(*ui->OpenOrdersTable,
               QStringList() << "OrderId" << "Date Time" << "Exchange" << "OrderType" << "Limit" << "QTY" << "QTY_Rem"
                             << "Price" << "PricePerUnit" << "Cancel Order",
               TABLE_HEADER_STYLE);
    ui->OpenOrdersTable->setColumnHidden(0, true);

    connect(ui->OpenOrdersTable, &QTableWidget::cellClicked, this, &tradingDialog::CancelOrderSlot);

    // The exchange's deposit address is shown as the text it is.
    ui->DepositAddressLabel->setTextFormat(Qt::PlainText);
    sleeper = [](int nMilliseconds) { QThread::msleep(nMilliseconds); };
}

tradingDialog::~tradingDialog()
{
    delete ui;
}

void tradingDialog::setModel(WalletModel* walletModel)
{
    model = walletModel;
}

namespace {
// The refresh timer's period, and the pause after each refresh.
const int REFRESH_INTERVAL_MS = 5000;

// A reply worth showing: not a failed request, not nothing.
bool Arrived(const QString& reply)
{
    return !reply.isEmpty() && reply != "Error";
}
} // namespace

void tradingDialog::InitTrading()
{
    SetExchangeInfoTextLabels();
    ActionsOnSwitch(-1);
    qDebug() << "Updater called";
    if (timerid == 0) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &tradingDialog::UpdaterFunction);
        timer->start(REFRESH_INTERVAL_MS);
        timerid = timer->timerId();
    }
}

void tradingDialog::UpdaterFunction()
{
    timer->stop();
    SetExchangeInfoTextLabels();
    ActionsOnSwitch(-1);
    timer->start(REFRESH_INTERVAL_MS);
}

void tradingDialog::on_TradingTabWidget_tabBarClicked(int index)
{
    if (!timer) {
        ActionsOnSwitch(index);
        return;
    }
    timer->stop();
    ActionsOnSwitch(index);
    timer->start(REFRESH_INTERVAL_MS);
}

int tradingDialog::SetExchangeInfoTextLabels()
{
    const QString reply = GetMarketSummary();
    // Zeros after a failure would read as a real market: keep the last figures,
    // and say why they are not new.
    if (!Usable(reply)) {
        ui->MarketStatusLabel->setText(Why(reply));
        ui->MarketStatusLabel->show();
        return 0;
    }
    ui->MarketStatusLabel->hide();
    if (GetResultArrayFromJSONObject(reply).isEmpty())
        return 0;
    ShowMarketSummary(GetResultObjectFromJSONArray(reply));
    return 0;
}

void tradingDialog::ShowMarketSummary(const QJsonObject& summary)
{
    for (QLabel* label : {ui->Ask, ui->Bid, ui->volumet, ui->volumebtc})
        label->setTextFormat(Qt::RichText);
    ui->Ask->setText("<b>Ask:</b> <span style='font-weight:bold; font-size:12px; color:Red'>" + Number(summary, "Ask") +
                     "</span> QRN");
    ui->Bid->setText("<b>Bid:</b> <span style='font-weight:bold; font-size:12px; color:Green;'>" +
                     Number(summary, "Bid") + "</span> QRN");
    ui->volumet->setText("<b>TVR Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>" +
                         Number(summary, "Volume") + "</span> TVR");
    ui->volumebtc->setText("<b>QRN Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>" +
                           Number(summary, "BaseVolume") + "</span> QRN");
}

void tradingDialog::reject()
{
}

void tradingDialog::ActionsOnSwitch(int index)
{
    if (index == -1)
        index = ui->TradingTabWidget->currentIndex();
    switch (index) {
    case 0: {
        const QString qrn = GetBalance("QRN");
        const QString tvr = GetBalance("TVR");
        const QString book = GetOrderBook();
        if (Arrived(qrn) && Arrived(tvr))
            DisplayBalance(*ui->QrnAvailableLabel, *ui->TVRAvailableLabel, qrn, tvr);
        if (Arrived(book))
            ParseAndPopulateOrderBookTables(book);
        break;
    }
    case 1: {
        const QString tvr = GetBalance("TVR");
        const QString qrn = GetBalance("QRN");
        if (Arrived(tvr) && Arrived(qrn))
            DisplayBalance(*ui->ExchangeTVRLabel, *ui->ExchangeQRNLabel, tvr, qrn);
        break;
    }
    case 2: {
        const QString reply = GetMarketHistory();
        if (Arrived(reply))
            ParseAndPopulateMarketHistoryTable(reply);
        break;
    }
    case 3: {
        const QString reply = GetOpenOrders();
        if (Arrived(reply))
            ParseAndPopulateOpenOrdersTable(reply);
        break;
    }
    case 4: {
        const QString reply = GetAccountHistory();
        if (Arrived(reply))
            ParseAndPopulateAccountHistoryTable(reply);
        break;
    }
    case 5: {
        const QString qrn = GetBalance("QRN");
        if (Arrived(qrn))
            DisplayBalance(*ui->BrevaltBalanceLabel, *ui->BrevaltAvailableLabel, *ui->BrevaltPendingLabel, "QRN", qrn);
        const QString tvr = GetBalance("TVR");
        if (Arrived(tvr))
            DisplayBalance(*ui->TVRBalanceLabel, *ui->TVRAvailableLabel_2, *ui->TVRPendingLabel, "TVR", tvr);
        break;
    }
    default:
        break;
    }
}

void tradingDialog::CreateOrderBookTables(QTableWidget& Table, QStringList TableHeader)
{
    SetUpTable(Table, TableHeader, "QHeaderView::section, QHeaderView::section * { font-weight :bold;}");
}

QJsonObject tradingDialog::GetResultObjectFromJSONObject(QString response)
{
    return TopObject(response).value("result").toObject();
}

QJsonArray tradingDialog::GetResultArrayFromJSONObject(QString response)
{
    return TopObject(response).value("result").toArray();
}

QJsonObject tradingDialog::GetResultObjectFromJSONArray(QString response)
{
    QJsonObject last;
    for (const QJsonValue& element : GetResultArrayFromJSONObject(response))
        last = element.toObject();
    return last;
}

void tradingDialog::ParseAndPopulateOrderBookTables(QString Response)
{
    const QJsonObject result = GetResultObjectFromJSONObject(Response);
    const QJsonArray buys = result.value("buy").toArray();
    const QJsonArray sells = result.value("sell").toArray();

    ui->AsksTable->setRowCount(0);
    double askTotal = 0, askQuantity = 0;
    for (const QJsonValue& element : sells) {
        const QJsonObject o = element.toObject();
        const double rate = o.value("Rate").toDouble(), quantity = o.value("Quantity").toDouble();
        const double total = rate * quantity;
        askTotal += total;
        AppendRow(*ui->AsksTable, {Amount(rate), Amount(quantity), Amount(total), Amount(askTotal)});
        askQuantity += quantity;
    }

    ui->BidsTable->setRowCount(0);
    double bidTotal = 0, bidQuantity = 0;
    for (const QJsonValue& element : buys) {
        const QJsonObject o = element.toObject();
        const double rate = o.value("Rate").toDouble(), quantity = o.value("Quantity").toDouble();
        const double total = rate * quantity;
        bidTotal += total;
        AppendRow(*ui->BidsTable, {Amount(bidTotal), Amount(total), Amount(quantity), Amount(rate)});
        bidQuantity += quantity;
    }

    ui->TVRSupply->setText("<b>Supply:</b> " + QString(BLUE_FIGURE) + Amount(askQuantity) + "</span><b> TVR</b>");
    ui->QrnSupply->setText(BLUE_FIGURE + Amount(askTotal) + "</span><b> QRN</b>");
    ui->AsksCount->setText("<b>Ask's :</b> " + QString(BLUE_FIGURE) + QString::number(ui->AsksTable->rowCount()) + "</span>");
    ui->TVRDemand->setText("<b>Demand:</b> " + QString(BLUE_FIGURE) + Amount(bidQuantity) + "</span><b> TVR</b>");
    ui->QrnDemand->setText(BLUE_FIGURE + Amount(bidTotal) + "</span><b> QRN</b>");
    ui->BidsCount->setText("<b>Bid's :</b> " + QString(BLUE_FIGURE) + QString::number(ui->BidsTable->rowCount()) + "</span>");
}

void tradingDialog::ParseAndPopulateMarketHistoryTable(QString Response)
{
    QTableWidget& table = *ui->MarketHistoryTable;
    table.setRowCount(0);
    for (const QJsonValue& element : GetResultArrayFromJSONObject(Response)) {
        const QJsonObject o = element.toObject();
        const QString type = o.value("OrderType").toString();
        AppendRow(table, {ExchangeTimeStampToReadable(o.value("TimeStamp").toString()), type, Number(o, "Price"),
                          Number(o, "Quantity"), Number(o, "Total")});
        table.item(table.rowCount() - 1, 1)
            ->setBackground(type == "BUY" ? QColor(150, 191, 70) : QColor(201, 119, 153));
    }
}

void tradingDialog::ParseAndPopulateOpenOrdersTable(QString Response)
{
    QTableWidget& table = *ui->OpenOrdersTable;
    table.setRowCount(0);
    for (const QJsonValue& element : GetResultArrayFromJSONObject(Response)) {
        const QJsonObject o = element.toObject();
        AppendRow(table, {o.value("OrderUuid").toString(), ExchangeTimeStampToReadable(o.value("Opened").toString()),
                          o.value("Exchange").toString(), o.value("OrderType").toString(), Number(o, "Limit"),
                          Number(o, "Quantity"), Number(o, "QuantityRemaining"), Number(o, "Price"),
                          Number(o, "PricePerUnit"), tr("Cancel Order")});
        QTableWidgetItem* cancel = table.item(table.rowCount() - 1, 9);
        cancel->setForeground(QBrush(QColor(255, 0, 0), Qt::SolidPattern));
        cancel->setTextAlignment(Qt::AlignCenter);
    }
}

void tradingDialog::ParseAndPopulateAccountHistoryTable(QString Response)
{
    QTableWidget& table = *ui->TradeHistoryTable;
    table.setRowCount(0);
    for (const QJsonValue& element : GetResultArrayFromJSONObject(Response)) {
        const QJsonObject o = element.toObject();
        AppendRow(table, {ExchangeTimeStampToReadable(o.value("TimeStamp").toString()), o.value("Exchange").toString(),
                          o.value("OrderType").toString(), Number(o, "Limit"), Number(o, "Quantity"),
                          Number(o, "QuantityRemaining"), Number(o, "Price"), Number(o, "PricePerUnit"),
                          o.value("Closed").toString()});
    }
}

void tradingDialog::DisplayBalance(QLabel& BalanceLabel, QLabel& Available, QLabel& Pending, QString Currency,
                                   QString Response)
{
    BalanceLabel.setTextFormat(Qt::RichText);
    Available.setTextFormat(Qt::RichText);
    Pending.setTextFormat(Qt::RichText);
    if (!Usable(Response))
        return;
    const QJsonObject result = GetResultObjectFromJSONObject(Response);
    const auto show = [&](QLabel& label, const char* key) {
        label.setText("<span style='font-weight:bold; font-size:11px; color:green'>" + Number(result, key) + "</span> " +
                      Currency);
    };
    show(BalanceLabel, "Balance");
    show(Available, "Available");
    show(Pending, "Pending");
}

void tradingDialog::DisplayBalance(QLabel& BalanceLabel, QLabel& BalanceLabel2, QString Response, QString Response2)
{
    DisplayBalance(BalanceLabel, Response);
    DisplayBalance(BalanceLabel2, Response2);
}

void tradingDialog::DisplayBalance(QLabel& BalanceLabel, QString Response)
{
    if (!Usable(Response))
        return;
    BalanceLabel.setText("<span style='font-weight:bold; font-size:12px; color:green'>" +
                         Number(GetResultObjectFromJSONObject(Response), "Available") + "</span>");
}

QString tradingDialog::ExchangeTimeStampToReadable(QString DateTime)
{
    const int t = DateTime.indexOf('T');
    const int p = DateTime.indexOf('.');
    const QDate date = QDate::fromString(DateTime.left(t), "yyyy-MM-dd");
    if (p >= 0)
        DateTime.remove(p, 8);
    DateTime.remove(0, t + 1);
    const QTime time = QTime::fromString(DateTime.right(t), "hh:mm:ss");
    const QLocale c = QLocale::c();
    return c.toString(date, "dd/MM/yyyy") + " " + c.toString(time, "hh:mm:ss A");
}

void tradingDialog::CancelOrderSlot(int row, int)
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    QTableWidget& table = *ui->OpenOrdersTable;
    const QString orderId = table.model()->data(table.model()->index(row, 0)).toString();
    if (QMessageBox::question(this, tr("Cancel Order"), tr("Are you sure you want to cancel the order?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        qDebug() << "Do Nothing";
        return;
    }
    const QString reply = CancelOrder(orderId);
    if (Usable(reply)) {
        // A refresh may have refilled the table while the question or the
        // request was open: the row to drop is the one holding this id.
        for (int r = table.rowCount() - 1; r >= 0; --r) {
            if (table.item(r, 0) && table.item(r, 0)->text() == orderId) {
                table.model()->removeRow(r);
                break;
            }
        }
        QMessageBox::information(this, tr("Success"), tr("You're order was cancelled."), QMessageBox::Ok);
    } else {
        // The exchange's message is shown as it came, never as markup.
        ShowPlain(this, QMessageBox::Information, tr("Failed To Cancel Order"), Why(reply));
    }
}

QByteArray tradingDialog::encryptDecrypt(QByteArray toEncrypt, QByteArray password)
{
    char key[8];
    for (int k = 0; k < 8; ++k)
        key[k] = k < password.size() ? password[k] : '\0';
    for (int i = 0; i < toEncrypt.size(); ++i)
        toEncrypt[i] = char(toEncrypt[i] ^ key[i % 8]);
    memory_cleanse(key, sizeof(key));
    return toEncrypt;
}

void tradingDialog::on_UpdateKeys_clicked()
{
    Operation operation(*this);
    if (operation.Started())
        TestKeys(false, false);
}

void tradingDialog::TestKeys(bool fSaved, bool fLoaded)
{
    const QString key = ui->ApiKeyInput->text();
    const QString secret = ui->SecretKeyInput->text();
    ApiKey = key;
    SecretKey = secret;
    const QString reply = GetAccountHistory();
    if (!Usable(reply)) {
        // Keys that failed must not sign what the page sends next.
        ApiKey = confirmedApiKey;
        SecretKey = confirmedSecretKey;
        // Wrong keys and an exchange out of reach call for different cures.
        ShowPlain(this, QMessageBox::Information, tr("API Configuration Failed"),
                  tr("Api configuration was unsuccesful.") + "\n" + Why(reply));
        return;
    }
    ApiKey = confirmedApiKey = key;
    SecretKey = confirmedSecretKey = secret;
    QString text = tr("Api connection has been successfully configured and tested.");
    if (fLoaded)
        text = tr("Your API keys have been loaded and the connection has been successfully configured and tested.");
    else if (fSaved)
        text = tr("Your API keys have been saved and the connection has been successfully configured and tested.");
    QMessageBox::information(this, tr("API Configuration Complete"), text, QMessageBox::Ok);
    ui->ApiKeyInput->setEchoMode(QLineEdit::Password);
    ui->SecretKeyInput->setEchoMode(QLineEdit::Password);
    ui->PasswordInput->clear();
    for (int index : {0, 1, 3, 4, 5})
        ui->TradingTabWidget->setTabEnabled(index, true);
}

bool tradingDialog::PasswordLongEnough(const QString& password)
{
    if (TradingKeyFile::WipedUtf8(password).bytes.size() > MAX_SHORT_PASSWORD)
        return true;
    QMessageBox::information(this, tr("Error !"), tr("Your password is too short !"), QMessageBox::Ok);
    return false;
}

void tradingDialog::on_SaveKeys_clicked()
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    const QString password = ui->PasswordInput->text();
    if (!PasswordLongEnough(password))
        return;
    const QString secret = ui->SecretKeyInput->text();
    const QString key = ui->ApiKeyInput->text();
    if (secret.contains('\n') || key.contains('\n')) {
        QMessageBox::information(this, tr("Error !"), tr("The API key and secret cannot hold line breaks."),
                                 QMessageBox::Ok);
        return;
    }
    // Always the sealed form, which any password can write: a file of the
    // older form is replaced by it here.
    const QString path = ApiCachePath();
    QByteArray content;
    const bool fSaved = TradingKeyFile::Seal(secret, key, password, content) && !path.isEmpty() &&
                        ReplaceFileAtomically(path.toStdString(), std::string(content.constData(), content.size()));
    if (!fSaved)
        ShowPlain(this, QMessageBox::Warning, tr("Save API Keys"),
                  tr("The API keys could not be written to %1: nothing was saved.")
                      .arg(path.isEmpty() ? QString::fromLatin1(API_CACHE_FILE) : path));
    TestKeys(fSaved, false);
}

void tradingDialog::on_LoadKeys_clicked()
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    const QString password = ui->PasswordInput->text();
    if (!PasswordLongEnough(password))
        return;
    const QString path = ApiCachePath();
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        file.close();
        if (TradingKeyFile::IsSealed(data)) {
            QString secret, key;
            switch (TradingKeyFile::Open(data, password, secret, key)) {
            case TradingKeyFile::Opened::OK:
                ui->SecretKeyInput->setText(secret);
                ui->ApiKeyInput->setText(key);
                break;
            case TradingKeyFile::Opened::WRONG_PASSWORD:
                ShowPlain(
                    this, QMessageBox::Warning, tr("Load API Keys"),
                    tr("The password does not open the API keys saved in %1, or the file was changed.").arg(path));
                return;
            case TradingKeyFile::Opened::DAMAGED:
                ShowPlain(this, QMessageBox::Warning, tr("Load API Keys"),
                          tr("The API keys saved in %1 cannot be read: the file is damaged.").arg(path));
                return;
            }
        } else {
            // The older form: each line XORed with the password's first
            // eight bytes; the next save replaces it.
            const TradingKeyFile::WipedUtf8 passwordUtf8(password);
            const QList<QByteArray> lines = Lines(data);
            const auto restored = [&](const QByteArray& line) {
                QByteArray value = encryptDecrypt(line, passwordUtf8.bytes);
                const int nul = value.indexOf('\0');
                const QString text = QString::fromUtf8(value.constData(), nul >= 0 ? nul : value.size());
                memory_cleanse(value.data(), (size_t)value.size());
                return text;
            };
            if (lines.size() > 0)
                ui->SecretKeyInput->setText(restored(lines[0]));
            if (lines.size() > 1)
                ui->ApiKeyInput->setText(restored(lines[1]));
        }
    }
    TestKeys(false, true);
}

void tradingDialog::on_KeyPasteButton_clicked()
{
    ui->ApiKeyInput->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void tradingDialog::on_SecretPasteButton_clicked()
{
    ui->SecretKeyInput->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void tradingDialog::CalculateBuyCostLabel()
{
    const double price = ReadNumber(ui->BuyBidPriceEdit->text());
    const double quantity = ReadNumber(ui->UnitsInput->text());
    const double value = price * quantity;
    const double cost = (value / 100) * TRADING_FEE_PERCENT + value;
    ui->BuyCostLabel->setText(RED_FIGURE + Amount(cost) + "</span>");
}

void tradingDialog::CalculateSellCostLabel()
{
    const double price = ReadNumber(ui->SellBidPriceEdit->text());
    const double quantity = ReadNumber(ui->UnitsInputTVR->text());
    const double value = price * quantity;
    const double proceeds = (value / -100) * TRADING_FEE_PERCENT + value;
    ui->SellCostLabel->setText(GREEN_FIGURE + Amount(proceeds) + "</span>");
}

void tradingDialog::on_UnitsInput_textChanged(QString) { CalculateBuyCostLabel(); }
void tradingDialog::on_BuyBidPriceEdit_textChanged(QString) { CalculateBuyCostLabel(); }
void tradingDialog::on_UnitsInputTVR_textChanged(QString) { CalculateSellCostLabel(); }
void tradingDialog::on_SellBidPriceEdit_textChanged(QString) { CalculateSellCostLabel(); }

void tradingDialog::on_Sell_Max_Amount_clicked()
{
    ui->UnitsInputTVR->setText(Number(GetResultObjectFromJSONObject(GetBalance("TVR")), "Available"));
}

void tradingDialog::on_Buy_Max_Amount_clicked()
{
    const double available = GetResultObjectFromJSONObject(GetBalance("QRN")).value("Available").toDouble();
    const QJsonObject summary = GetResultObjectFromJSONArray(GetMarketSummary());
    const double price = summary.value(ui->BuyBidcomboBox->currentText()).toDouble();
    // Without a price there is no maximum to write.
    if (!(price > 0) || !std::isfinite(price))
        return;
    const double q = available / price;
    const double units = (-TRADING_FEE_PERCENT / 100 * q) + q;
    ui->UnitsInput->setText(Amount(units));
}

void tradingDialog::on_BuyBidcomboBox_currentIndexChanged(QString key)
{
    ui->BuyBidPriceEdit->setText(Number(GetResultObjectFromJSONArray(GetMarketSummary()), key));
    CalculateBuyCostLabel();
}

void tradingDialog::on_SellBidcomboBox_currentIndexChanged(QString key)
{
    ui->SellBidPriceEdit->setText(Number(GetResultObjectFromJSONArray(GetMarketSummary()), key));
    CalculateSellCostLabel();
}

void tradingDialog::on_BuyTVR_clicked() { PlaceLimitOrder(true); }
void tradingDialog::on_SellTVRBTN_clicked() { PlaceLimitOrder(false); }

void tradingDialog::PlaceLimitOrder(bool fBuy)
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    const QString title = fBuy ? tr("Buy Order") : tr("Sell Order");
    const double quantity = ReadNumber((fBuy ? ui->UnitsInput : ui->UnitsInputTVR)->text());
    const double rate = ReadNumber((fBuy ? ui->BuyBidPriceEdit : ui->SellBidPriceEdit)->text());
    if (!Positive(quantity) || !Positive(rate)) {
        ShowPlain(this, QMessageBox::Information, tr("Invalid Order"),
                  tr("Enter a quantity and a price above 0.00000000, as numbers with a point for decimals."));
        return;
    }
    // The question names exactly what the request will carry.
    const QString question = fBuy ? "Are you sure you want to buy " + Amount(quantity) + "TVR @ " + Amount(rate) +
                                        " QRN Each"
                                  : "Are you sure you want to Sell " + Amount(quantity) + " TVR @ " + Amount(rate) +
                                        " QRN Each";
    if (!Confirmed(this, title, question))
        return;
    const QString reply = fBuy ? BuyTVR("buylimit", quantity, rate) : SellTVR("selllimit", quantity, rate);
    if (Usable(reply))
        QMessageBox::information(this, fBuy ? tr("Buy Order Initiated") : tr("Sell Order Initiated"),
                                 tr("You Placed an order"), QMessageBox::Ok);
    else
        ShowPlain(this, QMessageBox::Information, fBuy ? tr("Buy Order Failed") : tr("Sell Order Failed"), Why(reply));
}

void tradingDialog::CalculateCSReceiveLabel()
{
    const double available = GetResultObjectFromJSONObject(GetBalance("TVR")).value("Available").toDouble();
    const double amount = ReadNumber(ui->CSUnitsInput->text());
    // The figures the send would ask with on this book.
    const CrossSendPlan plan = PlanCrossSend(Bids(GetResultObjectFromJSONObject(GetOrderBook())), amount);
    if (plan.fCovered && available > plan.tvr) {
        ui->CSReceiveLabel->setText(GREEN_FIGURE + Amount(amount - WITHDRAWAL_FEE_QRN) + "</span>");
        ui->CSDumpLabel->setText(RED_FIGURE + Amount(plan.lowest) + "</span>");
        ui->CSTotalLabel->setText(RED_FIGURE + Amount(plan.tvr) + "</span>");
    } else {
        for (QLabel* label : {ui->CSReceiveLabel, ui->CSDumpLabel, ui->CSTotalLabel})
            label->setText(RED_FIGURE + QString("N/A") + "</span>");
    }
}

void tradingDialog::on_CSUnitsInput_textChanged(QString) { CalculateCSReceiveLabel(); }

void tradingDialog::on_CS_Max_Amount_clicked()
{
    double tvr = LabelNumber(*ui->ExchangeTVRLabel);
    double total = 0;
    for (const Bid& bid : Bids(GetResultObjectFromJSONObject(GetOrderBook()))) {
        if (tvr - bid.quantity > 0) {
            total += bid.Yield();
            tvr -= bid.quantity;
        } else {
            total += tvr * bid.rate - tvr * bid.rate / 100 * TRADING_FEE_PERCENT;
            break;
        }
    }
    ui->CSUnitsInput->setText(Amount(total));
}

namespace {
// The wallet's consent to an operation: at once when there is no wallet model
// or the wallet is not encrypted, else once the user unlocked it. The wallet
// takes no part in what follows, so what this unlocked is locked again before
// it returns, not held open while the exchange answers.
bool WalletConsents(WalletModel* model)
{
    if (!model)
        return true;
    const WalletModel::UnlockContext context(model->requestUnlock());
    return context.isValid();
}
} // namespace

QString tradingDialog::Why(const QString& reply) const
{
    if (reply == "Error" && !lastFailure.isEmpty())
        return lastFailure;
    const QJsonObject o = TopObject(reply);
    const QString message = o.value("message").toString();
    if (!message.isEmpty())
        return message;
    if (o.isEmpty())
        return tr("The exchange's answer could not be read.");
    return tr("The exchange refused the request without giving a reason.");
}

void tradingDialog::on_CSUnitsBtn_clicked()
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    // Read once: the amount and address confirmed are the ones withdrawn to.
    const double amount = ReadNumber(ui->CSUnitsInput->text());
    const QString address = ui->CSUnitsAddress->text().trimmed();
    if (!(amount > WITHDRAWAL_FEE_QRN) || !std::isfinite(amount)) {
        ShowPlain(this, QMessageBox::Information, tr("Cross-Send"),
                  tr("The amount must be more than the %1 QRN the withdrawal costs.").arg(Amount(WITHDRAWAL_FEE_QRN)));
        return;
    }
    if (address.isEmpty()) {
        ShowPlain(this, QMessageBox::Information, tr("Cross-Send"), tr("Enter the QRN address to send to."));
        return;
    }
    // The question is worked out on the book the orders then walk, never on
    // the one the labels were computed from at the last keystroke.
    const QString book = GetOrderBook();
    if (!Usable(book)) {
        ShowPlain(this, QMessageBox::Information, tr("Cross-Send"), Why(book));
        return;
    }
    const CrossSendPlan plan = PlanCrossSend(Bids(GetResultObjectFromJSONObject(book)), amount);
    if (!plan.fCovered) {
        ShowPlain(this, QMessageBox::Information, tr("Cross-Send"),
                  tr("The bids of the order book raise only %1 QRN, less than the %2 QRN asked for: nothing was sold.")
                      .arg(Amount(plan.raised), Amount(amount)));
        return;
    }
    if (!Confirmed(this, tr("Cross-Send"),
                   "Are you sure you want to Send " + Amount(amount - WITHDRAWAL_FEE_QRN) + " QRN to " + address +
                       " ?\n\nThis sells " + Amount(plan.tvr) + " TVR, DUMPING your coins at rates down to " +
                       Amount(plan.lowest) + " QRN per TVR, for " + Amount(plan.raised) +
                       " QRN after the exchange's fee."))
        return;
    if (!WalletConsents(model))
        return;

    double dust = 0, sold = 0;
    for (const Bid& bid : plan.partials) {
        const QString reply = SellTVR("selllimit", bid.quantity, bid.rate);
        if (Usable(reply)) {
            sold += bid.quantity;
            sleeper(PARTIAL_ORDER_PAUSE_MS);
        } else if (Message(reply) == DUST_MESSAGE) {
            dust += bid.quantity;
        } else {
            ShowPlain(this, QMessageBox::Information, tr("sFailed"), reply == "Error" ? Why(reply) : reply);
            return;
        }
    }
    // The last order: the rest, with the TVR of the bids refused as too small
    // valued at its rate. It sells no more than the question said, and at the
    // plan's last rate.
    const double value =
        std::max(dust > 0 ? dust * plan.last.rate + plan.remaining : plan.remaining, MIN_FINAL_ORDER_QRN);
    const Bid lastOrder{plan.last.rate, value / plan.last.rate};
    const QString reply = SellTVR("selllimit", lastOrder.quantity, lastOrder.rate);
    if (!Usable(reply)) {
        ShowPlain(this, QMessageBox::Information, tr("sFailed"), reply == "Error" ? Why(reply) : reply);
        return;
    }
    sold += lastOrder.quantity;
    sleeper(WITHDRAWAL_PAUSE_MS);
    QString withdrawal = Withdraw(amount, address, "QRN");
    if (!Usable(withdrawal)) {
        sleeper(WITHDRAWAL_PAUSE_MS);
        withdrawal = Withdraw(amount, address, "QRN");
    }
    if (Usable(withdrawal))
        QMessageBox::information(this, tr("Success"),
                                 "<center>Cross-Send Successful</center>\n Sold " + QString::number(sold, 'f', 4) +
                                     " TVR for " + Amount(amount - WITHDRAWAL_FEE_QRN) + " QRN",
                                 QMessageBox::Ok);
    else
        ShowPlain(this, QMessageBox::Information, tr("Failed"), Why(withdrawal));
}

void tradingDialog::on_WithdrawUnitsBtn_clicked()
{
    Operation operation(*this);
    if (!operation.Started())
        return;
    const double amount = ReadNumber(ui->WithdrawUnitsInput->text());
    const QString address = ui->WithdrawAddress->text();
    if (!Confirmed(this, tr("Withdraw"),
                   "Are you sure you want to Withdraw " + Amount(amount - WITHDRAWAL_FEE_TVR) + " TVR to " + address +
                       " ?"))
        return;
    if (!WalletConsents(model))
        return;
    const QString reply = Withdraw(amount, address, "TVR");
    if (Usable(reply))
        QMessageBox::information(this, tr("Success"), tr("Withdrawal Successful !"), QMessageBox::Ok);
    else
        ShowPlain(this, QMessageBox::Information, tr("Failed"), Why(reply));
}

void tradingDialog::on_Withdraw_Max_Amount_clicked()
{
    ui->WithdrawUnitsInput->setText(Number(GetResultObjectFromJSONObject(GetBalance("TVR")), "Available"));
}

void tradingDialog::on_GenDepositBTN_clicked()
{
    ui->DepositAddressLabel->setText(GetResultObjectFromJSONObject(GetDepositAddress()).value("Address").toString());
}

void tradingDialog::on_DepositCopyButton_clicked()
{
    GUIUtil::setClipboard(ui->DepositAddressLabel->text());
}

void tradingDialog::on_CSPasteButton_clicked()
{
    ui->CSUnitsAddress->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void tradingDialog::on_WithdrawPasteButton_clicked()
{
    ui->WithdrawAddress->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

QString tradingDialog::BuildUrl(const QString& path, const QStringList& keysAndValues) const
{
    QString base = QSettings().value(EXCHANGE_URL_KEY, QString::fromLatin1(WebLinks::EXCHANGE_API)).toString();
    if (!base.endsWith('/'))
        base += '/';
    QString url = base + path + '?';
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2) {
        if (i > 0)
            url += '&';
        // Unreserved characters (hex keys, uuids, base58, fixed-point numbers)
        // come out unchanged.
        url += keysAndValues[i] + '=' + QString::fromLatin1(QUrl::toPercentEncoding(keysAndValues[i + 1]));
    }
    return url;
}

QString tradingDialog::CancelOrder(QString Orderid)
{
    return sendRequest(BuildUrl("market/cancel", {"apikey", ApiKey, "nonce", FIXED_NONCE, "uuid", Orderid}));
}

QString tradingDialog::BuyTVR(QString OrderType, double Quantity, double Rate)
{
    return sendRequest(BuildUrl("market/" + QString::fromLatin1(QUrl::toPercentEncoding(OrderType)),
                                {"apikey", ApiKey, "nonce", FIXED_NONCE, "market", MARKET, "quantity",
                                 Amount(Quantity), "rate", Amount(Rate)}));
}

QString tradingDialog::SellTVR(QString OrderType, double Quantity, double Rate)
{
    return BuyTVR(OrderType, Quantity, Rate);
}

QString tradingDialog::Withdraw(double Amount_, QString Address, QString Coin)
{
    return sendRequest(BuildUrl("account/withdraw", {"apikey", ApiKey, "currency", Coin, "quantity", Amount(Amount_),
                                                     "address", Address, "nonce", FIXED_NONCE}));
}

QString tradingDialog::GetMarketHistory()
{
    return sendRequest(BuildUrl("public/getmarkethistory", {"market", MARKET, "count", "100"}));
}

QString tradingDialog::GetMarketSummary()
{
    return sendRequest(BuildUrl("public/GetMarketSummary", {"market", "qrn-TVR"}));
}

QString tradingDialog::GetOrderBook()
{
    return sendRequest(BuildUrl("public/getorderbook", {"market", MARKET, "type", "both", "depth", "50"}));
}

QString tradingDialog::GetOpenOrders()
{
    return sendRequest(BuildUrl("market/getopenorders", {"apikey", ApiKey, "nonce", FIXED_NONCE, "market", MARKET}));
}

QString tradingDialog::GetAccountHistory()
{
    return sendRequest(BuildUrl("account/getorderhistory",
                                {"apikey", ApiKey, "nonce", FIXED_NONCE, "market", MARKET, "count", "10"}));
}

QString tradingDialog::GetBalance(QString Currency)
{
    return sendRequest(BuildUrl("account/getbalance", {"apikey", ApiKey, "nonce", FIXED_NONCE, "currency", Currency}));
}

QString tradingDialog::GetDepositAddress()
{
    return sendRequest(BuildUrl("account/getdepositaddress", {"apikey", ApiKey, "nonce", FIXED_NONCE, "currency", "TVR"}));
}

QString tradingDialog::HMAC_SHA512_SIGNER(QString UrlToSign, QString Secretkey)
{
    QByteArray key = Secretkey.toUtf8();
    QByteArray message = UrlToSign.toUtf8();
    key.truncate(key.indexOf('\0') < 0 ? key.size() : key.indexOf('\0'));
    message.truncate(message.indexOf('\0') < 0 ? message.size() : message.indexOf('\0'));
    std::vector<unsigned char> mac(CHMAC_SHA512::OUTPUT_SIZE);
    CHMAC_SHA512(reinterpret_cast<const unsigned char*>(key.constData()), key.size())
        .Write(reinterpret_cast<const unsigned char*>(message.constData()), message.size())
        .Finalize(mac.data());
    return QString::fromStdString(HexStr(mac));
}

QString tradingDialog::sendRequest(QString url)
{
    const QString secret = SecretKey;
    // The URL is sent exactly as signed: its values are already encoded.
    const QUrl target = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    // The key and the signature go out over TLS or not at all.
    if (target.scheme().compare("https", Qt::CaseInsensitive) != 0) {
        qDebug() << "Failure: not https" << target.path();
        lastFailure = tr("The exchange's address must begin with https://, so that the key is never sent in the "
                         "clear: nothing was sent.");
        return "Error";
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("apisign", HMAC_SHA512_SIGNER(url, secret).toLatin1());

    const QString caFile = QSettings().value(EXCHANGE_CA_FILE_KEY).toString();
    if (!caFile.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
        ssl.setCaCertificates(cas);
        request.setSslConfiguration(ssl);
    }

    const ExchangeReply reply = FetchFromExchange(manager, request, nRequestTimeoutMs);
    // Read by the caller before anything else can run on this thread.
    lastFailure = reply.failure;
    if (!reply.fAnswered)
        return "Error";
    const int nul = reply.body.indexOf('\0');
    return QString::fromUtf8(reply.body.constData(), nul >= 0 ? nul : reply.body.size());
}
