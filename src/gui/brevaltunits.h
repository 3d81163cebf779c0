#ifndef TAVRIN_GUI_BREVALTUNITS_H
#define TAVRIN_GUI_BREVALTUNITS_H

#include "amount.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

// The display units of the currency and every conversion between an amount
// in granets and its text in a unit. All amount texts of the window come from
// format and its variants, and every typed amount goes through parse. As a
// list model it serves the three units to unit combo boxes: the name for
// display, the description as tool tip and the unit number under
// Qt::UserRole.
class BrevaltUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit BrevaltUnits(QObject* parent);

    // The numbers are stored in settings and passed to every operation.
    enum Unit { TVR = 0, mTVR = 1, uTVR = 2 };

    // Accepted for the callers' sake; no text here has digit-group separators.
    enum SeparatorStyle { separatorNever = 0, separatorStandard = 1 };

    enum RoleIndex { UnitRole = Qt::UserRole };

    static QList<int> availableUnits();
    static bool valid(int unit);
    // "TVR", "mTVR", "μTVR"; "???" for any other number.
    static QString name(int unit);
    static QString description(int unit);
    // Granets per unit (100000000 for an invalid unit).
    static qint64 factor(int unit);
    // Digits before the point the amount field offers (0 for an invalid unit).
    static int amountDigits(int unit);
    // Digits after the point (0 for an invalid unit).
    static int decimals(int unit);

    // The whole part, ".", and the fraction padded to the unit's decimals with
    // its trailing zeros removed down to two digits; "-" before a negative
    // amount, "+" before a positive one when plussign. Every amount, the most
    // negative one included, formats exactly. The empty text for an invalid
    // unit.
    static QString format(int unit, const CAmount& amount, bool plussign = false,
                          SeparatorStyle separators = separatorStandard);
    // format, a blank and the unit's name.
    static QString formatWithUnit(int unit, const CAmount& amount, bool plussign = false,
                                  SeparatorStyle separators = separatorStandard);
    // formatWithUnit kept on one line in rich text.
    static QString formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign = false,
                                      SeparatorStyle separators = separatorStandard);
    // format with its fraction cut (not rounded) to the number of digits the
    // settings key "digits" holds (0 when absent: the whole part alone, no
    // point), then a blank and the unit's name. A fraction already shorter
    // stays as format gives it.
    static QString floorWithUnit(int unit, const CAmount& amount, bool plussign = false,
                                 SeparatorStyle separators = separatorStandard);

    // Reads a plain amount in the unit into granets: an optional sign, then
    // decimal digits (at least one) with at most one point and at most the
    // unit's decimals after it; blanks and thin spaces anywhere are ignored;
    // at most 18 digits (and sign) once the fraction is padded. False for an
    // invalid unit and for any other text, *val_out then left alone.
    static bool parse(int unit, const QString& value, CAmount* val_out);

    // The largest amount an amount field holds, in any unit
    // (99,999,999.99999999 TVR).
    static CAmount maxFieldAmount();

    // "Amount", with " (" name ")" for a valid unit.
    static QString getAmountColumnTitle(int unit);

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<int> unitlist;
};

#endif // TAVRIN_GUI_BREVALTUNITS_H
