// The coin-control figures on the funded GUI node: the selection's outputs
// of known values and depths against the recipients' amounts, written into
// the coin control dialog's labels and into a dialog holding only some of
// them (as the send page's panel does).

#include "gui/brevaltunits.h"
#include "gui/coincontroldialog.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "coincontrol.h"
#include "jsonvalue.h"
#include "key.h"
#include "rpcserver.h"
#include "sync.h"
#include "wallet.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// Checks the figures that CoinControlDialog::updateLabels derives from a coin selection and a list
// of payments. The test node's wallet first pays itself outputs of fixed values, since fee, size,
// change and priority can only be predicted when the value, depth and key type of the inputs are
// known. A table of cases then sets the static coinControl and payAmounts, calls updateLabels and
// compares label texts, colours and enabled states. That static state outlives a test, so a scope
// object clears it at the end.
const CAmount TVR = COIN;

// The output of a transaction paying strAddress.
COutPoint OutputTo(const uint256& hash, const std::string& strAddress)
{
    // Held for the whole scan, because wtx points at a transaction the wallet owns.
    LOCK(pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    EXPECT_TRUE(wtx != nullptr);
    // Outputs are matched by address, not by position, as one transaction pays several recipients
    // and may carry change too. Testing wtx in the condition sends a transaction that was not
    // found on to the failure below instead of dereferencing null.
    for (unsigned int i = 0; wtx && i < wtx->vout.size(); ++i) {
        CTxDestination dest;
        if (ExtractDestination(wtx->vout[i].scriptPubKey, dest) && CtavrincoinAddress(dest).ToString() == strAddress)
            return COutPoint(hash, i);
    }
    ADD_FAILURE() << "nothing to " << strAddress;
    return COutPoint();
}

// Makes a fresh key, adds it to the wallet so that payments to it count as the wallet's own coins,
// and returns its address. An uncompressed public key has 65 bytes instead of 33, which is why the
// input spending it is expected at 180 bytes, not 148.
std::string NewAddress(bool fCompressed = true)
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(fCompressed));
    LOCK(pwalletMain->cs_wallet);
    EXPECT_TRUE(pwalletMain->AddKey(key));
    return CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
}

QString Unit(CAmount amount) { return BrevaltUnits::formatWithUnit(BrevaltUnits::TVR, amount); }

// Puts the coin-control state back after each case.
struct CoinControlScope {
    // Runs on an early return from a failed ASSERT as well, so a half-finished case leaves no
    // selection or payments to later tests.
    ~CoinControlScope()
    {
        CoinControlDialog::coinControl->Reset();
        CoinControlDialog::payAmounts.clear();
    }
};

} // namespace

class CoinControlLabelsOnNode : public GuiNodeTest
{
};

