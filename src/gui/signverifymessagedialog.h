#ifndef TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H
#define TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>

class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

// Signs a message with the key of one of the wallet's addresses (a compact
// recoverable signature, as Base64), or verifies a signed message for any
// address by recovering the signer's key. Outcomes are shown on the tab's
// status label; verifying needs no wallet model. GUI thread only.
class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    void setModel(WalletModel* model);
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);
    // 0 signing, 1 verifying.
    int currentTab() const;
    QString address_SM() const;
    QString address_VM() const;

    // Selects the tab and, when fShow, shows the dialog.
    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    Ui::SignVerifyMessageDialog* ui;
    WalletModel* model = nullptr;
};

#endif // TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H
