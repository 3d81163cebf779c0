#ifndef TAVRIN_GUI_MESSAGEMODEL_H
#define TAVRIN_GUI_MESSAGEMODEL_H

// The secure messages the wallet's keys can open, one row each: the received
// messages of the engine's inbox and the copies of sent ones in its outbox.
// Rows change on the GUI thread only: the engine's notices are posted here.

#include "gui/walletmodel.h"

#include "smsgdb.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QMetaType>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CWallet;
class MessageLoader;
class MessageModelHandlerGuard;
class MessageTableCache;
class OptionsModel;
class WalletModel;

Q_DECLARE_METATYPE(SecMsgStored)
Q_DECLARE_METATYPE(std::vector<unsigned char>)

// The record behind one row.
class MessageRow
{
public:
    enum Direction { Outgoing = 0, Incoming = 1 };

    std::vector<unsigned char> key; // the 18-byte key in the store
    int direction = Incoming;
    QString label;       // the other party's address-book label; empty without one
    QString toAddress;   // the recipient kept in the stored record
    QString fromAddress; // the decrypted sender, "anon" for an anonymous message
    QDateTime sentDateTime;
    QDateTime receivedDateTime;
    QString message; // as received: HTML when the sender wrote rich text
    // FilterMessageHtml of the message, made once: the view draws it often.
    QString html;
};

// One recipient of sendMessages.
struct SendMessagesRecipient {
    QString address;
    QString label;  // kept for the address in the address book (may be empty)
    QString pubkey; // base58; may be empty
    QString message;
};

class MessageModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MessageModel(CWallet* wallet, WalletModel* walletModel, QObject* parent = nullptr);
    ~MessageModel() override;

    enum Column {
        Type = 0,
        SentDateTime = 1,
        ReceivedDateTime = 2,
        Label = 3,
        ToAddress = 4,
        FromAddress = 5,
        Message = 6,
        // Beyond columnCount: reached through index() only.
        TypeCode = 7,
        StoreKey = 8,
        HtmlSummary = 9,
    };

    enum Role {
        TypeRole = Qt::UserRole,
        StoreKeyRole,
        SentDateRole,
        ReceivedDateRole,
        FromAddressRole,
        ToAddressRole,
        ContactKeyRole, // the other party's address, then the own one
        LabelRole,
        MessageRole,
        MessageTextRole,
        HtmlSummaryRole, // date and sender lines, then the filtered message
        // "true" for the newest row of its contact key (received last; of
        // rows received at one time, the one of the greatest store key),
        // false for the others: a list filtered on it shows each
        // conversation by its latest message, whatever order it asks in.
        // A new or erased row changes the answer of another one without
        // dataChanged: a filter on it is set again after rows come or go.
        FirstOfContactRole,
        MessageHtmlRole, // the filtered message alone, as the view draws it
    };

    enum SendStatus {
        SendOk = 0,
        AddressInvalid = 1,
        MessageEmpty = 2,
        AddressDuplicate = 3,
        CreationFailed = 4,
        MessageRejected = 5,
        SendFailedReported = 7, // the engine's reason is already shown in a box
    };

    static const QString Sent;
    static const QString Received;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Erases the stored message of one row, then the row. False, changing
    // nothing, for another count than 1, a row out of range, or a store that
    // cannot be opened or refuses the erase.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Checks every recipient before anything is sent, then sends in list
    // order, stopping at the first refusal (shown in a box; what went before
    // stays sent), and keeps each recipient's label in the address book.
    SendStatus sendMessages(const QList<SendMessagesRecipient>& recipients, const QString& addressFrom);
    SendStatus sendMessages(const QList<SendMessagesRecipient>& recipients);

    // The base58 text of the address's public key, from the key table or
    // the wallet; false, pubkey unchanged, when neither knows it.
    bool getAddressOrPubkey(const QString& address, QString& pubkey) const;

    WalletModel* getWalletModel() const { return walletModel; }
    // Signing and decrypting need the wallet's keys: a locked wallet (or one
    // unlocked for staking or mixing only) is asked to unlock, as a payment
    // asks. While the context lives the keys can be used; it is invalid when
    // the user did not unlock, and locks the wallet again when it ends.
    WalletModel::UnlockContext requestUnlock();
    OptionsModel* getOptionsModel() const { return optionsModel; }

    // The stored messages are decrypted off the GUI thread after the model
    // is made and after each unlock, and their rows join in batches as they
    // are ready; true until the last has joined.
    bool loading() const { return loader != nullptr; }
    // True only while the rows of a loaded batch are announced: they are no
    // news, so the window's notice of a received message skips them.
    bool insertingStoredRows() const { return fInsertingStored; }

    // Made by the message page; deleted with the model unless gone before.
    QPointer<QSortFilterProxyModel> proxyModel;

Q_SIGNALS:
    void error(const QString& title, const QString& message, bool modal);

public Q_SLOTS:
    void newMessage(const SecMsgStored& smsg);
    void newOutboxMessage(const SecMsgStored& smsg);
    void walletUnlocked();
    void setEncryptionStatus(int status);

private:
    CWallet* wallet;
    WalletModel* walletModel;
    OptionsModel* optionsModel;
    std::unique_ptr<MessageTableCache> priv;
    QStringList columns;
    std::shared_ptr<MessageModelHandlerGuard> handlerGuard;
    // The load under way, if any, and its number: rows posted by an earlier
    // one (before a lock or a reload) are dropped when they arrive.
    std::unique_ptr<MessageLoader> loader;
    quint64 nLoad = 0;
    bool fInsertingStored = false;

    // Empties the rows without model signals and, unless the wallet is
    // locked, starts loading the store's.
    void load();
    // Stops a load under way and empties the rows without model signals.
    void clearRows();
    // Appends the rows of load nLoadOf that no row holds yet (one notified
    // meanwhile may).
    void addLoaded(quint64 nLoadOf, std::vector<MessageRow>& rows, bool fDone);
    void addNotified(const SecMsgStored& smsg, int direction);
    // Row n now stands, or no longer stands, for its conversation.
    void contactRowChanged(int row);
    // The address-book label of the row's other party.
    QString labelOf(const MessageRow& row) const;
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
};

#endif // TAVRIN_GUI_MESSAGEMODEL_H