TEST_F(CoinControlLabelsOnNode, Figures)
{
    ASSERT_TRUE(node->MineToWallet(6));
    WalletModel model(pwalletMain, nullptr);
    CoinControlScope scope;

    // Outputs of known values: 3 and 2 TVR, 0.3 TVR to an uncompressed key,
    // eight of 1 TVR, all confirmed once; then two left in the pool.
    const std::string a3 = NewAddress(), a2 = NewAddress(), u = NewAddress(false);
    std::vector<std::string> vOnes;
    Object payments{Pair(a3, 3.0), Pair(a2, 2.0), Pair(u, 0.3)};
    for (int i = 0; i < 8; ++i) {
        vOnes.push_back(NewAddress());
        payments.push_back(Pair(vOnes.back(), 1.0));
    }
    // One sendmany puts these outputs into a single transaction, so they share one depth. It has
    // to come before the next block, which confirms it, while the two sendtoaddress calls come
    // after that block to stay at depth 0.
    const uint256 funding = HashOf(CallTable("sendmany", Array{"", payments}));
    ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));
    const std::string p0 = NewAddress(), p1 = NewAddress();
    // Priority here is value x (depth + 1) / bytes outside the input. With two outputs that is 2 x
    // 34 + 10 = 78 bytes, so 44,928,000 / 78 gives exactly 576,000, and 78 units more in the next
    // payment give 576,001.
    const uint256 pooled0 = HashOf(CallTable("sendtoaddress", Array{p0, 0.44928}));
    const uint256 pooled1 = HashOf(CallTable("sendtoaddress", Array{p1, 0.44928078}));

    const COutPoint x3 = OutputTo(funding, a3), x2 = OutputTo(funding, a2), xu = OutputTo(funding, u);
    const COutPoint xp0 = OutputTo(pooled0, p0), xp1 = OutputTo(pooled1, p1);
    std::vector<COutPoint> vEight;
    for (const std::string& one : vOnes)
        vEight.push_back(OutputTo(funding, one));
    {
        std::vector<ListedCoin> v;
        model.getOutputs({xu, xp0}, v);
        ASSERT_EQ(v.size(), 2u);
        ASSERT_EQ(v[0].nDepth, 1) << "the priorities below assume it";
        ASSERT_EQ(v[1].nDepth, 0);
    }

    // One selection with its payments and switches, followed by the figures expected from them.
    // Amounts are in the smallest unit, so a payment of 1,000,000 is 0.01 TVR.
    struct Case {
        const char* what;
        std::vector<COutPoint> selection;
        std::vector<CAmount> payAmounts;
        bool fRapidseal, fFogweave;
        unsigned int nQuantity;
        CAmount nAmount, nFee, nAfterFee;
        unsigned int nBytes;
        CAmount nChange;
        // A null pointer skips both priority checks for the case, whereas "" is compared and means
        // the label must be empty.
        const char* priority; // "" without inputs
        bool fLowOutput;
        bool fBytesRed, fPriorityRed, fChangeRed;
    };
    // Together 5 TVR. Two inputs with one payment and change take 2 x 148 + 2 x 34 + 10 = 374
    // bytes; without the change output it is 340.
    const std::vector<COutPoint> two{x3, x2};
    // Payments of 0 still count as outputs, so they set the size without using up value. Eight
    // inputs, 258 payments and one change output give 8 x 148 + 259 x 34 + 10 = 10,000 bytes; one
    // payment fewer gives 9,966.
    std::vector<CAmount> zeros258(258, 0), zeros257(257, 0);
    // Change is selection minus payments minus fee: paying 10 TVR from 5 leaves -5 TVR - 1000. The
    // fee steps with size, 1000 for 374 bytes, 10,000 for 9,966 and 11,000 for 10,000. When change
    // is dropped its value joins the fee, so 545 left over turns 1000 into 1545.
    const Case cases[] = {
        {"no selection, no recipient", {}, {}, false, false, 0, 0, 0, 0, 0, 0, "", false, false, true, false},
        {"no selection: the low output follows the recipients", {}, {999999}, false, false,
         0, 0, 0, 0, 0, 0, "", true, false, true, false},
        {"2 inputs, 1 recipient: 546 of change kept", two, {5 * TVR - 1000 - 546}, false, false,
         2, 5 * TVR, 1000, 5 * TVR - 1000, 374, 546, nullptr, false, false, false, true},
        {"545 of change is dust: into the fee, no change output", two, {5 * TVR - 1000 - 545}, false, false,
         2, 5 * TVR, 1545, 5 * TVR - 1545, 340, 0, nullptr, false, false, false, false},
        {"instant lock: at least 1,000,000 of fee", two, {1 * TVR}, true, false,
         2, 5 * TVR, 1000000, 5 * TVR - 1000000, 374, 4 * TVR - 1000000, nullptr, false, false, false, false},
        {"mixed coins: the change goes to the fee", two, {1 * TVR}, false, true,
         2, 5 * TVR, 4 * TVR, 1 * TVR, 340, 0, nullptr, false, false, false, false},
        {"not covered: negative change, after fee floored", two, {10 * TVR}, false, false,
         2, 5 * TVR, 1000, 5 * TVR - 1000, 374, -5 * TVR - 1000, nullptr, false, false, false, false},
        {"999,999 is a low output", two, {999999}, false, false,
         2, 5 * TVR, 1000, 5 * TVR - 1000, 374, 5 * TVR - 1000 - 999999, nullptr, true, false, false, false},
        {"1,000,000 is not", two, {1000000}, false, false,
         2, 5 * TVR, 1000, 5 * TVR - 1000, 374, 5 * TVR - 1000 - 1000000, nullptr, false, false, false, false},
        {"recipients of 0 and less: one output each and one for change", {x3}, {-5, 0}, false, false,
         1, 3 * TVR, 1000, 3 * TVR - 1000, 148 + 3 * 34 + 10, 0, nullptr, false, false, false, false},
        {"exactly 10,000 bytes is red", vEight, zeros258, false, false,
         8, 8 * TVR, 11000, 8 * TVR - 11000, 10000, 0, nullptr, false, true, false, false},
        {"9,966 bytes is not", vEight, zeros257, false, false,
         8, 8 * TVR, 10000, 8 * TVR - 10000, 9966, 0, nullptr, false, false, false, false},
        {"priority exactly 576,000: low-medium and red", {xp0}, {}, false, false,
         1, 44928000, 1000, 44927000, 226, 0, "low-medium", false, false, true, false},
        {"priority 576,001: medium", {xp1}, {}, false, false,
         1, 44928078, 1000, 44927078, 226, 0, "medium", false, false, false, false},
        // 30,000,000 x 2 / (78 + 29) is below 576,000; over 78 it would not be.
        {"an uncompressed key's input: 180 bytes, 29 more in the priority", {xu}, {}, false, false,
         1, 30000000, 1000, 29999000, 180 + 2 * 34 + 10, 0, "low-medium", false, false, true, false},
    };

    CoinControlDialog dialog;
    // The send page's way: its own dialog with some of the labels.
    QDialog page;
    // updateLabels finds labels by object name, so these two names must match those in the dialog.
    // The page lacks all the others, which makes the second call below also a check that absent
    // labels are tolerated.
    QLabel* pageFee = new QLabel(&page);
    pageFee->setObjectName("labelCoinControlFee");
    QLabel* insufficient = new QLabel(&page);
    insufficient->setObjectName("labelCoinControlInsuffFunds");
    auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text(); };
    // Compares the whole style sheet, so red written in another way would count as not red.
    auto red = [&](const char* name) { return dialog.findChild<QLabel*>(name)->styleSheet() == "color:red;"; };
    auto enabled = [&](const char* name) { return dialog.findChild<QLabel*>(name)->isEnabled(); };

    for (const Case& c : cases) {
        // Drops the previous case's outpoints; without it selections would add up from case to
        // case.
        CoinControlDialog::coinControl->Reset();
        for (const COutPoint& out : c.selection)
            CoinControlDialog::coinControl->SelectOutpoint(out);
        CoinControlDialog::coinControl->useRapidseal = c.fRapidseal;
        CoinControlDialog::coinControl->useFogweave = c.fFogweave;
        CoinControlDialog::payAmounts = QList<CAmount>(c.payAmounts.begin(), c.payAmounts.end());
        CoinControlDialog::updateLabels(&model, &dialog);
        CoinControlDialog::updateLabels(&model, &page);

        EXPECT_EQ(text("labelCoinControlQuantity"), QString::number(c.nQuantity)) << c.what;
        EXPECT_EQ(text("labelCoinControlAmount"), Unit(c.nAmount)) << c.what;
        EXPECT_EQ(text("labelCoinControlFee"), Unit(c.nFee)) << c.what;
        EXPECT_EQ(pageFee->text(), Unit(c.nFee)) << c.what;
        EXPECT_EQ(text("labelCoinControlAfterFee"), Unit(c.nAfterFee)) << c.what;
        // The tilde marks an estimate, and an empty selection shows a bare 0.
        EXPECT_EQ(text("labelCoinControlBytes"), c.nBytes ? "~" + QString::number(c.nBytes) : QString("0"))
            << c.what;
        EXPECT_EQ(text("labelCoinControlChange"), Unit(c.nChange)) << c.what;
        if (c.priority)
            EXPECT_EQ(text("labelCoinControlPriority").toStdString(), c.priority) << c.what;
        EXPECT_EQ(text("labelCoinControlLowOutput"), c.fLowOutput ? "yes" : "no") << c.what;
        EXPECT_EQ(red("labelCoinControlLowOutput"), c.fLowOutput) << c.what;
        EXPECT_EQ(red("labelCoinControlBytes"), c.fBytesRed) << c.what;
        if (c.priority)
            EXPECT_EQ(red("labelCoinControlPriority"), c.fPriorityRed) << c.what;
        EXPECT_EQ(red("labelCoinControlChange"), c.fChangeRed) << c.what;
        // The sum decides whether the low-output and change labels are enabled, not the number of
        // payments: {-5, 0} adds up to -5 and 258 zeros to 0, so both cases expect them disabled.
        CAmount nPay = 0;
        for (CAmount a : c.payAmounts)
            nPay += a;
        for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                                 "labelCoinControlChangeText", "labelCoinControlChange"})
            EXPECT_EQ(enabled(name), nPay > 0) << c.what << " " << name;
        // The page is never shown, so isVisible would be false in every case; isHidden reads the
        // label's own state. Change of exactly 0 keeps the warning hidden.
        EXPECT_EQ(insufficient->isHidden(), c.nChange >= 0) << c.what;
    }

    // The tool tips name the low-output amount, on figure and caption alike.
    const QString tip = "This label turns red, if the transaction size is bigger than 10000 bytes.\n\n This means a "
                        "fee of at least 0.01 TVR per kb is required.\n\n Can vary +/- 1 Byte per input.";
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlBytes")->toolTip(), tip);
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlBytesText")->toolTip(), tip);
    EXPECT_TRUE(dialog.findChild<QLabel*>("labelCoinControlChangeText")
                    ->toolTip()
                    .startsWith("This label turns red, if the change is smaller than 0.01 TVR."));

    // Without a model nothing is written.
    dialog.findChild<QLabel*>("labelCoinControlQuantity")->setText("untouched");
    // The marker is a text that no case produces, so any write to this label would be noticed.
    CoinControlDialog::updateLabels(nullptr, &dialog);
    EXPECT_EQ(text("labelCoinControlQuantity"), "untouched");
}
