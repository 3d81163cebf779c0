#include "test/screenshots/screenshots.h"

#include "gui/brevaltamountfield.h"
#include "gui/helpmessagebox.h"
#include "gui/optionsdialog.h"
#include "gui/optionsmodel.h"
#include "gui/qvalidatedlineedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

namespace {

// An amount field in a small form, as the pages show it.
QWidget* AmountForm(qint64 amount, bool fValid)
{
    QWidget* form = new QWidget;
    form->setWindowTitle("Amount");
    QFormLayout* layout = new QFormLayout(form);
    BrevaltAmountField* field = new BrevaltAmountField(form);
    field->setValue(amount);
    QLabel* label = new QLabel("A&mount:", form);
    label->setBuddy(field);
    layout->addRow(label, field);
    form->resize(360, form->sizeHint().height());
    form->show();
    // After the window took the focus, which clears the mark.
    QApplication::processEvents();
    if (!fValid)
        field->validate();
    return form;
}

// The options dialog over a model of its own (the model is the dialog's
// child), showing one tab.
OptionsDialog* Options(const char* tab)
{
    OptionsDialog* dialog = new OptionsDialog;
    OptionsModel* model = new OptionsModel(dialog);
    dialog->setModel(model);
    QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    tabs->setCurrentWidget(dialog->findChild<QWidget*>(tab));
    dialog->show();
    return dialog;
}

} // namespace

void AddShellScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"amount-field", [] { return AmountForm(1234567890, true); }});
    shots.push_back({"amount-field-invalid", [] { return AmountForm(0, false); }});
    shots.push_back({"options-main", [] { return Options("tabMain"); }});
    shots.push_back({"options-network", [] { return Options("tabNetwork"); }});
    shots.push_back({"options-network-proxy-invalid", [] {
                         OptionsDialog* dialog = Options("tabNetwork");
                         dialog->findChild<QCheckBox*>("connectSocks")->setChecked(true);
                         QValidatedLineEdit* proxyIp = dialog->findChild<QValidatedLineEdit*>("proxyIp");
                         proxyIp->setText("127.0.0.1:9050");
                         QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
                         QApplication::sendEvent(proxyIp, &focusOut);
                         return dialog;
                     }});
    shots.push_back({"options-display", [] { return Options("tabDisplay"); }});
    shots.push_back({"help-box", [] {
                         GUIUtil::HelpMessageBox* box = new GUIUtil::HelpMessageBox;
                         box->show();
                         return box;
                     }});
}
