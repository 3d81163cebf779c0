/*
 * Shows the wallet's history as a Qt table over a cache of rows sorted by transaction hash. The
 * constructor fills the cache once; afterwards wallet signals, raised on other threads, become
 * queued calls to updateTransaction, so rows come and go on the model's own thread. A view asks
 * index() for a row, which brings its status up to date if the locks are free, and data() then
 * reads the record the index points to. While the wallet reports a long job, notices are held back
 * and replayed at its end.
 */
#include "gui/transactiontablemodel.h"

#include "gui/addresstablemodel.h"
#include "gui/brevaltunits.h"
#include "gui/coresignalguard.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/transactiondesc.h"
#include "gui/walletmodel.h"

#include "chainstate.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"

#include <QDateTime>
#include <QDebug>
#include <QIcon>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

// Each signal connection holds a shared pointer to this guard, so it outlives the model while a
// handler still runs.
struct TransactionTableHandlerGuard : CoreSignalGuard<TransactionTableModel> {
};

namespace {

using Guard = std::shared_ptr<TransactionTableHandlerGuard>;

// Indexed by column without a check in data(), so its order and length must match the columns
// list; a new column needs an entry in both.
const int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter};

// The fill gives cs_main and the wallet lock back after this long, so the
// node is never kept waiting on the window for much more.
const std::chrono::milliseconds REFRESH_HOLD_LIMIT(50);
// Replayed notices before the last of these many stay quiet in the window.
const int REPLAY_POPUP_TAIL = 10;

// Two forms, because std::lower_bound calls with the element first and std::upper_bound with the
// value first.
bool HashLess(const TransactionRecord& a, const uint256& b) { return a.hash < b; }
bool HashGreater(const uint256& a, const TransactionRecord& b) { return a < b.hash; }

struct TransactionChangeNotice {
    uint256 hash;
    ChangeType change;
    bool show;

    void post(TransactionTableModel* model) const
    {
        const QString strHash = QString::fromStdString(hash.GetHex());
        qDebug().noquote() << "NotifyTransactionChanged : " + strHash + " status= " + QString::number(change);
        // Queued, so updateTransaction runs later on the model's thread, in the order posted. The
        // hash travels as text because Qt can copy a QString into a queued call without
        // registering a type; updateTransaction parses it back.
        QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection, Q_ARG(QString, strHash),
                                  Q_ARG(int, (int)change), Q_ARG(bool, show));
    }
};

// Held while the wallet reports a long job; shared by every table model.
Mutex cs_pendingNotices;
// Flag and vector change under the one lock, so a notice is either kept for the replay or posted
// at once, not both and not lost in between.
bool fHoldTransactionNotices GUARDED_BY(cs_pendingNotices) = false;
std::vector<TransactionChangeNotice> pendingTransactionNotices GUARDED_BY(cs_pendingNotices);

// Queued like the notices, so the flag flips at its place among them: the wallet model is the
// table model's parent, and both live on one thread.
void PostProcessing(WalletModel* walletModel, bool value)
{
    QMetaObject::invokeMethod(walletModel, "setProcessingQueuedTransactions", Qt::QueuedConnection,
                              Q_ARG(bool, value));
}

// Runs on the thread that changed the wallet, which holds the wallet lock.
void OnWalletTransactionChanged(const Guard& guard, CWallet* wallet, const uint256& hash, ChangeType change)
    NO_THREAD_SAFETY_ANALYSIS
{
    // A hash no longer in the wallet keeps show false, which updateWallet turns into a removal
    // when the change is CT_UPDATED.
    TransactionChangeNotice notice{hash, change, false};
    {
        // The wallet holds its lock here and often cs_main too; waiting for
        // cs_main after the wallet lock could deadlock. Without it a coinbase
        // counts as shown, and the insertion on the GUI thread asks again.
        TRY_LOCK(cs_main, lockMain);
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapWallet.find(hash);
        if (mi != wallet->mapWallet.end())
            notice.show = lockMain ? TransactionRecord::showTransaction(mi->second) : true;
    }
    {
        ExclusiveLock<Mutex> lock(cs_pendingNotices);
        if (fHoldTransactionNotices) {
            pendingTransactionNotices.push_back(notice);
            return;
        }
    }
    guard->PostToModel([&](TransactionTableModel* model) { notice.post(model); });
}

