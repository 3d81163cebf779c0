#include "gui/optionsdialog.h"
#include "ui_optionsdialog.h"

#include "gui/brevaltunits.h"
#include "gui/monitoreddatamapper.h"
#include "gui/optionsmodel.h"

#include <QDir>
#include <QEvent>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::OptionsDialog), model(nullptr), mapper(nullptr),
      fRestartWarningDisplayed_Proxy(false), fRestartWarningDisplayed_Lang(false), fProxyIpValid(true)
{
    ui->setupUi(this);

    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));

    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    // Only the user's click warns, not the mapper's loading.
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning_Proxy);

    ui->proxyIp->installEventFilter(this);

    // This platform acts on neither minimise option: no Window tab.
    ui->tabWindow->setVisible(false);
    ui->tabWidget->setTabVisible(ui->tabWidget->indexOf(ui->tabWindow), false);

    ui->lang->addItem(QString("(") + tr("default") + QString(")"), QVariant(""));
    for (const QString& langStr : QDir(":translations").entryList(QDir::NoFilter, QDir::Name)) {
        const QLocale locale(langStr);
        if (langStr.contains("_"))
            ui->lang->addItem(locale.nativeLanguageName() + QString(" - ") + locale.nativeCountryName() +
                                  QString(" (") + langStr + QString(")"),
                              QVariant(langStr));
        else
            ui->lang->addItem(locale.nativeLanguageName() + QString(" (") + langStr + QString(")"), QVariant(langStr));
    }

    ui->unit->setModel(new BrevaltUnits(this));

    mapper = new MonitoredDataMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper->setOrientation(Qt::Vertical);

    connect(mapper, &MonitoredDataMapper::viewModified, this, &OptionsDialog::enableApplyButton);
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this, &OptionsDialog::disableApplyButton);
    connect(this, &OptionsDialog::proxyIpValid, this, &OptionsDialog::handleProxyIpValid);

    // The form's 540 by 380 is a least size: larger fonts and longer
    // translations get the room they need, so no text is cut off.
    resize(size().expandedTo(sizeHint()));
}

OptionsDialog::~OptionsDialog()
{
    delete ui;
}

void OptionsDialog::setModel(OptionsModel* newModel)
{
    model = newModel;
    if (model) {
        connect(model, &OptionsModel::displayUnitChanged, this, &OptionsDialog::updateDisplayUnit);
        mapper->setModel(model);
        setMapper();
        mapper->toFirst();
        updateDisplayUnit();
        // The command line's value is shown; changing it here would do nothing.
        for (int row = 0; row < OptionsModel::RowCount; ++row) {
            QWidget* widget = mapper->mappedWidgetAt(row);
            if (widget && model->isOverridden(row))
                widget->setEnabled(false);
        }
    }
    // After loading, so the stored language does not warn.
    connect(ui->lang, &QValueComboBox::valueChanged, this, &OptionsDialog::showRestartWarning_Lang);
    disableApplyButton();
}

void OptionsDialog::setMapper()
{
    // The order is the order OK and Apply write in: the host before the port.
    mapper->addMapping(ui->transactionFee, OptionsModel::TransactionFee);
    mapper->addMapping(ui->reserveBalance, OptionsModel::ReserveBalance);
    mapper->addMapping(ui->brevaltAtStartup, OptionsModel::StartOnLogin);
    mapper->addMapping(ui->mapPortUpnp, OptionsModel::UseUPnP);
    mapper->addMapping(ui->connectSocks, OptionsModel::UseProxy);
    mapper->addMapping(ui->proxyIp, OptionsModel::ProxyAddress);
    mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPort);
    mapper->addMapping(ui->lang, OptionsModel::Language);
    mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
    mapper->addMapping(ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
    mapper->addMapping(ui->useBlackTheme, OptionsModel::BlackTheme);
    mapper->addMapping(ui->fogweaveRounds, OptionsModel::FogweaveRounds);
    mapper->addMapping(ui->anonymizetavrin, OptionsModel::AnonymizeAmount);
}

void OptionsDialog::enableApplyButton()
{
    // An edit elsewhere does not lift the block of an invalid proxy host.
    if (fProxyIpValid)
        ui->applyButton->setEnabled(true);
}

void OptionsDialog::disableApplyButton()
{
    ui->applyButton->setEnabled(false);
}

void OptionsDialog::enableSaveButtons()
{
    if (fProxyIpValid)
        setSaveButtonState(true);
}

void OptionsDialog::disableSaveButtons()
{
    setSaveButtonState(false);
}

void OptionsDialog::setSaveButtonState(bool fState)
{
    ui->applyButton->setEnabled(fState);
    ui->okButton->setEnabled(fState);
}

void OptionsDialog::on_okButton_clicked()
{
    // Enter in the host field submits without leaving it.
    if (!checkProxyIp())
        return;
    mapper->submit();
    accept();
}

void OptionsDialog::on_cancelButton_clicked()
{
    reject();
}

void OptionsDialog::on_applyButton_clicked()
{
    if (!checkProxyIp())
        return;
    mapper->submit();
    disableApplyButton();
}

void OptionsDialog::showRestartWarning(bool& fDisplayed)
{
    if (!fDisplayed) {
        QMessageBox::warning(this, tr("Warning"), tr("This setting will take effect after restarting Tavrin."),
                             QMessageBox::Ok);
        fDisplayed = true;
    }
}

void OptionsDialog::showRestartWarning_Proxy()
{
    showRestartWarning(fRestartWarningDisplayed_Proxy);
}

void OptionsDialog::showRestartWarning_Lang()
{
    showRestartWarning(fRestartWarningDisplayed_Lang);
}

void OptionsDialog::updateDisplayUnit()
{
    // The reserve keeps the field's own unit.
    if (model)
        ui->transactionFee->setDisplayUnit(model->getDisplayUnit());
}

void OptionsDialog::handleProxyIpValid(QValidatedLineEdit* object, bool fState)
{
    fProxyIpValid = fState;
    if (fProxyIpValid) {
        setSaveButtonState(true);
        ui->statusLabel->clear();
    } else {
        setSaveButtonState(false);
        object->setValid(fProxyIpValid);
        ui->statusLabel->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

bool OptionsDialog::checkProxyIp()
{
    const bool fValid = IsProxyHostLiteral(ui->proxyIp->text());
    if (fValid != fProxyIpValid)
        Q_EMIT proxyIpValid(ui->proxyIp, fValid);
    return fValid;
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event)
{
    if (object == ui->proxyIp && event->type() == QEvent::FocusOut)
        Q_EMIT proxyIpValid(ui->proxyIp, IsProxyHostLiteral(ui->proxyIp->text()));
    return QDialog::eventFilter(object, event);
}
