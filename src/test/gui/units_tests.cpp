// Currency units: formatting and parsing of amounts, the unit list model and
// the amount field.

#include "gui/brevaltamountfield.h"
#include "gui/brevaltunits.h"
#include "gui/qvaluecombobox.h"

#include "amount.h"
#include "utilstrencodings.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QSignalSpy>
#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Checks that amounts held as whole granets become text and come back unchanged, first through the
// static functions of BrevaltUnits, then through its list model and the amount field. Tables fix
// exact texts and limits, while two pseudo-random loops compare formatting with FormatMoney and
// parsing with the slower ReferenceParse. The field tests reach the spin box and unit combo inside
// the field, so they can type keys and read ranges as well as call setters. The digits setting in
// QSettings is state that outlives a test, so the test that writes it also removes it.
const int TVR = BrevaltUnits::TVR;
const int mTVR = BrevaltUnits::mTVR;
const int uTVR = BrevaltUnits::uTVR;

} // namespace

TEST(BrevaltUnits, UnitTable)
{
    EXPECT_EQ(BrevaltUnits::availableUnits(), QList<int>({0, 1, 2}));
    struct Case {
        int unit;
        const char* name;
        qint64 factor;
        int decimals;
        int digits;
    };
    // For the three valid units decimals and digits add up to 16, which is the width of the
    // largest amount the field takes. Units 3 and -1 stand for ids just outside the range: they
    // keep a nonzero factor, so dividing by it stays defined.
    const Case cases[] = {
        {TVR, "TVR", 100000000, 8, 8},
        {mTVR, "mTVR", 100000, 5, 11},
        {uTVR, "\xCE\xBCTVR", 100, 2, 14},
        {3, "???", 100000000, 0, 0},
        {-1, "???", 100000000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrevaltUnits::valid(c.unit), c.unit >= 0 && c.unit <= 2) << c.unit;
        EXPECT_EQ(BrevaltUnits::name(c.unit), QString::fromUtf8(c.name)) << c.unit;
        EXPECT_EQ(BrevaltUnits::factor(c.unit), c.factor) << c.unit;
        EXPECT_EQ(BrevaltUnits::decimals(c.unit), c.decimals) << c.unit;
        EXPECT_EQ(BrevaltUnits::amountDigits(c.unit), c.digits) << c.unit;
    }
    // The first letter must be the Greek mu, U+03BC, which is two bytes in UTF-8. The look-alike
    // micro sign U+00B5 would fail here.
    EXPECT_EQ(BrevaltUnits::name(uTVR).at(0).unicode(), 0x03BC);
    EXPECT_EQ(BrevaltUnits::getAmountColumnTitle(TVR), "Amount (TVR)");
    EXPECT_EQ(BrevaltUnits::getAmountColumnTitle(7), "Amount");
}

TEST(BrevaltUnits, Format)
{
    struct Case {
        int unit;
        CAmount amount;
        bool plus;
        const char* text;
    };
    // Trailing zeros are trimmed, but two decimals stay: 150000000 is 1.50000000 in full and reads
    // 1.50, while 10 is 0.00000010 and reads 0.0000001. An invalid unit gives an empty text.
    const Case cases[] = {
        {TVR, 150000000, false, "1.50"},
        {TVR, 123456789, false, "1.23456789"},
        {TVR, 1, false, "0.00000001"},
        {TVR, 0, false, "0.00"},
        {TVR, 0, true, "0.00"},                  // zero has no sign
        {TVR, 150000000, true, "+1.50"},
        {TVR, -150000000, true, "-1.50"},
        {TVR, 100000000000LL, false, "1000.00"},
        {TVR, 10, false, "0.0000001"},
        {mTVR, -50000, false, "-0.50"},
        {mTVR, 150000000, false, "1500.00"},
        {mTVR, 1, false, "0.00001"},
        {uTVR, 100, false, "1.00"},
        {uTVR, 150, false, "1.50"},              // two decimals: nothing is trimmed
        {TVR, std::numeric_limits<CAmount>::max(), false, "92233720368.54775807"},
        // The most negative amount has no positive counterpart in 64 bits.
        {TVR, std::numeric_limits<CAmount>::min(), false, "-92233720368.54775808"},
        {uTVR, std::numeric_limits<CAmount>::min(), false, "-92233720368547758.08"},
        {7, 150000000, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrevaltUnits::format(c.unit, c.amount, c.plus).toStdString(), c.text)
            << c.unit << " " << c.amount;
    }
    // In TVR every amount reads as the node's own money text does.
    uint64_t x = 88172645463325252ULL;
    // The seed is fixed, so the xorshift steps give the same amounts on each run and a failure can
    // be repeated.
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The changing shift spreads the sizes: a shift of 0 keeps all 64 bits, so negative
        // amounts occur too, while a shift of 59 leaves five bits, values 0 to 31.
        const CAmount n = (CAmount)(x >> (i % 60));
        // Negating the minimum below would overflow; the table above covers that amount.
        if (n == std::numeric_limits<CAmount>::min())
            continue;
        ASSERT_EQ(BrevaltUnits::format(TVR, n, i % 2).toStdString(), FormatMoney(n, i % 2)) << n;
        ASSERT_EQ(BrevaltUnits::format(TVR, -n, i % 2).toStdString(), FormatMoney(-n, i % 2)) << -n;
    }

    EXPECT_EQ(BrevaltUnits::formatWithUnit(TVR, 150000000), "1.50 TVR");
    EXPECT_EQ(BrevaltUnits::formatWithUnit(uTVR, -100), QString::fromUtf8("-1.00 \xCE\xBCTVR"));
    // An invalid unit still gets the separating blank and the placeholder name, after an empty
    // amount.
    EXPECT_EQ(BrevaltUnits::formatWithUnit(9, 1), " ???");
    EXPECT_EQ(BrevaltUnits::formatHtmlWithUnit(TVR, 150000000, true),
              "<span style='white-space: nowrap;'>+1.50 TVR</span>");
}

