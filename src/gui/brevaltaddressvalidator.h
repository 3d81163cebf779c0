#ifndef TAVRIN_GUI_BREVALTADDRESSVALIDATOR_H
#define TAVRIN_GUI_BREVALTADDRESSVALIDATOR_H

#include <QValidator>

// The validator of address fields. It drops white space and zero-width
// characters from what is typed or pasted, then accepts a text made only of
// base58 digits. Length, checksum and network are left to the address check
// of whoever takes the address.
class BrevaltAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit BrevaltAddressValidator(QObject* parent);

    // Empty (before or after the clean-up): Intermediate. The cursor position
    // is neither read nor changed.
    State validate(QString& input, int& pos) const override;
};

#endif // TAVRIN_GUI_BREVALTADDRESSVALIDATOR_H
