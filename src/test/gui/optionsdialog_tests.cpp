// The options dialog over the options model.

#include "gui/brevaltamountfield.h"
#include "gui/optionsdialog.h"
#include "gui/optionsmodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvaluecombobox.h"

#include "test/lib/gui/guitest.h"
#include "test/lib/gui/modalresponder.h"

#include "net.h"
#include "util.h"
#include "wallet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Finds a widget by object name and type at any depth under parent. The check is non-fatal: on a
// miss it reports the name and hands back null, so the name and the type must both match.
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

// Leaves the proxy host field, as a click elsewhere does.
void LeaveProxyIp(OptionsDialog& dialog, const QString& text)
{
    QValidatedLineEdit* proxyIp = Child<QValidatedLineEdit>(dialog, "proxyIp");
    proxyIp->setText(text);
    // setText alone sends no focus event, so the event is made by hand. sendEvent delivers it
    // before returning and leaves ownership here, so callers can check the outcome at once and the
    // event can live on the stack.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(proxyIp, &focusOut);
}

// Gives each test a fresh model and a shown dialog already loaded from it. Tests that need another
// command line or another stored setting build a second model or dialog of their own.
class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mapArgs is global, and a model's constructor puts -upnp there itself. A leftover entry
        // would look like a command-line option to the next model and lock the row, so both go
        // before the model is built.
        mapArgs.erase("-upnp");
        mapArgs.erase("-lang");
        model.reset(new OptionsModel);
        dialog.reset(new OptionsDialog);
        dialog->setModel(model.get());
        dialog->show();
        ok = Child<QPushButton>(*dialog, "okButton");
        apply = Child<QPushButton>(*dialog, "applyButton");
        status = Child<QLabel>(*dialog, "statusLabel");
    }

    // Members are destroyed in reverse order, so the dialog goes first, while the model it was
    // given still exists.
    std::unique_ptr<OptionsModel> model;
    std::unique_ptr<OptionsDialog> dialog;
    // Children of the dialog, which owns them; they are valid as long as it is.
    QPushButton* ok = nullptr;
    QPushButton* apply = nullptr;
    QLabel* status = nullptr;
};

} // namespace

TEST_F(OptionsDialogTest, LoadsWithApplyDisabledAndTheWindowTabHidden)
{
    EXPECT_FALSE(apply->isEnabled()) << "loading changed every widget, but nothing to apply";
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Options");
    EXPECT_TRUE(dialog->isModal());

    QTabWidget* tabs = Child<QTabWidget>(*dialog, "tabWidget");
    QWidget* tabWindow = Child<QWidget>(*dialog, "tabWindow");
    // Hiding a tab leaves its page inside the tab widget, so indexOf still finds it. The page
    // itself is checked below, with another tab made current.
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(tabWindow)));
    tabs->setCurrentIndex(tabs->indexOf(Child<QWidget>(*dialog, "tabDisplay")));
    EXPECT_FALSE(tabWindow->isVisible());

    // Loaded from the model's defaults.
    EXPECT_EQ(Child<BrevaltAmountField>(*dialog, "transactionFee")->value(), 1000);
    EXPECT_TRUE(Child<QCheckBox>(*dialog, "mapPortUpnp")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(*dialog, "connectSocks")->isChecked());
    EXPECT_EQ(Child<QValidatedLineEdit>(*dialog, "proxyIp")->text(), "127.0.0.1");
    // The host field is open for editing while connectSocks is ticked, and by default it is not.
    EXPECT_FALSE(Child<QValidatedLineEdit>(*dialog, "proxyIp")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(*dialog, "proxyPort")->text(), "9050");
    EXPECT_EQ(Child<QSpinBox>(*dialog, "fogweaveRounds")->value(), 2);
    EXPECT_EQ(Child<QSpinBox>(*dialog, "anonymizetavrin")->value(), 1000);
    EXPECT_EQ(Child<QValueComboBox>(*dialog, "unit")->value(), QVariant(0));
    // Entry 0 carries the empty string, which is what an untouched store holds as its language.
    EXPECT_EQ(Child<QValueComboBox>(*dialog, "lang")->currentIndex(), 0);

    // Any change enables Apply.
    Child<QCheckBox>(*dialog, "coinControlFeatures")->click();
    EXPECT_TRUE(apply->isEnabled());
}

TEST_F(OptionsDialogTest, LanguageBoxListsTheTranslations)
{
    QValueComboBox* lang = Child<QValueComboBox>(*dialog, "lang");
    // The default entry plus 39 translations.
    ASSERT_EQ(lang->count(), 1 + 39);
    EXPECT_EQ(lang->itemText(0), "(default)");
    EXPECT_EQ(lang->itemData(0), QVariant(""));
    QStringList names;
    for (int i = 1; i < lang->count(); ++i)
        names.append(lang->itemData(i).toString());
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.first(), "ar");
    // names leaves out the default entry, so a position in it is one less than in the box. A code
    // that is not listed gives -1 + 1 = 0, the "(default)" entry, and the text check fails.
    const int de = names.indexOf("de") + 1;
    EXPECT_EQ(lang->itemText(de), "Deutsch (de)");
    const int ptBR = names.indexOf("pt_BR") + 1;
    // A code with a country shows language and country, a bare one like de the language alone. The
    // names come from QLocale, so they follow the Qt in use.
    EXPECT_EQ(lang->itemText(ptBR), QLocale("pt_BR").nativeLanguageName() + " - " +
                                        QLocale("pt_BR").nativeCountryName() + " (pt_BR)");
}