TEST(BrevaltUnits, Parse)
{
    // No accepted case yields 777, so finding it afterwards proves that a refused text left the
    // output alone.
    const CAmount untouched = 777;
    struct Case {
        int unit;
        QString text;
        bool ok;
        CAmount value;
    };
    const QString thin(QChar(0x2009));
    // The overflow limit goes by length, not value. In TVR eight decimals are appended, so ten
    // whole digits make 18 and pass, while eleven make 19 and are refused, even though 12345678901
    // followed by eight zeros would still fit in 64 bits.
    const Case cases[] = {
        {TVR, "1.5", true, 150000000},
        {TVR, "1.23456789", true, 123456789},
        {TVR, "0.00000001", true, 1},
        {TVR, "1 000.5", true, 100050000000LL},
        {TVR, "1" + thin + "000" + thin + "000.5", true, 100000050000000LL},
        {TVR, " 1 ", true, 100000000},
        {TVR, "-1", true, -100000000},
        {TVR, "+5", true, 500000000},
        {TVR, "-.5", true, -50000000},
        {TVR, "5.", true, 500000000},
        {TVR, "- 1", true, -100000000},        // blanks anywhere
        {TVR, ".", false, untouched},          // no digit: no amount
        {TVR, "+", false, untouched},
        {TVR, "-", false, untouched},
        {TVR, "+.", false, untouched},
        {TVR, " ", false, untouched},
        {TVR, ".-5", false, untouched},        // a sign after the point
        {TVR, "1-", false, untouched},
        {TVR, "\t1", false, untouched},        // white space other than blanks
        {TVR, "\n1", false, untouched},
        {TVR, "1\r", false, untouched},
        {TVR, "1e5", false, untouched},
        {TVR, QString::fromUtf8("\xD9\xA3"), false, untouched}, // an Arabic-Indic three
        {TVR, "1234567890", true, 123456789000000000LL},   // 18 joined digits
        {TVR, "12345678901", false, untouched},            // 19: could overflow
        {TVR, "1.123456789", false, untouched},           // nine decimals
        {TVR, "1.2.3", false, untouched},
        {TVR, "", false, untouched},
        {TVR, "1,5", false, untouched},          // the comma is no digit
        {TVR, "abc", false, untouched},
        {TVR, "--1", false, untouched},
        {mTVR, "1500", true, 150000000},
        {mTVR, "-0.5", true, -50000},
        {mTVR, "0.000001", false, untouched},
        {uTVR, "1.00", true, 100},
        {uTVR, "0.001", false, untouched},
        {uTVR, "9999999999999999", true, 999999999999999900LL},
        {3, "1", false, untouched},
    };
    for (const Case& c : cases) {
        CAmount value = untouched;
        EXPECT_EQ(BrevaltUnits::parse(c.unit, c.text, &value), c.ok) << c.unit << " '" << c.text.toStdString() << "'";
        EXPECT_EQ(value, c.value) << c.unit << " '" << c.text.toStdString() << "'";
    }
    // A null output pointer is allowed: a caller may ask just whether the text is an amount.
    EXPECT_TRUE(BrevaltUnits::parse(TVR, "2", nullptr));
}

