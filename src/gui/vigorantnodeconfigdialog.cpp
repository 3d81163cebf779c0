#include "gui/vigorantnodeconfigdialog.h"

#include "ui_vigorantnodeconfigdialog.h"

VigorantNodeConfigDialog::VigorantNodeConfigDialog(QWidget* parent, QString nodeAddress, QString privkey)
    : QDialog(parent), ui(new Ui::VigorantNodeConfigDialog)
{
    ui->setupUi(this);
    // The placeholders tell the user where their own values go.
    const QStringList lines = {
        "rpcallowip=127.0.0.1",
        "rpcuser=REPLACEME",
        "rpcpassword=REPLACEME",
        "server=1",
        "listen=1",
        "port=REPLACEMEWITHYOURPORT",
        "masternode=1",
        "masternodeaddr=" + nodeAddress.toHtmlEscaped(),
        "masternodeprivkey=" + privkey.toHtmlEscaped(),
    };
    ui->detailText->setHtml(lines.join("<br>") + "<br>");
}

VigorantNodeConfigDialog::~VigorantNodeConfigDialog()
{
    delete ui;
}
