#include "test/screenshots/screenshots.h"

#include "gui/coincontroldialog.h"
#include "gui/walletmodel.h"

#include "coincontrol.h"

#include <QApplication>
#include <QPixmap>
#include <QRadioButton>

#include <map>
#include <vector>

void GrabCoinControl(WalletModel& model, QPixmap& tree, QPixmap& list)
{
    // One coin locked and two chosen, against one recipient of 5 TVR.
    std::map<QString, std::vector<ListedCoin> > mapCoins;
    model.listCoins(mapCoins);
    std::vector<COutPoint> vCoins;
    for (const auto& group : mapCoins)
        for (const ListedCoin& coin : group.second)
            vCoins.push_back(coin.outpoint);
    if (vCoins.size() >= 3) {
        model.lockCoin(vCoins[0]);
        CoinControlDialog::coinControl->SelectOutpoint(vCoins[1]);
        CoinControlDialog::coinControl->SelectOutpoint(vCoins[2]);
    }
    CoinControlDialog::payAmounts = {5 * COIN};
    {
        CoinControlDialog dialog;
        dialog.setModel(&model);
        dialog.resize(1000, 500);
        dialog.show();
        QApplication::processEvents();
        tree = dialog.grab();
        dialog.findChild<QRadioButton*>("radioListMode")->setChecked(true);
        QApplication::processEvents();
        list = dialog.grab();
    }
    if (!vCoins.empty())
        model.unlockCoin(vCoins[0]);
    CoinControlDialog::coinControl->Reset();
    CoinControlDialog::payAmounts.clear();
}
