#include "gui/aboutdialog.h"

#include "gui/clientmodel.h"

#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::setModel(ClientModel* model)
{
    if (model)
        ui->versionLabel->setText(model->formatFullVersion());
}

void AboutDialog::on_buttonBox_accepted()
{
    close();
}
