#include "gui/tradingdialog.h"

#include "gui/weblinks.h"
#include "hash.h"
#include "utilstrencodings.h"

#include "ui_tradingdialog.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QDebug>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <vector>

const char* const tradingDialog::EXCHANGE_URL_KEY = "exchangeUrl";
const char* const tradingDialog::EXCHANGE_CA_FILE_KEY = "exchangeCaFile";

namespace {
// The nonce every signed request carries: one fixed eight-digit value, never
// incremented, as the exchange's requests have always been formed (chosen
// once; the digits carry no meaning).
const char* const FIXED_NONCE = "31415926";

// A request that takes longer ends as "Error".
const int DEFAULT_REQUEST_TIMEOUT_MS = 30000;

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

QString Number(const QJsonObject& o, const char* key)
{
    return Amount(o.value(key).toDouble());
}

const char* const BLUE_FIGURE = "<span style='font-weight:bold; font-size:12px; color:blue'>";
const char* const TABLE_HEADER_STYLE = "QHeaderView::section, QHeaderView::section * {font-weight :bold;}";
} // namespace

tradingDialog::tradingDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::tradingDialog), timerid(0), timer(nullptr), model(nullptr),
      nRequestTimeoutMs(DEFAULT_REQUEST_TIMEOUT_MS)
{
    ui->setupUi(this);
    timerid = 0;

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
    for (QLabel* label : {ui->Ask, ui->Bid, ui->volumet, ui->volumebtc})
        label->setTextFormat(Qt::RichText);
    // Zeros after a failure would read as a real market: keep the last figures.
    if (!Usable(reply) || GetResultArrayFromJSONObject(reply).isEmpty())
        return 0;
    const QJsonObject summary = GetResultObjectFromJSONArray(reply);
    ui->Ask->setText("<b>Ask:</b> <span style='font-weight:bold; font-size:12px; color:Red'>" + Number(summary, "Ask") +
                     "</span> QRN");
    ui->Bid->setText("<b>Bid:</b> <span style='font-weight:bold; font-size:12px; color:Green;'>" +
                     Number(summary, "Bid") + "</span> QRN");
    ui->volumet->setText("<b>TVR Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>" +
                         Number(summary, "Volume") + "</span> TVR");
    ui->volumebtc->setText("<b>QRN Volume:</b> <span style='font-weight:bold; font-size:12px; color:blue;'>" +
                           Number(summary, "BaseVolume") + "</span> QRN");
    return 0;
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
    QTableWidget& table = *ui->OpenOrdersTable;
    const QString orderId = table.model()->data(table.model()->index(row, 0)).toString();
    if (QMessageBox::question(this, tr("Cancel Order"), tr("Are you sure you want to cancel the order?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        qDebug() << "Do Nothing";
        return;
    }
    const QJsonObject reply = TopObject(CancelOrder(orderId));
    if (reply.value("success").toBool()) {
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
        QMessageBox box(QMessageBox::Information, tr("Failed To Cancel Order"), reply.value("message").toString(),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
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
    QString result;
    const QString secret = SecretKey;

    QEventLoop loop;
    QNetworkAccessManager manager;
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);

    // The URL is sent exactly as signed: its values are already encoded.
    const QUrl target = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("apisign", HMAC_SHA512_SIGNER(url, secret).toLatin1());
    request.setTransferTimeout(nRequestTimeoutMs);

    const QString caFile = QSettings().value(EXCHANGE_CA_FILE_KEY).toString();
    if (!caFile.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
        ssl.setCaCertificates(cas);
        request.setSslConfiguration(ssl);
    }

    QNetworkReply* reply = manager.get(request);
    if (!reply->isFinished())
        loop.exec();

    if (reply->error() != QNetworkReply::NoError) {
        // Qt's error text quotes the whole URL, key and nonce included.
        qDebug() << "Failure" << reply->error() << target.path();
        result = "Error";
    } else {
        QByteArray body = reply->readAll();
        const int nul = body.indexOf('\0');
        if (nul >= 0)
            body.truncate(nul);
        result = QString::fromUtf8(body);
    }
    delete reply;
    return result;
}