void OnWalletShowProgress(const Guard& guard, WalletModel* walletModel, const std::string&, int nProgress)
{
    if (nProgress == 0) {
        ExclusiveLock<Mutex> lock(cs_pendingNotices);
        fHoldTransactionNotices = true;
    } else if (nProgress == 100) {
        std::vector<TransactionChangeNotice> held;
        {
            ExclusiveLock<Mutex> lock(cs_pendingNotices);
            fHoldTransactionNotices = false;
            // Swapped out under the lock and replayed without it, so a wallet thread is not kept
            // waiting on cs_pendingNotices during the replay. The swap also leaves the shared
            // vector empty for the next job.
            held.swap(pendingTransactionNotices);
        }
        guard->PostToModel([&](TransactionTableModel* model) {
            const size_t n = held.size();
            if (n > (size_t)REPLAY_POPUP_TAIL)
                PostProcessing(walletModel, true);
            for (size_t i = 0; i < n; ++i) {
                // With 25 notices the flag goes up first and down again at i = 15, where 10 are
                // left, so 0 to 14 pass quietly. False is posted again before each later one, and
                // with 10 or fewer notices the flag is not raised.
                if (n - i <= (size_t)REPLAY_POPUP_TAIL)
                    PostProcessing(walletModel, false);
                held[i].post(model);
            }
        });
    }
}

} // namespace

// The cache of rows, sorted by hash; the rows of one transaction adjacent.
class TransactionTablePriv
{
public:
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    CWallet* wallet;
    TransactionTableModel* parent;
    // index() hands out pointers to these elements, so once views are attached rows may come and
    // go just between the begin and end calls in updateWallet.
    QList<TransactionRecord> records;

    // The rows of wtx; none, logged, when decomposing it throws, so one
    // malformed record never ends the window.
    QList<TransactionRecord> decompose(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        try {
            return TransactionRecord::decomposeTransaction(wallet, wtx);
        } catch (const std::exception& e) {
            qWarning().noquote() << "TransactionTablePriv: transaction " + QString::fromStdString(wtx.GetHash().GetHex()) +
                              " skipped: " + QString::fromUtf8(e.what());
        }
        return QList<TransactionRecord>();
    }

