// The send page: its rows and payment URIs, the result message of every send
// status, the two option boxes and lite mode on the GUI node, and payments to
// a whole node B through the confirmation question: its structure, URIs
// handed to the window while it is open, an encrypted wallet unlocked for
// the payment, eleven recipients; and a payment of two chosen inputs with
// the change to an address of the wallet.

#include "gui/brevaltamountfield.h"
#include "gui/brevaltgui.h"
#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/coincontroldialog.h"
#include "gui/optionsmodel.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodel.h"

#include "test/lib/ecc_fixture.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/gui/sendfixture.h"

#include "base58.h"
#include "coincontrol.h"
#include "key.h"
#include "stealth.h"
#include "sporkstate.h"
#include "sync.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

// The result report, which the page's own operations reach only for the
// statuses the chain lets a test provoke.
struct SendCoinsDialogInspector {
    static void Report(SendCoinsDialog& page, int status, const QString& arg)
    {
        page.processSendCoinsReturn(WalletModel::SendCoinsReturn((WalletModel::SendStatus)status), arg);
    }
};

namespace {

const CAmount TVR = COIN;

QString NewAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

QString Uri(const QString& address, const QString& query = QString())
{
    return "tavrin:" + address + (query.isEmpty() ? QString() : "?" + query);
}

// The page's rows in the order of its layout (rows waiting for their deferred
// deletion are out of it).
QList<SendCoinsEntry*> Rows(SendCoinsDialog& page)
{
    QList<SendCoinsEntry*> out;
    QVBoxLayout* entries = page.findChild<QVBoxLayout*>("entries");
    EXPECT_TRUE(entries);
    for (int i = 0; entries && i < entries->count(); ++i)
        if (SendCoinsEntry* e = qobject_cast<SendCoinsEntry*>(entries->itemAt(i)->widget()))
            out.append(e);
    return out;
}

QString PayTo(SendCoinsEntry* e) { return e->findChild<QLineEdit*>("payTo")->text(); }
QString Label(SendCoinsEntry* e) { return e->findChild<QLineEdit*>("addAsLabel")->text(); }
CAmount Amount(SendCoinsEntry* e) { return e->findChild<BrevaltAmountField*>("payAmount")->value(); }

void Fill(SendCoinsEntry* e, const QString& address, CAmount amount)
{
    e->findChild<QLineEdit*>("payTo")->setText(address);
    e->findChild<BrevaltAmountField*>("payAmount")->setValue(amount);
}

// Fills the page with these rows, replacing what it had.
void FillRows(SendCoinsDialog& page, const std::vector<std::pair<QString, CAmount> >& rows)
{
    page.clear();
    for (size_t i = 0; i < rows.size(); ++i)
        Fill(i == 0 ? Rows(page)[0] : page.addEntry(), rows[i].first, rows[i].second);
}

QPushButton* Button(SendCoinsDialog& page, const char* name) { return page.findChild<QPushButton*>(name); }

// Shows an option box of the page and sets it, with cs_main held so that the
// page's try-lock of it cannot miss.
void Choose(SendCoinsDialog& page, const char* name, bool fOn)
{
    QCheckBox* box = page.findChild<QCheckBox*>(name);
    ASSERT_TRUE(box);
    LOCK(cs_main);
    box->setVisible(fOn);
    box->setChecked(fOn);
}

// Answers the confirmation question: before the answer, during runs while
// the question is open; the question's text is kept. Any other modal window
// is closed and its title kept, so that a test never hangs on it.
class ConfirmAnswer : public QObject
{
public:
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    std::function<void()> during;
    QStringList texts;
    QStringList unexpected;

    ConfirmAnswer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            if (modal && (!box || box->windowTitle() != "Confirm send coins")) {
                unexpected.append(modal->windowTitle());
                modal->close();
                return;
            }
            if (!box || box == answered)
                return;
            answered = box;
            texts.append(box->text());
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::Cancel);
            if (during)
                during();
            box->button(answer)->click();
        });
        timer.start(10);
    }

private:
    QTimer timer;
    QPointer<QMessageBox> answered;
};

