/*
 * Keeps the wallet's messages as a flat table, one row a stored record. Rows come two ways:
 * addLoaded takes the loader's batches, and addNotified takes records the engine has just filed;
 * both skip a store key already held and tell the cache, which knows the row standing for each
 * conversation. The loader's thread and the engine's post queued calls, so the rows are changed on
 * the model's thread alone. Locking the wallet empties the table and unlocking loads it anew. When
 * another row comes to stand for a conversation, a filter on FirstOfContactRole is made to judge
 * the affected row again.
 */
#include "gui/messagemodel.h"

#include "gui/addresstablemodel.h"
#include "gui/coresignalguard.h"
#include "gui/messageloader.h"
#include "gui/walletmodel.h"

#include "base58.h"
#include "smsgkeys.h"
#include "smsgmessage.h"
#include "smsgscan.h"
#include "smsgsend.h"
#include "smsgstate.h"
#include "sync.h"
#include "wallet.h"

#include <QHash>
#include <QMessageBox>
#include <QSet>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

const QString MessageModel::Sent = "Sent";
const QString MessageModel::Received = "Received";

class MessageModelHandlerGuard : public CoreSignalGuard<MessageModel>
{
};

// The rows, each owned singly; a row's number is its place in the list.
class MessageTableCache
{
public:
    explicit MessageTableCache(MessageModel* parentIn) : parent(parentIn) {}

    // Held by pointer, so a row keeps its address while the vector grows or shifts: newest and the
    // model's indexes carry that address.
    std::vector<std::unique_ptr<MessageRow> > rows;
    // The store keys of the rows: a record is shown once, however it came.
    std::set<std::vector<unsigned char> > keys;
    // The newest row of each contact key.
    QHash<QString, const MessageRow*> newest;
    MessageModel* parent;

    void clear()
    {
        rows.clear();
        keys.clear();
        newest.clear();
    }

    // Equal times are settled by the store key, which no two rows share, so note and forget choose
    // the same row whatever order the rows came in.
    static bool Newer(const MessageRow& a, const MessageRow& b)
    {
        return a.receivedDateTime != b.receivedDateTime ? a.receivedDateTime > b.receivedDateTime : a.key > b.key;
    }

    // Takes a new row into newest; the row it displaces, if any.
    const MessageRow* note(const MessageRow& row)
    {
        // The lookup by [] files a null for a contact not seen before, which the next test takes
        // as a place to fill. With a row of 10:00 standing, one of 10:05 takes its place and the
        // 10:00 row is returned; one of 9:55 changes nothing and gives null.
        const MessageRow*& pNewest = newest[ContactKeyOf(row)];
        const MessageRow* pDisplaced = nullptr;
        if (!pNewest || Newer(row, *pNewest)) {
            pDisplaced = pNewest;
            pNewest = &row;
        }
        return pDisplaced;
    }

    // The row's place, -1 for none.
    int position(const MessageRow* pRow) const
    {
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i].get() == pRow)
                return (int)i;
        return -1;
    }

    // Before row n goes: the one before it stands for its contact, and is
    // returned.
    const MessageRow* forget(int n)
    {
        // Must run while row n is still in the list. A row that does not stand for its contact
        // goes without any change to newest; otherwise the whole list is searched for the newest
        // one left, and null then means the contact has no other row.
        const MessageRow& gone = *rows[n];
        const QString contact = ContactKeyOf(gone);
        if (newest.value(contact) != &gone)
            return nullptr;
        const MessageRow* pNext = nullptr;
        for (const std::unique_ptr<MessageRow>& row : rows) {
            if (row.get() != &gone && ContactKeyOf(*row) == contact && (!pNext || Newer(*row, *pNext)))
                pNext = row.get();
        }
        if (pNext)
            newest[contact] = pNext;
        else
            newest.remove(contact);
        return pNext;
    }

    static QString ContactKeyOf(const MessageRow& row)
    {
        // The other party's address comes first both ways, so a conversation has one key: a
        // message from P to M and the answer from M to P both give P followed by M.
        return row.direction == MessageRow::Incoming ? row.fromAddress + row.toAddress
                                                     : row.toAddress + row.fromAddress;
    }
};

