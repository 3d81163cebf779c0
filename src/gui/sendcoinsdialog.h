#ifndef TAVRIN_GUI_SENDCOINSDIALOG_H
#define TAVRIN_GUI_SENDCOINSDIALOG_H

#include "gui/sendcoinsrecipient.h"

#include <QWidget>

class WalletModel;
class QLabel;

// The send page: recipients, amounts and the send button.
class SendCoinsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);

    void setModel(WalletModel* model);
    // Takes a payment URI: true when it parses, and the page then shows it.
    bool handleURI(const QString& uri);
    // The recipient of the last URI taken.
    const SendCoinsRecipient& lastRecipient() const { return recipient; }

Q_SIGNALS:
    void message(const QString& title, const QString& message, bool modal, unsigned int style);

private:
    QLabel* recipientLabel;
    SendCoinsRecipient recipient;
};

#endif // TAVRIN_GUI_SENDCOINSDIALOG_H
