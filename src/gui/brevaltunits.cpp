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
    uint64_t quotient = magnitude / coin;
    uint64_t remainder = magnitude % coin;

    // Written backwards into one buffer: every list row formats an amount.
    char buf[48];
    char* const end = buf + sizeof(buf);
    char* p = end;
    const int num_decimals = decimals(unit);
    for (int i = 0; i < num_decimals; ++i) {
        *--p = (char)('0' + remainder % 10);
        remainder /= 10;
    }
    // Trailing zeros go, down to two decimals.
    char* fractionEnd = end;
    while (fractionEnd - p > 2 && fractionEnd[-1] == '0')
        --fractionEnd;
    *--p = '.';
    do {
        *--p = (char)('0' + quotient % 10);
        quotient /= 10;
    } while (quotient);
    if (amount < 0)
        *--p = '-';
    else if (plussign && amount > 0)
        *--p = '+';
    return QString::fromLatin1(p, (int)(fractionEnd - p));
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

    // A plain amount: an optional sign first, then digits with at most one
    // point among them, and at least one digit; blanks and thin spaces
    // anywhere. Anything else (another white space, a sign after the point, a
    // lone sign or point) is no amount.
    bool fNegative = false, fPoint = false, fSign = false;
    int nDigits = 0, nFraction = 0;
    int64_t n = 0;
    for (const QChar qc : value) {
        const ushort c = qc.unicode();
        if (c == ' ' || c == 0x2009)
            continue;
        if (c >= '0' && c <= '9') {
            if (fPoint && ++nFraction > num_decimals)
                return false;
            // Longer numbers could overflow 63 bits.
            if (++nDigits + (fSign ? 1 : 0) > 18)
                return false;
            n = n * 10 + (c - '0');
        } else if (c == '.' && !fPoint) {
            fPoint = true;
        } else if ((c == '-' || c == '+') && !fSign && !fPoint && nDigits == 0) {
            fSign = true;
            fNegative = c == '-';
        } else {
            return false;
        }
    }
    // The whole number and the fraction padded to the unit's decimals.
    if (nDigits == 0 || nDigits - nFraction + (fSign ? 1 : 0) + num_decimals > 18)
        return false;
    for (int i = nFraction; i < num_decimals; ++i)
        n *= 10;
    if (val_out)
        *val_out = fNegative ? -n : n;
    return true;
}

CAmount BrevaltUnits::maxFieldAmount()
{
    // 10^amountDigits whole units less the smallest step: the same in every unit.
    return (CAmount)10000000000000000LL - 1;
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