namespace {

using Guard = std::shared_ptr<MessageModelHandlerGuard>;

// The three handlers run on the engine's threads and touch nothing of the
// model: each posts a call, the record copied into it.
void ForwardInboxMessage(const Guard& guard, SecMsgStored& inboxHdr)
{
    const SecMsgStored copy = inboxHdr;
    guard->PostToModel([&](MessageModel* model) {
        QMetaObject::invokeMethod(model, "newMessage", Qt::QueuedConnection, Q_ARG(SecMsgStored, copy));
    });
}

void ForwardOutboxMessage(const Guard& guard, SecMsgStored& outboxHdr)
{
    const SecMsgStored copy = outboxHdr;
    guard->PostToModel([&](MessageModel* model) {
        QMetaObject::invokeMethod(model, "newOutboxMessage", Qt::QueuedConnection, Q_ARG(SecMsgStored, copy));
    });
}

void ForwardWalletUnlocked(const Guard& guard)
{
    guard->PostToModel(
        [&](MessageModel* model) { QMetaObject::invokeMethod(model, "walletUnlocked", Qt::QueuedConnection); });
}

QString ContactKey(const MessageRow& row)
{
    return MessageTableCache::ContactKeyOf(row);
}

QString SummaryOf(const MessageRow& row)
{
    const QString sender = row.label.isEmpty() ? row.fromAddress : row.label;
    // The sender is escaped, being plain text; the html went through the filter when the row was
    // opened, and escaping it would show its tags as text.
    return row.receivedDateTime.toString(Qt::TextDate) + "<br>" + sender.toHtmlEscaped() + "<br>" + row.html;
}

} // namespace

