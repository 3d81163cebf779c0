// The passphrase dialog: its form per mode and the Ok button's rule, the
// fields' length limit, the Caps Lock warning, the blanking of the fields;
// on the GUI node encryption (question first, then the mismatch, then the
// quit request), unlocking fully or for staking only, a wrong passphrase, a
// passphrase change, and a payment through the window's send page from a
// staking-only wallet, which leaves it staking-only again.

#include "gui/askpassphrasedialog.h"

#include "gui/brevaltgui.h"
#include "gui/clientmodel.h"
#include "gui/brevaltamountfield.h"
#include "gui/optionsmodel.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "chainparams.h"
#include "rpcserver.h"
#include "util.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Finds a passphrase dialog's fields by object name. It takes a plain QWidget, so it also serves a
// dialog that the window opened itself and the responder hands over. The pointers belong to that
// dialog and end with it.
struct Dialog {
    QLineEdit* pass1;
    QLineEdit* pass2;
    QLineEdit* pass3;
    QLabel* passLabel1;
    QLabel* passLabel2;
    QLabel* passLabel3;
    QLabel* warning;
    QLabel* caps;
    QCheckBox* staking;
    QPushButton* ok;
    QPushButton* cancel;
    explicit Dialog(QWidget& d)
        : pass1(d.findChild<QLineEdit*>("passEdit1")), pass2(d.findChild<QLineEdit*>("passEdit2")),
          pass3(d.findChild<QLineEdit*>("passEdit3")), passLabel1(d.findChild<QLabel*>("passLabel1")),
          passLabel2(d.findChild<QLabel*>("passLabel2")), passLabel3(d.findChild<QLabel*>("passLabel3")),
          warning(d.findChild<QLabel*>("warningLabel")), caps(d.findChild<QLabel*>("capsLabel")),
          staking(d.findChild<QCheckBox*>("stakingCheckBox")),
          ok(d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)),
          cancel(d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel))
    {
    }
    // Sets the three fields at once, replacing what they held; "" leaves a field empty.
    void fill(const QString& a, const QString& b, const QString& c)
    {
        pass1->setText(a);
        pass2->setText(b);
        pass3->setText(c);
    }
    bool empty() const { return pass1->text().isEmpty() && pass2->text().isEmpty() && pass3->text().isEmpty(); }
};

// Records each field's texts, to tell that it was blanked before it was
// cleared.
struct FieldHistory {
    // Held by pointer because a QSignalSpy is a QObject, which cannot be copied or moved inside a
    // vector.
    std::vector<std::unique_ptr<QSignalSpy> > spies;
    // Records changes from here on, so make it after the fields are filled; the records outlive
    // the fields themselves.
    explicit FieldHistory(const Dialog& d)
    {
        for (QLineEdit* e : {d.pass1, d.pass2, d.pass3})
            spies.emplace_back(new QSignalSpy(e, &QLineEdit::textChanged));
    }
    // Every field that held n characters went to n blanks and then to "".
    ::testing::AssertionResult blankedThenCleared(const std::vector<int>& lengths) const
    {
        // lengths needs one entry per field, in the order pass1, pass2, pass3.
        for (size_t i = 0; i < spies.size(); ++i) {
            const QSignalSpy& s = *spies[i];
            // A field that was empty has nothing to blank, and setting it to "" again emits no
            // change.
            if (lengths[i] == 0)
                continue;
            // Looks at the last two changes: a field that held 7 characters must have gone to 7
            // spaces and then to "". Clearing alone would give one change and fail.
            if (s.count() < 2 || s.at(s.count() - 2).at(0).toString() != QString(lengths[i], ' ') ||
                s.last().at(0).toString() != "")
                return ::testing::AssertionFailure() << "field " << i + 1 << " not blanked then cleared";
        }
        return ::testing::AssertionSuccess();
    }
};

// Sets the global staking-only flag and restores it at the end of the scope, also when a failed
// ASSERT leaves the test early, so that one test's flag does not reach the next.
struct StakingOnlyScope {
    bool old;
    explicit StakingOnlyScope(bool value) : old(fWalletUnlockStakingOnly) { fWalletUnlockStakingOnly = value; }
    ~StakingOnlyScope() { fWalletUnlockStakingOnly = old; }
};

