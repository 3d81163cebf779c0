#ifndef TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H
#define TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>

class QLineEdit;
class QTabWidget;
class WalletModel;

// Signs a message with an own address's key, or verifies a signed one.
class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);

    void setModel(WalletModel* model);
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);
    // 0 signing, 1 verifying.
    int currentTab() const;
    QString address_SM() const;
    QString address_VM() const;

public Q_SLOTS:
    // Shows the dialog on that tab (when fShow).
    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

private:
    QTabWidget* tabs;
    QLineEdit* addressIn_SM;
    QLineEdit* addressIn_VM;
};

#endif // TAVRIN_GUI_SIGNVERIFYMESSAGEDIALOG_H
