#include "gui/addresstablemodel.h"

#include "gui/guiutil.h"
#include "gui/walletmodel.h"

#include "base58.h"
#include "destination.h"
#include "stealth.h"
#include "ui_interface.h"
#include "wallet.h"

#include <QDebug>
#include <QFont>

#include <algorithm>
#include <memory>

const QString AddressTableModel::Send = "S";
const QString AddressTableModel::Receive = "R";

namespace {

// Texts this long or longer are stealth addresses.
const int STEALTH_ADDRESS_MIN_BYTES = 76;

bool IsStealthText(const std::string& str) { return (int)str.size() >= STEALTH_ADDRESS_MIN_BYTES; }

} // namespace

struct AddressTableRow {
    enum Kind { Sending = 0, Receiving = 1 };
    Kind kind;
    QString label;
    QString address;
    // An owned stealth address: its label lives in memory only.
    bool fOwnedStealth = false;
};

namespace {

bool RowLess(const std::unique_ptr<AddressTableRow>& a, const QString& b) { return a->address < b; }
bool RowGreater(const QString& a, const std::unique_ptr<AddressTableRow>& b) { return a < b->address; }

} // namespace

class AddressTablePriv
{
public:
    AddressTablePriv(CWallet* walletIn, AddressTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    CWallet* wallet;
    AddressTableModel* parent;
    std::vector<std::unique_ptr<AddressTableRow> > rows;

    void refresh() NO_THREAD_SAFETY_ANALYSIS
    {
        rows.clear();
        {
            LOCK(wallet->cs_wallet);
            for (const auto& item : wallet->mapAddressBook) {
                const bool fMine = IsMine(*wallet, item.first) != MINE_NO;
                rows.push_back(std::unique_ptr<AddressTableRow>(new AddressTableRow{
                    fMine ? AddressTableRow::Receiving : AddressTableRow::Sending, QString::fromStdString(item.second),
                    QString::fromStdString(CtavrincoinAddress(item.first).ToString())}));
            }
            for (const CStealthAddress& sx : wallet->stealthAddresses) {
                const bool fMine = !sx.scan_secret.empty();
                rows.push_back(std::unique_ptr<AddressTableRow>(
                    new AddressTableRow{fMine ? AddressTableRow::Receiving : AddressTableRow::Sending,
                                        QString::fromStdString(sx.label), QString::fromStdString(sx.Encoded()), fMine}));
            }
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const std::unique_ptr<AddressTableRow>& a, const std::unique_ptr<AddressTableRow>& b) {
                             return a->address < b->address;
                         });
    }

    void updateEntry(const QString& address, const QString& label, bool isMine, int status)
    {
        const auto lower = std::lower_bound(rows.begin(), rows.end(), address, RowLess);
        const auto upper = std::upper_bound(rows.begin(), rows.end(), address, RowGreater);
        const int lowerIndex = lower - rows.begin();
        const int upperIndex = upper - rows.begin();
        const bool inModel = lower != upper;
        const AddressTableRow::Kind newKind = isMine ? AddressTableRow::Receiving : AddressTableRow::Sending;

        switch (status) {
        case CT_NEW:
            if (inModel) {
                qDebug().noquote() << "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry is already in model";
                break;
            }
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
            rows.insert(lower, std::unique_ptr<AddressTableRow>(new AddressTableRow{
                                   newKind, label, address, isMine && IsStealthText(address.toStdString())}));
            parent->endInsertRows();
            break;
        case CT_UPDATED:
            if (!inModel) {
                qDebug().noquote() << "AddressTablePriv::updateEntry : Warning: Got CT_UPDATED, but entry is not in model";
                break;
            }
            (*lower)->kind = newKind;
            (*lower)->label = label;
            parent->emitDataChanged(lowerIndex);
            break;
        case CT_DELETED:
            if (!inModel) {
                qDebug().noquote() << "AddressTablePriv::updateEntry : Warning: Got CT_DELETED, but entry is not in model";
                break;
            }
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            rows.erase(lower, upper);
            parent->endRemoveRows();
            break;
        default:
            break;
        }
    }