// Runs action inside the application's event loop; true when it asked the
// application to quit (QCoreApplication::quit ends that loop with 0).
bool RequestsQuit(const std::function<void()>& action)
{
    // The dialog closing as the last window must not count as a request.
    const bool fQuitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer stop;
    stop.setSingleShot(true);
    // Exit code 1 means that nothing asked to quit, as against the 0 of a real quit.
    QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // Queued, so that action runs once exec has started; a quit asked for before the loop runs
    // would have no effect.
    QTimer::singleShot(0, [&] {
        action();
        // Started only after action has returned, so it cannot cut short the dialogs that action
        // opens. A quit requested by action comes first and ends the loop with 0; otherwise this
        // timer ends it with 1.
        stop.start(0);
    });
    const bool fQuit = QCoreApplication::exec() == 0;
    QApplication::setQuitOnLastWindowClosed(fQuitOnLast);
    return fQuit;
}

// The answer of the window's unlock dialog: the passphrase typed and Ok.
std::function<void(QWidget*)> TypePassphrase(const QString& pass, bool fStakingOnly = true)
{
    // The passphrase and the flag are captured by value, since the lambda runs when the dialog
    // opens, after this function has returned.
    return [pass, fStakingOnly](QWidget* w) {
        Dialog d(*w);
        d.pass1->setText(pass);
        // The box is visible in the window's own unlock but not in an operation's, where it is
        // left as it is.
        if (d.staking->isVisible())
            d.staking->setChecked(fStakingOnly);
        d.ok->click();
    };
}

} // namespace

TEST(AskPassphraseDialog, FormPerMode)
{
    // One dialog mode and the form it must show. The staking-only flag is part of the input,
    // because the state of the hidden check box follows it in Unlock mode.
    struct Case {
        AskPassphraseDialog::Mode mode;
        bool fStakingOnlyBefore;
        const char* title;
        const char* warning;
        bool shown1, shown2, shown3;
        bool stakingShown, stakingChecked;
        int needed; // bit i: field i+1 is needed for Ok
    };
    // Unlock appears twice, with the flag clear and set: the box is hidden both times but checked
    // in the second. UnlockStaking starts with the box shown and checked although the flag is
    // clear.
    const Case cases[] = {
        {AskPassphraseDialog::Encrypt, false, "Encrypt wallet",
         "Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten or more random "
         "characters</b>, or <b>eight or more words</b>.",
         false, true, true, false, false, 2 | 4},
        {AskPassphraseDialog::UnlockStaking, false, "Unlock wallet",
         "This operation needs your wallet passphrase to unlock the wallet.", true, false, false, true, true, 1},
        {AskPassphraseDialog::Unlock, false, "Unlock wallet",
         "This operation needs your wallet passphrase to unlock the wallet.", true, false, false, false, false, 1},
        {AskPassphraseDialog::Unlock, true, "Unlock wallet",
         "This operation needs your wallet passphrase to unlock the wallet.", true, false, false, false, true, 1},
        {AskPassphraseDialog::ChangePass, false, "Change passphrase", "Enter the old and new passphrase to the wallet.",
         true, true, true, false, false, 1 | 2 | 4},
        {AskPassphraseDialog::Decrypt, false, "Decrypt wallet",
         "This operation needs your wallet passphrase to decrypt the wallet.", true, false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SCOPED_TRACE(c.fStakingOnlyBefore);
        // Set before the dialog is made, whose check box takes its state from the flag.
        StakingOnlyScope flag(c.fStakingOnlyBefore);
        AskPassphraseDialog dlg(c.mode);
        // Needed for the visibility checks: isVisible is false for any child of a window that is
        // not shown.
        dlg.show();
        Dialog d(dlg);
        EXPECT_EQ(dlg.windowTitle(), c.title);
        EXPECT_EQ(d.warning->text(), c.warning);
        EXPECT_EQ(d.pass1->isVisible(), c.shown1);
        EXPECT_EQ(d.passLabel1->isVisible(), c.shown1);
        EXPECT_EQ(d.pass2->isVisible(), c.shown2);
        EXPECT_EQ(d.passLabel2->isVisible(), c.shown2);
        EXPECT_EQ(d.pass3->isVisible(), c.shown3);
        EXPECT_EQ(d.passLabel3->isVisible(), c.shown3);
        EXPECT_EQ(d.staking->isVisible(), c.stakingShown);
        EXPECT_EQ(d.staking->isChecked(), c.stakingChecked);
        EXPECT_EQ(d.staking->text(), "For staking only");
        EXPECT_EQ(dlg.minimumWidth(), 550);
        for (QLineEdit* e : {d.pass1, d.pass2, d.pass3})
            EXPECT_EQ(e->echoMode(), QLineEdit::Password);

        // Ok only with every needed field filled; unneeded ones do not count.
        for (int filled = 0; filled < 8; ++filled) {
            // Walks all eight ways to fill three fields. For Encrypt, needed is 2 | 4 = 6: filled
            // 3 gives 3 & 6 = 2, so Ok is disabled, while filled 6 and 7 both give 6 and enable
            // it.
            d.fill(filled & 1 ? "a" : "", filled & 2 ? "b" : "", filled & 4 ? "c" : "");
            EXPECT_EQ(d.ok->isEnabled(), (filled & c.needed) == c.needed) << "filled " << filled;
        }
    }
}

// Without a model Ok does nothing: the dialog stays and keeps its fields.
// However the dialog ends, its fields are blanked and then cleared.
TEST(AskPassphraseDialog, NoModelAndFieldsWipedAtTheEnd)
{
    // On the heap, so that the test can destroy the dialog and then look at what its end did to
    // the fields.
    auto dlg = std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::ChangePass);
    dlg->show();
    Dialog d(*dlg);
    d.fill("old one", "new", "new");
    // Both new passphrases match and the old one is filled, so Ok is enabled and the lack of a
    // model is what stops it.
    d.ok->click();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(d.pass1->text(), "old one");

    d.cancel->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // Made after Cancel, so whatever it records comes from the destruction of the dialog.
    FieldHistory history(d);
    dlg.reset();
    // d's pointers are gone by now and only the recorded texts are read. "old one" has 7
    // characters and "new" has 3, and Cancel had left them in the fields.
    EXPECT_TRUE(history.blankedThenCleared({7, 3, 3}));
}

