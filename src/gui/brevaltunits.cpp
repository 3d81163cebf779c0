#include "gui/brevaltunits.h"

#include <QSettings>
#include <QStringList>

#include <cstdint>

BrevaltUnits::BrevaltUnits(QObject* parent) : QAbstractListModel(parent), unitlist(availableUnits())
{
}

QList<int> BrevaltUnits::availableUnits()
{
    return {TVR, mTVR, uTVR};
}

bool BrevaltUnits::valid(int unit)
{
    return unit == TVR || unit == mTVR || unit == uTVR;
}

QString BrevaltUnits::name(int unit)
{
    switch (unit) {
    case TVR:
        return QStringLiteral("TVR");
    case mTVR:
        return QStringLiteral("mTVR");
    case uTVR:
        return QString::fromUtf8("\xCE\xBCTVR");
    default:
        return QStringLiteral("???");
    }
}

QString BrevaltUnits::description(int unit)
{
    switch (unit) {
    case TVR:
        return QStringLiteral("tavrins");
    case mTVR:
        return QStringLiteral("Milli-tavrins (1 / 1,000)");
    case uTVR:
        return QStringLiteral("Micro-tavrins (1 / 1,000,000)");
    default:
        return QStringLiteral("???");
    }
}

qint64 BrevaltUnits::factor(int unit)
{
    switch (unit) {
    case mTVR:
        return 100000;
    case uTVR:
        return 100;
    default:
        return 100000000;
    }
}

int BrevaltUnits::amountDigits(int unit)
{
    switch (unit) {
    case TVR:
        return 8;
    case mTVR:
        return 11;
    case uTVR:
        return 14;
    default:
        return 0;
    }
}

int BrevaltUnits::decimals(int unit)
{
    switch (unit) {
    case TVR:
        return 8;
    case mTVR:
        return 5;
    case uTVR:
        return 2;
    default:
        return 0;
    }
}

QString BrevaltUnits::format(int unit, const CAmount& amount, bool plussign, SeparatorStyle)
{
    if (!valid(unit))
        return QString();
    // The magnitude as unsigned, so the most negative amount does not overflow
    // when its sign is taken off.
    const uint64_t coin = (uint64_t)factor(unit);
    const uint64_t magnitude = amount < 0 ? 0 - (uint64_t)amount : (uint64_t)amount;
    const int num_decimals = decimals(unit);

    QString quotient_str = QString::number(magnitude / coin);
    QString remainder_str = QString::number(magnitude % coin).rightJustified(num_decimals, '0');

    // Trailing zeros go, down to two decimals.
    int nTrim = 0;
    for (int i = remainder_str.size() - 1; i >= 2 && remainder_str.at(i) == '0'; --i)
        ++nTrim;
    if (nTrim)
        remainder_str.chop(nTrim);

    if (amount < 0)
        quotient_str.insert(0, '-');
    else if (plussign && amount > 0)
        quotient_str.insert(0, '+');
    return quotient_str + QString(".") + remainder_str;
}

QString BrevaltUnits::formatWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    return format(unit, amount, plussign, separators) + QString(" ") + name(unit);
}

QString BrevaltUnits::formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    return QString("<span style='white-space: nowrap;'>%1</span>")
        .arg(formatWithUnit(unit, amount, plussign, separators));
}

QString BrevaltUnits::floorWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle)
{
    const int digits = QSettings().value("digits", 0).toInt();
    QString text = format(unit, amount, plussign, separatorNever);
    const int point = text.indexOf('.');
    if (point >= 0) {
        if (digits <= 0)
            text.truncate(point);
        else if (text.size() - point - 1 > digits)
            text.truncate(point + 1 + digits);
    }
    return text + QString(" ") + name(unit);
}

bool BrevaltUnits::parse(int unit, const QString& value, CAmount* val_out)
{
    if (!valid(unit) || value.isEmpty())
        return false;
    const int num_decimals = decimals(unit);

    QString cleaned = value;
    cleaned.remove(QChar(' '));
    cleaned.remove(QChar(0x2009));
    const QStringList parts = cleaned.split(".", Qt::KeepEmptyParts);
    if (parts.size() > 2)
        return false;

    const QString whole = parts[0];
    const QString decimalsText = parts.size() > 1 ? parts[1] : QString();
    if (decimalsText.size() > num_decimals)
        return false;

    // Longer numbers could overflow 63 bits.
    const QString str = whole + decimalsText.leftJustified(num_decimals, '0');
    if (str.size() > 18)
        return false;

    bool ok = false;
    const CAmount retvalue = str.toLongLong(&ok, 10);
    if (val_out)
        *val_out = retvalue;
    return ok;
}

QString BrevaltUnits::getAmountColumnTitle(int unit)
{
    QString amountTitle = tr("Amount");
    if (valid(unit))
        amountTitle += QString(" (") + name(unit) + QString(")");
    return amountTitle;
}

int BrevaltUnits::rowCount(const QModelIndex&) const
{
    return unitlist.size();
}

QVariant BrevaltUnits::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= unitlist.size())
        return QVariant();
    const int unit = unitlist.at(row);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole:
        return name(unit);
    case Qt::ToolTipRole:
        return description(unit);
    case UnitRole:
        return unit;
    default:
        return QVariant();
    }
}