    // In hash order, in slices that hold cs_main and the wallet lock at most
    // about REFRESH_HOLD_LIMIT each; a slice resumes after the last hash
    // taken. What changes between slices comes as the queued notice it
    // always was.
    void refreshWallet() NO_THREAD_SAFETY_ANALYSIS
    {
        qDebug().noquote() << "TransactionTablePriv::refreshWallet";
        // No reset or row signals: the constructor calls this before a view can be attached.
        records.clear();
        bool fStarted = false;
        uint256 hashLast;
        for (;;) {
            // A lock given back and taken again at once would rarely reach
            // a waiting thread.
            if (fStarted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            LOCK2(cs_main, wallet->cs_wallet);
            const auto start = std::chrono::steady_clock::now();
            // upper_bound finds the next hash even if hashLast itself was erased while the locks
            // were free.
            auto it = fStarted ? wallet->mapWallet.upper_bound(hashLast) : wallet->mapWallet.begin();
            for (; it != wallet->mapWallet.end(); ++it) {
                // mapWallet is ordered by hash, so appending keeps the order that the binary
                // searches in updateWallet depend on.
                if (TransactionRecord::showTransaction(it->second))
                    records.append(decompose(it->second));
                // Noted for hidden transactions too, and before the clock is read, so each slice
                // gets past at least one remaining entry and the fill moves on.
                hashLast = it->first;
                fStarted = true;
                if (std::chrono::steady_clock::now() - start >= REFRESH_HOLD_LIMIT) {
                    // Steps past the entry just taken, so that when it was the last one the test
                    // below ends the fill instead of starting another slice.
                    ++it;
                    break;
                }
            }
            if (it == wallet->mapWallet.end())
                return;
        }
    }

    void updateWallet(const uint256& hash, int status, bool showTransaction) NO_THREAD_SAFETY_ANALYSIS
    {
        const QString strHash = QString::fromStdString(hash.GetHex());
        qDebug().noquote() << "TransactionTablePriv::updateWallet : " + strHash + " " + QString::number(status);
        // The transaction's rows are the half-open range from lower to upper: three rows at 7 to 9
        // give 7 and 10. For an absent hash both are the place where its rows belong.
        const auto lower = std::lower_bound(records.begin(), records.end(), hash, HashLess);
        const auto upper = std::upper_bound(records.begin(), records.end(), hash, HashGreater);
        const int lowerIndex = lower - records.begin();
        const int upperIndex = upper - records.begin();
        const bool inModel = lower != upper;

        // An update can change whether a transaction is shown. A coinbase that left the main chain
        // has showTransaction false and is removed; one that came back is inserted. Other updates
        // change no rows.
        if (status == CT_UPDATED) {
            if (showTransaction && !inModel)
                status = CT_NEW;
            if (!showTransaction && inModel)
                status = CT_DELETED;
        }
        qDebug().noquote() << "    inModel=" + QString::number(inModel) + " Index=" + QString::number(lowerIndex) + "-" +
                        QString::number(upperIndex) + " showTransaction=" + QString::number(showTransaction) +
                        " derivedStatus=" + QString::number(status);

        switch (status) {
        case CT_NEW: {
            if (inModel) {
                qWarning().noquote() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is already "
                              "in model";
                break;
            }
            if (!showTransaction)
                break;
            LOCK2(cs_main, wallet->cs_wallet);
            // Looked up again because the wallet may have changed since the notice was queued; the
            // rows are built from this entry, not from the notice.
            const auto mi = wallet->mapWallet.find(hash);
            if (mi == wallet->mapWallet.end()) {
                qWarning().noquote() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is not in "
                              "wallet";
                break;
            }
            if (!TransactionRecord::showTransaction(mi->second))
                break;
            const QList<TransactionRecord> toInsert = decompose(mi->second);
            // decompose gives nothing when it fails, and beginInsertRows needs a last row not
            // before the first.
            if (toInsert.isEmpty())
                break;
            // Qt takes the last row inclusively: two rows at 7 are announced as 7 to 8. Inserting
            // them in sequence from lowerIndex keeps both the hash order and the subIndex order.
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
            int insertAt = lowerIndex;
            for (const TransactionRecord& rec : toInsert)
                records.insert(insertAt++, rec);
            parent->endInsertRows();
            break;
        }
        case CT_DELETED:
            if (!inModel) {
                qWarning().noquote() << "TransactionTablePriv::updateWallet : Warning: Got CT_DELETED, but transaction is not "
                              "in model";
                break;
            }
            // Works from the cache alone, without the wallet's locks, since the transaction may
            // already be gone from the wallet.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            records.erase(lower, upper);
            parent->endRemoveRows();
            break;
        default:
            break; // statuses are refreshed when rows are looked at
        }
    }

    int size() const { return records.size(); }

    TransactionRecord* index(int idx) NO_THREAD_SAFETY_ANALYSIS
    {
        if (idx < 0 || idx >= records.size())
            return nullptr;
        TransactionRecord* rec = &records[idx];
        // A busy core never blocks the view: the row keeps its last status.
        TRY_LOCK(cs_main, lockMain);
        if (lockMain) {
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            // cs_main comes before the wallet lock, as elsewhere in this class. At an unchanged
            // height and lock count the test is a cheap comparison, so repeated painting does not
            // recompute the status.
            if (lockWallet && rec->statusUpdateNeeded()) {
                const auto mi = wallet->mapWallet.find(rec->hash);
                if (mi != wallet->mapWallet.end())
                    rec->updateStatus(mi->second);
            }
        }
        return rec;
    }

    QString describe(TransactionRecord* rec, int unit) NO_THREAD_SAFETY_ANALYSIS
    {
        // Unlike index(), this waits for both locks: the text is built from the wallet's own
        // entry, and a vanished one gives an empty string.
        LOCK2(cs_main, wallet->cs_wallet);
        const auto mi = wallet->mapWallet.find(rec->hash);
        if (mi == wallet->mapWallet.end())
            return QString();
        return TransactionDesc::toHTML(wallet, mi->second, rec, unit);
    }
};

TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent), priv(new TransactionTablePriv(walletIn, this)),
      handlerGuard(std::make_shared<TransactionTableHandlerGuard>())
{
    columns << QString() << QString() << tr("Date") << tr("Type") << tr("Address")
            << BrevaltUnits::getAmountColumnTitle(displayUnit());
    // Subscribed before the fill: a change made while the fill has given the
    // locks back arrives as a notice after it.
    subscribeToCoreSignals();
    priv->refreshWallet();
    if (walletModel && walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &TransactionTableModel::updateDisplayUnit);
}