TEST(AskPassphraseDialog, FieldsTakeAtMost1024Characters)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ChangePass);
    dlg.show();
    Dialog d(dlg);
    for (QLineEdit* e : {d.pass1, d.pass2, d.pass3}) {
        EXPECT_EQ(e->maxLength(), 1024);
        e->setFocus();
        // Typed as key events, the way a person would, so the limit is tested on input and not on
        // setText.
        QTest::keyClicks(e, QString(1024, 'x'));
        EXPECT_EQ(e->text().size(), 1024);
        QTest::keyClicks(e, "y");
        EXPECT_EQ(e->text(), QString(1024, 'x')) << "the 1025th refused";
    }
}

// Each key press on a field, in order, with the warning it leaves.
TEST(AskPassphraseDialog, CapsLockWarning)
{
    const QString warning = "Warning: The Caps Lock key is on!";
    // One key press and the state of the warning after it. Each state carries over to the next
    // press, so the rows cannot be reordered freely.
    struct Press {
        const char* what;
        int key;
        const char* text; // UTF-8
        bool shift;
        bool warned;
    };
    // A letter's case is weighed against Shift: lower case with Shift, or upper case without it,
    // means that Caps Lock is on. Presses without a letter keep the previous state, which is why
    // the digit and the comma still expect the warning. The Caps Lock key itself flips the state.
    const Press presses[] = {
        {"a lower-case letter with Shift", Qt::Key_A, "a", true, true},
        {"a digit changes nothing", Qt::Key_1, "1", false, true},
        {"punctuation changes nothing", Qt::Key_Comma, ",", false, true},
        {"a lower-case letter", Qt::Key_A, "a", false, false},
        {"an upper-case letter without Shift", Qt::Key_B, "B", false, true},
        {"an upper-case letter with Shift", Qt::Key_B, "B", true, false},
        {"a non-ASCII upper-case letter without Shift", Qt::Key_Eacute, "\xC3\x89", false, true},
        {"a non-ASCII lower-case letter", Qt::Key_Eacute, "\xC3\xA9", false, false},
        {"a non-ASCII lower-case letter with Shift", Qt::Key_Eacute, "\xC3\xA9", true, true},
        {"a letter of neither case clears", Qt::Key_unknown, "\xC2\xAA", false, false}, // U+00AA
        {"the Caps Lock key toggles on", Qt::Key_CapsLock, "", false, true},
        {"a non-letter symbol changes nothing", Qt::Key_unknown, "\xC2\xB2", false, true}, // superscript two
        {"the Caps Lock key toggles off", Qt::Key_CapsLock, "", false, false},
        {"no text changes nothing", Qt::Key_Shift, "", true, false},
    };
    AskPassphraseDialog dlg(AskPassphraseDialog::Unlock);
    dlg.show();
    Dialog d(dlg);
    d.pass1->setFocus();
    EXPECT_EQ(d.caps->text(), "");
    for (const Press& p : presses) {
        // Built by hand so that text and modifiers can disagree, such as "a" with Shift held,
        // which is what Caps Lock produces.
        QKeyEvent press(QEvent::KeyPress, p.key, p.shift ? Qt::ShiftModifier : Qt::NoModifier,
                        QString::fromUtf8(p.text));
        // sendEvent delivers at once, so the label can be checked on the next line without running
        // the event loop.
        QCoreApplication::sendEvent(d.pass1, &press);
        EXPECT_EQ(d.caps->text(), p.warned ? warning : "") << p.what;
    }
    // The texts of all presses in order; the Caps Lock and Shift presses carry no text and so add
    // nothing.
    EXPECT_EQ(d.pass1->text(), QString::fromUtf8("a1,aBB\xC3\x89\xC3\xA9\xC3\xA9\xC2\xAA\xC2\xB2"))
        << "the filter swallows nothing";
}

