#include "gui/optionsmodel.h"

#include "gui/brevaltunits.h"
#include "gui/guiutil.h"

#include "net.h"
#include "netbase.h"
#include "util.h"
#include "wallet.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QStringList>

#include <vector>

bool fUseBlackTheme = false;

ProxyAddressPieces SplitProxyAddress(const QString& addrProxy)
{
    ProxyAddressPieces pieces;
    if (addrProxy.startsWith('[')) {
        const int close = addrProxy.indexOf(']');
        if (close > 0) {
            pieces.host = addrProxy.mid(1, close - 1);
            pieces.port = addrProxy.mid(close + 1).split(':', Qt::SkipEmptyParts).value(0);
            return pieces;
        }
    }
    const QStringList parts = addrProxy.split(':', Qt::SkipEmptyParts);
    pieces.host = parts.value(0);
    pieces.port = parts.value(1);
    return pieces;
}

QString JoinProxyAddress(const QString& host, const QString& port)
{
    if (host.contains(':'))
        return "[" + host + "]:" + port;
    return host + ":" + port;
}

// The host without the brackets an IPv6 address may be written in.
static QString BareHost(const QString& host)
{
    if (host.startsWith('[') && host.endsWith(']'))
        return host.mid(1, host.size() - 2);
    return host;
}

bool IsProxyHostLiteral(const QString& text)
{
    const QString host = BareHost(text);
    if (host.isEmpty() || host.contains('[') || host.contains(']'))
        return false;
    // Numeric look-up only: a name never reaches the resolver, and a port
    // after the address makes it no address.
    std::vector<CNetAddr> vIP;
    if (!LookupHostNumeric(host.toStdString().c_str(), vIP, 1))
        return false;
    return vIP[0].IsValid() && (vIP[0].IsIPv4() || vIP[0].IsIPv6());
}

// Whether a stored "addrProxy" names an IP address and a port in 1 to 65535,
// written as JoinProxyAddress writes them, so start-up takes it as -proxy.
static bool IsUsableProxySetting(const QString& addrProxy)
{
    const ProxyAddressPieces pieces = SplitProxyAddress(addrProxy);
    if (JoinProxyAddress(pieces.host, pieces.port) != addrProxy || !IsProxyHostLiteral(pieces.host))
        return false;
    for (const QChar ch : pieces.port) {
        if (!ch.isDigit())
            return false;
    }
    bool ok = false;
    const int port = pieces.port.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent)
{
    Init();
}

void OptionsModel::addOverriddenOption(const std::string& option)
{
    strOverriddenByCommandLine +=
        QString::fromStdString(option) + "=" + QString::fromStdString(mapArgs[option]) + " ";
}

const char* OptionsModel::OptionOfRow(int row)
{
    switch (row) {
    case UseUPnP:
        return "-upnp";
    case UseProxy:
    case ProxyAddress:
    case ProxyPort:
        return "-proxy";
    case TransactionFee:
        return "-paytxfee";
    case ReserveBalance:
        return "-reservebalance";
    case Language:
        return "-lang";
    case FogweaveRounds:
        return "-fogweaverounds";
    case AnonymizeAmount:
        return "-anonymizetavrinamount";
    default:
        return nullptr;
    }
}

bool OptionsModel::isOverridden(int row) const
{
    const char* option = OptionOfRow(row);
    return option && setOverridden.count(option);
}

