// The overview page's mixing panel: the progress arithmetic and the
// block-rate check as tables; status runs and the switch's checks without a
// node (no chain, no wallet); on the GUI node the progress and target labels
// from the wallet's own mixing sums, and switching an encrypted wallet
// through the window's unlock dialog, whose unlock the page keeps while
// mixing runs.

#include "gui/askpassphrasedialog.h"
#include "gui/brevaltgui.h"
#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/optionsmodel.h"
#include "gui/overviewpage.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/lockholder.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "chainparams.h"
#include "fogweave.h"
#include "key.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// The panel's widgets by their object names.
struct Panel {
    QLabel* enabled;
    QLabel* status;
    QLabel* amountRounds;
    QLabel* submittedDenom;
    QProgressBar* progress;
    QPushButton* toggle;
    QPushButton* reset;
    explicit Panel(QWidget& page)
        : enabled(page.findChild<QLabel*>("fogweaveEnabled")), status(page.findChild<QLabel*>("fogweaveStatus")),
          amountRounds(page.findChild<QLabel*>("labelAmountRounds")),
          submittedDenom(page.findChild<QLabel*>("labelSubmittedDenom")),
          progress(page.findChild<QProgressBar*>("fogweaveProgress")),
          toggle(page.findChild<QPushButton*>("toggleFogweave")), reset(page.findChild<QPushButton*>("fogweaveReset"))
    {
    }
};

// The mixing values a test changes, put back when it ends.
struct MixingValues {
    bool fEnable = fEnableFogweave;
    int nRounds = nFogweaveRounds;
    int nAmount = nAnonymizetavrinAmount;
    int nCached = OverviewPage::nCachedBlockHeight;
    int64_t nLast = OverviewPage::nLastStatusTimeMs;
    ~MixingValues()
    {
        fEnableFogweave = fEnable;
        nFogweaveRounds = nRounds;
        nAnonymizetavrinAmount = nAmount;
        OverviewPage::nCachedBlockHeight = nCached;
        OverviewPage::nLastStatusTimeMs = nLast;
        fogWeavePoolMain.sessionDenom = 0;
    }
};

QString Html(int unit, CAmount amount)
{
    return BrevaltUnits::formatHtmlWithUnit(unit, amount);
}

const QString SPAN = "<span style='white-space: nowrap;'>";

void HoldInput()
{
    CTxIn in;
    in.prevout.n = 7;
    LOCK(fogWeavePoolMain.cs_pool);
    fogWeavePoolMain.vecLockedInputs.assign(1, in);
}

bool InputsHeld()
{
    LOCK(fogWeavePoolMain.cs_pool);
    return !fogWeavePoolMain.vecLockedInputs.empty();
}

// The answer of the window's unlock dialog.
std::function<void(QWidget*)> TypePassphrase(const QString& pass)
{
    return [pass](QWidget* w) {
        w->findChild<QLineEdit*>("passEdit1")->setText(pass);
        w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    };
}

} // namespace