MessageModel::MessageModel(CWallet* walletIn, WalletModel* walletModelIn, QObject* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(walletModelIn),
      optionsModel(walletModelIn ? walletModelIn->getOptionsModel() : nullptr),
      priv(new MessageTableCache(this)), handlerGuard(std::make_shared<MessageModelHandlerGuard>())
{
    columns << tr("Type") << tr("Sent Date Time") << tr("Received Date Time") << tr("Label") << tr("To Address")
            << tr("From Address") << tr("Message");
    load();
    subscribeToCoreSignals();
}

MessageModel::~MessageModel()
{
    // Handlers hold the guard by shared pointer and may still be running, so the model is taken
    // out of the guard before the signals are disconnected.
    handlerGuard->Detach();
    unsubscribeFromCoreSignals();
    // Joins the loader's thread before the model goes, so nothing is posted
    // to it afterwards.
    loader.reset();
    delete proxyModel.data();
}

// The other party's label, as the address book has it now. The row keeps this text, so a label
// changed later shows after the next load.
QString MessageModel::labelOf(const MessageRow& row) const
{
    if (!walletModel || !walletModel->getAddressTableModel())
        return QString();
    return walletModel->getAddressTableModel()->labelForAddress(row.direction == MessageRow::Incoming ? row.fromAddress
                                                                                                      : row.toAddress);
}

void MessageModel::clearRows()
{
    // Joining the loader stops further posts but does not withdraw batches already queued to the
    // model; the new number makes addLoaded turn those away.
    loader.reset();
    ++nLoad;
    priv->clear();
}

void MessageModel::load()
{
    clearRows();
    // A locked wallet opens nothing; the rows come when walletUnlocked loads again.
    if (walletModel && walletModel->getEncryptionStatus() == WalletModel::Locked)
        return;
    const quint64 nLoadOf = nLoad;
    loader.reset(new MessageLoader([this, nLoadOf](std::vector<MessageRow>&& rows, bool fDone) {
        // The model outlives its loader, whose thread this is.
        auto batch = std::make_shared<std::vector<MessageRow> >(std::move(rows));
        // The rows travel by shared pointer, so a copy of the queued call does not copy them, and
        // addLoaded can still move them out.
        QMetaObject::invokeMethod(
            this, [this, nLoadOf, batch, fDone] { addLoaded(nLoadOf, *batch, fDone); }, Qt::QueuedConnection);
    }));
}

void MessageModel::addLoaded(quint64 nLoadOf, std::vector<MessageRow>& rows, bool fDone)
{
    // A batch of load 3 that arrives after a lock has moved nLoad to 4 is dropped here, before its
    // fDone could end the loader of a later load.
    if (nLoadOf != nLoad)
        return;
    std::vector<std::unique_ptr<MessageRow> > fresh;
    for (MessageRow& row : rows) {
        // A message that came by notification while the load was reading is already here.
        if (!priv->keys.insert(row.key).second)
            continue;
        row.label = labelOf(row);
        fresh.emplace_back(new MessageRow(std::move(row)));
    }
    if (!fresh.empty()) {
        const int nFirst = (int)priv->rows.size();
        std::vector<const MessageRow*> displaced;
        // newest is brought up to date before the insert is announced, so a proxy that then asks
        // for FirstOfContactRole gets the answer for the finished batch.
        for (const std::unique_ptr<MessageRow>& row : fresh) {
            if (const MessageRow* pDisplaced = priv->note(*row))
                displaced.push_back(pDisplaced);
        }
        // Set for stored batches alone, so whoever hears of the insert can tell them from a
        // message that has just arrived.
        fInsertingStored = true;
        beginInsertRows(QModelIndex(), nFirst, nFirst + (int)fresh.size() - 1);
        for (std::unique_ptr<MessageRow>& row : fresh)
            priv->rows.push_back(std::move(row));
        endInsertRows();
        fInsertingStored = false;
        // Only rows held before the batch: a displaced one of the batch was
        // never shown. One walk over them, however many were displaced.
        if (!displaced.empty()) {
            const std::unordered_set<const MessageRow*> setDisplaced(displaced.begin(), displaced.end());
            for (int n = 0; n < nFirst; n++)
                if (setDisplaced.count(priv->rows[n].get()))
                    contactRowChanged(n);
        }
    }
    // The last call has been made, so the join is short. It has to happen on this thread, as the
    // loader's cannot join itself.
    if (fDone)
        loader.reset();
}

void MessageModel::addNotified(const SecMsgStored& smsg, int direction)
{
    uint8_t chKey[18];
    // The key the store filed it under, which an erase of the row must name:
    // an inbox message may have one of its token's other keys.
    if (direction == MessageRow::Incoming) {
        if (!SecureMsgFiledInboxKey(smsg, chKey))
            return;
    } else {
        SecMsgStoredKey("sm", smsg.vchMessage, chKey);
    }
    std::vector<unsigned char> key(chKey, chKey + sizeof(chKey));
    if (priv->keys.count(key))
        return;
    std::unique_ptr<MessageRow> row(new MessageRow);
    if (!OpenStoredMessage(smsg, direction, key, *row))
        return;
    row->label = labelOf(*row);
    // The key goes in only with a row. Had a record that failed to open left its key behind, a
    // running load would skip it as already shown.
    priv->keys.insert(key);
    // The first row not received before it: rows of the same time stay first.
    auto it = std::lower_bound(priv->rows.begin(), priv->rows.end(), row->receivedDateTime,
                               [](const std::unique_ptr<MessageRow>& r, const QDateTime& t) {
                                   return r->receivedDateTime < t;
                               });
    const int nPosition = (int)(it - priv->rows.begin());
    // A reply in a conversation stands for it from now on, in place of the
    // row that did.
    const MessageRow* pDisplaced = priv->note(*row);
    beginInsertRows(QModelIndex(), nPosition, nPosition);
    priv->rows.insert(it, std::move(row));
    endInsertRows();
    // Its place is looked up after the insert, which may have moved it down by one.
    if (pDisplaced)
        contactRowChanged(priv->position(pDisplaced));
}

void MessageModel::newMessage(const SecMsgStored& smsg)
{
    addNotified(smsg, MessageRow::Incoming);
}

void MessageModel::newOutboxMessage(const SecMsgStored& smsg)
{
    addNotified(smsg, MessageRow::Outgoing);
}

void MessageModel::walletUnlocked()
{
    // Within the reset the table is emptied and the load started; the rows follow as ordinary
    // inserts from addLoaded once control is back in the event loop.
    beginResetModel();
    load();
    endResetModel();
    if (proxyModel) {
        // The empty pattern passes every row without asking for role 267.
        proxyModel->setFilterFixedString("");
        // Setting the role a proxy already has does nothing, so it goes by way of 0 to make the
        // proxy judge the rows afresh.
        proxyModel->setFilterRole(0);
        proxyModel->setFilterRole(FirstOfContactRole);
        proxyModel->setFilterFixedString("true");
    }
}

void MessageModel::setEncryptionStatus(int status)
{
    // Decrypted text leaves the table when the wallet locks. An unlock is not handled here but by
    // walletUnlocked, which the engine's signal brings.
    if (status != WalletModel::Locked)
        return;
    beginResetModel();
    clearRows();
    endResetModel();
}

QModelIndex MessageModel::index(int row, int column, const QModelIndex& parent) const
{
    // The column has no upper check: data answers ten columns where the headers name seven, so
    // some lie past columnCount.
    if (parent.isValid() || row < 0 || row >= (int)priv->rows.size() || column < 0)
        return QModelIndex();
    return createIndex(row, column, priv->rows[row].get());
}

int MessageModel::rowCount(const QModelIndex& parent) const
{
    // A table: a cell has no rows below it.
    return parent.isValid() ? 0 : (int)priv->rows.size();
}

int MessageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.size();
}