class PassphraseOnNode : public GuiNodeTest
{
};

// Cancel touches nothing; the question comes before the mismatch, and only
// Yes leads to it; a declined question rejects; a success shows the warning,
// asks the application to quit and leaves a wallet that walletpassphrase
// unlocks and walletlock locks.
TEST_F(PassphraseOnNode, Encrypt)
{
    FastCalibration fast;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    const QString question = "Confirm wallet encryption";
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt);
        dlg.setModel(&model);
        dlg.show();
        Dialog d(dlg);
        // The two passphrases match, so nothing but Cancel keeps the wallet unencrypted.
        d.fill("", "secret", "secret");
        d.cancel->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(pwalletMain->IsCrypted());
    }
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt);
        dlg.setModel(&model);
        dlg.show();
        Dialog d(dlg);
        ModalResponder responder;
        // Two answers are queued before the click, as both boxes open inside it. Yes to the
        // question is what leads to the comparison of the passphrases.
        responder.expectBox(question, QMessageBox::Yes);
        responder.expectBox("Wallet encryption failed", QMessageBox::Ok);
        d.fill("", "secret one", "secret two");
        // Made after fill, so the history holds only what Ok does to the fields.
        FieldHistory history(d);
        d.ok->click();
        // ASSERT, since the lines below index both boxes.
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[0].title, question);
        EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Question);
        EXPECT_EQ(responder.seen()[0].text,
                  "Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR "
                  "COINS</b>!<br><br>Are you sure you wish to encrypt your wallet?");
        EXPECT_EQ(responder.seen()[1].text, "The supplied passphrases do not match.");
        EXPECT_EQ(responder.seen()[1].icon, QMessageBox::Critical);
        EXPECT_TRUE(dlg.isVisible()) << "a mismatch keeps the dialog open";
        EXPECT_TRUE(d.empty());
        // The first field was empty and is skipped; "secret one" and "secret two" have 10
        // characters each.
        EXPECT_TRUE(history.blankedThenCleared({0, 10, 10}));
        EXPECT_FALSE(pwalletMain->IsCrypted());

        // The same dialog goes on, since the mismatch left it open. The passphrases match this
        // time, so the declined question alone explains the rejection.
        responder.expectBox(question, QMessageBox::Cancel);
        d.fill("", "secret", "secret");
        d.ok->click();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(d.empty());
        EXPECT_FALSE(pwalletMain->IsCrypted());
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt);
        dlg.setModel(&model);
        dlg.show();
        Dialog d(dlg);
        ModalResponder responder;
        responder.expectBox(question, QMessageBox::Yes);
        responder.expectBox("Wallet encrypted", QMessageBox::Ok);
        // The accented letter takes two bytes in UTF-8, so any other encoding of the passphrase
        // would make the RPC unlock at the end of the test fail.
        d.fill("", QString::fromUtf8("s\xC3\xA9same"), QString::fromUtf8("s\xC3\xA9same"));
        // A successful encryption asks the application to quit, so the click runs inside a loop
        // that can notice this and end without ending the test program.
        EXPECT_TRUE(RequestsQuit([&] { d.ok->click(); }));
        ASSERT_EQ(responder.seen().size(), 2);
        EXPECT_EQ(responder.seen()[1].icon, QMessageBox::Warning);
        EXPECT_EQ(responder.seen()[1].text,
                  "<qt>Tavrin will close now to finish the encryption process. Remember that encrypting your wallet "
                  "cannot fully protect your coins from being stolen by malware infecting your "
                  "computer.<br><br><b>IMPORTANT: Any previous backups you have made of your wallet file should be "
                  "replaced with the newly generated, encrypted wallet file. For security reasons, previous backups "
                  "of the unencrypted wallet file will become useless as soon as you start using the new, encrypted "
                  "wallet.</b></qt>");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(d.empty());
    }
    // ASSERT, because the unlocking below has no meaning for a wallet that is not encrypted.
    ASSERT_TRUE(pwalletMain->IsCrypted());
    EXPECT_TRUE(pwalletMain->IsLocked());
    // The passphrase went in as UTF-8.
    CallTable("walletpassphrase", json_spirit::Array{std::string("s\xC3\xA9same"), 60});
    // Unlocking by RPC with the same bytes shows that the wallet got the passphrase typed in the
    // dialog.
    EXPECT_FALSE(pwalletMain->IsLocked());
    CallTable("walletlock");
    EXPECT_TRUE(pwalletMain->IsLocked());
}