// One recipient line of the confirmation.
QString Line(CAmount amount, const QString& address, const QString& funds)
{
    return "<b>" + BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::TVR, amount) + "</b> " + funds +
           " to <span style='font-family: monospace;'>" + address + "</span>";
}

const QString ANY_FUNDS = "using <b>any available funds (not recommended)</b>";
const QString MIXED_FUNDS = "using <b>anonymous funds</b>";

// The whole question as a pattern: the lines, the fee block (with a note and
// any size), the total in TVR and the two other units, the count line. The
// size is captured.
QRegularExpression Question(const QStringList& lines, CAmount fee, const QString& note, CAmount total, int nAll)
{
    auto e = [](const QString& s) { return QRegularExpression::escape(s); };
    QString p = e("Are you sure you want to send?<br /><br />" + lines.join("<br />"));
    if (fee > 0)
        p += e("<hr /><span style='color:#aa0000;'>" + BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::TVR, fee) +
               "</span> are added as transaction fee " + note + " (") +
             "([0-9.]+)" + e(" kB)");
    p += e("<hr />Total Amount = <b>" + BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::TVR, total) + "</b><br />= " +
           BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::mTVR, total) + "<br />= " +
           BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::uTVR, total) + "<hr />" +
           QString("<b>(%1 of %2 entries displayed)</b>").arg(std::min(nAll, 10)).arg(nAll));
    return QRegularExpression(QRegularExpression::anchoredPattern(p));
}

} // namespace

// Rows come and go but one always stays; a recipient from outside goes into
// the only row while it is clear, else into a new one below; URIs with a
// stealth or broken address are refused and change no row.
class SendPage : public ECCTestSuite
{
};

TEST_F(SendPage, RowsAndUris)
{
    SendCoinsDialog page;
    page.show();
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_EQ(page.windowTitle(), "Send Coins");

    Button(page, "addButton")->click();
    ASSERT_EQ(Rows(page).size(), 2);
    SendCoinsEntry* second = Rows(page)[1];
    Rows(page)[0]->findChild<QToolButton*>("deleteButton")->click();
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_EQ(Rows(page)[0], second);
    Fill(second, NewAddress(), 5 * TVR);
    second->findChild<QToolButton*>("deleteButton")->click();
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_NE(Rows(page)[0], second);
    EXPECT_TRUE(Rows(page)[0]->isClear());

    // The clear button and Escape: one empty row, and the page stays.
    for (bool fEscape : {false, true}) {
        SCOPED_TRACE(fEscape);
        FillRows(page, {{NewAddress(), 1 * TVR}, {NewAddress(), 2 * TVR}, {NewAddress(), 3 * TVR}});
        ASSERT_EQ(Rows(page).size(), 3);
        if (fEscape)
            QTest::keyClick(page.focusWidget() ? page.focusWidget() : &page, Qt::Key_Escape);
        else
            Button(page, "clearButton")->click();
        ASSERT_EQ(Rows(page).size(), 1);
        EXPECT_TRUE(Rows(page)[0]->isClear());
        EXPECT_EQ(Amount(Rows(page)[0]), 0);
        EXPECT_TRUE(page.isVisible());
    }

    // setAddress and URIs: into the clear row, then below a filled one.
    const QString a = NewAddress(), b = NewAddress(), c = NewAddress();
    page.setAddress(a);
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_EQ(PayTo(Rows(page)[0]), a);
    page.setAddress(b);
    ASSERT_EQ(Rows(page).size(), 2);
    EXPECT_EQ(PayTo(Rows(page)[1]), b);

    page.clear();
    EXPECT_TRUE(page.handleURI(Uri(a, "amount=2.5&label=Corner%20shop")));
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_EQ(PayTo(Rows(page)[0]), a);
    EXPECT_EQ(Label(Rows(page)[0]), "Corner shop");
    EXPECT_EQ(Amount(Rows(page)[0]), 250000000);
    EXPECT_TRUE(page.handleURI(Uri(c, "amount=1")));
    ASSERT_EQ(Rows(page).size(), 2);
    EXPECT_EQ(PayTo(Rows(page)[0]), a);
    EXPECT_EQ(PayTo(Rows(page)[1]), c);
    EXPECT_EQ(Amount(Rows(page)[1]), 100000000);

    CKey scan, spend;
    ASSERT_TRUE(scan.MakeNewKey(true) && spend.MakeNewKey(true));
    CStealthAddress sx;
    sx.SetScanPubKey(scan.GetPubKey());
    const CPubKey spendPub = spend.GetPubKey();
    sx.spend_pubkey.assign(spendPub.begin(), spendPub.end());
    const QString stealth = QString::fromStdString(sx.Encoded());
    ASSERT_TRUE(CStealthAddress().SetEncoded(stealth.toStdString()));
    QString broken = b;
    broken[broken.size() - 1] = broken.endsWith('2') ? '3' : '2';
    for (const QString& uri : {Uri(stealth, "amount=1"), Uri(broken, "amount=1"), Uri(b, "amount=many"),
                               QString("bitcoin:" + b), Uri(b, "req-message=hi")}) {
        SCOPED_TRACE(uri.toStdString());
        EXPECT_FALSE(page.handleURI(uri));
        ASSERT_EQ(Rows(page).size(), 2);
        EXPECT_EQ(PayTo(Rows(page)[1]), c);
    }
}