TEST(MixingPanel, ProgressArithmetic)
{
    const CAmount M = 1000 * COIN;
    struct Case {
        const char* what;
        CAmount denominated, normalized, anonymized;
        int nRounds;
        float progress, d, n, a;
        int bar;
    };
    const Case cases[] = {
        {"nothing yet", 0, 0, 0, 2, 0, 0, 0, 0, 0},
        {"denominated, not mixed, 2 rounds", M, 0, 0, 2, 20, 100, 0, 0, 20},
        {"more denominated than the target", 3 * M, 0, 0, 2, 20, 100, 0, 0, 20},
        {"half denominated", M / 2, 0, 0, 2, 10, 50, 0, 0, 10},
        {"denominated and half mixed", M, M / 2, 0, 2, 40, 100, 50, 0, 40},
        {"all done, 2 rounds", M, M, M, 2, 100, 100, 100, 100, 100},
        // 16.67 + 50 + 33.34 rounds up to 100.01: capped.
        {"all done, 3 rounds", M, M, M, 3, 100, 100, 100, 100, 100},
        // 100 / 11 is 9.0909...: a hundredth up, the bar truncated.
        {"denominated, 8 rounds", M, 0, 0, 8, 9.1f, 100, 0, 0, 9},
        {"a third anonymized, 2 rounds", 0, 0, M / 3, 2, 13.34f, 0, 0, 100.0f / 3, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OverviewPage::MixingProgress p =
            OverviewPage::ComputeMixingProgress(c.denominated, c.normalized, c.anonymized, M, c.nRounds);
        EXPECT_FLOAT_EQ(p.progress, c.progress);
        EXPECT_NEAR(p.denominated, c.d, 1e-4);
        EXPECT_NEAR(p.mixed, c.n, 1e-4);
        EXPECT_NEAR(p.anonymized, c.a, 1e-4);
        EXPECT_EQ((int)p.progress, c.bar);
    }
}

TEST(MixingPanel, BlockRateCheck)
{
    const int64_t T = 1798000000000LL;
    struct Case {
        const char* what;
        int nHeight, nCached;
        int64_t nNow, nLast;
        bool fPasses;
    };
    const Case cases[] = {
        {"first run", 500000, 0, T, 0, true},
        {"same millisecond, one block", 11, 10, T, T, true},
        {"same millisecond, two blocks", 12, 10, T, T, false},
        {"a millisecond later, three blocks", 13, 10, T + 1, T, true},
        {"a millisecond later, four blocks", 14, 10, T + 1, T, false},
        {"after the switch", 14, INT_MAX, T, T, true},
        {"no new block", 10, 10, T, T, true},
        {"the clock a millisecond back", 1000, 10, T - 1, T, true},
        {"the clock two milliseconds back", 1000, 10, T - 2, T, true},
        {"heights far apart", INT_MAX, -1, T, T, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverviewPage::BlockRateAllows(c.nHeight, c.nCached, c.nNow, c.nLast), c.fPasses) << c.what;
}

// Without a chain the tip's height is -1 and the pool reports its automatic
// status.
TEST(MixingPanel, StatusRuns)
{
    MixingValues saved;
    fMasterNode = false;
    fEnableFogweave = false;
    OverviewPage page;
    const Panel ui(page);
    EXPECT_EQ(ui.enabled->text(), "Enabled/Disabled");
    EXPECT_EQ(ui.status->text(), "(Last Message)");

    // Mixing off at a new height: refreshed.
    OverviewPage::nCachedBlockHeight = 5;
    OverviewPage::nLastStatusTimeMs = 0;
    ui.toggle->setText("?");
    page.fogWeaveStatus();
    EXPECT_EQ(ui.enabled->text(), "Disabled");
    EXPECT_EQ(ui.status->text(), "");
    EXPECT_EQ(ui.toggle->text(), "Start Fogweave Mixing");
    EXPECT_EQ(ui.submittedDenom->text(), "n/a") << "left alone while mixing is off";
    EXPECT_EQ(OverviewPage::nCachedBlockHeight.load(), -1);
    const int64_t nPassed = OverviewPage::nLastStatusTimeMs;
    EXPECT_GT(nPassed, 0);

    // Mixing off, no new block: nothing changes.
    ui.status->setText("kept");
    ui.enabled->setText("kept");
    page.fogWeaveStatus();
    EXPECT_EQ(ui.status->text(), "kept");
    EXPECT_EQ(ui.enabled->text(), "kept");

    // Too many blocks since the last run: skipped, its time not taken.
    OverviewPage::nCachedBlockHeight = -1000001;
    OverviewPage::nLastStatusTimeMs = GetTimeMillis();
    const int64_t nLast = OverviewPage::nLastStatusTimeMs;
    page.fogWeaveStatus();
    EXPECT_EQ(ui.enabled->text(), "kept");
    EXPECT_EQ(OverviewPage::nCachedBlockHeight.load(), -1000001);
    EXPECT_EQ(OverviewPage::nLastStatusTimeMs, nLast);

    // Mixing on: the message and the session's denominations, every run.
    fEnableFogweave = true;
    OverviewPage::nCachedBlockHeight = INT_MAX;
    fogWeavePoolMain.SetAutoMixStatus("Waiting for a masternode.");
    page.fogWeaveStatus();
    EXPECT_EQ(ui.enabled->text(), "Enabled");
    EXPECT_EQ(ui.status->text(), "Last Fogweave message:\nWaiting for a masternode.");
    EXPECT_EQ(ui.submittedDenom->text(), "N/A");
    fogWeavePoolMain.SetAutoMixStatus("Second message.");
    fogWeavePoolMain.sessionDenom = 2 | 4;
    ui.enabled->setText("kept");
    page.fogWeaveStatus();
    EXPECT_EQ(ui.enabled->text(), "kept") << "same height: not refreshed";
    EXPECT_EQ(ui.status->text(), "Last Fogweave message:\nSecond message.");
    EXPECT_EQ(ui.submittedDenom->text(), "100+10");
    fogWeavePoolMain.SetAutoMixStatus("");
}

// The switch without a wallet model or wallet: the one-time notice, the
// minimum balance as single-precision numbers, the configuration dialog for
// a target of 0 (after the button changed), switching off releasing the
// pool's inputs with no check, and the reset's box.
TEST(MixingPanel, SwitchWithoutAWallet)
{
    MixingValues saved;
    fMasterNode = false;
    fEnableFogweave = false;
    nAnonymizetavrinAmount = 1000;
    OverviewPage page;
    const Panel ui(page);
    const auto balance = [&](CAmount amount) { page.setBalance(amount, 0, 0, 0, 0, 0, 0, 0, 0); };
    {
        ModalResponder responder;
        responder.expectBox("Fogweave", QMessageBox::Ok);
        responder.expectBox("Fogweave", QMessageBox::Ok);
        balance(149000000 - 9);
        page.toggleFogweave();
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Information);
        EXPECT_EQ(responder.seen()[0].text, "If you don't want to see internal Fogweave fees/transactions select "
                                            "\"Received By\" as Type on the \"Transactions\" tab.");
        EXPECT_EQ(responder.seen()[1].icon, QMessageBox::Warning);
        EXPECT_EQ(responder.seen()[1].text, "Fogweave requires at least 1.49 TVR to use.");
        EXPECT_FALSE(fEnableFogweave.load());
        EXPECT_EQ(QSettings().value("hasMixed").toString(), "hasMixed");

        // 8 granets short is the same float: passes, and the notice is not
        // shown again.
        balance(149000000 - 8);
        OverviewPage::nCachedBlockHeight = 3;
        page.toggleFogweave();
        EXPECT_EQ(responder.seen().size(), 2);
        EXPECT_TRUE(fEnableFogweave.load());
        EXPECT_EQ(ui.toggle->text(), "Stop Fogweave Mixing");
        EXPECT_EQ(OverviewPage::nCachedBlockHeight.load(), INT_MAX);

        // Off: no balance check, the pool's held inputs released.
        balance(0);
        HoldInput();
        OverviewPage::nCachedBlockHeight = 3;
        page.toggleFogweave();
        EXPECT_EQ(responder.seen().size(), 2);
        EXPECT_FALSE(fEnableFogweave.load());
        EXPECT_EQ(ui.toggle->text(), "Start Fogweave Mixing");
        EXPECT_FALSE(InputsHeld());
        EXPECT_EQ(OverviewPage::nCachedBlockHeight.load(), INT_MAX);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    {
        ModalResponder responder;
        QString textWhenOpened;
        QWidget* parent = nullptr;
        responder.expectWindow("Configure Fogweave", [&](QWidget* w) {
            textWhenOpened = ui.toggle->text();
            parent = w->parentWidget();
            static_cast<QDialog*>(w)->reject();
        });
        nAnonymizetavrinAmount = 0;
        balance(2 * COIN);
        page.toggleFogweave();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_EQ(textWhenOpened, "Stop Fogweave Mixing");
        EXPECT_EQ(parent, &page);
        EXPECT_TRUE(fEnableFogweave.load());
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    {
        ModalResponder responder;
        responder.expectBox("Fogweave", QMessageBox::Ok);
        HoldInput();
        OverviewPage::nLastStatusTimeMs = 0;
        page.fogweaveReset();
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(responder.seen()[0].text, "Fogweave was successfully reset.");
        EXPECT_FALSE(InputsHeld());
        EXPECT_GT(OverviewPage::nLastStatusTimeMs, 0) << "the status ran";
        EXPECT_EQ(ui.enabled->text(), "Enabled");
    }
}

class MixingPanelOnNode : public GuiNodeTest
{
};

// The target and progress from the wallet: no balance, enough and not
// enough compatible inputs, a denominated but unmixed target, and a busy
// cs_main that leaves everything as it was.
TEST_F(MixingPanelOnNode, ProgressFromTheWallet)
{
    MixingValues saved;
    nFogweaveRounds = 2;
    nAnonymizetavrinAmount = 1000;
    CKey foreign;
    ASSERT_TRUE(foreign.MakeNewKey(true));
    // A recent tip, so the pool counts the chain as synced.
    ASSERT_TRUE(node->MineTo(GetScriptForDestination(foreign.GetPubKey().GetID()), 1));
    ASSERT_TRUE(fogWeavePoolMain.IsBlockchainSynced());

    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    OverviewPage page;
    const Panel ui(page);
    ui.progress->setValue(50);
    page.setWalletModel(&model);
    EXPECT_EQ(ui.progress->value(), 0);
    EXPECT_EQ(ui.progress->toolTip(), "No inputs detected");
    EXPECT_EQ(ui.amountRounds->toolTip(), "No inputs detected");
    EXPECT_EQ(ui.amountRounds->text(), SPAN + "1000 TVR</span> / 2 Rounds");
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit, 0), BrevaltUnits::mTVR));
    EXPECT_EQ(ui.amountRounds->text(), SPAN + "1000000 mTVR</span> / 2 Rounds");
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit, 0), BrevaltUnits::TVR));

    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 3));
    ASSERT_TRUE(WaitWithEvents([&] { return model.getBalance() > 0 && ui.progress->toolTip() != "No inputs detected"; }));

    // Enough: S at least the target.
    nAnonymizetavrinAmount = 1;
    page.updateDisplayUnit();
    EXPECT_EQ(ui.amountRounds->text(), SPAN + "1 TVR</span> / 2 Rounds");
    EXPECT_EQ(ui.amountRounds->toolTip(), "Found enough compatible inputs to anonymize " + Html(0, COIN));
    EXPECT_EQ(ui.progress->value(), 0);
    EXPECT_TRUE(ui.progress->toolTip().startsWith(
        "<b>Overall progress: 0%</b><br/>Denominated: 0%<br/>Mixed: 0%<br/>Anonymized: 0%<br/>Denominated inputs "
        "have "))
        << ui.progress->toolTip().toStdString();
    EXPECT_TRUE(ui.progress->toolTip().endsWith(" of 2 rounds on average"));

    // Not enough: the red label with "~" and the whole part of what there is.
    nAnonymizetavrinAmount = 1000000000;
    page.updateDisplayUnit();
    const CAmount nMax = pwalletMain->GetAnonymizableBalance() + pwalletMain->GetDenominatedBalance(true) +
                         model.getAnonymizedBalance();
    ASSERT_GT(nMax, 0);
    ASSERT_LT(nMax, 1000000000 * COIN);
    EXPECT_EQ(ui.amountRounds->toolTip(),
              "Not enough compatible inputs to anonymize <span style='color:red;'>" + SPAN +
                  "1000000000.00 TVR</span></span>,<br>will anonymize <span style='color:red;'>" + Html(0, nMax) +
                  "</span> instead");
    EXPECT_EQ(ui.amountRounds->text(), "<span style='color:red;'>~" + SPAN + QString::number(nMax / COIN) +
                                           " TVR</span> / 2 Rounds</span>");

    // A denominated target of 10 coins, not mixed: 1 of the 1 + 2 + 2 weights.
    nAnonymizetavrinAmount = 10;
    CPubKey own;
    ASSERT_TRUE(pwalletMain->GetKeyFromPool(own));
    CallTable("sendtoaddress", json_spirit::Array{CtavrincoinAddress(own.GetID()).ToString(), 10.0001});
    ASSERT_TRUE(WaitWithEvents([&] {
        page.updateDisplayUnit();
        return ui.progress->value() == 20;
    }));
    EXPECT_TRUE(ui.progress->toolTip().startsWith(
        "<b>Overall progress: 20%</b><br/>Denominated: 100%<br/>Mixed: 0%<br/>Anonymized: 0%<br/>"))
        << ui.progress->toolTip().toStdString();
    EXPECT_EQ(ui.amountRounds->text(), SPAN + "10 TVR</span> / 2 Rounds");

    // cs_main busy: the panel stays as it is.
    nAnonymizetavrinAmount = 1;
    ui.progress->setValue(77);
    {
        LockHolder busy(cs_main);
        page.updateDisplayUnit();
    }
    EXPECT_EQ(ui.progress->value(), 77);
    EXPECT_EQ(ui.amountRounds->text(), SPAN + "10 TVR</span> / 2 Rounds");
}

