#ifndef TAVRIN_GUI_COINCONTROLDIALOG_H
#define TAVRIN_GUI_COINCONTROLDIALOG_H

#include "amount.h"

#include <QList>

class CCoinControl;

// The process-wide coin-control state. The dialog itself comes later; its
// statics exist from static initialisation on, never deleted.
class CoinControlDialog
{
public:
    // The one coin choice of the process, reset at start.
    static CCoinControl* coinControl;
    // One amount per recipient entry of the send page, which alone writes it.
    static QList<CAmount> payAmounts;
};

#endif // TAVRIN_GUI_COINCONTROLDIALOG_H
