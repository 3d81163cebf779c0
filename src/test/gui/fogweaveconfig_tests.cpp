// The mixing presets dialog: each preset stores its rounds and 1000 in the
// settings and the running values and confirms it in the display unit;
// closing it stores nothing.

#include "gui/fogweaveconfig.h"

#include "gui/brevaltunits.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"

#include "amount.h"
#include "util.h"
#include "wallet.h"

#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

class FogweaveConfigOnNode : public GuiNodeTest
{
};

TEST_F(FogweaveConfigOnNode, PresetsAndClosing)
{
    const struct {
        const char* button;
        int nRounds;
        const char* level;
        int nUnit;
    } cases[] = {
        {"buttonBasic", 2, "basic", BrevaltUnits::TVR},
        {"buttonHigh", 8, "high", BrevaltUnits::TVR},
        {"buttonMax", 16, "maximum", BrevaltUnits::mTVR},
    };
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    for (const auto& c : cases) {
        QSettings().setValue("nFogweaveRounds", 5);
        QSettings().setValue("nAnonymizetavrinAmount", 0);
        nFogweaveRounds = 5;
        nAnonymizetavrinAmount = 0;
        options.setData(options.index(OptionsModel::DisplayUnit, 0), c.nUnit);
        ASSERT_EQ(options.getDisplayUnit(), c.nUnit);

        ModalResponder responder;
        responder.expectBox("Fogweave Configuration", QMessageBox::Ok);
        FogweaveConfig dialog;
        dialog.setModel(&model);
        dialog.show();
        dialog.findChild<QPushButton*>(c.button)->click();
        ASSERT_EQ(responder.seen().size(), 1) << c.level;
        EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Information);
        const QString amount = BrevaltUnits::formatWithUnit(c.nUnit, 1000 * COIN);
        EXPECT_EQ(responder.seen()[0].text,
                  QString("Fogweave was successfully set to %1 (%2 and %3 rounds). You can change this at any time by "
                          "opening Tavrin's configuration screen.")
                      .arg(c.level, amount)
                      .arg(c.nRounds));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(QSettings().value("nFogweaveRounds").toInt(), c.nRounds);
        EXPECT_EQ(QSettings().value("nAnonymizetavrinAmount").toInt(), 1000);
        EXPECT_EQ(nFogweaveRounds.load(), c.nRounds);
        EXPECT_EQ(nAnonymizetavrinAmount.load(), 1000);
    }
    EXPECT_EQ(BrevaltUnits::formatWithUnit(BrevaltUnits::TVR, 1000 * COIN), "1000.00 TVR");

    // Closed by its window button: nothing stored.
    QSettings().setValue("nFogweaveRounds", 5);
    nFogweaveRounds = 5;
    nAnonymizetavrinAmount = 0;
    ModalResponder responder;
    FogweaveConfig dialog;
    dialog.setModel(&model);
    dialog.show();
    dialog.close();
    EXPECT_TRUE(responder.seen().isEmpty());
    EXPECT_EQ(QSettings().value("nFogweaveRounds").toInt(), 5);
    EXPECT_EQ(nFogweaveRounds.load(), 5);
    EXPECT_EQ(nAnonymizetavrinAmount.load(), 0);
}
