#ifndef TAVRIN_GUI_MESSAGEMODEL_H
#define TAVRIN_GUI_MESSAGEMODEL_H

#include <QStandardItemModel>

class CWallet;
class WalletModel;

// The secure messages of the wallet's addresses, one row each: column 2 the
// received date and time, 4 the to address, 5 the from address, 6 the text
// (rich text), 7 the kind (1 received, 0 sent).
class MessageModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum ColumnIndex { Type = 0, SentDateTime = 1, ReceivedDateTime = 2, Label = 3, ToAddress = 4,
                       FromAddress = 5, Message = 6, TypeInt = 7 };

    MessageModel(CWallet* wallet, WalletModel* walletModel, QObject* parent = nullptr);

Q_SIGNALS:
    void error(const QString& title, const QString& message, bool modal);
};

#endif // TAVRIN_GUI_MESSAGEMODEL_H