TransactionTableModel::~TransactionTableModel()
{
    // The guard lets go of the model first, then the signals are cut, and the cache goes last
    // because updates and data() work on it. Calls still queued for the model are dropped by Qt
    // when it is destroyed.
    handlerGuard->Detach();
    unsubscribeFromCoreSignals();
    delete priv;
}

void TransactionTableModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    const Guard guard = handlerGuard;
    // Attached before connecting, so a signal raised right after the connect already finds the
    // model.
    guard->Attach(this);
    guard->connections = {
        wallet->NotifyTransactionChanged.connect(boost::bind(OnWalletTransactionChanged, guard, _1, _2, _3)),
        wallet->ShowProgress.connect(boost::bind(OnWalletShowProgress, guard, walletModel, _1, _2)),
    };
}

void TransactionTableModel::unsubscribeFromCoreSignals() { handlerGuard->Disconnect(); }

int TransactionTableModel::displayUnit() const
{
    if (walletModel && walletModel->getOptionsModel())
        return walletModel->getOptionsModel()->getDisplayUnit();
    return BrevaltUnits::TVR;
}

void TransactionTableModel::updateAmountColumnTitle()
{
    columns[Amount] = BrevaltUnits::getAmountColumnTitle(displayUnit());
    Q_EMIT headerDataChanged(Qt::Horizontal, Amount, Amount);
}

// Called by name from TransactionChangeNotice::post, so a changed name or parameter type would
// show up at run time, not at compile time.
void TransactionTableModel::updateTransaction(const QString& hash, int status, bool showTransaction)
{
    uint256 updated;
    updated.SetFromHex(hash.toStdString());
    priv->updateWallet(updated, status, showTransaction);
}

void TransactionTableModel::updateConfirmations()
{
    // An empty range is no valid change.
    if (priv->size() == 0)
        return;
    // Depth and maturity move with new blocks while a record's amount and kind stay. The index()
    // calls refresh the first and last rows; those between catch up when a view asks for them. Two
    // single-column ranges keep date, type and amount out of the announcement.
    Q_EMIT dataChanged(index(0, Status), index(priv->size() - 1, Status));
    Q_EMIT dataChanged(index(0, ToAddress), index(priv->size() - 1, ToAddress));
}

void TransactionTableModel::updateDisplayUnit()
{
    updateAmountColumnTitle();
    if (priv->size() == 0)
        return;
    Q_EMIT dataChanged(index(0, Amount), index(priv->size() - 1, Amount));
}

int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent must give 0, or users of the model that walk
    // trees would descend into its rows.
    return parent.isValid() ? 0 : priv->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.length();
}