TEST_F(OptionsDialogTest, RestartWarningsOncePerDialog)
{
    ModalResponder responder;
    const QString text = "This setting will take effect after restarting Tavrin.";
    // Five changes follow, three of the check box and two of the language, but two boxes are
    // expected. They are announced first because a modal box holds up the click that opens it.
    for (int i = 0; i < 2; ++i)
        responder.expectBox("Warning", QMessageBox::Ok);

    QCheckBox* socks = Child<QCheckBox>(*dialog, "connectSocks");
    socks->click();
    EXPECT_TRUE(Child<QValidatedLineEdit>(*dialog, "proxyIp")->isEnabled());
    socks->click();
    socks->click();
    QValueComboBox* lang = Child<QValueComboBox>(*dialog, "lang");
    lang->setCurrentIndex(3);
    lang->setCurrentIndex(4);
    // Must stop the test on a mismatch, because the next lines index into the list.
    ASSERT_EQ(responder.seen().size(), 2) << "one proxy warning and one language warning";
    EXPECT_EQ(responder.seen()[0].text, text);
    EXPECT_EQ(responder.seen()[1].text, text);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());

    // A new dialog warns again; loading the stored language does not.
    QSettings().setValue("language", "de");
    OptionsDialog second;
    second.setModel(model.get());
    // The model was built before "de" was stored, so this also shows that the language is read
    // from the store when a dialog loads.
    EXPECT_EQ(Child<QValueComboBox>(second, "lang")->value(), QVariant("de"));
    responder.expectBox("Warning", QMessageBox::Ok);
    Child<QCheckBox>(second, "connectSocks")->click();
    EXPECT_EQ(responder.seen().size(), 3);
}

TEST_F(OptionsDialogTest, ProxyHostCheckBlocksSaving)
{
    struct Case {
        QString host;
        bool fValid;
    };
    // Valid and invalid hosts alternate, so each valid one must also clear the error left by the
    // one before. The proxy check box stays off throughout: the host is checked even when the
    // proxy is not in use.
    const Case cases[] = {
        {"abc", false},
        {"127.0.0.1", true},
        {"127.0.0.1:9050", false},   // a port after the host is no host
        {"::1", true},
        {"localhost", false},
        {"10.0.0.7", true},
    };
    QValidatedLineEdit* proxyIp = Child<QValidatedLineEdit>(*dialog, "proxyIp");
    for (const Case& c : cases) {
        LeaveProxyIp(*dialog, c.host);
        EXPECT_EQ(ok->isEnabled(), c.fValid) << c.host.toStdString();
        EXPECT_EQ(apply->isEnabled(), c.fValid) << c.host.toStdString();
        if (c.fValid) {
            EXPECT_TRUE(status->text().isEmpty()) << c.host.toStdString();
            EXPECT_TRUE(proxyIp->styleSheet().isEmpty());
        } else {
            EXPECT_EQ(status->text(), "The supplied proxy address is invalid.") << c.host.toStdString();
            EXPECT_EQ(status->styleSheet(), "QLabel { color: red; }");
            EXPECT_EQ(proxyIp->styleSheet(), "background:#FF8080");
        }
    }

    // While the host is invalid, another edit does not enable Apply, and OK
    // (from the keyboard, without leaving the field) writes nothing.
    LeaveProxyIp(*dialog, "abc");
    Child<QCheckBox>(*dialog, "coinControlFeatures")->click();
    EXPECT_FALSE(apply->isEnabled());
    QSignalSpy written(model.get(), &OptionsModel::dataChanged);
    // The OK button is disabled by now and click() would do nothing. Calling the slot by name
    // reaches the handler and the check it makes itself.
    QMetaObject::invokeMethod(dialog.get(), "on_okButton_clicked");
    EXPECT_EQ(written.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    // Still the default that the model's constructor stored.
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "127.0.0.1:9050");
}

TEST_F(OptionsDialogTest, ApplyWithANewUnitReformatsTheFeeOnly)
{
    BrevaltAmountField* fee = Child<BrevaltAmountField>(*dialog, "transactionFee");
    BrevaltAmountField* reserve = Child<BrevaltAmountField>(*dialog, "reserveBalance");
    // Amounts are in the smallest unit, 100000000 to one coin. In unit 1 a coin is 1000 with five
    // decimals, so 150000000 reads 1500.00000. The reserve field stays in unit 0 and shows
    // 2.50000000.
    fee->setValue(150000000);
    reserve->setValue(250000000);
    Child<QValueComboBox>(*dialog, "unit")->setValue(1);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(dialog->isVisible()) << "Apply keeps the dialog open";
    EXPECT_EQ(model->getDisplayUnit(), 1);
    EXPECT_EQ(fee->text(), "1500.00000");
    EXPECT_EQ(fee->value(), 150000000);
    EXPECT_EQ(reserve->text(), "2.50000000");
    // Applying also changes the running node's values, not just the store.
    EXPECT_EQ(nTransactionFee, 150000000);
    EXPECT_EQ(nReserveBalance, 250000000);
}