class SendPageOnNode : public FundedGuiNodeTest
{
};

// Every status of a payment as the user learns it: one table, with the
// statuses the chain allows provoked through the page's send button and the
// others handed to its report as the model returns them. A failed payment
// keeps the rows and lets recipients in again.
TEST_F(SendPageOnNode, StatusMessages)
{
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    SendCoinsDialog page;
    page.setModel(&model);
    page.show();
    QSignalSpy messages(&page, &SendCoinsDialog::message);
    ModalResponder responder;
    FeeAnswer fee;
    const QString payee = NewAddress();

    const int64_t nSavedLimit = GetSporkValue(SPORK_5_MAX_VALUE);
    const SecureString pass("send page pass");

    const unsigned int WARNING = 0x10000401, ERROR = 0x10000402;
    const QString REJECTED = "Error: The transaction was rejected. This might happen if some of the coins in your "
                             "wallet were already spent, such as if you used a copy of wallet.dat and coins were "
                             "spent in the copy but not marked as spent here.";
    struct Case {
        int status;
        // Null: the status goes to the report as the model's return.
        std::function<void()> provoke;
        // A pattern of the whole text; empty: no notification.
        QString text;
        unsigned int style;
        // The one text shown in a modal box instead.
        QString box;
    };
    auto click = [&](const std::vector<std::pair<QString, CAmount> >& rows) {
        return [&page, rows] {
            FillRows(page, rows);
            Button(page, "sendButton")->click();
        };
    };
    auto e = [](const QString& s) { return QRegularExpression::escape(s); };
    const std::vector<Case> cases = {
        {WalletModel::SendOk, nullptr, "", 0, ""},
        {WalletModel::AmountNotPositive, nullptr, e("The amount to pay must be larger than 0."), WARNING, ""},
        {WalletModel::AddressInvalid, nullptr, e("The recipient address is not valid, please recheck."), WARNING, ""},
        {WalletModel::AmountOverBalance, click({{payee, 99000000 * TVR}}), e("The amount exceeds your balance."),
         WARNING, ""},
        {WalletModel::AmountWithFeeOverBalance, click({{payee, model.getBalance()}}),
         e("The total exceeds your balance when the ") + "0\\.[0-9]*[1-9][0-9]* TVR" +
             e(" transaction fee is included."),
         WARNING, ""},
        {WalletModel::AmountWithFeeOverBalance, nullptr,
         e("The total exceeds your balance when the 0.0001 TVR transaction fee is included."), WARNING, ""},
        {WalletModel::AddressDuplicate, click({{payee, 1 * TVR}, {payee, 2 * TVR}}),
         e("Duplicate address found, can only send to each address once per send operation."), WARNING, ""},
        {WalletModel::CreationFailed, nullptr, e("Error: Transaction creation failed!"), ERROR, ""},
        // The text names the limit the model applied: the spork's, in whole coins.
        {WalletModel::RapidsealLimitExceeded,
         [&] {
             {
                 LOCK(cs_sporks);
                 mapSporksActive[SPORK_5_MAX_VALUE] = CSporkMessage(SPORK_5_MAX_VALUE, 25, GetTime());
             }
             Choose(page, "checkRapidseal", true);
             click({{payee, 26 * TVR}})();
             Choose(page, "checkRapidseal", false);
         },
         e("Rapidseal doesn't support sending values that high yet. Transactions are currently limited to 25 TVR."),
         ERROR, ""},
        {WalletModel::CreationFailedReported, nullptr, "", 0, ""},
        {WalletModel::CommitRejected, nullptr, e(REJECTED), ERROR, ""},
        {WalletModel::NarrationTooLong, nullptr, e("Error: Narration is too long."), WARNING, ""},
        {WalletModel::StealthSendFailed, nullptr, "", 0, ""},
        // The model's check counts per byte.
        {WalletModel::FeeInsane, nullptr,
         e("A fee 10000 times higher than 0.00001 TVR per byte is considered an insanely high fee."), WARNING, ""},
        {WalletModel::AnonymizeOnlyUnlocked,
         [&] {
             ASSERT_TRUE(model.setWalletEncrypted(true, pass));
             ASSERT_TRUE(model.setWalletLocked(false, pass, true));
             ASSERT_EQ(model.getEncryptionStatus(), WalletModel::UnlockedForMixingOnly);
             responder.expectBox("Send Coins", QMessageBox::Ok);
             click({{payee, 1 * TVR}})();
         },
         "", 0, "Error: The wallet was unlocked only to anonymize coins."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        messages.clear();
        const int nSeen = responder.seen().size();
        if (c.provoke) {
            c.provoke();
            // The rows stay for a correction.
            EXPECT_FALSE(Rows(page)[0]->isClear());
        } else {
            SendCoinsDialogInspector::Report(page, c.status, "0.0001 TVR");
        }
        if (!c.box.isEmpty()) {
            EXPECT_EQ(messages.count(), 0);
            ASSERT_EQ(responder.seen().size(), nSeen + 1);
            EXPECT_EQ(responder.seen().back().title, "Send Coins");
            EXPECT_EQ(responder.seen().back().text, c.box);
            EXPECT_EQ(responder.seen().back().icon, QMessageBox::Warning);
            continue;
        }
        EXPECT_EQ(responder.seen().size(), nSeen);
        if (c.text.isEmpty()) {
            EXPECT_EQ(messages.count(), 0);
            continue;
        }
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(0).toString(), "Send Coins");
        const QString text = messages.at(0).at(1).toString();
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.text)).match(text).hasMatch())
            << text.toStdString();
        EXPECT_FALSE(messages.at(0).at(2).toBool());
        EXPECT_EQ(messages.at(0).at(3).toUInt(), c.style);
    }
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << responder.unexpectedTitles().join(", ").toStdString();
    {
        LOCK(cs_sporks);
        mapSporksActive.erase(SPORK_5_MAX_VALUE);
    }
    EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), nSavedLimit);

    // After all these the page takes recipients again at once.
    const int nRows = Rows(page).size();
    EXPECT_TRUE(page.handleURI(Uri(NewAddress(), "amount=3")));
    EXPECT_EQ(Rows(page).size(), nRows + 1);
}