QString TransactionTableModel::formatTxStatus(const TransactionRecord* wtx)
{
    // Names each StatusCode and has no default, so a new code needs a case here or shows an empty
    // text.
    switch (wtx->status.code) {
    case TransactionRecord::Confirmed:
        return tr("Confirmed (%1 confirmations)").arg(wtx->status.depth);
    case TransactionRecord::OpenUntilDate:
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx->status.openFor));
    case TransactionRecord::OpenForBlocks:
        return tr("Open for %n more block(s)", "", wtx->status.openFor);
    case TransactionRecord::Offline:
        return tr("Offline");
    case TransactionRecord::Unconfirmed:
        return tr("Unconfirmed");
    case TransactionRecord::Confirming:
        return tr("Confirming (%1 of %2 recommended confirmations)")
            .arg(wtx->status.depth)
            .arg(TransactionRecord::RecommendedConfirmations);
    case TransactionRecord::Conflicted:
        return tr("Conflicted");
    case TransactionRecord::Immature:
        // The second number is the depth at maturity: depth 30 with 20 to go says available after
        // 50.
        return tr("Immature (%1 confirmations, will be available after %2)")
            .arg(wtx->status.depth)
            .arg(wtx->status.depth + wtx->status.maturesIn);
    case TransactionRecord::MaturesNotAccepted:
        return tr("This block was not received by any other nodes and will probably not be accepted!");
    case TransactionRecord::NotAccepted:
        return tr("Generated but not accepted");
    }
    return QString();
}

QString TransactionTableModel::formatTxDate(const TransactionRecord* wtx) const
{
    return wtx->time ? GUIUtil::dateTimeStr(wtx->time) : QString();
}

QString TransactionTableModel::lookupAddress(const std::string& address, bool tooltip) const
{
    const QString qAddress = QString::fromStdString(address);
    QString label;
    if (walletModel && walletModel->getAddressTableModel())
        label = walletModel->getAddressTableModel()->labelForAddress(qAddress);
    QString description;
    if (!label.isEmpty())
        description += label + QString(" ");
    // Label Rent gives "Rent " in the list and "Rent (address)" in the tooltip; with no label both
    // give "(address)".
    if (label.isEmpty() || tooltip)
        description += QString("(") + qAddress + QString(")");
    return description;
}

// Also the sort value of the Type column, so sorting follows the translated text, not the
// numbering of the kinds.
QString TransactionTableModel::formatTxType(const TransactionRecord* wtx) const
{
    switch (wtx->kind) {
    case TransactionRecord::Generated:
        return tr("Mined");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return tr("Sent to");
    case TransactionRecord::ReceivedWithAddress:
        return tr("Received with");
    case TransactionRecord::ReceivedFromOther:
        return tr("Received from");
    case TransactionRecord::SentToSelf:
        return tr("Payment to yourself");
    case TransactionRecord::ReceivedViaFogweave:
        return tr("Received via Fogweave");
    case TransactionRecord::FogweaveDenominate:
        return tr("Fogweave Denominate");
    case TransactionRecord::FogweaveCollateralPayment:
        return tr("Fogweave Collateral Payment");
    case TransactionRecord::FogweaveMakeCollateralInputs:
        return tr("Fogweave Make Collateral Inputs");
    case TransactionRecord::FogweaveCreateDenominations:
        return tr("Fogweave Create Denominations");
    case TransactionRecord::Fogwoven:
        return tr("Fogwoven");
    default:
        return QString();
    }
}

QString TransactionTableModel::txAddressDecorationPath(const TransactionRecord* wtx)
{
    const QString prefix = fUseBlackTheme ? ":/icons/black/" : ":/icons/";
    switch (wtx->kind) {
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::ReceivedViaFogweave:
        return prefix + "tx_input";
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return prefix + "tx_output";
    case TransactionRecord::Generated:
        return prefix + "tx_mined";
    default:
        return prefix + "tx_inout";
    }
}

QString TransactionTableModel::formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const
{
    // The sort value in data() is asked for with tooltip true as well, so this suffix and the full
    // address take part in sorting though the list does not show them.
    const QString watchAddress = (tooltip && wtx->involvesWatchOnly) ? QString(" (") + tr("watch-only") + ")" : "";
    switch (wtx->kind) {
    case TransactionRecord::Generated:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedViaFogweave:
    case TransactionRecord::Fogwoven:
        return lookupAddress(wtx->address, tooltip) + watchAddress;
    case TransactionRecord::SentToOther:
    case TransactionRecord::ReceivedFromOther:
        // These kinds carry the wallet's own "to" or "from" text instead of an extracted address,
        // so no label is looked up.
        return QString::fromStdString(wtx->address) + watchAddress;
    default:
        return tr("(n/a)") + watchAddress;
    }
}

