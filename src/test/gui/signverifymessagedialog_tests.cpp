// The sign and verify message dialog on the GUI node: its signatures checked
// by the node's verifymessage and by an independent Python recovery, the
// node's signmessage signatures verified here, the refusals of each address
// and signature kind with the offending field marked, a locked wallet whose
// unlock is declined, and verifying without any wallet model.

#include "gui/addressbookpage.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/signverifymessagedialog.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/python_child.h"

#include "base58.h"
#include "destination.h"
#include "key.h"
#include "rpcserver.h"
#include "script.h"
#include "stealth.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The tests compare the status label's whole style sheet with these texts, so a change of its
// wording or spacing in the dialog has to be made here too.
const QString RED = "QLabel { color: red; }";
const QString GREEN = "QLabel { color: green; }";

// Borrowed pointers into a dialog that the test owns and that must outlive this struct. Names
// ending in SM are widgets of the sign tab, those ending in VM of the verify tab.
struct Dialog {
    SignVerifyMessageDialog& d;
    QValidatedLineEdit *addressSM, *addressVM, *signatureVM;
    QLineEdit* signatureSM;
    QPlainTextEdit *messageSM, *messageVM;
    QPushButton *sign, *verify, *clearSM, *clearVM, *copy, *paste;
    QLabel *statusSM, *statusVM;

    explicit Dialog(SignVerifyMessageDialog& dialog)
        : d(dialog), addressSM(d.findChild<QValidatedLineEdit*>("addressIn_SM")),
          addressVM(d.findChild<QValidatedLineEdit*>("addressIn_VM")),
          signatureVM(d.findChild<QValidatedLineEdit*>("signatureIn_VM")),
          signatureSM(d.findChild<QLineEdit*>("signatureOut_SM")),
          messageSM(d.findChild<QPlainTextEdit*>("messageIn_SM")),
          messageVM(d.findChild<QPlainTextEdit*>("messageIn_VM")),
          sign(d.findChild<QPushButton*>("signMessageButton_SM")),
          verify(d.findChild<QPushButton*>("verifyMessageButton_VM")),
          clearSM(d.findChild<QPushButton*>("clearButton_SM")), clearVM(d.findChild<QPushButton*>("clearButton_VM")),
          copy(d.findChild<QPushButton*>("copySignatureButton_SM")),
          paste(d.findChild<QPushButton*>("pasteButton_SM")), statusSM(d.findChild<QLabel*>("statusLabel_SM")),
          statusVM(d.findChild<QLabel*>("statusLabel_VM"))
    {
        // A missing child is reported here at once; the tests below use the pointers without
        // looking at them again.
        EXPECT_TRUE(addressSM && addressVM && signatureVM && signatureSM && messageSM && messageVM && sign &&
                    verify && clearSM && clearVM && copy && paste && statusSM && statusVM);
    }
    // Signs on the sign tab; the signature text (empty on a refusal).
    QString Sign(const QString& address, const QString& message)
    {
        d.showTab_SM(false);
        addressSM->setText(address);
        messageSM->setPlainText(message);
        sign->click();
        // Returns whatever the field holds after the click, so an earlier signature left in place
        // would come back as if it were new. The refusal cases below rely on this.
        return signatureSM->text();
    }
    // Returns nothing: the outcome is read from the status label and from the marks on the two
    // fields.
    void Verify(const QString& address, const QString& message, const QString& signature)
    {
        d.showTab_VM(false);
        addressVM->setText(address);
        messageVM->setPlainText(message);
        signatureVM->setText(signature);
        verify->click();
    }
};

bool Invalid(const QLineEdit* field)
{
    // Looks for the marking colour inside the style sheet, with its capitals as written. Taking a
    // plain QLineEdit lets it serve the validated fields derived from it.
    return field->styleSheet().contains("#FF8080");
}

QString NewAddress()
{
    // A failed call yields a value that is no string and becomes an empty address here, so a test
    // should check for that before it goes on.
    const Value v = CallTable("getnewaddress");
    return v.type() == str_type ? QString::fromStdString(v.get_str()) : QString();
}