// Through the window's unlock dialog: a declined unlock keeps mixing off; an
// accepted one leaves the wallet unlocked while mixing runs and locked again
// when it is switched off (or found off); a wallet unlocked for mixing only
// switches without a dialog; a staking-only wallet is staking-only again
// afterwards.
TEST_F(MixingPanelOnNode, SwitchingAnEncryptedWallet)
{
    MixingValues saved;
    FastCalibration fast;
    nAnonymizetavrinAmount = 1000;
    fEnableFogweave = false;
    QSettings().setValue("hasMixed", "hasMixed");
    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 3));
    OptionsModel options;
    ClientModel client(&options);
    WalletModel model(pwalletMain, &options);
    ASSERT_TRUE(WaitWithEvents([&] { return model.getBalance() >= 149000000; }));
    ASSERT_TRUE(model.setWalletEncrypted(true, SecureString("right")));
    RecordingDesktop desktop;
    BrevaltGUI window;
    window.setClientModel(&client);
    window.setWalletModel(&model);
    OverviewPage* page = window.findChild<OverviewPage*>();
    ASSERT_TRUE(page != nullptr);
    const Panel ui(*page);
    const auto locked = [] { return pwalletMain->IsLocked(); };

    {
        ModalResponder responder;
        responder.expectReject("Unlock wallet");
        responder.expectBox("Fogweave", QMessageBox::Ok);
        OverviewPage::nCachedBlockHeight = 3;
        ui.toggle->click();
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[1].text, "Wallet is locked and user declined to unlock. Disabling Fogweave.");
        EXPECT_EQ(responder.seen()[1].icon, QMessageBox::Warning);
        EXPECT_FALSE(fEnableFogweave.load());
        EXPECT_EQ(OverviewPage::nCachedBlockHeight.load(), INT_MAX);
        EXPECT_TRUE(locked());
    }
    {
        ModalResponder responder;
        responder.expectWindow("Unlock wallet", TypePassphrase("right"));
        ui.toggle->click();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(fEnableFogweave.load());
        EXPECT_FALSE(locked()) << "the unlock is kept while mixing runs";
        QCoreApplication::processEvents();
        EXPECT_FALSE(locked());
        EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Unlocked);
        ui.toggle->click();
        EXPECT_FALSE(fEnableFogweave.load());
        EXPECT_TRUE(locked()) << "switched off, the wallet is locked again";
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    {
        // Unlocked for mixing only: no dialog, and nothing to lock again.
        ASSERT_TRUE(model.setWalletLocked(false, SecureString("right"), true));
        ModalResponder responder;
        ui.toggle->click();
        EXPECT_TRUE(fEnableFogweave.load());
        ui.toggle->click();
        EXPECT_FALSE(fEnableFogweave.load());
        EXPECT_EQ(model.getEncryptionStatus(), WalletModel::UnlockedForMixingOnly);
        EXPECT_TRUE(responder.seen().isEmpty());
    }
    {
        // Staking only: a full unlock while mixing runs, staking only again after.
        ASSERT_TRUE(model.setWalletLocked(true));
        ASSERT_TRUE(model.setWalletLocked(false, SecureString("right")));
        fWalletUnlockStakingOnly = true;
        ModalResponder responder;
        responder.expectWindow("Unlock wallet", TypePassphrase("right"));
        ui.toggle->click();
        EXPECT_TRUE(fEnableFogweave.load());
        EXPECT_FALSE(fWalletUnlockStakingOnly.load());
        ui.toggle->click();
        EXPECT_TRUE(fWalletUnlockStakingOnly.load());
        EXPECT_FALSE(locked());
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
        fWalletUnlockStakingOnly = false;
    }
    {
        // Mixing switched off elsewhere: the next status run locks again.
        ASSERT_TRUE(model.setWalletLocked(true));
        ModalResponder responder;
        responder.expectWindow("Unlock wallet", TypePassphrase("right"));
        ui.toggle->click();
        ASSERT_TRUE(fEnableFogweave.load());
        ASSERT_FALSE(locked());
        fEnableFogweave = false;
        page->fogWeaveStatus();
        EXPECT_TRUE(locked());
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    window.setWalletModel(nullptr);
    window.setClientModel(nullptr);
}
