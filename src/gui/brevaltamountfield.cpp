#include "gui/brevaltamountfield.h"

#include "gui/brevaltunits.h"
#include "gui/qvaluecombobox.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QtMath>

// The spin box of the amount field. A double holds only about 16 significant
// digits, fewer than an amount of nine or more whole TVR with eight decimals,
// so the spin box shows the decimal text it was given (or the user typed) as
// it stands, for as long as its value is that text's number; its arrows and
// range still work on the double.
class AmountSpinBox : public QDoubleSpinBox
{
public:
    explicit AmountSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
    {
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { setExact(cleanText()); });
    }

    // Shows text exactly when it is a plain decimal number with no more
    // decimals than the box shows; otherwise its value as a double.
    void setExactText(const QString& text)
    {
        setExact(text);
        setValue(QLocale::c().toDouble(text));
    }

    void clearText()
    {
        exact.clear();
        clear();
    }

    void setIntegerDigits(int digits) { integerDigits = digits; }

    void stepBy(int steps) override
    {
        exact.clear();
        QDoubleSpinBox::stepBy(steps);
    }

    QValidator::State validate(QString& input, int& pos) const override
    {
        // The double range lets 10^digits itself through; the digits do not.
        const QString whole = input.section('.', 0, 0).remove('-').remove('+').trimmed();
        if (whole.size() > integerDigits)
            return QValidator::Invalid;
        return QDoubleSpinBox::validate(input, pos);
    }

protected:
    QString textFromValue(double value) const override
    {
        if (!exact.isEmpty() && QString::number(value, 'f', decimals()) == exactRounded)
            return padded(exact);
        return QDoubleSpinBox::textFromValue(value);
    }

private:
    void setExact(const QString& text)
    {
        static const QRegularExpression plainNumber(QStringLiteral("^-?[0-9]*(\\.[0-9]*)?$"));
        const int point = text.indexOf('.');
        const bool fits = point < 0 || text.size() - point - 1 <= decimals();
        if (text.isEmpty() || !fits || !plainNumber.match(text).hasMatch()) {
            exact.clear();
            return;
        }
        exact = text;
        exactRounded = QString::number(QLocale::c().toDouble(text), 'f', decimals());
    }

    // The text with "0" for an empty whole part and the fraction padded to
    // the decimals shown.
    QString padded(const QString& text) const
    {
        QString whole = text.section('.', 0, 0);
        if (whole.isEmpty() || whole == "-")
            whole += '0';
        if (decimals() == 0)
            return whole;
        return whole + '.' + text.section('.', 1, 1).leftJustified(decimals(), '0');
    }

    QString exact;
    QString exactRounded;
    int integerDigits = 8;
};

BrevaltAmountField::BrevaltAmountField(QWidget* parent) : QWidget(parent), spinBox(nullptr), currentUnit(-1)
{
    spinBox = new AmountSpinBox(this);
    spinBox->setLocale(QLocale::c());
    spinBox->setDecimals(8);
    spinBox->installEventFilter(this);
    spinBox->setMaximumWidth(170);
    spinBox->setSingleStep(0.001);

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(spinBox);
    unitCombo = new QValueComboBox(this);
    unitCombo->setModel(new BrevaltUnits(this));
    layout->addWidget(unitCombo);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(spinBox);

    connect(spinBox, &QDoubleSpinBox::textChanged, this, &BrevaltAmountField::textChanged);
    connect(unitCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BrevaltAmountField::unitChanged);

    unitChanged(unitCombo->currentIndex());
}

void BrevaltAmountField::setText(const QString& text)
{
    if (text.isEmpty())
        spinBox->clearText();
    else
        spinBox->setExactText(text);
}

void BrevaltAmountField::clear()
{
    spinBox->clearText();
    unitCombo->setCurrentIndex(0);
}

bool BrevaltAmountField::validate()
{
    bool valid = true;
    if (spinBox->value() == 0.0)
        valid = false;
    if (valid && !BrevaltUnits::parse(currentUnit, text(), nullptr))
        valid = false;
    setValid(valid);
    return valid;
}

void BrevaltAmountField::setValid(bool valid)
{
    spinBox->setStyleSheet(valid ? QString() : QStringLiteral("background:#FF8080"));
}

QString BrevaltAmountField::text() const
{
    if (spinBox->text().isEmpty())
        return QString();
    return spinBox->text();
}

bool BrevaltAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        setValid(true);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Comma) {
            // Whatever the keyboard layout, the decimal point is ".".
            QKeyEvent periodKeyEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(), ".",
                                     keyEvent->isAutoRepeat(), keyEvent->count());
            QApplication::sendEvent(object, &periodKeyEvent);
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

QWidget* BrevaltAmountField::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, spinBox);
    return spinBox;
}

qint64 BrevaltAmountField::value(bool* valid_out) const
{
    CAmount val_out = 0;
    const bool valid = BrevaltUnits::parse(currentUnit, text(), &val_out);
    if (valid_out)
        *valid_out = valid;
    return val_out;
}

void BrevaltAmountField::setValue(const qint64& value)
{
    setText(BrevaltUnits::format(currentUnit, value, false, BrevaltUnits::separatorStandard));
}

void BrevaltAmountField::unitChanged(int idx)
{
    // A unit that no row carries selects nothing; the field stays in its unit.
    if (idx < 0)
        return;
    unitCombo->setToolTip(unitCombo->itemData(idx, Qt::ToolTipRole).toString());
    const int newUnit = unitCombo->itemData(idx, BrevaltUnits::UnitRole).toInt();

    // Read the amount while currentUnit still names the unit it is shown in.
    bool valid = false;
    const qint64 currentValue = value(&valid);

    currentUnit = newUnit;
    spinBox->setDecimals(BrevaltUnits::decimals(currentUnit));
    spinBox->setIntegerDigits(BrevaltUnits::amountDigits(currentUnit));
    spinBox->setMaximum(qPow(10, BrevaltUnits::amountDigits(currentUnit)) - qPow(10, -spinBox->decimals()));

    if (valid)
        setValue(currentValue);
    else
        spinBox->clearText();
    setValid(true);
}

void BrevaltAmountField::setDisplayUnit(int newUnit)
{
    unitCombo->setValue(newUnit);
}