    int size() const { return rows.size(); }
    AddressTableRow* index(int idx) const { return idx >= 0 && idx < size() ? rows[idx].get() : nullptr; }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent), priv(new AddressTablePriv(walletIn, this))
{
    columns << tr("Label") << tr("Address");
    priv->refresh();
}

AddressTableModel::~AddressTableModel() { delete priv; }

int AddressTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : priv->size(); }

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.length();
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const AddressTableRow* rec = static_cast<AddressTableRow*>(index.internalPointer());

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Label:
            if (rec->label.isEmpty() && role == Qt::DisplayRole)
                return tr("(no label)");
            return rec->label;
        case Address:
            return rec->address;
        default:
            return QVariant();
        }
    }
    if (role == Qt::FontRole) {
        QFont font;
        if (index.column() == Address)
            font = GUIUtil::brevaltAddressFont();
        return font;
    }
    if (role == KindRole)
        return rec->kind == AddressTableRow::Receiving ? Receive : Send;
    return QVariant();
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
    NO_THREAD_SAFETY_ANALYSIS
{
    if (!index.isValid())
        return false;
    AddressTableRow* rec = static_cast<AddressTableRow*>(index.internalPointer());
    editStatus = EditOk;
    if (role != Qt::EditRole)
        return false;

    const std::string strOld = rec->address.toUtf8().toStdString();
    switch (index.column()) {
    case Label: {
        if (rec->label == value.toString()) {
            editStatus = EditNoChange;
            return false;
        }
        // The wallet keeps an owned stealth address's label in memory only:
        // a relabel would vanish at the next start.
        if (rec->fOwnedStealth)
            return false;
        labelCache.clear();
        const std::string strLabel = value.toString().toUtf8().toStdString();
        if (IsStealthAddress(strOld))
            return wallet->UpdateStealthAddress(strOld, strLabel, false);
        wallet->SetAddressBookName(CtavrincoinAddress(strOld).Get(), strLabel);
        return true;
    }
    case Address: {
        const QString newAddress = value.toString();
        const std::string strNew = newAddress.toUtf8().toStdString();
        if (IsStealthAddress(strNew)) {
            editStatus = EditInvalidAddress;
            return false;
        }
        if (CtavrincoinAddress(strOld).CompareTo(CtavrincoinAddress(strNew)) == 0) {
            editStatus = EditNoChange;
            return false;
        }
        if (!walletModel->validateAddress(newAddress)) {
            editStatus = EditInvalidAddress;
            return false;
        }
        LOCK(wallet->cs_wallet);
        const CTxDestination newDest = CtavrincoinAddress(strNew).Get();
        if (wallet->mapAddressBook.count(newDest)) {
            editStatus = EditDuplicateAddress;
            return false;
        }
        if (rec->kind == AddressTableRow::Sending) {
            labelCache.clear();
            // The wallet's label, not the row's: a relabel just made has not
            // reached the row yet.
            const CTxDestination oldDest = CtavrincoinAddress(strOld).Get();
            const auto mi = wallet->mapAddressBook.find(oldDest);
            const std::string strLabel =
                mi != wallet->mapAddressBook.end() ? mi->second : rec->label.toUtf8().toStdString();
            wallet->DelAddressBookName(oldDest);
            wallet->SetAddressBookName(newDest, strLabel);
        }
        return true;
    }
    default:
        return true;
    }
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const AddressTableRow* rec = static_cast<AddressTableRow*>(index.internalPointer());
    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (rec->kind == AddressTableRow::Sending ||
        (rec->kind == AddressTableRow::Receiving && index.column() == Label && !rec->fOwnedStealth))
        retval |= Qt::ItemIsEditable;
    return retval;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0)
        return QModelIndex();
    AddressTableRow* data = priv->index(row);
    return data ? createIndex(row, column, data) : QModelIndex();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, int status)
{
    labelCache.clear();
    priv->updateEntry(address, label, isMine, status);
}