// A wrong passphrase keeps the dialog open with its box; the window's unlock
// follows its check box; an operation's unlock is always full; a change
// needs matching new passphrases and the right old one; decryption is
// refused.
TEST_F(PassphraseOnNode, UnlockChangeAndDecrypt)
{
    FastCalibration fast;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    // Encrypts through the model without the dialog, giving the cases below a known passphrase.
    ASSERT_TRUE(model.setWalletEncrypted(true, SecureString("right")));
    // The cases set the flag directly; this puts the old value back at the end of the test.
    StakingOnlyScope flag(false);

    // Opens a dialog in the given mode, lets act fill it and press a button, and returns its
    // result, or -1 while it is still open. In both outcomes the fields must be empty and the
    // expected boxes used up. The caller registers its boxes with the responder first, as they
    // open while act runs.
    const auto run = [&](AskPassphraseDialog::Mode mode, const std::function<void(Dialog&)>& act,
                         ModalResponder& responder) {
        auto dlg = std::make_unique<AskPassphraseDialog>(mode);
        dlg->setModel(&model);
        dlg->show();
        Dialog d(*dlg);
        act(d);
        EXPECT_TRUE(d.empty());
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
        // -1 cannot be mistaken for a result, as QDialog's own are 0 for rejected and 1 for
        // accepted.
        return dlg->isVisible() ? -1 : dlg->result();
    };

    // One unlock: the mode, the flag before it, what is typed, and the state of the wallet and the
    // flag after it.
    struct Unlock {
        const char* what;
        AskPassphraseDialog::Mode mode;
        bool fStakingOnlyBefore;
        const char* pass;
        int uncheck; // 1: the user clears the check box
        int result;  // -1: still open
        bool fUnlocked, fStakingOnlyAfter;
    };
    // The flag before is chosen to differ from the one expected after, wherever the unlock has to
    // change it: the window's unlock sets it from false, while clearing the box and an operation's
    // unlock reset it from true.
    const Unlock unlocks[] = {
        {"wrong passphrase", AskPassphraseDialog::Unlock, false, "wrong", 0, -1, false, false},
        {"window's unlock", AskPassphraseDialog::UnlockStaking, false, "right", 0, QDialog::Accepted, true, true},
        {"window's unlock, box cleared", AskPassphraseDialog::UnlockStaking, true, "right", 1, QDialog::Accepted, true,
         false},
        {"operation's unlock", AskPassphraseDialog::Unlock, false, "right", 0, QDialog::Accepted, true, false},
        // The dialog opened with the flag set: the unlock is still a full one.
        {"operation's unlock of a staking-only wallet", AskPassphraseDialog::Unlock, true, "right", 0,
         QDialog::Accepted, true, false},
    };
    for (const Unlock& u : unlocks) {
        SCOPED_TRACE(u.what);
        // A successful case leaves the wallet unlocked, so each one starts by locking it;
        // otherwise a failed unlock could pass unnoticed.
        ASSERT_TRUE(model.setWalletLocked(true));
        // Set before run makes the dialog, so that the dialog opens with the flag in this state.
        fWalletUnlockStakingOnly = u.fStakingOnlyBefore;
        ModalResponder responder;
        if (u.result == -1)
            responder.expectBox("Wallet unlock failed", QMessageBox::Ok);
        const int result = run(u.mode, [&](Dialog& d) {
            d.pass1->setText(u.pass);
            // In the window's mode the box starts checked, so only the case that clears it has to
            // touch it.
            if (u.uncheck)
                d.staking->setChecked(false);
            d.ok->click();
        }, responder);
        EXPECT_EQ(result, u.result);
        if (u.result == -1) {
            ASSERT_EQ(responder.seen().size(), 1);
            EXPECT_EQ(responder.seen()[0].text, "The passphrase entered for the wallet decryption was incorrect.");
            EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Critical);
        }
        EXPECT_EQ(!pwalletMain->IsLocked(), u.fUnlocked);
        EXPECT_EQ(fWalletUnlockStakingOnly.load(), u.fStakingOnlyAfter);
    }

    // One passphrase change and the single box it must raise, for success as well as for failure.
    struct Change {
        const char* what;
        const char *oldPass, *new1, *new2;
        const char* box; // title
        const char* text;
        int result;
    };
    // The successful change comes last, because the two failures before it need "right" to be the
    // wallet's passphrase still. The mismatch case gives the right old passphrase, so the
    // differing new ones alone cause its failure.
    const Change changes[] = {
        {"mismatch", "right", "next", "nxet", "Wallet encryption failed", "The supplied passphrases do not match.", -1},
        {"wrong old passphrase", "wrong", "next", "next", "Wallet encryption failed",
         "The passphrase entered for the wallet decryption was incorrect.", -1},
        {"changed", "right", "next", "next", "Wallet encrypted", "Wallet passphrase was successfully changed.",
         QDialog::Accepted},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        ModalResponder responder;
        responder.expectBox(c.box, QMessageBox::Ok);
        const int result = run(AskPassphraseDialog::ChangePass, [&](Dialog& d) {
            d.fill(c.oldPass, c.new1, c.new2);
            d.ok->click();
        }, responder);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(responder.seen().size(), 1);
        EXPECT_EQ(responder.seen()[0].text, c.text);
    }
    // Asks the wallet itself: the old passphrase must no longer open it and the new one must.
    EXPECT_FALSE(pwalletMain->Unlock(SecureString("right")));
    EXPECT_TRUE(pwalletMain->Unlock(SecureString("next")));

    ModalResponder responder;
    responder.expectBox("Wallet decryption failed", QMessageBox::Ok);
    // "next" is the wallet's passphrase by now, so decryption is refused even with the right one;
    // the dialog stays open and the wallet stays encrypted.
    EXPECT_EQ(run(AskPassphraseDialog::Decrypt, [](Dialog& d) {
        d.pass1->setText("next");
        d.ok->click();
    }, responder), -1);
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_EQ(responder.seen()[0].text, "The passphrase entered for the wallet decryption was incorrect.");
    EXPECT_TRUE(pwalletMain->IsCrypted());
}