QVariant MessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= (int)priv->rows.size())
        return QVariant();
    const MessageRow& row = *priv->rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Type:
            return row.direction == MessageRow::Outgoing ? Sent : Received;
        case SentDateTime:
            return row.sentDateTime;
        case ReceivedDateTime:
            return row.receivedDateTime;
        case Label:
            return row.label.isEmpty() ? tr("(no label)") : row.label;
        case ToAddress:
            return row.toAddress;
        case FromAddress:
            return row.fromAddress;
        case Message:
            return row.message;
        case TypeCode:
            return row.direction;
        case StoreKey:
            return QVariant::fromValue(row.key);
        case HtmlSummary:
            return SummaryOf(row);
        }
        return QVariant();
    case TypeRole:
        return row.direction;
    case StoreKeyRole:
        return QVariant::fromValue(row.key);
    case SentDateRole:
        return row.sentDateTime;
    case ReceivedDateRole:
        return row.receivedDateTime;
    case FromAddressRole:
        return row.fromAddress;
    case ToAddressRole:
        return row.toAddress;
    case ContactKeyRole:
        return ContactKey(row);
    case LabelRole:
        return row.label;
    case MessageRole:
    case MessageTextRole:
        return row.message;
    case HtmlSummaryRole:
        return SummaryOf(row);
    case MessageHtmlRole:
        return row.html;
    case FirstOfContactRole:
        // The answer is text because the proxy's filter matches the pattern "true" against it;
        // false turns into "false", which does not match. value gives null for an unknown contact
        // without adding an entry, as [] would.
        if (priv->newest.value(ContactKey(row)) == &row)
            return QString("true");
        return false;
    }
    return QVariant();
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags MessageModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool MessageModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (count != 1 || row < 0 || row >= (int)priv->rows.size())
        return false;
    {
        // The lock is held for the erase alone, so the views told of the removal do not run under
        // it.
        LOCK(cs_smsgDB);
        SecMsgDB db;
        // A row whose message stays in the store would come back at the
        // next load, so it stays when the erase fails.
        if (!db.Open("cr+") || !db.EraseSmesg(priv->rows[row]->key.data()))
            return false;
    }
    const MessageRow* pNext = priv->forget(row);
    beginRemoveRows(parent, row, row);
    priv->keys.erase(priv->rows[row]->key);
    priv->rows.erase(priv->rows.begin() + row);
    endRemoveRows();
    // The place is taken after the removal: the row that stood at 5 is at 4 once row 2 has gone.
    if (pNext)
        contactRowChanged(priv->position(pNext));
    return true;
}