TEST_F(OptionsDialogTest, OkWritesEveryMappedRow)
{
    QSignalSpy written(model.get(), &OptionsModel::dataChanged);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    ok->click();
    ASSERT_EQ(accepted.count(), 1);
    QList<int> rows;
    // The first argument of dataChanged is the top left index, whose row tells which option was
    // written. Rows are written even when their value is unchanged, so all the mapped ones show
    // up.
    for (const QList<QVariant>& args : written)
        rows.append(args.at(0).toModelIndex().row());
    // The model has 16 rows; MinimizeToTray, MinimizeOnClose and SocksVersion are not mapped to a
    // widget. The comparison covers the order as well as the set.
    const QList<int> expected = {
        OptionsModel::TransactionFee, OptionsModel::ReserveBalance, OptionsModel::StartOnLogin,
        OptionsModel::UseUPnP, OptionsModel::UseProxy, OptionsModel::ProxyAddress, OptionsModel::ProxyPort,
        OptionsModel::Language, OptionsModel::DisplayUnit, OptionsModel::CoinControlFeatures,
        OptionsModel::BlackTheme, OptionsModel::FogweaveRounds, OptionsModel::AnonymizeAmount,
    };
    EXPECT_EQ(rows, expected) << "all 13, in the mapping's order";
    EXPECT_FALSE(model->isRestartRequired()) << "nothing changed";
}

TEST_F(OptionsDialogTest, OkLeavesWhatTheCommandLineGave)
{
    // The node runs with -upnp=0 and -lang=fr; the store says otherwise.
    QSettings().setValue("fUseUPnP", true);
    QSettings().setValue("language", "de");
    // Must be in place before the model is built, since it notes the given options in its
    // constructor.
    mapArgs["-upnp"] = "0";
    mapArgs["-lang"] = "fr";
    OptionsModel overridden;
    OptionsDialog shown;
    shown.setModel(&overridden);
    shown.show();

    QCheckBox* upnp = Child<QCheckBox>(shown, "mapPortUpnp");
    EXPECT_FALSE(upnp->isChecked()) << "the value in force";
    EXPECT_FALSE(upnp->isEnabled());
    QValueComboBox* lang = Child<QValueComboBox>(shown, "lang");
    EXPECT_EQ(lang->value(), QVariant("fr"));
    EXPECT_FALSE(lang->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(shown, "coinControlFeatures")->isEnabled());

    // Compared with a reading taken beforehand, not with zero, as earlier code in the process may
    // have raised the counter.
    const int nGateways = UPnPGatewaysMade();
    Child<QPushButton>(shown, "okButton")->click();
    MapPort(false);
    EXPECT_EQ(UPnPGatewaysMade(), nGateways) << "OK started the port mapping";
    EXPECT_EQ(mapArgs["-upnp"], "0");
    // Both stored values differ from the ones in force, so writing back what the widgets show
    // would be noticed here.
    EXPECT_TRUE(QSettings().value("fUseUPnP").toBool());
    EXPECT_EQ(QSettings().value("language").toString(), "de");
    EXPECT_FALSE(overridden.isRestartRequired());
}

TEST_F(OptionsDialogTest, CancelWritesNothing)
{
    QSignalSpy written(model.get(), &OptionsModel::dataChanged);
    // The edit stays in the widget until OK or Apply submits it.
    Child<QCheckBox>(*dialog, "coinControlFeatures")->click();
    Child<QPushButton>(*dialog, "cancelButton")->click();
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(model->getCoinControlFeatures());
}

TEST_F(OptionsDialogTest, ProxyChangeIsStoredForTheNextStart)
{
    ModalResponder responder;
    responder.expectBox("Warning", QMessageBox::Ok);
    Child<QCheckBox>(*dialog, "connectSocks")->click();
    LeaveProxyIp(*dialog, "::1");
    Child<QLineEdit>(*dialog, "proxyPort")->setText("9150");
    ok->click();
    // The host was typed without brackets. They are added on storing, so that the colons of an
    // IPv6 address cannot be taken for the one before the port.
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "[::1]:9150");
    EXPECT_TRUE(QSettings().value("fUseProxy").toBool());
    EXPECT_TRUE(model->isRestartRequired());

    // The next start hands it to the node.
    mapArgs.erase("-proxy");
    // With no -proxy given, the constructor takes the stored address and sets the option from it.
    OptionsModel next;
    EXPECT_EQ(mapArgs["-proxy"], "[::1]:9150");
}