// An address of valid form whose key was just made and is never given to the wallet, so the wallet
// cannot sign for it. True asks for a compressed public key.
QString ForeignAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

// The independent check: whether the key recovered from the signature over
// the message has the address's Hash160.
bool PythonVerifies(const QString& address, const QString& signature, const QString& message)
{
    // The message travels as the hex digits of its UTF-8 bytes, so line breaks, quotes, tabs and
    // an empty text reach the tool unchanged as one argument.
    const ToolRun run = RunPythonTool(
        "gui/signed_message.py",
        {address.toStdString(), signature.toStdString(), HexStr(message.toUtf8().toStdString())});
    // A tool that crashed prints no verdict, which would read as "does not verify". Checking its
    // exit status keeps the tests that expect false from passing that way.
    EXPECT_EQ(run.status, 0) << run.Text();
    return run.First("VERIFY ") == "1";
}

bool NodeVerifies(const QString& address, const QString& signature, const QString& message)
{
    const Value v = CallTable("verifymessage", Array{address.toStdString(), signature.toStdString(),
                                                     message.toStdString()});
    // An error from the call is no bool and counts as not verified.
    return v.type() == bool_type && v.get_bool();
}

// The full texts tell the refusals apart: this one is for text that is no base64, the next for
// bytes from which no key can be recovered, and VERIFY_FAILED for a recovered key that belongs to
// another address.
const QString NOT_DECODED = "The signature could not be decoded. Please check the signature and try again.";
const QString NO_MATCH = "The signature did not match the message digest. Please check the signature and try again.";
const QString VERIFY_FAILED = "<nobr>Message verification failed.</nobr>";
const QString VERIFIED = "<nobr>Message verified.</nobr>";
const QString INVALID = "The entered address is invalid. Please check the address and try again.";
const QString NOT_A_KEY = "The entered address does not refer to a key. Please check the address and try again.";
const QString NO_KEY = "Private key for the entered address is not available.";

} // namespace

class SignVerifyOnNode : public GuiNodeTest
{
};

