#include "gui/brevaltaddressvalidator.h"

BrevaltAddressValidator::BrevaltAddressValidator(QObject* parent) : QValidator(parent)
{
}

static bool IsBase58Digit(QChar ch)
{
    const ushort c = ch.unicode();
    if (c >= '1' && c <= '9')
        return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return c != 'O' && c != 'I' && c != 'l';
    return false;
}

QValidator::State BrevaltAddressValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;

    // Addresses copied from web pages and documents often carry blanks, line
    // breaks and invisible separators around or inside them.
    QString corrected;
    corrected.reserve(input.size());
    for (const QChar ch : input) {
        if (ch.isSpace() || ch == QChar(0x200B) || ch == QChar(0xFEFF))
            continue;
        corrected.append(ch);
    }
    input = corrected;

    if (input.isEmpty())
        return Intermediate;
    for (const QChar ch : input) {
        if (!IsBase58Digit(ch))
            return Invalid;
    }
    return Acceptable;
}
