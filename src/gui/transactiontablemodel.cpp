#include "gui/transactiontablemodel.h"

TransactionTableModel::TransactionTableModel(QObject* parent) : QStandardItemModel(0, Amount + 1, parent)
{
}

void TransactionTableModel::updateConfirmations()
{
}