// One model and one dialog serve the whole test, and later blocks use the address and the node's
// signature made earlier, so the order of the blocks matters.
TEST_F(SignVerifyOnNode, SignaturesAgreeWithTheNodeAndAnIndependentCheck)
{
    WalletModel model(pwalletMain, nullptr);
    SignVerifyMessageDialog dialog;
    dialog.setModel(&model);
    Dialog d(dialog);
    const QString mine = NewAddress();
    ASSERT_FALSE(mine.isEmpty());

    // Empty, trailing line breaks, tabs and non-ASCII text: exactly the
    // entered bytes are signed.
    for (const QString& message : {QString(""), QString("pay 5 TVR\n\n"), QString("Grüße\tüber \"alles\"")}) {
        SCOPED_TRACE(message.toStdString());
        const QString sig = d.Sign(mine, message);
        EXPECT_EQ(d.statusSM->text(), QString("<nobr>Message signed.</nobr>"));
        EXPECT_EQ(d.statusSM->styleSheet(), GREEN);
        // A compact signature has 65 bytes. In base64, 63 of them give 84 characters and the last
        // two give three more and one "=", which makes 88 with a single "=" at the end.
        ASSERT_EQ(sig.size(), 88);
        EXPECT_TRUE(sig.endsWith("="));
        EXPECT_TRUE(NodeVerifies(mine, sig, message));
        EXPECT_TRUE(PythonVerifies(mine, sig, message));
        // The dialog's own verdict comes after those of the node and the Python tool. Alone it
        // would prove little, as signing and verifying could share the same mistake.
        d.Verify(mine, message, sig);
        EXPECT_EQ(d.statusVM->text(), VERIFIED);
        EXPECT_EQ(d.statusVM->styleSheet(), GREEN);
    }

    // The node's own signature verifies here; a changed message gives one of
    // the two failures, in red, never success.
    const Value nodeSig = CallTable("signmessage", Array{mine.toStdString(), "from the node"});
    ASSERT_EQ(nodeSig.type(), str_type);
    const QString sig = QString::fromStdString(nodeSig.get_str());
    d.Verify(mine, "from the node", sig);
    EXPECT_EQ(d.statusVM->text(), VERIFIED);
    // One letter more, one letter in the other case and one line break more: each changes the
    // digest, and none may be trimmed or folded away.
    for (const QString& changed : {QString("from the nodes"), QString("From the node"), QString("from the node\n")}) {
        SCOPED_TRACE(changed.toStdString());
        d.Verify(mine, changed, sig);
        // With a changed digest, recovery gives some other key in most cases, but it can also fail
        // outright. Which of the two happens depends on the signature, and that differs from run
        // to run.
        EXPECT_TRUE(d.statusVM->text() == VERIFY_FAILED || d.statusVM->text() == NO_MATCH) << d.statusVM->text().toStdString();
        EXPECT_EQ(d.statusVM->styleSheet(), RED);
        EXPECT_FALSE(PythonVerifies(mine, sig, changed));
    }
    // Another address than the signer's.
    d.Verify(NewAddress(), "from the node", sig);
    EXPECT_EQ(d.statusVM->text(), VERIFY_FAILED);
    EXPECT_FALSE(Invalid(d.signatureVM));

    // Signatures that do not decode, or decode to the wrong length.
    const std::vector<unsigned char> v64(64, 0x11), v66(66, 0x11);
    struct SigCase {
        QString text;
        QString status;
    };
    // The first text has a length that base64 cannot have; the second puts "!" in place of the
    // closing "=". The two wrong lengths and the empty text decode without an error and are turned
    // down one step later, so their status differs.
    const SigCase sigCases[] = {
        {"abcde", NOT_DECODED},
        {sig.left(87) + "!", NOT_DECODED},
        {QString::fromStdString(EncodeBase64(v64.data(), v64.size())), NO_MATCH},
        {QString::fromStdString(EncodeBase64(v66.data(), v66.size())), NO_MATCH},
        {"", NO_MATCH},
    };
    for (const SigCase& c : sigCases) {
        SCOPED_TRACE(c.text.toStdString());
        d.Verify(mine, "from the node", c.text);
        EXPECT_EQ(d.statusVM->text(), c.status);
        EXPECT_EQ(d.statusVM->styleSheet(), RED);
        EXPECT_TRUE(Invalid(d.signatureVM));
        EXPECT_FALSE(Invalid(d.addressVM));
    }
    // A changed text marks the field valid again.
    d.signatureVM->setText(sig);
    EXPECT_FALSE(Invalid(d.signatureVM));

    // Addresses: each refusal on both tabs (signing stops before the key
    // lookup, verifying before the signature).
    CKey watchedKey;
    ASSERT_TRUE(watchedKey.MakeNewKey(true));
    const QString watched = QString::fromStdString(CtavrincoinAddress(watchedKey.GetPubKey().GetID()).ToString());
    // The address alone is imported, without its private key; false leaves out the rescan of the
    // chain. The assertion after it makes sure that the "watch-only" case tests what it says.
    CallTable("importaddress", Array{watched.toStdString(), "watched", false});
    ASSERT_EQ(IsMine(*pwalletMain, CtavrincoinAddress(watched.toStdString()).Get()), MINE_WATCH_ONLY);
    // The address of a one-opcode script: it decodes without fault but stands for a script hash,
    // from which no key can be compared.
    const QString script = QString::fromStdString(
        CtavrincoinAddress(CScriptID(CScript() << OP_TRUE)).ToString());
    CStealthAddress sx;
    std::string strError;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(strError, "", sx));
    const QString stealth = QString::fromStdString(sx.Encoded());
    struct AddressCase {
        const char* what;
        QString address;
        QString signStatus;
        QString verifyStatus; // null: not refused for the address
        // Tells whether the address field gets marked. A missing private key is no fault of the
        // address, so those two cases expect it unmarked.
        bool fMarked;
    };
    const AddressCase addressCases[] = {
        {"script", script, NOT_A_KEY, NOT_A_KEY, true},
        {"stealth", stealth, INVALID, INVALID, true},
        {"not base58", "hello world", INVALID, INVALID, true},
        {"empty", "", INVALID, INVALID, true},
        {"watch-only", watched, NO_KEY, QString(), false},
        {"foreign", ForeignAddress(), NO_KEY, QString(), false},
    };
    for (const AddressCase& c : addressCases) {
        SCOPED_TRACE(c.what);
        // Plants a text that signing has to remove. Without it, the emptiness checked next could
        // merely be left from the previous case.
        d.signatureSM->setText("an old signature");
        EXPECT_TRUE(d.Sign(c.address, "text").isEmpty()) << "no earlier signature beside a refusal";
        EXPECT_EQ(d.statusSM->text(), c.signStatus);
        EXPECT_EQ(d.statusSM->styleSheet(), RED);
        EXPECT_EQ(Invalid(d.addressSM), c.fMarked);
        // isNull is true for QString() and false for "", so a case can say that verifying does not
        // refuse the address. A key address that is not the wallet's is quite normal there.
        if (c.verifyStatus.isNull())
            continue;
        // The signature and the message are a good pair for another address, so only the address
        // can be the cause of the refusal.
        d.Verify(c.address, "from the node", sig);
        EXPECT_EQ(d.statusVM->text(), c.verifyStatus);
        EXPECT_TRUE(Invalid(d.addressVM));
        EXPECT_FALSE(Invalid(d.signatureVM));
    }

    // Touching a field removes the status; a click into the signature
    // selects all of it, and copy puts it on the clipboard.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    d.Sign(mine, "click me");
    ASSERT_FALSE(d.statusSM->text().isEmpty());
    // The mouse events need a window on the screen, hence the show above. One click has to do two
    // things: drop the status and select the text.
    QTest::mouseClick(d.signatureSM, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(d.statusSM->text().isEmpty());
    EXPECT_EQ(d.signatureSM->selectedText(), d.signatureSM->text());
    d.copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), d.signatureSM->text());
    d.Verify(mine, "click me", d.signatureSM->text());
    EXPECT_EQ(d.statusVM->text(), VERIFIED);
    QTest::mouseClick(d.addressVM, Qt::LeftButton);
    EXPECT_TRUE(d.statusVM->text().isEmpty());

    // Paste fills the address; the clear buttons empty their tab.
    QApplication::clipboard()->setText(mine);
    d.d.showTab_SM(false);
    d.paste->click();
    EXPECT_EQ(d.addressSM->text(), mine);
    // Marked by hand: the signing before it succeeded, so clearing would otherwise have no mark to
    // remove.
    d.addressSM->setValid(false);
    d.clearSM->click();
    EXPECT_TRUE(d.addressSM->text().isEmpty() && d.messageSM->toPlainText().isEmpty() &&
                d.signatureSM->text().isEmpty() && d.statusSM->text().isEmpty());
    EXPECT_FALSE(Invalid(d.addressSM));
    // None of the three texts is valid, so each field, the status and a mark are there for the
    // clear button to take away.
    d.Verify("x", "y", "z");
    d.clearVM->click();
    EXPECT_TRUE(d.addressVM->text().isEmpty() && d.messageVM->toPlainText().isEmpty() &&
                d.signatureVM->text().isEmpty() && d.statusVM->text().isEmpty());
    EXPECT_FALSE(Invalid(d.addressVM) || Invalid(d.signatureVM));

    // The window's entry points: the tab, and the address when one is given.
    dialog.hide();
    // The dialog was hidden just before, so the visibility checked below comes from this call.
    dialog.showTab_VM(true);
    dialog.setAddress_VM(mine);
    EXPECT_EQ(dialog.currentTab(), 1);
    EXPECT_EQ(dialog.address_VM(), mine);
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();

    // The address book button picks from the receiving book on the sign tab.
    QString pickedTab;
    QTimer poll;
    // The book opens as a modal page, and click() does not return until it closes. This timer runs
    // inside the page's own event loop, notes the tab and rejects the page; without it the test
    // would hang.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        AddressBookPage* page = qobject_cast<AddressBookPage*>(QApplication::activeModalWidget());
        // Ticks that come before the page is open, or after it has closed, find no such window and
        // do nothing.
        if (!page)
            return;
        pickedTab = page->tab() == AddressBookPage::ReceivingTab ? "receiving" : "sending";
        page->reject();
    });
    poll.start(10);
    dialog.findChild<QPushButton*>("addressBookButton_SM")->click();
    EXPECT_EQ(pickedTab, QString("receiving"));
    pickedTab.clear();
    dialog.findChild<QPushButton*>("addressBookButton_VM")->click();
    EXPECT_EQ(pickedTab, QString("sending"));
}