// The two options are hidden boxes: a stored choice does not bind payments
// (the box counts as unchecked and the mixing key is written false), in lite
// mode as otherwise. A shown mixing box switches the balance to the mixed one
// and is stored; the instant-lock box is stored and mirrored too.
TEST_F(SendPageOnNode, OptionsAndLiteMode)
{
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    const CAmount nBalance = model.getBalance();
    ASSERT_GT(nBalance, 0);
    const QString balanceText = BrevaltUnits::formatWithUnit(BrevaltUnits::TVR, nBalance);

    for (bool fLite : {false, true}) {
        SCOPED_TRACE(fLite);
        {
            QSettings settings;
            settings.setValue("bUseFogWeave", true);
            settings.setValue("bUseRapidseal", true);
        }
        CoinControlDialog::coinControl->useFogweave = true;
        CoinControlDialog::coinControl->useRapidseal = true;
        fLiteMode = fLite;
        SendCoinsDialog page;
        page.show();
        fLiteMode = false;
        QCheckBox* fogweave = page.findChild<QCheckBox*>("checkUseFogweave");
        QCheckBox* rapidseal = page.findChild<QCheckBox*>("checkRapidseal");
        ASSERT_TRUE(fogweave && rapidseal);
        EXPECT_FALSE(fogweave->isVisible());
        EXPECT_FALSE(rapidseal->isVisible());
        EXPECT_FALSE(fogweave->isChecked());
        EXPECT_FALSE(rapidseal->isChecked());
        EXPECT_FALSE(CoinControlDialog::coinControl->useFogweave);
        EXPECT_FALSE(CoinControlDialog::coinControl->useRapidseal);

        page.setModel(&model);
        EXPECT_FALSE(QSettings().value("bUseFogWeave").toBool());
        EXPECT_EQ(page.findChild<QLabel*>("labelBalance")->text(), balanceText);
    }

    // Fresh settings get both keys, false.
    QSettings().clear();
    SendCoinsDialog page;
    EXPECT_EQ(QSettings().value("bUseFogWeave"), QVariant(false));
    EXPECT_EQ(QSettings().value("bUseRapidseal"), QVariant(false));
    page.setModel(&model);
    page.show();
    QLabel* balance = page.findChild<QLabel*>("labelBalance");
    EXPECT_EQ(balance->text(), balanceText);

    Choose(page, "checkUseFogweave", true);
    EXPECT_EQ(balance->text(), BrevaltUnits::formatWithUnit(BrevaltUnits::TVR, model.getAnonymizedBalance()));
    EXPECT_TRUE(QSettings().value("bUseFogWeave").toBool());
    EXPECT_TRUE(CoinControlDialog::coinControl->useFogweave);
    Choose(page, "checkUseFogweave", false);
    EXPECT_EQ(balance->text(), balanceText);
    EXPECT_FALSE(QSettings().value("bUseFogWeave").toBool());
    EXPECT_FALSE(CoinControlDialog::coinControl->useFogweave);

    Choose(page, "checkRapidseal", true);
    EXPECT_TRUE(QSettings().value("bUseRapidseal").toBool());
    EXPECT_TRUE(CoinControlDialog::coinControl->useRapidseal);
    Choose(page, "checkRapidseal", false);
    EXPECT_FALSE(QSettings().value("bUseRapidseal").toBool());
    EXPECT_FALSE(CoinControlDialog::coinControl->useRapidseal);

    // The display unit follows the options.
    {
        LOCK(cs_main);
        options.setData(options.index(OptionsModel::DisplayUnit), BrevaltUnits::mTVR);
    }
    EXPECT_EQ(balance->text(), BrevaltUnits::formatWithUnit(BrevaltUnits::mTVR, nBalance));
}

