// The send page's coin-control panel on the GUI node: shown with the option,
// the recipients' amounts handed to the figures, the option switched off and
// on, the custom change address, and the copy actions of the figures.

#include "gui/brevaltamountfield.h"
#include "gui/coincontroldialog.h"
#include "gui/optionsmodel.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"

#include "base58.h"
#include "coincontrol.h"
#include "key.h"
#include "stealth.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const CAmount TVR = COIN;

QList<SendCoinsEntry*> Rows(SendCoinsDialog& page)
{
    QList<SendCoinsEntry*> out;
    QVBoxLayout* entries = page.findChild<QVBoxLayout*>("entries");
    for (int i = 0; entries && i < entries->count(); ++i)
        if (SendCoinsEntry* e = qobject_cast<SendCoinsEntry*>(entries->itemAt(i)->widget()))
            out.append(e);
    return out;
}

BrevaltAmountField* AmountField(SendCoinsEntry* e) { return e->findChild<BrevaltAmountField*>("payAmount"); }

QLabel* Label(SendCoinsDialog& page, const char* name)
{
    QLabel* label = page.findChild<QLabel*>(name);
    EXPECT_TRUE(label) << name;
    return label;
}

void SetOption(OptionsModel& options, bool fOn)
{
    options.setData(options.index(OptionsModel::CoinControlFeatures), fOn);
}

bool NoChangeDestination() { return boost::get<CNoDestination>(&CoinControlDialog::coinControl->changeDestination); }

// One outpoint of the wallet's coins.
COutPoint SomeCoin()
{
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    EXPECT_FALSE(vCoins.empty());
    return vCoins.empty() ? COutPoint() : COutPoint(vCoins[0].tx->GetHash(), vCoins[0].nOut);
}

} // namespace

class SendPanelOnNode : public GuiNodeTest
{
protected:
    void SetUp() override
    {
        GuiNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(node->MineToWallet(6));
    }
    void TearDown() override
    {
        CoinControlDialog::coinControl->Reset();
        CoinControlDialog::payAmounts.clear();
        GuiNodeTest::TearDown();
    }
};

// The panel follows the option; without a selection it says the wallet
// chooses. Every row's amount reaches the figures in row order (0 for an
// empty field), a removed row's no longer. Switching the option off empties
// the selection, the change destination and both flags, and leaves the
// page's boxes and the typed change address alone.
TEST_F(SendPanelOnNode, OptionRowsAndReset)
{
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    SendCoinsDialog page;
    page.show();
    QWidget* frame = page.findChild<QWidget*>("frameCoinControl");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isVisible()); // the form's until the model comes
    page.setModel(&model);
    EXPECT_FALSE(frame->isVisible());

    SetOption(options, true);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(Label(page, "labelCoinControlAutomaticallySelected")->isVisible());
    EXPECT_FALSE(Label(page, "labelCoinControlInsuffFunds")->isVisible());
    EXPECT_FALSE(page.findChild<QWidget*>("widgetCoinControl")->isVisible());

    AmountField(Rows(page)[0])->setValue(150000000);
    page.addEntry();
    AmountField(page.addEntry())->setValue(2 * TVR);
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{150000000, 0, 2 * TVR}));
    AmountField(Rows(page)[1])->setValue(7);
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{150000000, 7, 2 * TVR}));
    Rows(page)[0]->findChild<QToolButton*>("deleteButton")->click();
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{7, 2 * TVR}));
    // A change of the fee setting refreshes too.
    CoinControlDialog::payAmounts = {1, 2, 3};
    options.setData(options.index(OptionsModel::TransactionFee), (qint64)20000);
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{7, 2 * TVR}));

    // Off with a selection, a change destination and both flags.
    QCheckBox* changeBox = page.findChild<QCheckBox*>("checkBoxCoinControlChange");
    QLineEdit* changeEdit = page.findChild<QLineEdit*>("lineEditCoinControlChange");
    ASSERT_TRUE(changeBox && changeEdit);
    changeBox->setChecked(true);
    changeEdit->setText("typed");
    CCoinControl* cc = CoinControlDialog::coinControl;
    cc->SelectOutpoint(SomeCoin());
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    cc->changeDestination = key.GetPubKey().GetID();
    cc->useFogweave = cc->useRapidseal = true;
    SetOption(options, false);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(cc->HasSelection());
    EXPECT_TRUE(NoChangeDestination());
    EXPECT_FALSE(cc->useFogweave);
    EXPECT_FALSE(cc->useRapidseal);
    EXPECT_TRUE(changeBox->isChecked());
    EXPECT_EQ(changeEdit->text(), "typed");
    // Off, the figures keep their last amounts.
    AmountField(Rows(page)[0])->setValue(9);
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{7, 2 * TVR}));

    SetOption(options, true);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(Label(page, "labelCoinControlAutomaticallySelected")->isVisible());
    EXPECT_EQ(CoinControlDialog::payAmounts, (QList<CAmount>{9, 2 * TVR}));
    EXPECT_TRUE(NoChangeDestination());
    EXPECT_TRUE(changeBox->isChecked());
}

// Each copy action puts its figure's number on the clipboard: without the
// unit, and the estimate's "~" dropped where the figure may carry one.
TEST(SendPanel, CopyActions)
{
    SendCoinsDialog page;
    struct Case {
        const char* label;
        const char* action;
        QString shown;
        QString copied;
    };
    const Case cases[] = {
        {"labelCoinControlQuantity", "Copy quantity", "2", "2"},
        {"labelCoinControlAmount", "Copy amount", "12.50 TVR", "12.50"},
        {"labelCoinControlFee", "Copy fee", "~0.0001 TVR", "0.0001"},
        {"labelCoinControlAfterFee", "Copy after fee", "~12.4999 TVR", "12.4999"},
        {"labelCoinControlBytes", "Copy bytes", "~225", "225"},
        {"labelCoinControlPriority", "Copy priority", "medium-high", "medium-high"},
        {"labelCoinControlLowOutput", "Copy low output", "yes", "yes"},
        {"labelCoinControlChange", "Copy change", "~0.50 TVR", "0.50"},
        // No blank: the whole text.
        {"labelCoinControlChange", "Copy change", "~0.75", "0.75"},
        {"labelCoinControlAmount", "Copy amount", "3", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = Label(page, c.label);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->contextMenuPolicy(), Qt::ActionsContextMenu);
        ASSERT_EQ(label->actions().size(), 1);
        EXPECT_EQ(label->actions()[0]->text(), c.action);
        label->setText(c.shown);
        QApplication::clipboard()->clear();
        label->actions()[0]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }
}