TEST_F(SignVerifyOnNode, LockedWalletAndNoModel)
{
    const QString mine = NewAddress();
    // Made before the encryption: once the wallet is locked, its keys are out of reach for
    // signing.
    const Value v = CallTable("signmessage", Array{mine.toStdString(), "before encryption"});
    ASSERT_EQ(v.type(), str_type);
    const QString nodeSig = QString::fromStdString(v.get_str());

    // Verifying needs no wallet model; signing without one does nothing.
    {
        // setModel is left out on purpose, for this dialog only.
        SignVerifyMessageDialog bare;
        Dialog d(bare);
        d.Verify(mine, "before encryption", nodeSig);
        EXPECT_EQ(d.statusVM->text(), VERIFIED);
        EXPECT_TRUE(d.Sign(mine, "text").isEmpty());
        EXPECT_TRUE(d.statusSM->text().isEmpty());
    }

    WalletModel model(pwalletMain, nullptr);
    const SecureString pass("sign passphrase");
    // Encrypting also leaves the wallet locked, which the next line asserts because each case
    // below starts from there.
    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    ASSERT_TRUE(pwalletMain->IsLocked());
    // The passphrase dialog's stand-in: declines, or unlocks as its unlock
    // mode does.
    bool fAccept = false;
    int nAsked = 0;
    // Runs inside sign->click(), as the dialog waits for the answer. It captures by reference, so
    // a change of fAccept between the cases takes effect without a new connection.
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (fAccept && model.setWalletLocked(false, pass))
            fWalletUnlockStakingOnly = false;
    });
    SignVerifyMessageDialog dialog;
    dialog.setModel(&model);
    Dialog d(dialog);

    struct Case {
        const char* what;
        bool fAccept;
        QString address;
        QString status;
        bool fSigned;
    };
    // The two foreign cases together fix the order of the steps: declined, the status speaks of
    // the unlock, and only after an unlock does it speak of the missing key.
    const Case cases[] = {
        {"own, declined", false, mine, "Wallet unlock was cancelled.", false},
        {"foreign, declined: asked first", false, ForeignAddress(), "Wallet unlock was cancelled.", false},
        {"foreign, unlocked", true, ForeignAddress(), NO_KEY, false},
        {"own, unlocked", true, mine, "<nobr>Message signed.</nobr>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fAccept = c.fAccept;
        nAsked = 0;
        const QString sig = d.Sign(c.address, "locked wallet");
        // Exactly one question: none would mean that the wallet was still unlocked from the case
        // before, two that the user is bothered again.
        EXPECT_EQ(nAsked, 1);
        EXPECT_EQ(d.statusSM->text(), c.status);
        EXPECT_EQ(!sig.isEmpty(), c.fSigned);
        // The wallet must be locked again on a refusal too, or the next case would not be asked.
        EXPECT_TRUE(pwalletMain->IsLocked()) << "the operation's unlock ends with it";
        if (c.fSigned) {
            EXPECT_TRUE(NodeVerifies(mine, sig, "locked wallet"));
            EXPECT_TRUE(PythonVerifies(mine, sig, "locked wallet"));
        }
    }
    // An address refused before the unlock asks nothing.
    nAsked = 0;
    d.Sign("not an address", "x");
    EXPECT_EQ(nAsked, 0);
    EXPECT_EQ(d.statusSM->text(), INVALID);
}
