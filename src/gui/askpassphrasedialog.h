#ifndef TAVRIN_GUI_ASKPASSPHRASEDIALOG_H
#define TAVRIN_GUI_ASKPASSPHRASEDIALOG_H

#include <QDialog>

class WalletModel;

// Asks for the wallet's passphrase to encrypt, unlock or change it; run
// modally.
class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { Encrypt = 0, UnlockStaking = 1, Unlock = 2, ChangePass = 3 };

    explicit AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);

    void setModel(WalletModel* model);
    Mode mode() const { return eMode; }

private:
    Mode eMode;
};

#endif // TAVRIN_GUI_ASKPASSPHRASEDIALOG_H
