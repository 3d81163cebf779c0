#ifndef TAVRIN_GUI_TRADINGDIALOG_H
#define TAVRIN_GUI_TRADINGDIALOG_H

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>

class QLabel;
class QTableWidget;
class QTimer;
class WalletModel;

namespace Ui {
class tradingDialog;
}

// The exchange trading page: the market summary header and seven tabs (trade,
// cross-send, market history, open orders, order history, balances, keys).
// Everything runs on the GUI thread; requests wait in nested event loops, so
// the page's other slots can run while one is out.
class tradingDialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the page; makes no request.
    explicit tradingDialog(QWidget* parent = nullptr);
    ~tradingDialog() override;

    // Stores the wallet model (borrowed, never deleted) and does nothing else.
    void setModel(WalletModel* model);

    // The longest a request may take before it ends as "Error"; 30 s unless a
    // test shortens it.
    void SetRequestTimeout(int nMilliseconds) { nRequestTimeoutMs = nMilliseconds; }

    // The settings keys of the exchange's API base (the text before each
    // operation's path) and of a PEM file with extra trusted certificates.
    static const char* const EXCHANGE_URL_KEY;
    static const char* const EXCHANGE_CA_FILE_KEY;

public Q_SLOTS:
    // Refreshes the header and the current tab, and starts the 5000 ms refresh
    // timer the first time.
    void InitTrading();

private Q_SLOTS:
    // A press on the tab bar (before the current tab changes): refreshes the
    // pressed tab, or the current one for -1, and restarts the timer.
    void on_TradingTabWidget_tabBarClicked(int index);
    void ParseAndPopulateOrderBookTables(QString Response);
    void ParseAndPopulateMarketHistoryTable(QString Response);
    void ParseAndPopulateAccountHistoryTable(QString Response);
    void ParseAndPopulateOpenOrdersTable(QString Response);
    // The timer's tick: no tick comes while its refresh waits for replies.
    void UpdaterFunction();
    void CreateOrderBookTables(QTableWidget& Table, QStringList TableHeader);
    // Each label shows its reply's amount once that reply is a usable one
    // ("success" true); after a failed or refused request it keeps what it
    // showed, so a failure never reads as a zero balance.
    void DisplayBalance(QLabel& BalanceLabel, QLabel& Available, QLabel& Pending, QString Currency, QString Response);
    void DisplayBalance(QLabel& BalanceLabel, QLabel& BalanceLabel2, QString Response, QString Response2);
    void DisplayBalance(QLabel& BalanceLabel, QString Response);
    // Refreshes one tab (-1: the current one); indexes outside 0 to 5 ask
    // nothing. A reply that is empty or "Error" leaves what it would fill alone.
    void ActionsOnSwitch(int index);
    // Asks, then cancels the order of the clicked row; on success removes the
    // row that holds that order id, wherever a refresh has moved it meanwhile.
    void CancelOrderSlot(int row, int col);
    // "2014-07-09T15:05:07.123" as "09/07/2014 03:05:07 PM", clock time as
    // received.
    QString ExchangeTimeStampToReadable(QString DateTime);
    // The header from the market summary; a failed or refused summary keeps the
    // figures shown last. Returns 0.
    int SetExchangeInfoTextLabels();

    QString CancelOrder(QString Orderid);
    QString BuyTVR(QString OrderType, double Quantity, double Rate);
    QString SellTVR(QString OrderType, double Quantity, double Rate);
    QString Withdraw(double Amount, QString Address, QString Coin);
    QString GetMarketHistory();
    QString GetMarketSummary();
    QString GetOrderBook();
    QString GetOpenOrders();
    QString GetAccountHistory();
    QString GetBalance(QString Currency);
    QString GetDepositAddress();
    // 128 lowercase hex digits: HMAC-SHA512 of the URL's UTF-8 bytes keyed with
    // the secret's, each taken up to a first zero byte.
    QString HMAC_SHA512_SIGNER(QString UrlToSign, QString Secretkey);
    // One GET of url, signed over exactly that text; the body (up to a first
    // zero byte), or "Error" after a network, TLS or HTTP failure or the time
    // limit.
    QString sendRequest(QString url);

    // The reply envelope's "result": as an object, as an array, and the object
    // of the array's last element. Never fail: anything unusable is empty.
    QJsonObject GetResultObjectFromJSONObject(QString response);
    QJsonObject GetResultObjectFromJSONArray(QString response);
    QJsonArray GetResultArrayFromJSONObject(QString response);

private:
    friend class TradingPageTest;

    // The full URL of an operation: the API base, the path and the query, each
    // value percent-encoded so that no value can add, override or cut a
    // parameter. Keys are fixed texts of this page.
    QString BuildUrl(const QString& path, const QStringList& keysAndValues) const;

    Ui::tradingDialog* ui;
    int timerid;
    QTimer* timer;
    QString ApiKey;
    QString SecretKey;
    WalletModel* model;
    int nRequestTimeoutMs;
};

#endif // TAVRIN_GUI_TRADINGDIALOG_H
