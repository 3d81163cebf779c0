#ifndef TAVRIN_GUI_ADDRESSTABLEMODEL_H
#define TAVRIN_GUI_ADDRESSTABLEMODEL_H

#include <QStandardItemModel>

// The address book: label and address of each sending and receiving address.
class AddressTableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum ColumnIndex { Label = 0, Address = 1 };

    explicit AddressTableModel(QObject* parent = nullptr);

    // An address-book notice of the wallet, on the GUI thread; the rows that
    // follow it come with the address book itself.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);
};

#endif // TAVRIN_GUI_ADDRESSTABLEMODEL_H
