#ifndef TAVRIN_GUI_EDITADDRESSDIALOG_H
#define TAVRIN_GUI_EDITADDRESSDIALOG_H

#include <QDialog>

class AddressTableModel;
class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

// Creates or edits one address-book entry through the address table model
// and turns its edit results into messages; a refusal keeps the dialog open.
class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { NewReceivingAddress, NewSendingAddress, EditReceivingAddress, EditSendingAddress };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    void setModel(AddressTableModel* model);
    // A row of the model itself (not of a proxy).
    void loadRow(int row);

    QString getAddress() const { return address; }
    void setAddress(const QString& address);

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void on_EditAddressPasteButton_clicked();

private:
    bool saveCurrentRow();

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* mapper;
    Mode mode;
    AddressTableModel* model = nullptr;
    QString address;
};

#endif // TAVRIN_GUI_EDITADDRESSDIALOG_H
