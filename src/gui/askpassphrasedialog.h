#ifndef TAVRIN_GUI_ASKPASSPHRASEDIALOG_H
#define TAVRIN_GUI_ASKPASSPHRASEDIALOG_H

#include <QDialog>

class WalletModel;

namespace Ui
{
class AskPassphraseDialog;
}

// Asks for the wallet's passphrase to encrypt, unlock (fully or for staking
// only) or change it, and does the work in accept(); run modally. The fields
// are overwritten and cleared before any wallet call and when the dialog
// goes; the passphrases themselves live only in SecureStrings. Qt's own text
// buffers (the fields' contents and the copies text() hands out) cannot be
// wiped from here.
class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        Encrypt = 0,
        // The window's own unlock: the staking-only box is shown and checked.
        UnlockStaking = 1,
        // An operation's unlock: always a full one (the operation's unlock
        // context puts a staking-only unlock back when it ends).
        Unlock = 2,
        ChangePass = 3,
        // Nothing opens it; the wallet model refuses decryption.
        Decrypt = 4,
    };

    explicit AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);
    ~AskPassphraseDialog() override;

    void setModel(WalletModel* model);

    // Without a model nothing happens and the dialog stays open. A failure
    // keeps it open with empty fields, except a declined encryption question
    // (rejected) and a failed encryption (accepted after its box).
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void textChanged();

private:
    // Each field first set to as many blanks as it holds, then cleared.
    void secureClearPassFields();
    void updateCapsLabel();

    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model = nullptr;
    bool capsLockOn = false;
};

#endif // TAVRIN_GUI_ASKPASSPHRASEDIALOG_H
