#include "gui/addressbookpage.h"

#include <QLabel>
#include <QVBoxLayout>

AddressBookPage::AddressBookPage(Mode, Tabs tab, QWidget* parent) : QWidget(parent), eTab(tab)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tab == SendingTab ? tr("Address Book") : tr("Receiving addresses"), this));
    layout->addStretch();
}

void AddressBookPage::setModel(AddressTableModel*)
{
}

void AddressBookPage::setOptionsModel(OptionsModel*)
{
}

void AddressBookPage::exportClicked()
{
    ++nExports;
}