class SendPageToPeer : public PeerPaymentTest
{
protected:
    QString NewB() { return QString::fromStdString(B("getnewaddress").get_str()); }

    // The id of B's one incoming transaction paying these amounts to these
    // addresses, once B has it; empty if none in time.
    std::string WaitForPayment(const std::vector<std::pair<QString, CAmount> >& paid)
    {
        std::string strTxid;
        WaitWithEvents([&] {
            std::map<std::string, std::map<std::string, CAmount> > byTx;
            const Value list = B("listtransactions", Array{"*", 1000});
            if (list.type() != array_type)
                return false;
            for (const Value& entry : list.get_array()) {
                const Object& o = entry.get_obj();
                if (find_value(o, "category").get_str() == "receive")
                    byTx[find_value(o, "txid").get_str()][find_value(o, "address").get_str()] =
                        Granets(find_value(o, "amount"));
            }
            std::map<std::string, CAmount> want;
            for (const auto& p : paid)
                want[p.first.toStdString()] = p.second;
            for (const auto& tx : byTx)
                if (tx.second == want)
                    strTxid = tx.first;
            return !strTxid.empty();
        }, 120000);
        return strTxid;
    }

    // The fee this wallet paid in it.
    static CAmount PaidFee(const std::string& strTxid) { return PeerPaymentTest::PaidFee(uint256(strTxid)); }

    // Its serialized size, as B serves it.
    int PeerSize(const std::string& strTxid) { return (int)B("getrawtransaction", Array{strTxid}).get_str().size() / 2; }