namespace {

// The reading step by step on whole texts, as a reference for the one-pass
// reading parse uses.
bool ReferenceParse(int unit, const QString& value, CAmount* val_out)
{
    if (!BrevaltUnits::valid(unit) || value.isEmpty())
        return false;
    QString cleaned = value;
    // Just the blank and the thin space go. A tab stays in the text and fails the pattern below.
    cleaned.remove(QChar(' '));
    cleaned.remove(QChar(0x2009));
    // The pattern alone would accept an empty text, a lone sign or a lone point, as all its parts
    // are optional; the second test demands at least one digit.
    if (!QRegularExpression("^[+-]?[0-9]*(\\.[0-9]*)?$").match(cleaned).hasMatch() ||
        !cleaned.contains(QRegularExpression("[0-9]")))
        return false;
    // Empty parts are kept so that ".5" splits into "" and "5". Without a point there is no second
    // part, and value(1) then gives an empty fraction instead of reading out of range.
    const QStringList parts = cleaned.split(".", Qt::KeepEmptyParts);
    const QString fraction = parts.value(1);
    if (fraction.size() > BrevaltUnits::decimals(unit))
        return false;
    // Padding the fraction to the unit's decimals turns the text into whole granets without
    // floating point: "1.5" in TVR becomes "1" + "50000000", that is 150000000.
    const QString joined = parts[0] + fraction.leftJustified(BrevaltUnits::decimals(unit), '0');
    // Eighteen digits always fit in 64 bits. A sign is part of the joined text and counts too, so
    // "+1234567890" in TVR has 19 characters and is refused, though it passes without the sign.
    if (joined.size() > 18)
        return false;
    bool ok = false;
    const CAmount value_read = joined.toLongLong(&ok, 10);
    if (ok)
        *val_out = value_read;
    return ok;
}

} // namespace

TEST(BrevaltUnits, ParseAgreesWithTheStepwiseReading)
{
    // Digits fill 40 of the 49 places, so many texts come out as numbers, while the rest brings in
    // double points, misplaced signs, both kinds of blank and characters that must be refused.
    const QString alphabet = QString("0123456789012345678901234567890123456789..-+  x\t") + QChar(0x2009);
    uint32_t x = 2463534242u;
    for (int n = 0; n < 30000; ++n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        QString text;
        // Lengths run from 1 to 22, which reaches past the 18-character limit. The length is drawn
        // once, before the loop body moves x on.
        for (int len = 1 + x % 22, i = 0; i < len; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            text += alphabet.at(x % alphabet.size());
        }
        for (const int unit : {TVR, mTVR, uTVR}) {
            // Both outputs start alike, so a write by one reading on a refused text shows up as a
            // difference below.
            CAmount a = 777, b = 777;
            const bool fA = BrevaltUnits::parse(unit, text, &a);
            const bool fB = ReferenceParse(unit, text, &b);
            ASSERT_EQ(fA, fB) << unit << " '" << text.toStdString() << "'";
            ASSERT_EQ(a, b) << unit << " '" << text.toStdString() << "'";
        }
    }
}

TEST(BrevaltUnits, FloorWithUnitCutsToTheDigitsSetting)
{
    struct Case {
        int digits;
        CAmount amount;
        int unit;
        const char* text;
    };
    // Cutting goes towards zero, so -1.5 with no digits reads -1, not -2. A setting above the
    // unit's own decimals adds nothing: 8 digits still give 123.45 in the smallest unit.
    const Case cases[] = {
        {0, 123456789, TVR, "1 TVR"},
        {0, -150000000, TVR, "-1 TVR"},
        {2, 123456789, TVR, "1.23 TVR"},
        {2, 199999999, TVR, "1.99 TVR"},       // cut, not rounded
        {2, 150000000, TVR, "1.50 TVR"},
        {8, 123456789, TVR, "1.23456789 TVR"},
        {8, 150000000, TVR, "1.50 TVR"},       // no longer than format gives
        {3, 123456, mTVR, "1.234 mTVR"},
        {8, 12345, uTVR, "123.45 \xCE\xBCTVR"},
    };
    for (const Case& c : cases) {
        // The digits are not an argument: floorWithUnit takes them from the settings, so they must
        // be stored before the call.
        QSettings().setValue("digits", c.digits);
        EXPECT_EQ(BrevaltUnits::floorWithUnit(c.unit, c.amount), QString::fromUtf8(c.text))
            << c.digits << " " << c.amount;
    }
    // The key absent reads as 0.
    QSettings().remove("digits");
    EXPECT_EQ(BrevaltUnits::floorWithUnit(TVR, 250000000, true), "+2 TVR");
}

