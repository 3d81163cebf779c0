#include "gui/addeditvigorantnode.h"

#include "ui_addeditvigorantnode.h"

#include "gui/guiutil.h"

#include "chainparams.h"
#include "coinselection.h"
#include "masternodeconfig.h"
#include "util.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>

namespace {

// The examples' host is of the documentation range (it names no one's
// node); the port is the network's.
QString ExampleAddress()
{
    return QString("192.0.2.10:%1").arg(Params().DefaultPort());
}

QString ExampleOnion()
{
    return QString("abcdefghij234567.onion:%1").arg(Params().DefaultPort());
}

// The collateral the core requires, in whole coins.
QString CollateralCoins()
{
    return QString::number(MASTERNODE_COLLATERAL / COIN);
}

// Waits on a box without parent, title or icon.
void Tell(const QString& text)
{
    QMessageBox box;
    box.setText(text);
    box.exec();
}

bool HasSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

AddEditVigorantNode::AddEditVigorantNode(QWidget* parent) : QDialog(parent), ui(new Ui::AddEditVigorantNode)
{
    ui->setupUi(this);
    ui->label_9->setText(
        "<html><head/><body><p>" +
        tr("Enter an Alias (friendly name) for your Master Node and its address (either clearnet IP and port or "
           "Tor onion address and port).") +
        " " + tr("The address should be in the format %1 or %2.").arg(ExampleAddress(), ExampleOnion()) + " " +
        tr("You must send exactly %1 TVR to the collateral address.").arg(CollateralCoins()) + "</p></body></html>");
    ui->aliasLineEdit->setPlaceholderText("Enter your Masternode alias");
    ui->addressLineEdit->setPlaceholderText("Enter your IP & port");
    ui->privkeyLineEdit->setPlaceholderText("Enter your Masternode private key");
    ui->txhashLineEdit->setPlaceholderText(QString("Enter your %1 TVR TXID").arg(CollateralCoins()));
    ui->outputindexLineEdit->setPlaceholderText("Enter your transaction output index");
    ui->rewardaddressLineEdit->setPlaceholderText("Enter a reward recive address");
    ui->rewardpercentageLineEdit->setPlaceholderText("Input the % for the reward");
    // The form's 331 by 298 cut the placeholders and the explanation's lines.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        GUIUtil::fitPlaceholder(field);
    GUIUtil::fitDialogToContents(this);
}

AddEditVigorantNode::~AddEditVigorantNode()
{
    delete ui;
}

void AddEditVigorantNode::on_okButton_clicked()
{
    // A blank would split a field in two when the file is read back.
    const std::pair<QLineEdit*, QString> required[] = {
        {ui->aliasLineEdit, "Please enter an alias."},
        {ui->addressLineEdit, "Please enter an ip address and port. (" + ExampleAddress() + ")"},
        {ui->privkeyLineEdit, "Please enter a masternode private key. This can be found using the \"masternode "
                              "genkey\" command in the console."},
        {ui->txhashLineEdit,
         "Please enter the transaction hash for the transaction that has " + CollateralCoins() + " coins"},
        {ui->outputindexLineEdit, "Please enter a transaction output index. This can be found using the "
                                  "\"masternode outputs\" command in the console."},
    };
    for (const auto& field : required) {
        if (field.first->text().isEmpty() || HasSpace(field.first->text())) {
            Tell(field.second);
            return;
        }
    }
    if (HasSpace(ui->rewardaddressLineEdit->text()) || HasSpace(ui->rewardpercentageLineEdit->text()) ||
        ui->rewardaddressLineEdit->text().contains(':')) {
        Tell("Please enter a reward address and percentage without blanks.");
        return;
    }

    const std::string alias = ui->aliasLineEdit->text().toStdString();
    const std::string addr = ui->addressLineEdit->text().toStdString();
    const std::string privkey = ui->privkeyLineEdit->text().toStdString();
    const std::string txHash = ui->txhashLineEdit->text().toStdString();
    const std::string txIndex = ui->outputindexLineEdit->text().toStdString();
    const std::string rewardAddress = ui->rewardaddressLineEdit->text().toStdString();
    const std::string rewardPercentage = ui->rewardpercentageLineEdit->text().toStdString();

    // What start-up would not read back (a comment's alias, a reward it
    // cannot take) is refused here rather than lost at the next start.
    std::string strError;
    if (!CMasternodeConfig::IsReadable(alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage,
                                       strError)) {
        Tell(QString::fromStdString(strError));
        return;
    }
    // The file start-up reads: -mnconf's, by default masternode.conf in the
    // network's data directory.
    if (!masternodeConfig.append(alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage, strError)) {
        QMessageBox::warning(this, windowTitle(),
                             tr("The masternode could not be saved to %1. It can be used until the program ends, "
                                "but it will not be there at the next start.")
                                 .arg(QString::fromStdString(GetMasternodeConfigFile().string())));
        masternodeConfig.add(alias, addr, privkey, txHash, txIndex, rewardAddress, rewardPercentage);
    }
    accept();
}

void AddEditVigorantNode::on_cancelButton_clicked()
{
    reject();
}

void AddEditVigorantNode::on_AddEditAddressPasteButton_clicked()
{
    ui->addressLineEdit->setText(QApplication::clipboard()->text());
}

void AddEditVigorantNode::on_AddEditPrivkeyPasteButton_clicked()
{
    ui->privkeyLineEdit->setText(QApplication::clipboard()->text());
}

void AddEditVigorantNode::on_AddEditTxhashPasteButton_clicked()
{
    ui->txhashLineEdit->setText(QApplication::clipboard()->text());
}