// A wallet unlocked for staking only pays through the send page: the
// window's unlock dialog opens for the payment and unlocks fully, the payment
// goes out, and the unlock context's end leaves the wallet staking-only
// again.
TEST_F(PassphraseOnNode, StakingOnlyWalletPaysAndStaysStakingOnly)
{
    FastCalibration fast;
    // Mined coins can be spent only after the maturity depth, so the three extra blocks give the
    // wallet something to pay with.
    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 3));
    OptionsModel options;
    ClientModel client(&options);
    WalletModel model(pwalletMain, &options);
    // The model learns of the balance while events run, so the test waits for it before going on.
    ASSERT_TRUE(WaitWithEvents([&] { return model.getBalance() > 0; }));
    // Leaves the wallet locked, so the window's unlock action has something to do.
    ASSERT_TRUE(model.setWalletEncrypted(true, SecureString("right")));
    RecordingDesktop desktop;
    BrevaltGUI window;
    window.setClientModel(&client);
    window.setWalletModel(&model);

    // The window's own unlock, staking only as its box says.
    StakingOnlyScope flag(false);
    QAction* unlockAction = nullptr;
    // The action is found by its menu text, mnemonic sign included; a changed text leaves the
    // pointer null and fails the ASSERT below.
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == "&Unlock Wallet...")
            unlockAction = a;
    ASSERT_TRUE(unlockAction != nullptr);
    {
        ModalResponder responder;
        // TypePassphrase keeps the box checked by default, which makes this unlock one for staking
        // only.
        responder.expectWindow("Unlock wallet", TypePassphrase("right"));
        // trigger returns after the dialog has closed, so the responder must exist and know its
        // answer beforehand.
        unlockAction->trigger();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    }
    ASSERT_FALSE(pwalletMain->IsLocked());
    ASSERT_TRUE(fWalletUnlockStakingOnly.load());
    // The wallet itself is unlocked, but the model reports a staking-only wallet as Locked; the
    // payment below therefore has to ask for the passphrase again.
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);

    // A payment through the send page: the unlock dialog opens for it, the
    // confirmation follows, and the wallet is fully unlocked while it pays.
    CPubKey payee;
    // The payee is a key from the wallet's own pool. The payment thus stays in the wallet, but it
    // still adds a transaction to count.
    ASSERT_TRUE(pwalletMain->GetKeyFromPool(payee));
    SendCoinsDialog& page = *window.sendCoinsPage();
    SendCoinsEntry* row = page.findChild<SendCoinsEntry*>();
    ASSERT_TRUE(row != nullptr);
    row->findChild<QLineEdit*>("payTo")->setText(QString::fromStdString(CtavrincoinAddress(payee.GetID()).ToString()));
    row->findChild<BrevaltAmountField*>("payAmount")->setValue(3 * COIN);
    // Read under the wallet's lock, which the lambda gives up on return, so it is not held while
    // the payment runs.
    const size_t nTxBefore = [] {
        LOCK(pwalletMain->cs_wallet);
        return pwalletMain->mapWallet.size();
    }();
    int nSent = 0;
    // Starts as true, so the check below fails if the signal does not come, and does not pass by
    // accident.
    bool fStakingOnlyWhileSending = true;
    // The flag is sampled when the coins are sent; after the click it has been set back, and its
    // value during the payment could no longer be seen.
    QObject::connect(&model, &WalletModel::coinsSent, [&] {
        ++nSent;
        fStakingOnlyWhileSending = fWalletUnlockStakingOnly;
    });
    {
        ModalResponder responder;
        // TypePassphrase would check the staking box if it were visible. The flag found clear
        // while sending therefore also tells that this dialog unlocks fully.
        responder.expectWindow("Unlock wallet", TypePassphrase("right"));
        responder.expectBox("Confirm send coins", QMessageBox::Yes);
        // The click returns after both dialogs are answered and the payment is done, so everything
        // below sees the final state.
        page.findChild<QPushButton*>("sendButton")->click();
        EXPECT_EQ(responder.pending(), 0);
        EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << responder.unexpectedTitles().join(", ").toStdString();
    }
    EXPECT_EQ(nSent, 1) << "the payment must not be dropped";
    EXPECT_FALSE(fStakingOnlyWhileSending);
    {
        LOCK(pwalletMain->cs_wallet);
        // Exactly one more transaction: neither dropped nor sent twice.
        EXPECT_EQ(pwalletMain->mapWallet.size(), nTxBefore + 1);
    }
    EXPECT_TRUE(fWalletUnlockStakingOnly.load()) << "staking-only again";
    // Staking-only means unlocked with the flag set; a locked wallet here would mean that the end
    // of the payment had also stopped staking.
    EXPECT_FALSE(pwalletMain->IsLocked());
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    // The models are taken out of the window while all three objects still exist, ahead of their
    // destruction at the end of the test.
    window.setWalletModel(nullptr);
    window.setClientModel(nullptr);
}