QVariant TransactionTableModel::addressColor(const TransactionRecord* wtx) const
{
    switch (wtx->kind) {
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::Generated: {
        QString label;
        if (walletModel && walletModel->getAddressTableModel())
            label = walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(wtx->address));
        // Grey marks an address without a label; otherwise an invalid QVariant leaves the colour
        // to the view.
        if (label.isEmpty())
            return QColor(145, 145, 145);
        break;
    }
    case TransactionRecord::SentToSelf:
        return QColor(145, 145, 145);
    default:
        break;
    }
    return QVariant();
}

QString TransactionTableModel::formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed) const
{
    QString str = BrevaltUnits::format(displayUnit(), wtx->credit + wtx->debit, false);
    // Brackets mark an amount not counted in the balance; FormattedAmountRole passes false and
    // gets the bare number.
    if (showUnconfirmed && !wtx->status.countsForBalance)
        str = QString("[") + str + QString("]");
    return str;
}

QString TransactionTableModel::txStatusDecorationPath(const TransactionRecord* wtx)
{
    switch (wtx->status.code) {
    case TransactionRecord::Confirmed:
        return ":/icons/transaction_confirmed";
    case TransactionRecord::Unconfirmed:
    case TransactionRecord::MaturesNotAccepted:
    case TransactionRecord::NotAccepted:
        return ":/icons/transaction_0";
    case TransactionRecord::Confirming:
        if (wtx->status.depth >= 1 && wtx->status.depth <= 4)
            return QString(":/icons/transaction_%1").arg(wtx->status.depth);
        return ":/icons/transaction_5";
    case TransactionRecord::Conflicted:
        return ":/icons/transaction_conflicted";
    case TransactionRecord::Immature: {
        const qint64 total = wtx->status.depth + wtx->status.maturesIn;
        // Integer quarters of the way to maturity: depth 30 of 50 gives 120 / 50 + 1 = 3. With a
        // depth of 0 or more and maturesIn above 0 the result stays within 1 to 4, and the test on
        // total avoids a division by zero.
        const qint64 part = total > 0 ? wtx->status.depth * 4 / total + 1 : 1;
        return QString(":/icons/transaction_%1").arg(part);
    }
    // The open and offline codes have no icon; the empty path makes data() return a colour
    // instead.
    default:
        return QString();
    }
}

QColor TransactionTableModel::txStatusColor(const TransactionRecord* wtx)
{
    switch (wtx->status.code) {
    case TransactionRecord::OpenUntilDate:
    case TransactionRecord::OpenForBlocks:
        return QColor(64, 64, 255);
    case TransactionRecord::Offline:
        return QColor(192, 192, 192);
    default:
        // Codes with an icon get an invalid colour; black is left for one that has neither an icon
        // nor a colour of its own.
        return txStatusDecorationPath(wtx).isEmpty() ? QColor(0, 0, 0) : QColor();
    }
}

QString TransactionTableModel::txWatchonlyDecorationPath(const TransactionRecord* wtx)
{
    return wtx->involvesWatchOnly ? QString(":/icons/eye") : QString();
}

