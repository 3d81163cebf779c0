// The send page's coin-control panel on the GUI node: shown with the option,
// the recipients' amounts handed to the figures, the option switched off and
// on, the custom change address, the figures of a selection with the inputs
// button, and the copy actions of the figures.

#include "gui/addresstablemodel.h"
#include "gui/brevaltamountfield.h"
#include "gui/brevaltunits.h"
#include "gui/coincontroldialog.h"
#include "gui/optionsmodel.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/sendfixture.h"

#include "jsonvalue.h"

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
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

class SendPanelOnNode : public FundedGuiNodeTest
{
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

// The custom change address as it is typed: the wallet's own (its label,
// plain text, or "(no label)") becomes the change destination; anything else
// leaves none and says why in red. Unchecking drops the destination and keeps
// the text; checking again takes the text at once.
TEST_F(SendPanelOnNode, ChangeAddress)
{
    OptionsModel options;
    SetOption(options, true);
    WalletModel model(pwalletMain, &options);
    SendCoinsDialog page;
    page.setModel(&model);
    page.show();
    QCheckBox* box = page.findChild<QCheckBox*>("checkBoxCoinControlChange");
    QLineEdit* edit = page.findChild<QLineEdit*>("lineEditCoinControlChange");
    QLabel* label = Label(page, "labelCoinControlChangeLabel");
    ASSERT_TRUE(box && edit && label);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(edit->placeholderText(), "Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)");

    const QString labelled = QString::fromStdString(CallTable("getnewaddress", json_spirit::Array{"<b>Change</b> jar"}).get_str());
    const QString unlabelled = QString::fromStdString(CallTable("getnewaddress").get_str());
    ASSERT_TRUE(WaitWithEvents(
        [&] { return model.getAddressTableModel()->labelForAddress(labelled) == "<b>Change</b> jar"; }));
    CKey foreign;
    ASSERT_TRUE(foreign.MakeNewKey(true));
    const QString stranger = QString::fromStdString(CtavrincoinAddress(foreign.GetPubKey().GetID()).ToString());
    CStealthAddress sx;
    std::string strError;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(strError, "", sx));

    box->setChecked(true);
    EXPECT_TRUE(edit->isEnabled());
    struct Case {
        QString typed;
        QString shown;
        bool fOwn;
    };
    const Case cases[] = {
        {labelled, "<b>Change</b> jar", true},
        {unlabelled, "(no label)", true},
        {stranger, "Warning: Unknown change address", false},
        {"TXnot-an-address", "Warning: Invalid Tavrin address", false},
        {QString::fromStdString(sx.Encoded()), "Warning: Invalid Tavrin address", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        CoinControlDialog::coinControl->changeDestination = foreign.GetPubKey().GetID();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.typed);
        EXPECT_EQ(label->text(), c.shown);
        EXPECT_EQ(label->styleSheet(), c.fOwn ? "QLabel{color:black;}" : "QLabel{color:red;}");
        if (c.fOwn)
            EXPECT_TRUE(CoinControlDialog::coinControl->changeDestination ==
                        CtavrincoinAddress(c.typed.toStdString()).Get());
        else
            EXPECT_TRUE(NoChangeDestination());
    }

    QTest::keyClicks(edit, unlabelled);
    ASSERT_FALSE(NoChangeDestination());
    box->setChecked(false);
    EXPECT_TRUE(NoChangeDestination());
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), unlabelled);
    box->setChecked(true);
    EXPECT_TRUE(CoinControlDialog::coinControl->changeDestination == CtavrincoinAddress(unlabelled.toStdString()).Get());
    EXPECT_EQ(label->text(), "(no label)");

    // Switched off and on: the box and the text stay, the destination does not.
    SetOption(options, false);
    SetOption(options, true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(edit->text(), unlabelled);
    EXPECT_TRUE(NoChangeDestination());
}

// With a selection the panel shows the figures of the chosen inputs against
// the rows' amounts, and says so when they do not cover them; the inputs
// button opens the coin control dialog and refreshes the figures when it
// closes; an empty selection goes back to "automatically selected".
TEST_F(SendPanelOnNode, FiguresAndInputsButton)
{
    OptionsModel options;
    SetOption(options, true);
    WalletModel model(pwalletMain, &options);
    SendCoinsDialog page;
    page.setModel(&model);
    page.show();
    QWidget* figures = page.findChild<QWidget*>("widgetCoinControl");
    QLabel* automatic = Label(page, "labelCoinControlAutomaticallySelected");
    QLabel* insufficient = Label(page, "labelCoinControlInsuffFunds");

    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    ASSERT_GE(vCoins.size(), 2u);
    std::sort(vCoins.begin(), vCoins.end(), [](const COutput& a, const COutput& b) { return a.Value() < b.Value(); });
    const COutput& coin = vCoins[0];

    // The dialog chooses one input and is closed; the page's figures follow.
    QTimer poll;
    bool fOpened = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CoinControlDialog* dlg = qobject_cast<CoinControlDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        fOpened = true;
        CoinControlDialog::coinControl->SelectOutpoint(COutPoint(coin.tx->GetHash(), coin.nOut));
        dlg->accept();
    });
    poll.start(10);
    page.findChild<QPushButton*>("pushButtonCoinControl")->click();
    poll.stop();
    ASSERT_TRUE(fOpened);
    EXPECT_TRUE(figures->isVisible());
    EXPECT_FALSE(automatic->isVisible());
    EXPECT_EQ(Label(page, "labelCoinControlQuantity")->text(), "1");
    EXPECT_EQ(Label(page, "labelCoinControlAmount")->text(),
              BrevaltUnits::formatWithUnit(BrevaltUnits::TVR, coin.Value()));
    EXPECT_FALSE(insufficient->isVisible());

    // More than the input holds.
    AmountField(Rows(page)[0])->setValue(coin.Value() + 1);
    EXPECT_TRUE(insufficient->isVisible());
    EXPECT_TRUE(Label(page, "labelCoinControlChange")->text().startsWith("-"));
    AmountField(Rows(page)[0])->setValue(coin.Value() / 2);
    EXPECT_FALSE(insufficient->isVisible());

    CoinControlDialog::coinControl->UnselectAll();
    AmountField(Rows(page)[0])->setValue(coin.Value() + 1);
    EXPECT_TRUE(automatic->isVisible());
    EXPECT_FALSE(figures->isVisible());
    EXPECT_FALSE(insufficient->isVisible());
}
