#include "gui/overviewpage.h"

#include <QLabel>
#include <QVBoxLayout>

OverviewPage::OverviewPage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    QLabel* title = new QLabel(tr("Overview"), this);
    layout->addWidget(title);
    warning = new QLabel(tr("(out of sync)"), this);
    warning->setVisible(false);
    layout->addWidget(warning);
    layout->addStretch();
}

void OverviewPage::setClientModel(ClientModel*)
{
}

void OverviewPage::setWalletModel(WalletModel*)
{
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    fOutOfSync = fShow;
    warning->setVisible(fShow);
}
