#ifndef TAVRIN_GUI_OPTIONSDIALOG_H
#define TAVRIN_GUI_OPTIONSDIALOG_H

#include <QDialog>

class MonitoredDataMapper;
class OptionsModel;
class QValidatedLineEdit;

namespace Ui
{
class OptionsDialog;
}

// The modal settings window over the options model: four tabs of widgets,
// each bound to one option row. Nothing reaches the model until OK or Apply,
// which write every mapped row; a change that needs a restart warns once per
// dialog. The proxy host is checked when the user leaves its field (and again
// on OK and Apply): anything but a bare IP address disables OK and Apply.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // Loads every mapped widget from the model; Apply starts disabled.
    void setModel(OptionsModel* model);

protected:
    // On proxyIp: its focus-out checks the host.
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    // Apply comes on only while the proxy host is valid.
    void enableApplyButton();
    void disableApplyButton();
    void enableSaveButtons();
    void disableSaveButtons();
    void setSaveButtonState(bool fState);
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_applyButton_clicked();

    void showRestartWarning_Proxy();
    void showRestartWarning_Lang();
    void updateDisplayUnit();
    void handleProxyIpValid(QValidatedLineEdit* object, bool fState);

Q_SIGNALS:
    void proxyIpValid(QValidatedLineEdit* object, bool fValid);

private:
    void setMapper();
    // The warning that a setting waits for a restart, unless fDisplayed.
    void showRestartWarning(bool& fDisplayed);
    // Checks the proxy host as leaving the field does; whether it is valid.
    bool checkProxyIp();

    Ui::OptionsDialog* ui;
    OptionsModel* model;
    MonitoredDataMapper* mapper;
    bool fRestartWarningDisplayed_Proxy;
    bool fRestartWarningDisplayed_Lang;
    bool fProxyIpValid;
};

#endif // TAVRIN_GUI_OPTIONSDIALOG_H
