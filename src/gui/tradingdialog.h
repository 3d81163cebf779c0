#ifndef TAVRIN_GUI_TRADINGDIALOG_H
#define TAVRIN_GUI_TRADINGDIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>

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

    // The longest a request may take, from its start to its last byte, before
    // it ends as "Error"; 30 s unless a test shortens it.
    void SetRequestTimeout(int nMilliseconds) { nRequestTimeoutMs = nMilliseconds; }

    // What the cross-send's pauses go through (100 ms after each partial
    // order, 5 s before each withdrawal): by default a sleep that blocks the
    // GUI thread; a test gives one that returns at once.
    void SetSleeper(std::function<void(int nMilliseconds)> sleeperIn) { sleeper = std::move(sleeperIn); }

    // The settings keys of the exchange's API base (the text before each
    // operation's path) and of a PEM file with extra trusted certificates.
    static const char* const EXCHANGE_URL_KEY;
    static const char* const EXCHANGE_CA_FILE_KEY;

public Q_SLOTS:
    // Refreshes the header and the current tab, and starts the 5000 ms refresh
    // timer the first time.
    void InitTrading();
    // The page lives in the main window's stack: Escape leaves it as it is.
    void reject() override;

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
    // Does nothing while another order, withdrawal, cross-send or key test
    // runs.
    void CancelOrderSlot(int row, int col);

    // The key test (TestKeys). These three do nothing while an operation
    // runs, so no order of it goes out from another account.
    // No parameters: a slot connected by name must match the button's signal.
    void on_UpdateKeys_clicked();
    // The secret and the key from the data directory's APIcache.txt opened
    // with the password (or, in the older form, restored with it), then the
    // key test; a password that does not open a sealed file, or a damaged
    // one, is reported and nothing is tested.
    void on_LoadKeys_clicked();
    // Both fields into APIcache.txt, sealed with the password
    // (TradingKeyFile) and replaced whole (owner-only), then the key test;
    // nothing is written when the password is too short.
    void on_SaveKeys_clicked();

    // The account's TVR deposit address into DepositAddressLabel.
    void on_GenDepositBTN_clicked();

    // The order entry: cost labels follow every edit; Max fills the quantity
    // from the exchange balance; the combo boxes take the price from the
    // market summary; the order buttons ask, then place a limit order.
    void CalculateBuyCostLabel();
    void on_Buy_Max_Amount_clicked();
    void on_BuyBidcomboBox_currentIndexChanged(QString key);
    void on_UnitsInput_textChanged(QString text);
    void on_BuyBidPriceEdit_textChanged(QString text);
    void on_BuyTVR_clicked();
    void CalculateSellCostLabel();
    void on_Sell_Max_Amount_clicked();
    void on_SellBidcomboBox_currentIndexChanged(QString key);
    void on_UnitsInputTVR_textChanged(QString text);
    void on_SellBidPriceEdit_textChanged(QString text);
    void on_SellTVRBTN_clicked();

    // The Send tab: the lowest price, the TVR needed and the QRN arriving for
    // the amount typed; the cross-send (sell down the bids, then withdraw the
    // QRN); the TVR withdrawal of the Balance tab.
    void CalculateCSReceiveLabel();
    void on_CSUnitsInput_textChanged(QString text);
    void on_CSUnitsBtn_clicked();
    void on_CS_Max_Amount_clicked();
    void on_Withdraw_Max_Amount_clicked();
    void on_WithdrawUnitsBtn_clicked();

    void on_KeyPasteButton_clicked();
    void on_SecretPasteButton_clicked();

    void on_CSPasteButton_clicked();
    void on_WithdrawPasteButton_clicked();
    void on_DepositCopyButton_clicked();

    // "2014-07-09T15:05:07.123" as "09/07/2014 03:05:07 PM", clock time as
    // received.
    QString ExchangeTimeStampToReadable(QString DateTime);
    // The header from the market summary; a failed or refused summary keeps the
    // figures shown last, and MarketStatusLabel says why until a summary
    // arrives. Returns 0.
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
    // zero byte), or "Error" after a network, TLS or HTTP failure, the time
    // limit, a reply above the size limit (FetchFromExchange), or a URL that
    // is not https (then nothing is sent). lastFailure says which.
    QString sendRequest(QString url);

    // The reply envelope's "result": as an object, as an array, and the object
    // of the array's last element. Never fail: anything unusable is empty.
    QJsonObject GetResultObjectFromJSONObject(QString response);
    QJsonObject GetResultObjectFromJSONArray(QString response);
    QJsonArray GetResultArrayFromJSONObject(QString response);

    // XOR with the password's first eight bytes (a byte past its end counts
    // as 0), restarting at each value; its own inverse. Only files of the
    // older form are read with it; none is written with it any more.
    QByteArray encryptDecrypt(QByteArray toEncrypt, QByteArray password);

private:
    friend class TradingPageHarness;
    class Operation;

    // The header's four figures with their captions; a key the summary lacks
    // reads 0.00000000.
    void ShowMarketSummary(const QJsonObject& summary);

    // The full URL of an operation: the API base, the path and the query, each
    // value percent-encoded so that no value can add, override or cut a
    // parameter. Keys are fixed texts of this page.
    QString BuildUrl(const QString& path, const QStringList& keysAndValues) const;
    // The order of either side, asked for with the values it will carry.
    void PlaceLimitOrder(bool fBuy);
    // The key test: takes both fields into the key members and asks the
    // exchange for the order history with them. Passed: the account tabs open,
    // the key field is masked, the password cleared. Failed: the members go
    // back to the last keys that passed (empty when none has), and the box
    // says whether the exchange refused the keys or could not be reached.
    void TestKeys(bool fSaved, bool fLoaded);
    // False, after saying so, for a password of six UTF-8 bytes or fewer.
    bool PasswordLongEnough(const QString& password);
    // What went wrong with a reply that is not a success, for the user: why
    // the request failed ("Error"), else the exchange's message.
    QString Why(const QString& reply) const;

    Ui::tradingDialog* ui;
    int timerid;
    QTimer* timer;
    QString ApiKey;
    QString SecretKey;
    WalletModel* model;
    int nRequestTimeoutMs;
    // The keys of the last key test that passed.
    QString confirmedApiKey;
    QString confirmedSecretKey;
    // Whether an order, cancel, withdrawal, cross-send or key test is running.
    bool fOperationRunning = false;
    // Why the last request that ended failed; empty after one that succeeded.
    QString lastFailure;
    std::function<void(int)> sleeper;
};

#endif // TAVRIN_GUI_TRADINGDIALOG_H