    // Checks the question's text against the payment B received.
    void CheckQuestion(const QString& text, const QStringList& lines, const std::string& strTxid, CAmount paid,
                       int nAll, const QString& note = QString())
    {
        const CAmount nFee = PaidFee(strTxid);
        ASSERT_GT(nFee, 0);
        const QRegularExpressionMatch m = Question(lines, nFee, note, paid + nFee, nAll).match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        // Bytes over 1000; the second build's signatures may differ by a byte each.
        const int nSize = PeerSize(strTxid);
        EXPECT_NEAR(m.captured(1).toDouble() * 1000, nSize, 4) << m.captured(1).toStdString();
        EXPECT_EQ(m.captured(1), QString::number(m.captured(1).toDouble(), 'g', 6));
    }
};

// Through the window: URIs fill rows (one arriving while the question is open
// waits for its end), a payment to three of B's addresses is confirmed and
// paid, the rows clear. The funds texts of the options. Then an encrypted
// wallet: a refused unlock stops the payment (a URI handed meanwhile waits
// too), eleven recipients show ten lines and are all paid, and the wallet is
// locked again.
TEST_F(SendPageToPeer, PaysThroughTheConfirmation)
{
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    FeeAnswer fee;
    const QString b1 = NewB(), b2 = NewB(), b3 = NewB();
    {
        RecordingDesktop desktop;
        ClientModel clientModel(&options);
        BrevaltGUI w;
        w.setClientModel(&clientModel);
        w.setWalletModel(&model);
        SendCoinsDialog& page = *w.sendCoinsPage();

        w.handleURI(Uri(b1, "amount=2"));
        w.handleURI(Uri(b2, "amount=3&label=B%20two"));
        EXPECT_EQ(w.pages()->currentWidget(), &page);
        ASSERT_EQ(Rows(page).size(), 2);
        w.handleURI(Uri(QString::fromStdString(B("getnewstealthaddress", Array{"sx"}).get_str()), "amount=1"));
        w.handleURI(Uri(b3, "amount=lots"));
        // Refusals only; the wallet's own transactions may be announced too.
        auto refused = [&] {
            int n = 0;
            for (const RecordingDesktop::Notice& notice : desktop.notices)
                n += notice.title == "URI handling";
            return n;
        };
        EXPECT_EQ(refused(), 2);
        ASSERT_EQ(Rows(page).size(), 2);

        // Cancelled, with a URI handed meanwhile: nothing sent, the URI waits.
        ConfirmAnswer confirm;
        confirm.during = [&] {
            w.handleURI(Uri(b3, "amount=4"));
            EXPECT_EQ(Rows(page).size(), 2);
        };
        const size_t nTx = WalletTxCount();
        Button(page, "sendButton")->click();
        ASSERT_EQ(confirm.texts.size(), 1);
        EXPECT_EQ(refused(), 2);
        ASSERT_EQ(Rows(page).size(), 3);
        EXPECT_EQ(PayTo(Rows(page)[2]), b3);
        EXPECT_EQ(Amount(Rows(page)[2]), 4 * TVR);
        EXPECT_EQ(WalletTxCount(), nTx);

        confirm.answer = QMessageBox::Yes;
        confirm.during = nullptr;
        Button(page, "sendButton")->click();
        ASSERT_EQ(confirm.texts.size(), 2);
        ASSERT_EQ(Rows(page).size(), 1);
        EXPECT_TRUE(Rows(page)[0]->isClear());
        const std::string strTxid = WaitForPayment({{b1, 2 * TVR}, {b2, 3 * TVR}, {b3, 4 * TVR}});
        ASSERT_FALSE(strTxid.empty());
        const QStringList lines = {Line(2 * TVR, b1, ANY_FUNDS), Line(3 * TVR, b2, ANY_FUNDS),
                                   Line(4 * TVR, b3, ANY_FUNDS)};
        CheckQuestion(confirm.texts[1], lines, strTxid, 9 * TVR, 3);
        EXPECT_EQ(CallTable("getaccount", Array{b2.toStdString()}).get_str(), "B two");
        EXPECT_TRUE(confirm.unexpected.isEmpty()) << confirm.unexpected.join(", ").toStdString();
        Confirm();

        w.setClientModel(nullptr);
    }

    // The funds texts of the options, on denominated coins of this wallet
    // (taken as mixed with no rounds asked for).
    {
        Object outputs;
        for (const char* amount : {"10.0001", "1.00001", "0.100001", "0.100001"})
            outputs.push_back(Pair(CallTable("getnewaddress").get_str(), std::stod(amount)));
        CallTable("sendmany", Array{"", outputs});
        Confirm();
        // Deep enough for an instant lock.
        ASSERT_TRUE(node->MineToWallet(10));
        WaitForB();
        nFogweaveRounds = 0;
        SendCoinsDialog page;
        page.setModel(&model);
        page.show();
        ConfirmAnswer confirm;
        const QString b4 = NewB();
        struct Case {
            bool fMixed, fLocked;
            QString funds, note;
        };
        const QString note = "(fogweave requires this amount to be rounded up to the nearest 0.10 TVR).";
        for (const Case& c : {Case{true, true, MIXED_FUNDS + " and Rapidseal", note},
                              Case{true, false, MIXED_FUNDS, note},
                              Case{false, true, ANY_FUNDS + " and Rapidseal", ""}}) {
            SCOPED_TRACE(c.funds.toStdString());
            Choose(page, "checkUseFogweave", c.fMixed);
            Choose(page, "checkRapidseal", c.fLocked);
            FillRows(page, {{b4, 10 * TVR}, {b1, 1 * TVR}});
            const int nAsked = confirm.texts.size();
            Button(page, "sendButton")->click();
            ASSERT_EQ(confirm.texts.size(), nAsked + 1);
            const QString text = confirm.texts.back();
            EXPECT_TRUE(text.startsWith("Are you sure you want to send?<br /><br />" + Line(10 * TVR, b4, c.funds) +
                                        "<br />" + Line(1 * TVR, b1, c.funds) + "<hr />"))
                << text.toStdString();
            EXPECT_EQ(text.contains(" are added as transaction fee " + note + " ("), c.fMixed) << text.toStdString();
            EXPECT_TRUE(text.endsWith("<b>(2 of 2 entries displayed)</b>"));
        }
        EXPECT_TRUE(confirm.unexpected.isEmpty()) << confirm.unexpected.join(", ").toStdString();
        Choose(page, "checkUseFogweave", false);
        Choose(page, "checkRapidseal", false);
    }

    // Encrypted and locked: the test's stand-in for the passphrase dialog
    // unlocks, or refuses while a URI arrives.
    const SecureString pass("page pass");
    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    ASSERT_TRUE(model.setWalletLocked(true));
    SendCoinsDialog page;
    page.setModel(&model);
    page.show();
    bool fUnlock = false;
    int nAsked = 0;
    std::function<void()> duringUnlock;
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (duringUnlock)
            duringUnlock();
        if (fUnlock && model.setWalletLocked(false, pass))
            fWalletUnlockStakingOnly = false;
    });
    ConfirmAnswer confirm;
    confirm.answer = QMessageBox::Yes;

    const QString late = NewB();
    duringUnlock = [&] { EXPECT_TRUE(page.handleURI(Uri(late, "amount=6"))); };
    FillRows(page, {{b1, 1 * TVR}});
    Button(page, "sendButton")->click();
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(confirm.texts.isEmpty());
    ASSERT_EQ(Rows(page).size(), 2);
    EXPECT_EQ(PayTo(Rows(page)[0]), b1);
    EXPECT_EQ(PayTo(Rows(page)[1]), late);
    duringUnlock = nullptr;

    std::vector<std::pair<QString, CAmount> > eleven;
    QStringList lines;
    CAmount nTotal = 0;
    for (int i = 0; i < 11; ++i) {
        eleven.push_back({NewB(), (i + 1) * TVR + i});
        nTotal += eleven.back().second;
        if (i < 10)
            lines.append(Line(eleven.back().second, eleven.back().first, ANY_FUNDS));
    }
    FillRows(page, eleven);
    fUnlock = true;
    Button(page, "sendButton")->click();
    EXPECT_EQ(nAsked, 2);
    ASSERT_EQ(confirm.texts.size(), 1);
    EXPECT_FALSE(confirm.texts[0].contains(eleven[10].first));
    ASSERT_EQ(Rows(page).size(), 1);
    EXPECT_TRUE(Rows(page)[0]->isClear());
    const std::string strTxid = WaitForPayment(eleven);
    ASSERT_FALSE(strTxid.empty());
    CheckQuestion(confirm.texts[0], lines, strTxid, nTotal, 11);
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    EXPECT_TRUE(confirm.unexpected.isEmpty()) << confirm.unexpected.join(", ").toStdString();
}

