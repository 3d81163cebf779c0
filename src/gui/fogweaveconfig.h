#ifndef TAVRIN_GUI_FOGWEAVECONFIG_H
#define TAVRIN_GUI_FOGWEAVECONFIG_H

#include <QDialog>

class WalletModel;

namespace Ui {
class FogweaveConfig;
}

// Picks one of three mixing presets; the choice is stored in the settings
// (read again at the next start) and takes effect at once.
class FogweaveConfig : public QDialog
{
    Q_OBJECT

public:
    explicit FogweaveConfig(QWidget* parent = nullptr);
    ~FogweaveConfig() override;

    // Its options model gives the unit of the confirmation's amount.
    void setModel(WalletModel* model);

public Q_SLOTS:
    void clickBasic();
    void clickHigh();
    void clickMax();

private:
    // Stores an amount in whole TVR and a number of rounds.
    void configure(int nAmount, int nRounds);
    // Stores the preset, confirms it and closes.
    void choose(int nRounds, const QString& confirmation);

    Ui::FogweaveConfig* ui;
    WalletModel* model = nullptr;
};

#endif // TAVRIN_GUI_FOGWEAVECONFIG_H
