#include "gui/messagemodel.h"

MessageModel::MessageModel(CWallet*, WalletModel*, QObject* parent) : QStandardItemModel(0, TypeInt + 1, parent)
{
}
