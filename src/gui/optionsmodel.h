#ifndef TAVRIN_GUI_OPTIONSMODEL_H
#define TAVRIN_GUI_OPTIONSMODEL_H

#include "amount.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <set>
#include <string>

class QNetworkProxy;

// The dark style: loaded from the settings by the options model, read by
// start-up and the pages. GUI thread only.
extern bool fUseBlackTheme;

// The user's options of the window, kept in the settings store (QSettings
// under the organisation and application names start-up sets). Constructing
// it fills in missing keys with their defaults, loads the values, also into
// the process-wide fee and mixing settings, and hands the node several of
// them as soft defaults, so the command line and the configuration file
// always win over the stored settings. For the options dialog it is a list
// model of OptionRow rows; writing a row stores it and applies it to the
// running node where that can be done, or marks that a restart is needed.
// GUI thread only; one model per process, made before the node starts.
class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionRow {
        StartOnLogin,        // bool
        MinimizeToTray,      // bool
        UseUPnP,             // bool
        MinimizeOnClose,     // bool
        UseProxy,            // bool
        ProxyAddress,        // QString: the host, IPv6 without brackets
        ProxyPort,           // QString
        SocksVersion,        // int
        TransactionFee,      // qint64 granets
        ReserveBalance,      // qint64 granets
        DisplayUnit,         // BrevaltUnits::Unit
        Language,            // QString
        CoinControlFeatures, // bool
        BlackTheme,          // bool
        FogweaveRounds,      // int
        AnonymizeAmount,     // int
        RowCount,
    };

    // Runs at construction: defaults, loading and the soft-set options. A
    // stored proxy that is not an IP address and port is not handed to the
    // node (logged instead), so a bad setting cannot stop every start.
    void Init();
    // Removes every key of the store and the start-on-login entry; the next
    // start writes the defaults again.
    void Reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The edit role's value of a row; an invalid variant otherwise.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Stores and applies the edit role's value; emits dataChanged for the row.
    // True, except for StartOnLogin, whose answer is whether the login entry
    // could be written or removed. A row whose option the command line or the
    // configuration file gave (isOverridden) shows that option's value in
    // force, and writing it changes neither the store nor the node.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The IPv4 proxy of the network layer: none (NoProxy) or SOCKS 5, true;
    // a SOCKS 4 proxy leaves proxy alone and answers false.
    bool getProxySettings(QNetworkProxy& proxy) const;

    CAmount getReserveBalance() const;
    int getDisplayUnit() const { return nDisplayUnit; }
    bool getCoinControlFeatures() const { return fCoinControlFeatures; }
    bool getMinimizeToTray() const { return fMinimizeToTray; }
    bool getMinimizeOnClose() const { return fMinimizeOnClose; }
    QString getLanguage() const { return language; }
    // "-name=value " for each option the command line or configuration file
    // gave, overriding a stored setting.
    QString getOverriddenByCommandLine() const { return strOverriddenByCommandLine; }
    // Whether the command line or the configuration file set the option behind
    // the row (-upnp, -proxy, -paytxfee, -reservebalance, -lang,
    // -fogweaverounds, -anonymizetavrinamount), as found by the last Init.
    bool isOverridden(int row) const;

    // Stored under "fRestartRequired": a stored change takes effect only after
    // a restart.
    void setRestartRequired(bool fRequired);
    bool isRestartRequired() const;

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void transactionFeeChanged(qint64);
    void reserveBalanceChanged(qint64);
    void coinControlFeaturesChanged(bool);
    void fogweaveRoundsChanged(int);
    void AnonymizetavrinAmountChanged(int);

private:
    // Appends "-name=value " with the option's current value.
    void addOverriddenOption(const std::string& option);
    // The node option behind a row, or null for a row no option sets.
    static const char* OptionOfRow(int row);
    // What the node runs with for an overridden row.
    QVariant valueInForce(int row) const;

    bool fMinimizeToTray;
    bool fMinimizeOnClose;
    QString language;
    int nDisplayUnit;
    bool fCoinControlFeatures;
    QString strOverriddenByCommandLine;
    std::set<std::string> setOverridden;
};

// The host and port pieces of a stored "addrProxy" ("127.0.0.1:9050",
// "[::1]:9050"); a piece that is not there is empty.
struct ProxyAddressPieces {
    QString host;
    QString port;
};
ProxyAddressPieces SplitProxyAddress(const QString& addrProxy);
// "host:port", the host in brackets when it is an IPv6 address.
QString JoinProxyAddress(const QString& host, const QString& port);
// Whether text is a bare IPv4 or IPv6 address (brackets allowed around an IPv6
// one), with no port and no name to look up.
bool IsProxyHostLiteral(const QString& text);

#endif // TAVRIN_GUI_OPTIONSMODEL_H
