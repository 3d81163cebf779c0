#ifndef TAVRIN_GUI_BREVALTAMOUNTFIELD_H
#define TAVRIN_GUI_BREVALTAMOUNTFIELD_H

#include <QWidget>

class AmountSpinBox;
class QValueComboBox;

// The amount entry of every form that asks for an amount: a decimal spin box
// in the chosen unit and the unit's combo box beside it. The field's value is
// the exact number of granets its text says: the text is kept as decimal
// digits, and the spin box's floating-point value serves only its arrows and
// range, so every amount the field can hold (up to 99,999,999.99999999 TVR)
// comes back from value() as it was set. A typed comma enters a point.
class BrevaltAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY textChanged USER true)

public:
    explicit BrevaltAmountField(QWidget* parent = nullptr);

    // The text read in the current unit; 0 for an empty field. *valid_out
    // tells whether the text parsed (an empty field does not).
    qint64 value(bool* valid_out = nullptr) const;
    // Shows the amount in the current unit.
    void setValue(const qint64& value);

    // Marks the field red when false.
    void setValid(bool valid);
    // Valid when the amount is not zero and the text parses; marks the field.
    bool validate();

    // An empty text clears the spin box.
    void setText(const QString& text);
    // The shown number without decoration; a null text when the field is empty.
    QString text() const;

    // Empties the spin box and selects the first unit.
    void clear();

    // Selects the unit; the shown amount is converted to it.
    void setDisplayUnit(int unit);

    // Puts the spin box after prev in the tab order and returns it.
    QWidget* setupTabChain(QWidget* prev);

Q_SIGNALS:
    void textChanged();

protected:
    // Marks the field valid on focus-in; turns a comma key into a point key.
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void unitChanged(int idx);

private:
    AmountSpinBox* spinBox;
    QValueComboBox* unitCombo;
    int currentUnit;
};

#endif // TAVRIN_GUI_BREVALTAMOUNTFIELD_H
