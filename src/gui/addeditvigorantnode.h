#ifndef TAVRIN_GUI_ADDEDITVIGORANTNODE_H
#define TAVRIN_GUI_ADDEDITVIGORANTNODE_H

#include <QDialog>
#include <QString>

namespace Ui {
class AddEditVigorantNode;
}

// Describes one of the user's masternodes: OK appends its line to
// masternode.conf and the entry to the running configuration.
class AddEditVigorantNode : public QDialog
{
    Q_OBJECT

public:
    explicit AddEditVigorantNode(QWidget* parent = nullptr);
    ~AddEditVigorantNode() override;

    // Appends line to the file at path on a line of its own: a file without
    // a final line feed gets one first, a new file is readable by its owner
    // only (the line holds a private key). False when it cannot be opened,
    // written or closed.
    static bool appendLine(const QString& path, const std::string& line);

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