// Coin control on: two chosen inputs and a custom change address of this
// wallet. B's view of the payment holds exactly those inputs and the change
// to that address; the selection is empty afterwards.
TEST_F(SendPageToPeer, ChosenInputsAndChangeAddress)
{
    OptionsModel options;
    options.setData(options.index(OptionsModel::CoinControlFeatures), true);
    WalletModel model(pwalletMain, &options);
    FeeAnswer fee;
    SendCoinsDialog page;
    page.setModel(&model);
    page.show();

    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    ASSERT_GE(vCoins.size(), 3u);
    std::sort(vCoins.begin(), vCoins.end(), [](const COutput& a, const COutput& b) { return a.Value() < b.Value(); });
    const COutPoint in1(vCoins[0].tx->GetHash(), vCoins[0].nOut), in2(vCoins[1].tx->GetHash(), vCoins[1].nOut);
    const CAmount nIn = vCoins[0].Value() + vCoins[1].Value();
    CoinControlDialog::coinControl->SelectOutpoint(in1);
    CoinControlDialog::coinControl->SelectOutpoint(in2);

    const QString change = QString::fromStdString(CallTable("getnewaddress", Array{"change jar"}).get_str());
    page.findChild<QCheckBox*>("checkBoxCoinControlChange")->setChecked(true);
    QTest::keyClicks(page.findChild<QLineEdit*>("lineEditCoinControlChange"), change);
    ASSERT_FALSE(boost::get<CNoDestination>(&CoinControlDialog::coinControl->changeDestination));

    const QString b1 = NewB();
    const CAmount nPay = vCoins[0].Value() + vCoins[1].Value() / 2;
    FillRows(page, {{b1, nPay}});
    EXPECT_EQ(page.findChild<QLabel*>("labelCoinControlQuantity")->text(), "2");
    ConfirmAnswer confirm;
    confirm.answer = QMessageBox::Yes;
    Button(page, "sendButton")->click();
    ASSERT_EQ(confirm.texts.size(), 1);
    const std::string strTxid = WaitForPayment({{b1, nPay}});
    ASSERT_FALSE(strTxid.empty());
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelection());
    EXPECT_TRUE(page.findChild<QLabel*>("labelCoinControlAutomaticallySelected")->isVisible());

    const Object tx = B("getrawtransaction", Array{strTxid, 1}).get_obj();
    std::set<std::pair<std::string, int> > inputs;
    for (const Value& vin : find_value(tx, "vin").get_array())
        inputs.insert({find_value(vin.get_obj(), "txid").get_str(), find_value(vin.get_obj(), "vout").get_int()});
    EXPECT_EQ(inputs, (std::set<std::pair<std::string, int> >{{in1.hash.GetHex(), (int)in1.n},
                                                             {in2.hash.GetHex(), (int)in2.n}}));
    CAmount nToChange = -1, nToB = -1;
    for (const Value& vout : find_value(tx, "vout").get_array()) {
        const Object& o = vout.get_obj();
        const Value& addresses = find_value(find_value(o, "scriptPubKey").get_obj(), "addresses");
        if (addresses.type() != array_type || addresses.get_array().size() != 1)
            continue;
        const std::string strTo = addresses.get_array()[0].get_str();
        if (strTo == change.toStdString())
            nToChange = Granets(find_value(o, "value"));
        if (strTo == b1.toStdString())
            nToB = Granets(find_value(o, "value"));
    }
    EXPECT_EQ(nToB, nPay);
    EXPECT_EQ(nToChange, nIn - nPay - PaidFee(strTxid));
    EXPECT_TRUE(confirm.unexpected.isEmpty());
}
