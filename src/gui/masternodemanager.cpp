#include "gui/masternodemanager.h"

#include <QLabel>
#include <QVBoxLayout>

MasternodeManager::MasternodeManager(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Masternodes"), this));
    layout->addStretch();
}
