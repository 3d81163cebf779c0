#include "gui/addresstablemodel.h"

AddressTableModel::AddressTableModel(QObject* parent) : QStandardItemModel(0, Address + 1, parent)
{
}

void AddressTableModel::updateEntry(const QString&, const QString&, bool, int)
{
}
