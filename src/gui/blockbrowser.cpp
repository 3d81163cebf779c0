#include "gui/blockbrowser.h"

#include <QLabel>
#include <QVBoxLayout>

BlockBrowser::BlockBrowser(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Block Explorer"), this));
    layout->addStretch();
}

void BlockBrowser::setModel(WalletModel*)
{
}