TEST(BrevaltUnits, ListModel)
{
    BrevaltUnits units(nullptr);
    ASSERT_EQ(units.rowCount(QModelIndex()), 3);
    const QModelIndex micro = units.index(2, 0);
    EXPECT_EQ(units.data(micro, Qt::DisplayRole).toString(), QString::fromUtf8("\xCE\xBCTVR"));
    EXPECT_EQ(units.data(micro, Qt::EditRole).toString(), QString::fromUtf8("\xCE\xBCTVR"));
    EXPECT_EQ(units.data(micro, Qt::ToolTipRole).toString(), "Micro-tavrins (1 / 1,000,000)");
    EXPECT_EQ(units.data(micro, Qt::UserRole), QVariant(2));
    EXPECT_FALSE(units.data(micro, Qt::DecorationRole).isValid());
    // Row 3 lies just past the last unit and must answer with an invalid QVariant.
    EXPECT_FALSE(units.data(units.index(3, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(units.data(units.index(0, 0), Qt::ToolTipRole).toString(), "tavrins");
    EXPECT_EQ(units.data(units.index(1, 0), Qt::ToolTipRole).toString(), "Milli-tavrins (1 / 1,000)");
}

namespace {

QDoubleSpinBox* SpinBoxOf(BrevaltAmountField& field)
{
    // The search goes by type, and the result is null if there is no such child. The field owns
    // the widget, so the pointer must not outlive it.
    return field.findChild<QDoubleSpinBox*>();
}

QValueComboBox* UnitComboOf(BrevaltAmountField& field)
{
    return field.findChild<QValueComboBox*>();
}

} // namespace

TEST(BrevaltAmountField, SwitchingUnitsConvertsTheAmount)
{
    BrevaltAmountField field;
    QDoubleSpinBox* spin = SpinBoxOf(field);
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->decimals(), 8);
    EXPECT_EQ(spin->maximumWidth(), 170);
    EXPECT_EQ(UnitComboOf(field)->toolTip(), "tavrins");

    field.setValue(150000000);
    // The field shows all decimals of its unit, unlike format, which would trim this to 1.50.
    EXPECT_EQ(field.text(), "1.50000000");
    field.setDisplayUnit(mTVR);
    EXPECT_EQ(spin->decimals(), 5);
    EXPECT_EQ(field.text(), "1500.00000");
    EXPECT_EQ(field.value(), 150000000);
    EXPECT_EQ(UnitComboOf(field)->toolTip(), "Milli-tavrins (1 / 1,000)");

    field.setDisplayUnit(uTVR);
    EXPECT_EQ(spin->decimals(), 2);
    EXPECT_EQ(field.text(), "1500000.00");
    field.setValue(12345);
    EXPECT_EQ(field.text(), "123.45");
    EXPECT_EQ(field.value(), 12345);
    // The range is the same 9999999999999999 granets in each unit tested; just the place of the
    // point moves, here to two decimals and in TVR to eight.
    EXPECT_DOUBLE_EQ(spin->maximum(), 99999999999999.99);

    // An empty field stays empty; only decimals and range change.
    field.setText("");
    field.setDisplayUnit(TVR);
    EXPECT_TRUE(field.text().isNull());
    EXPECT_EQ(spin->decimals(), 8);
    EXPECT_DOUBLE_EQ(spin->maximum(), 99999999.99999999);
    bool valid = true;
    // An empty field also returns 0, so the flag is what tells it from an entered zero.
    EXPECT_EQ(field.value(&valid), 0);
    EXPECT_FALSE(valid);

    // clear() also goes back to the first unit.
    field.setDisplayUnit(mTVR);
    field.setValue(5);
    field.clear();
    EXPECT_TRUE(field.text().isNull());
    EXPECT_EQ(UnitComboOf(field)->currentIndex(), 0);
}

TEST(BrevaltAmountField, EveryAmountRoundTripsExactly)
{
    BrevaltAmountField field;
    struct Case {
        int unit;
        CAmount amount;
        const char* shown;
    };
    const Case cases[] = {
        {TVR, 9999999999999999LL, "99999999.99999999"},   // the field's maximum
        {TVR, 9007199254740993LL, "90071992.54740993"},   // 2^53 + 1 granets: no double holds it
        {TVR, 9007199254740991LL, "90071992.54740991"},
        {TVR, 1, "0.00000001"},
        {TVR, 0, "0.00000000"},
        {mTVR, 9999999999999999LL, "99999999999.99999"},
        {mTVR, 123456789012345LL, "1234567890.12345"},
        {uTVR, 9999999999999999LL, "99999999999999.99"},
    };
    for (const Case& c : cases) {
        field.setDisplayUnit(c.unit);
        field.setValue(c.amount);
        bool valid = false;
        EXPECT_EQ(field.value(&valid), c.amount) << c.unit << " " << c.amount;
        EXPECT_TRUE(valid) << c.amount;
        EXPECT_EQ(field.text().toStdString(), c.shown) << c.amount;
        // The field's value is its user property, as the mapper reads it.
        EXPECT_EQ(field.property("value").toLongLong(), c.amount);
    }

    // What the user types is kept as typed, past the double's digits too.
    field.setDisplayUnit(TVR);
    field.clear();
    QDoubleSpinBox* spin = SpinBoxOf(field);
    spin->setFocus();
    QTest::keyClicks(spin, "90071992.54740993");
    EXPECT_EQ(field.value(), 9007199254740993LL);
    // Return makes the spin box take in its text, a step where a detour through a double could
    // change the last digit. Text and value are therefore checked again afterwards.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(field.text(), "90071992.54740993");
    EXPECT_EQ(field.value(), 9007199254740993LL);

    // Nine whole digits do not fit the field.
    field.clear();
    // The maximum has eight whole digits, so the ninth key is refused and the first eight stay.
    QTest::keyClicks(spin, "123456789");
    EXPECT_EQ(field.text(), "12345678");
}

TEST(BrevaltAmountField, CommaEntersAPoint)
{
    BrevaltAmountField field;
    QDoubleSpinBox* spin = SpinBoxOf(field);
    QSignalSpy changed(&field, &BrevaltAmountField::textChanged);
    spin->setFocus();
    QTest::keyClicks(spin, "1,5");
    EXPECT_EQ(spin->text(), "1.5");
    EXPECT_EQ(field.value(), 150000000);
    EXPECT_GT(changed.count(), 0);

    // In micro units the field works in two decimals.
    field.setDisplayUnit(uTVR);
    EXPECT_EQ(field.text(), "1500000.00");
    field.clear();
    // The clear above went back to the first unit, so the small unit has to be set again before
    // typing.
    field.setDisplayUnit(uTVR);
    spin->selectAll();
    QTest::keyClicks(spin, "2,25");
    EXPECT_EQ(field.value(), 225);
    QTest::keyClicks(spin, "9");
    EXPECT_EQ(field.value(), 225) << "a third decimal is refused";
}

TEST(BrevaltAmountField, ValidateRefusesZeroAndMarksTheField)
{
    BrevaltAmountField field;
    QDoubleSpinBox* spin = SpinBoxOf(field);

    field.setValue(0);
    bool valid = false;
    EXPECT_EQ(field.value(&valid), 0);
    EXPECT_TRUE(valid) << "zero parses";
    EXPECT_FALSE(field.validate()) << "but is no amount to send";
    EXPECT_EQ(spin->styleSheet(), "background:#FF8080");

    // Focus clears the mark.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // The event is delivered directly and handled before the call returns, so the test does not
    // depend on the window system granting focus.
    QApplication::sendEvent(spin, &focusIn);
    EXPECT_TRUE(spin->styleSheet().isEmpty());

    field.setValue(1);
    EXPECT_TRUE(field.validate());
    EXPECT_TRUE(spin->styleSheet().isEmpty());

    // The tab chain goes through the spin box.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    field.setParent(&window);
    EXPECT_EQ(field.setupTabChain(before), spin);
    EXPECT_EQ(before->nextInFocusChain(), spin);
    // The field must leave the window before the scope ends. The window was declared later and is
    // destroyed first, and as parent it would delete the field, which lives on the stack.
    field.setParent(nullptr);
    EXPECT_EQ(field.focusProxy(), spin);
}
