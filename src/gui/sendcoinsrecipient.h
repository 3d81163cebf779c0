#ifndef TAVRIN_GUI_SENDCOINSRECIPIENT_H
#define TAVRIN_GUI_SENDCOINSRECIPIENT_H

#include "amount.h"
#include "coinselection.h"

#include <QMetaType>
#include <QString>

// One recipient of a payment made in the window: filled by the payment-URI
// parser and the send page's rows, carried to the wallet model (also through
// queued signals), copied freely.
struct SendCoinsRecipient {
    // A base58 coin address or a stealth address.
    QString address;
    // Stored in the address book for address after a successful payment.
    QString label;
    // Optional note sent with the payment, at most 24 bytes of UTF-8.
    QString narration;
    // Coin selection (an AvailableCoinsType); only the first recipient's counts.
    int coinType = ALL_COINS;
    // Send with an instant lock; only the first recipient's counts.
    bool useRapidseal = false;
    CAmount amount = 0;
    // 1 a plain address, 2 a stealth address.
    int addressKind = 1;
};

Q_DECLARE_METATYPE(SendCoinsRecipient)

#endif // TAVRIN_GUI_SENDCOINSRECIPIENT_H