QString AddressTableModel::addRow(const QString& type, const QString& label, const QString& address, int addressKind)
    NO_THREAD_SAFETY_ANALYSIS
{
    const std::string strLabel = label.toUtf8().toStdString();
    std::string strAddress = address.toUtf8().toStdString();
    editStatus = EditOk;
    labelCache.clear();

    if (type == Send) {
        if (!IsStealthText(strAddress)) {
            if (!walletModel->validateAddress(address)) {
                editStatus = EditInvalidAddress;
                return QString();
            }
            LOCK(wallet->cs_wallet);
            const CTxDestination dest = CtavrincoinAddress(strAddress).Get();
            if (wallet->mapAddressBook.count(dest)) {
                editStatus = EditDuplicateAddress;
                return QString();
            }
            wallet->SetAddressBookName(dest, strLabel);
            return address;
        }
        CStealthAddress sxAddr;
        if (!sxAddr.SetEncoded(strAddress)) {
            editStatus = EditInvalidAddress;
            return QString();
        }
        LOCK(wallet->cs_wallet);
        // The set is ordered by scan key alone.
        if (wallet->stealthAddresses.count(sxAddr)) {
            editStatus = EditDuplicateAddress;
            return QString();
        }
        sxAddr.label = strLabel;
        if (!wallet->AddStealthAddress(sxAddr)) {
            // Nothing was stored: no row will come.
            editStatus = EditKeyGenerationFailed;
            return QString();
        }
        return address;
    }
    if (type == Receive) {
        WalletModel::UnlockContext ctx(walletModel->requestUnlock());
        if (!ctx.isValid()) {
            editStatus = EditUnlockFailed;
            return QString();
        }
        if (addressKind == 2) {
            std::string sError;
            CStealthAddress newStealthAddr;
            if (!wallet->NewStealthAddress(sError, strLabel, newStealthAddr) ||
                !wallet->AddStealthAddress(newStealthAddr)) {
                editStatus = EditKeyGenerationFailed;
                return QString();
            }
            return QString::fromStdString(newStealthAddr.Encoded());
        }
        CPubKey newKey;
        if (!wallet->GetKeyFromPool(newKey)) {
            editStatus = EditKeyGenerationFailed;
            return QString();
        }
        strAddress = CtavrincoinAddress(newKey.GetID()).ToString();
        {
            LOCK(wallet->cs_wallet);
            wallet->SetAddressBookName(CtavrincoinAddress(strAddress).Get(), strLabel);
        }
        return QString::fromStdString(strAddress);
    }
    return QString();
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent) NO_THREAD_SAFETY_ANALYSIS
{
    Q_UNUSED(parent);
    const AddressTableRow* rec = priv->index(row);
    // Receiving rows stay; the wallet has no way to drop a stealth address.
    if (count != 1 || !rec || rec->kind == AddressTableRow::Receiving ||
        IsStealthText(rec->address.toUtf8().toStdString()))
        return false;
    LOCK(wallet->cs_wallet);
    labelCache.clear();
    wallet->DelAddressBookName(CtavrincoinAddress(rec->address.toUtf8().toStdString()).Get());
    return true;
}

QString AddressTableModel::labelForAddress(const QString& address) const
{
    const auto it = labelCache.constFind(address);
    if (it != labelCache.constEnd())
        return it.value();
    const QString label = labelFromWallet(address);
    labelCache.insert(address, label);
    return label;
}

QString AddressTableModel::labelFromWallet(const QString& address) const NO_THREAD_SAFETY_ANALYSIS
{
    LOCK(wallet->cs_wallet);
    const std::string strAddress = address.toUtf8().toStdString();
    if (!IsStealthText(strAddress)) {
        const auto mi = wallet->mapAddressBook.find(CtavrincoinAddress(strAddress).Get());
        return mi == wallet->mapAddressBook.end() ? QString() : QString::fromStdString(mi->second);
    }
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(strAddress))
        return QString();
    const auto it = wallet->stealthAddresses.find(sxAddr);
    return it == wallet->stealthAddresses.end() ? QString() : QString::fromStdString(it->label);
}

int AddressTableModel::lookupAddress(const QString& address) const
{
    const QModelIndexList lst = match(index(0, Address, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    return lst.isEmpty() ? -1 : lst.at(0).row();
}

void AddressTableModel::emitDataChanged(int idx)
{
    Q_EMIT dataChanged(index(idx, 0, QModelIndex()), index(idx, columns.length() - 1, QModelIndex()));
}
