#include "gui/fogweaveconfig.h"

#include "ui_fogweaveconfig.h"

#include "gui/brevaltunits.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "amount.h"
#include "util.h"

#include <QMessageBox>
#include <QSettings>

namespace {

// Every preset keeps this many whole TVR anonymised.
const int PRESET_AMOUNT = 1000;

} // namespace

FogweaveConfig::FogweaveConfig(QWidget* parent) : QDialog(parent), ui(new Ui::FogweaveConfig)
{
    ui->setupUi(this);
    connect(ui->buttonBasic, &QPushButton::clicked, this, &FogweaveConfig::clickBasic);
    connect(ui->buttonHigh, &QPushButton::clicked, this, &FogweaveConfig::clickHigh);
    connect(ui->buttonMax, &QPushButton::clicked, this, &FogweaveConfig::clickMax);
}

FogweaveConfig::~FogweaveConfig()
{
    delete ui;
}

void FogweaveConfig::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void FogweaveConfig::configure(int nAmount, int nRounds)
{
    QSettings settings;
    settings.setValue("nFogweaveRounds", nRounds);
    settings.setValue("nAnonymizetavrinAmount", nAmount);
    nFogweaveRounds = nRounds;
    nAnonymizetavrinAmount = nAmount;
}

void FogweaveConfig::choose(int nRounds, const QString& confirmation)
{
    configure(PRESET_AMOUNT, nRounds);
    const int nUnit = model && model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit()
                                                        : (int)BrevaltUnits::TVR;
    const QString strAmount = BrevaltUnits::formatWithUnit(nUnit, (CAmount)PRESET_AMOUNT * COIN);
    QMessageBox::information(this, tr("Fogweave Configuration"), confirmation.arg(strAmount));
    close();
}

void FogweaveConfig::clickBasic()
{
    choose(2, tr("Fogweave was successfully set to basic (%1 and 2 rounds). You can change this at any time by "
                 "opening Tavrin's configuration screen."));
}

void FogweaveConfig::clickHigh()
{
    choose(8, tr("Fogweave was successfully set to high (%1 and 8 rounds). You can change this at any time by "
                 "opening Tavrin's configuration screen."));
}

void FogweaveConfig::clickMax()
{
    choose(16, tr("Fogweave was successfully set to maximum (%1 and 16 rounds). You can change this at any time by "
                  "opening Tavrin's configuration screen."));
}