QString TransactionTableModel::formatTooltip(const TransactionRecord* rec) const
{
    // Labels and wallet texts may hold characters such as an ampersand, so each part is escaped
    // and the tags added here stay the sole markup.
    QString tooltip = formatTxStatus(rec).toHtmlEscaped() + "<br>" + formatTxType(rec).toHtmlEscaped();
    if (rec->kind == TransactionRecord::SentToAddress || rec->kind == TransactionRecord::SentToOther ||
        rec->kind == TransactionRecord::ReceivedWithAddress || rec->kind == TransactionRecord::ReceivedFromOther)
        tooltip += QString(" ") + formatTxToAddress(rec, true).toHtmlEscaped();
    return "<qt>" + tooltip + "</qt>";
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Set by index(), where the status refresh happens; nothing is refreshed here. An index
    // obtained before a new block shows the old status until index() is asked for that row again.
    TransactionRecord* rec = static_cast<TransactionRecord*>(index.internalPointer());
    const CAmount net = rec->credit + rec->debit;

    switch (role) {
    case Qt::DecorationRole:
        switch (index.column()) {
        case Status: {
            const QString path = txStatusDecorationPath(rec);
            if (path.isEmpty())
                return txStatusColor(rec);
            return QIcon(path);
        }
        case WatchOnly: {
            const QString path = txWatchonlyDecorationPath(rec);
            return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
        }
        case ToAddress:
            return QIcon(txAddressDecorationPath(rec));
        }
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case Date:
            return formatTxDate(rec);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, false);
        case Amount:
            return formatTxAmount(rec, true);
        }
        break;
    case Qt::EditRole:
        // The sort values.
        switch (index.column()) {
        // Sorts by block height and then receive time, not by the status code shown.
        case Status:
            return QString::fromStdString(rec->status.sortKey);
        case WatchOnly:
            return (int)rec->involvesWatchOnly;
        case Date:
            // Raw seconds, because a formatted date would sort as text; Amount below gives its raw
            // number for the same reason.
            return rec->time;
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, true);
        case Amount:
            return (qint64)net;
        }
        break;
    case Qt::ToolTipRole:
        return formatTooltip(rec);
    case Qt::TextAlignmentRole:
        return column_alignments[index.column()];
    case Qt::ForegroundRole:
        // Tested before the column colours, so an uncounted row is grey in every column; immature
        // rows are exempt and keep theirs.
        if (!rec->status.countsForBalance && rec->status.code != TransactionRecord::Immature)
            return QColor(125, 125, 125);
        if (index.column() == ToAddress)
            return addressColor(rec);
        if (index.column() == Amount) {
            if (net < 0)
                return QColor(255, 0, 0);
            if (net > 0 && rec->kind != TransactionRecord::Generated)
                return fUseBlackTheme ? QColor(0, 255, 0) : QColor(0, 128, 0);
        }
        break;
    case KindRole:
        return (int)rec->kind;
    case DateRole:
        // Going through quint32 keeps the low 32 bits of the time, so the date cannot lie before
        // 1970: -1 would read as 4294967295 seconds.
        return QDateTime::fromSecsSinceEpoch((qint64)(quint32)rec->time);
    case WatchOnlyRole:
        return rec->involvesWatchOnly;
    case WatchOnlyIconRole: {
        const QString path = txWatchonlyDecorationPath(rec);
        return path.isEmpty() ? QVariant() : QVariant(QIcon(path));
    }
    case DetailsHtmlRole:
        // Waits for cs_main and the wallet lock, so this role suits a single chosen row, not a
        // scan over the table.
        return priv->describe(rec, displayUnit());
    case AddressRole:
        return QString::fromStdString(rec->address);
    case AddressLabelRole:
        // Read from the address table each time, so a renamed label shows without touching the
        // records.
        if (walletModel && walletModel->getAddressTableModel())
            return walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(rec->address));
        return QString();
    case NetAmountRole:
        return (qint64)net;
    case TxIdRole:
        return rec->getTxID();
    case TxHashRole:
        return QString::fromStdString(rec->hash.ToString());
    case CountsForBalanceRole:
        return rec->status.countsForBalance;
    case FormattedAmountRole:
        return formatTxAmount(rec, false);
    case StatusCodeRole:
        return (int)rec->status.code;
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check guards both the titles and column_alignments, which have six entries each.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return columns[section];
    if (role == Qt::TextAlignmentRole)
        return column_alignments[section];
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case Status:
            return tr("Transaction status. Hover over this field to show number of confirmations.");
        case WatchOnly:
            return tr("Whether or not a watch-only address is involved in this transaction.");
        case Date:
            return tr("Date and time that the transaction was received.");
        case Type:
            return tr("Type of transaction.");
        case ToAddress:
            return tr("Destination address of transaction.");
        case Amount:
            return tr("Amount removed from or added to balance.");
        }
    }
    return QVariant();
}

QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= columns.size())
        return QModelIndex();
    // This call does the status refresh, so asking for an index is what keeps a row current. It
    // gives null for a row out of range, and the caller then gets an invalid index.
    TransactionRecord* data = priv->index(row);
    if (!data)
        return QModelIndex();
    return createIndex(row, column, data);
}
