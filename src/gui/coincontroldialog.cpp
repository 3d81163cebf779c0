#include "gui/coincontroldialog.h"

#include "coincontrol.h"

CCoinControl* CoinControlDialog::coinControl = new CCoinControl();
QList<CAmount> CoinControlDialog::payAmounts;
