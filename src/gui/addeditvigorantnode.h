#ifndef TAVRIN_GUI_ADDEDITVIGORANTNODE_H
#define TAVRIN_GUI_ADDEDITVIGORANTNODE_H

#include <QDialog>
#include <QString>

namespace Ui {
class AddEditVigorantNode;
}

// Describes one of the user's masternodes: OK appends its line to the
// masternode configuration file start-up reads (-mnconf) and the entry to the
// running configuration, refusing what start-up would not read back.
class AddEditVigorantNode : public QDialog
{
    Q_OBJECT

public:
    explicit AddEditVigorantNode(QWidget* parent = nullptr);
    ~AddEditVigorantNode() override;

public Q_SLOTS:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_AddEditAddressPasteButton_clicked();
    void on_AddEditPrivkeyPasteButton_clicked();
    void on_AddEditTxhashPasteButton_clicked();

private:
    Ui::AddEditVigorantNode* ui;
};

#endif // TAVRIN_GUI_ADDEDITVIGORANTNODE_H