void OptionsModel::Init()
{
    QSettings settings;

    setRestartRequired(false);

    // Before any soft-set: what the command line and tavrin.conf gave.
    setOverridden.clear();
    for (int row = 0; row < RowCount; ++row) {
        const char* option = OptionOfRow(row);
        if (option && mapArgs.count(option))
            setOverridden.insert(option);
    }

    if (!settings.contains("fMinimizeToTray"))
        settings.setValue("fMinimizeToTray", false);
    fMinimizeToTray = settings.value("fMinimizeToTray").toBool();
    if (!settings.contains("fMinimizeOnClose"))
        settings.setValue("fMinimizeOnClose", false);
    fMinimizeOnClose = settings.value("fMinimizeOnClose").toBool();

    if (!settings.contains("nDisplayUnit"))
        settings.setValue("nDisplayUnit", BrevaltUnits::TVR);
    nDisplayUnit = settings.value("nDisplayUnit").toInt();

    fUseBlackTheme = settings.value("fUseBlackTheme", false).toBool();

    if (!settings.contains("fCoinControlFeatures"))
        settings.setValue("fCoinControlFeatures", false);
    fCoinControlFeatures = settings.value("fCoinControlFeatures", false).toBool();

    if (!settings.contains("nFogweaveRounds"))
        settings.setValue("nFogweaveRounds", 2);
    nFogweaveRounds = (int)settings.value("nFogweaveRounds").toLongLong();
    if (!settings.contains("nAnonymizetavrinAmount"))
        settings.setValue("nAnonymizetavrinAmount", 1000);
    nAnonymizetavrinAmount = (int)settings.value("nAnonymizetavrinAmount").toLongLong();

    if (settings.contains("nFogweaveRounds"))
        SoftSetArg("-fogweaverounds", settings.value("nFogweaveRounds").toString().toStdString());
    if (settings.contains("nAnonymizetavrinAmount"))
        SoftSetArg("-anonymizetavrinamount", settings.value("nAnonymizetavrinAmount").toString().toStdString());

    if (!settings.contains("nTransactionFee"))
        settings.setValue("nTransactionFee", (qint64)1000);
    nTransactionFee = settings.value("nTransactionFee").toLongLong();
    // Start-up sets the fee from -paytxfee itself.
    if (mapArgs.count("-paytxfee"))
        addOverriddenOption("-paytxfee");

    nReserveBalance = settings.value("nReserveBalance").toLongLong();

    if (!settings.contains("fUseUPnP"))
        settings.setValue("fUseUPnP", true);
    if (!SoftSetBoolArg("-upnp", settings.value("fUseUPnP").toBool()))
        addOverriddenOption("-upnp");

    if (!settings.contains("fUseProxy"))
        settings.setValue("fUseProxy", false);
    if (!settings.contains("addrProxy"))
        settings.setValue("addrProxy", "127.0.0.1:9050");
    if (settings.value("fUseProxy").toBool()) {
        const QString addrProxy = settings.value("addrProxy").toString();
        // Start-up refuses an -proxy it cannot read, at every launch.
        if (!IsUsableProxySetting(addrProxy))
            LogPrintf("GUI: the stored proxy address \"%s\" is not an IP address and port; -proxy not set from it\n",
                      addrProxy.toStdString().c_str());
        else if (!SoftSetArg("-proxy", addrProxy.toStdString()))
            addOverriddenOption("-proxy");
    }

    if (!settings.contains("nSocksVersion"))
        settings.setValue("nSocksVersion", 5);

    if (!settings.contains("language"))
        settings.setValue("language", "");
    // An empty language leaves -lang unset, so start-up takes the system's.
    const QString storedLanguage = settings.value("language").toString();
    if (!storedLanguage.isEmpty() && !SoftSetArg("-lang", storedLanguage.toStdString()))
        addOverriddenOption("-lang");
    language = storedLanguage;
}

void OptionsModel::Reset()
{
    QSettings settings;
    settings.clear();
    if (GUIUtil::GetStartOnSystemStartup())
        GUIUtil::SetStartOnSystemStartup(false);
}

int OptionsModel::rowCount(const QModelIndex&) const
{
    return RowCount;
}

QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::EditRole)
        return QVariant();
    if (isOverridden(index.row()))
        return valueInForce(index.row());
    QSettings settings;
    switch (index.row()) {
    case StartOnLogin:
        return GUIUtil::GetStartOnSystemStartup();
    case MinimizeToTray:
        return fMinimizeToTray;
    case UseUPnP:
        return settings.value("fUseUPnP").toBool();
    case MinimizeOnClose:
        return fMinimizeOnClose;
    case UseProxy:
        return settings.value("fUseProxy", false).toBool();
    case ProxyAddress:
        return SplitProxyAddress(settings.value("addrProxy").toString()).host;
    case ProxyPort:
        return SplitProxyAddress(settings.value("addrProxy").toString()).port;
    case SocksVersion:
        return settings.value("nSocksVersion", 5).toInt();
    case TransactionFee: {
        // -paytxfee may have changed the running fee: it becomes the stored one.
        const qint64 nFee = nTransactionFee;
        if (!settings.contains("nTransactionFee") || settings.value("nTransactionFee").toLongLong() != nFee)
            settings.setValue("nTransactionFee", nFee);
        return settings.value("nTransactionFee").toLongLong();
    }
    case ReserveBalance:
        return (qint64)nReserveBalance;
    case DisplayUnit:
        return nDisplayUnit;
    case Language:
        return settings.value("language").toString();
    case CoinControlFeatures:
        return fCoinControlFeatures;
    case BlackTheme:
        return fUseBlackTheme;
    case FogweaveRounds:
        return (int)nFogweaveRounds;
    case AnonymizeAmount:
        return (int)nAnonymizetavrinAmount;
    default:
        return QVariant();
    }
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool successful = true;
    // An option the command line gave is neither stored nor applied: the
    // stored setting comes back once the command line no longer names it.
    if (role == Qt::EditRole && !isOverridden(index.row())) {
        QSettings settings;
        switch (index.row()) {
        case StartOnLogin:
            successful = GUIUtil::SetStartOnSystemStartup(value.toBool());
            break;
        case MinimizeToTray:
            fMinimizeToTray = value.toBool();
            settings.setValue("fMinimizeToTray", fMinimizeToTray);
            break;
        case UseUPnP:
            // OK writes every row: an unchanged one leaves the mapping alone.
            if (settings.value("fUseUPnP").toBool() != value.toBool()) {
                settings.setValue("fUseUPnP", value.toBool());
                MapPort(value.toBool());
            }
            break;
        case MinimizeOnClose:
            fMinimizeOnClose = value.toBool();
            settings.setValue("fMinimizeOnClose", fMinimizeOnClose);
            break;
        case UseProxy:
            if (settings.value("fUseProxy", false).toBool() != value.toBool()) {
                settings.setValue("fUseProxy", value.toBool());
                setRestartRequired(true);
            }
            break;
        case ProxyAddress: {
            const ProxyAddressPieces pieces = SplitProxyAddress(settings.value("addrProxy").toString());
            const QString host = BareHost(value.toString());
            if (!settings.contains("addrProxy") || pieces.host != host) {
                settings.setValue("addrProxy", JoinProxyAddress(host, pieces.port));
                setRestartRequired(true);
            }
            break;
        }
        case ProxyPort: {
            const ProxyAddressPieces pieces = SplitProxyAddress(settings.value("addrProxy").toString());
            const QString port = value.toString();
            if (!settings.contains("addrProxy") || pieces.port != port) {
                settings.setValue("addrProxy", JoinProxyAddress(pieces.host, port));
                setRestartRequired(true);
            }
            break;
        }
        case SocksVersion:
            if (settings.value("nSocksVersion", 5).toInt() != value.toInt()) {
                settings.setValue("nSocksVersion", value.toInt());
                setRestartRequired(true);
            }
            break;
        case TransactionFee:
            nTransactionFee = value.toLongLong();
            settings.setValue("nTransactionFee", (qint64)nTransactionFee);
            Q_EMIT transactionFeeChanged(nTransactionFee);
            break;
        case ReserveBalance:
            nReserveBalance = value.toLongLong();
            settings.setValue("nReserveBalance", (qint64)nReserveBalance);
            Q_EMIT reserveBalanceChanged(nReserveBalance);
            break;
        case DisplayUnit:
            nDisplayUnit = value.toInt();
            settings.setValue("nDisplayUnit", nDisplayUnit);
            Q_EMIT displayUnitChanged(nDisplayUnit);
            break;
        case Language:
            if (settings.value("language").toString() != value.toString()) {
                settings.setValue("language", value.toString());
                setRestartRequired(true);
            }
            break;
        case CoinControlFeatures:
            fCoinControlFeatures = value.toBool();
            settings.setValue("fCoinControlFeatures", fCoinControlFeatures);
            Q_EMIT coinControlFeaturesChanged(fCoinControlFeatures);
            break;
        case BlackTheme:
            fUseBlackTheme = value.toBool();
            settings.setValue("fUseBlackTheme", fUseBlackTheme);
            break;
        case FogweaveRounds:
            nFogweaveRounds = value.toInt();
            settings.setValue("nFogweaveRounds", (int)nFogweaveRounds);
            Q_EMIT fogweaveRoundsChanged(nFogweaveRounds);
            break;
        case AnonymizeAmount:
            nAnonymizetavrinAmount = value.toInt();
            settings.setValue("nAnonymizetavrinAmount", (int)nAnonymizetavrinAmount);
            Q_EMIT AnonymizetavrinAmountChanged(nAnonymizetavrinAmount);
            break;
        default:
            break;
        }
    }
    Q_EMIT dataChanged(index, index);
    return successful;
}

QVariant OptionsModel::valueInForce(int row) const
{
    switch (row) {
    case UseUPnP:
        return GetBoolArg("-upnp", true);
    case UseProxy:
        return !GetArg("-proxy", "").empty();
    case ProxyAddress:
        return SplitProxyAddress(QString::fromStdString(GetArg("-proxy", ""))).host;
    case ProxyPort:
        return SplitProxyAddress(QString::fromStdString(GetArg("-proxy", ""))).port;
    case TransactionFee:
        return (qint64)nTransactionFee;
    case ReserveBalance:
        return (qint64)nReserveBalance;
    case Language:
        return QString::fromStdString(GetArg("-lang", ""));
    case FogweaveRounds:
        return (int)nFogweaveRounds;
    case AnonymizeAmount:
        return (int)nAnonymizetavrinAmount;
    default:
        return QVariant();
    }
}

bool OptionsModel::getProxySettings(QNetworkProxy& proxy) const
{
    ProxySetting curProxy;
    if (!GetProxy(NET_IPV4, curProxy)) {
        proxy.setType(QNetworkProxy::NoProxy);
        return true;
    }
    if (curProxy.second != 5)
        return false;
    proxy.setType(QNetworkProxy::Socks5Proxy);
    proxy.setHostName(QString::fromStdString(curProxy.first.ToStringIP()));
    proxy.setPort(curProxy.first.GetPort());
    return true;
}

CAmount OptionsModel::getReserveBalance() const
{
    return nReserveBalance;
}

void OptionsModel::setRestartRequired(bool fRequired)
{
    QSettings settings;
    settings.setValue("fRestartRequired", fRequired);
}

bool OptionsModel::isRestartRequired() const
{
    QSettings settings;
    return settings.value("fRestartRequired", false).toBool();
}
