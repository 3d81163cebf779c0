#include "gui/messagepage.h"

#include <QLabel>
#include <QVBoxLayout>

MessagePage::MessagePage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Messages"), this));
    layout->addStretch();
}

void MessagePage::setModel(MessageModel*)
{
}

void MessagePage::exportClicked()
{
    ++nExports;
}