void MessageModel::contactRowChanged(int row)
{
    // The proxy judges again only this row: whether it stands for its
    // conversation has changed.
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

WalletModel::UnlockContext MessageModel::requestUnlock()
{
    if (!walletModel)
        return WalletModel::UnlockContext(nullptr, true, false);
    const int status = walletModel->getEncryptionStatus();
    if (status == WalletModel::Locked || status == WalletModel::UnlockedForMixingOnly)
        return walletModel->requestUnlock();
    return WalletModel::UnlockContext(walletModel, true, false);
}

MessageModel::SendStatus MessageModel::sendMessages(const QList<SendMessagesRecipient>& recipients)
{
    return sendMessages(recipients, "anon");
}

MessageModel::SendStatus MessageModel::sendMessages(const QList<SendMessagesRecipient>& recipients,
                                                    const QString& addressFrom)
{
    // The whole list is checked before the first send, so a bad third address does not leave two
    // messages gone. Duplicates show as a smaller set: three recipients at two addresses give 2
    // against 3.
    QSet<QString> setAddresses;
    for (const SendMessagesRecipient& rcp : recipients) {
        if (!walletModel || !walletModel->validateAddress(rcp.address))
            return AddressInvalid;
        if (rcp.message.isEmpty())
            return MessageEmpty;
        setAddresses.insert(rcp.address);
    }
    if (setAddresses.size() != recipients.size())
        return AddressDuplicate;

    for (const SendMessagesRecipient& rcp : recipients) {
        const std::string strAddress = rcp.address.toStdString();
        // A missing or wrong key is refused there; the send then says why.
        SecureMsgAddAddress(strAddress, rcp.pubkey.toStdString());
        std::string strError;
        if (SecureMsgSend(addressFrom.toStdString(), strAddress, rcp.message.toStdString(), strError) != 0) {
            // The user is told here, as the status says. Messages to the recipients before this
            // one have already been sent, and those after it are not tried.
            QMessageBox::warning(nullptr, tr("Send Secure Message"),
                                 tr("Send failed: %1.").arg(QString::fromStdString(strError)), QMessageBox::Ok);
            return SendFailedReported;
        }
        if (!wallet)
            continue;
        const CTxDestination dest = CtavrincoinAddress(strAddress).Get();
        const std::string strLabel = rcp.label.toStdString();
        bool fKnown;
        {
            LOCK(wallet->cs_wallet);
            const auto found = wallet->mapAddressBook.find(dest);
            fKnown = found != wallet->mapAddressBook.end() && found->second == strLabel;
        }
        // It takes the lock itself, and notifies with it released.
        if (!fKnown)
            wallet->SetAddressBookName(dest, strLabel);
    }
    return SendOk;
}

// Gives the address's public key in base58: SecureMsgGetStoredKey is asked first, and
// SecureMsgGetLocalKey when that fails. An address without a key ID, such as a script's, is
// refused, and pubkey is left as it was whenever this returns false.
bool MessageModel::getAddressOrPubkey(const QString& address, QString& pubkey) const
{
    CtavrincoinAddress addr(address.toStdString());
    CKeyID keyID;
    if (!addr.IsValid() || !addr.GetKeyID(keyID))
        return false;
    CPubKey key;
    if (SecureMsgGetStoredKey(keyID, key) != 0 && SecureMsgGetLocalKey(keyID, key) != 0)
        return false;
    pubkey = QString::fromStdString(EncodeBase58(std::vector<unsigned char>(key.begin(), key.end())));
    return true;
}

void MessageModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    // Queued calls copy their arguments by type name; without the registration Qt could not queue
    // newMessage or newOutboxMessage.
    qRegisterMetaType<SecMsgStored>("SecMsgStored");
    qRegisterMetaType<std::vector<unsigned char> >("std::vector<unsigned char>");
    const Guard guard = handlerGuard;
    // The model is attached before the first connect, since a signal may come from another thread
    // as soon as its handler is in place.
    guard->Attach(this);
    guard->connections = {
        NotifySecMsgInboxChanged.connect(boost::bind(ForwardInboxMessage, guard, _1)),
        NotifySecMsgOutboxChanged.connect(boost::bind(ForwardOutboxMessage, guard, _1)),
        NotifySecMsgWalletUnlocked.connect(boost::bind(ForwardWalletUnlocked, guard)),
    };
    if (walletModel)
        connect(walletModel, &WalletModel::encryptionStatusChanged, this, &MessageModel::setEncryptionStatus);
}

void MessageModel::unsubscribeFromCoreSignals()
{
    handlerGuard->Disconnect();
    if (walletModel)
        disconnect(walletModel, &WalletModel::encryptionStatusChanged, this, &MessageModel::setEncryptionStatus);
}
