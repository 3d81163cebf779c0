#include "gui/sendcoinsdialog.h"

#include "gui/guiutil.h"

#include <QLabel>
#include <QVBoxLayout>

SendCoinsDialog::SendCoinsDialog(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Send Coins"), this));
    recipientLabel = new QLabel(this);
    recipientLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(recipientLabel);
    layout->addStretch();
}

void SendCoinsDialog::setModel(WalletModel*)
{
}

bool SendCoinsDialog::handleURI(const QString& uri)
{
    SendCoinsRecipient rv;
    if (!GUIUtil::parseBrevaltURI(uri, &rv))
        return false;
    recipient = rv;
    recipientLabel->setText(rv.address);
    return true;
}
