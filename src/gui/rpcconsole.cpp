/*
 * Runs the debug window: a command console, node figures, a traffic graph and the tables of peers
 * and bans. A typed line leaves through cmdRequest for an RPCExecutor on its own thread, and the
 * reply comes back to message() on the GUI thread. setClientModel() connects labels and tables to
 * the model and builds the context menus. detailNodeId names the peer in the detail pane by id,
 * since rows move whenever the peer table refreshes. Bans and disconnects look the peer up in the
 * live node list by the name in the selected row.
 */
#include "gui/rpcconsole.h"

#include "gui/bantablemodel.h"
#include "gui/clientmodel.h"
#include "gui/guiutil.h"
#include "gui/helpmessagebox.h"
#include "gui/peertablemodel.h"
#include "gui/rpcexecutor.h"

#include "ui_rpcconsole.h"

#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "sync.h"
#include "utiltime.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <openssl/crypto.h>

#include <string>
#include <vector>

namespace {

// Command lines kept for the arrow keys; the oldest go first.
const int CONSOLE_HISTORY = 50;
const QSize ICON_SIZE(24, 24);
const int INITIAL_TRAFFIC_GRAPH_MINS = 30;

// Image names used in the output's HTML and the resources they come from. The names must match
// what CategoryClass() returns, because message() uses that one string both as the image source
// and as the cell's class.
const struct {
    const char* url;
    const char* source;
} ICON_MAPPING[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

QString CategoryClass(int category)
{
    switch (category) {
    case RPCConsole::CMD_REQUEST:
        return "cmd-request";
    case RPCConsole::CMD_REPLY:
        return "cmd-reply";
    case RPCConsole::CMD_ERROR:
        return "cmd-error";
    // Any other category lands here, so each message has a class and an icon.
    default:
        return "misc";
    }
}

// Runs f on the connected peer of that address name, under cs_vNodes, so the
// peer cannot be retired meanwhile; false when none is connected.
template <typename F>
bool WithPeerNamed(const std::string& strName, F f)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (pnode->strPeerName == strName) {
            f(pnode);
            return true;
        }
    }
    return false;
}

// The words of a line, an unfinished last one included: a line that ends
// inside quotes or after a backslash runs nothing, but what it shows and
// keeps still must not hold a secret.
std::vector<std::string> LineWords(const std::string& strLine)
{
    std::vector<std::string> args;
    // The endings are tried in turn until the line parses: none, a closing quote of either kind, a
    // character for a trailing backslash, and that character with a quote for a backslash inside
    // quotes. A line such as help "abc is accepted with the double quote and gives help and abc.
    // Clearing first keeps words of a failed try out; if no ending fits, the last try's words are
    // returned.
    for (const char* pszEnd : {"", "'", "\"", "x", "x\""}) {
        args.clear();
        if (parseCommandLine(args, strLine + pszEnd))
            break;
    }
    return args;
}

// Whether the typed words hold a passphrase or a private key.
bool CarriesSecret(const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    // By reference: the second word may itself be the passphrase.
    static const std::string strNone;
    const RPCSecretCall* pcall = FindSecretCall(args[0], args.size() > 1 ? args[1] : strNone);
    // Parameters are counted from 0 after the command name, hence the + 1: for a first secret at 0
    // the line needs two words, for one at 1 it needs three. A command typed without its secret is
    // therefore not flagged, and a negative number means that no parameter is secret.
    return pcall && pcall->nFirstSecretParam >= 0 && args.size() > (size_t)pcall->nFirstSecretParam + 1;
}

} // namespace

// Returns the line unchanged, or the command word and an ellipsis when a secret is found, so that
// the other parameters are hidden along with it. pfSensitive may be null.
QString ConsoleSafeText(const QString& line, bool* pfSensitive)
{
    const std::vector<std::string> args = LineWords(line.toStdString());
    const bool fSensitive = CarriesSecret(args);
    if (pfSensitive)
        *pfSensitive = fSensitive;
    if (!fSensitive)
        return line;
    // args[0] exists here, because CarriesSecret() answers false for an empty list.
    return QString::fromStdString(args[0]) + QString::fromUtf8(" (\u2026)");
}

// Everything here works without a client model, which arrives later through setClientModel().
// setupUi() has to come first, since the rest reaches the widgets through ui, and a detailNodeId
// of -1 means that no peer is shown.
RPCConsole::RPCConsole(QWidget* parent)
    : QWidget(parent), ui(new Ui::RPCConsole), clientModel(nullptr), historyIndex(0), detailNodeId(-1),
      peerMenu(nullptr), banMenu(nullptr)
{
    ui->setupUi(this);
    new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_L), this, SLOT(clear()));

    ui->lineEdit->installEventFilter(this);
    ui->messagesWidget->installEventFilter(this);

    ui->openSSLVersion->setText(OpenSSL_version(OPENSSL_VERSION));

    startExecutor();
    setTrafficGraphRange(INITIAL_TRAFFIC_GRAPH_MINS);

    ui->detailWidget->hide();
    ui->peerHeading->setText(tr("Select a peer to view detailed information."));

    clear();
}

RPCConsole::~RPCConsole()
{
    // Tells the executor and its thread to end, through the connections made in startExecutor().
    // The destructor does not wait for a command still running; the reply connection goes with
    // this object.
    Q_EMIT stopExecutor();
    delete ui;
}

// Gets the key presses of the input line and the output pane before they do; returning true
// consumes the event. Up and Down browse the history, the paging keys scroll the output while the
// input line keeps the focus, and text typed in the pane is passed to the input line.
bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* keyevt = static_cast<QKeyEvent*>(event);
        const int key = keyevt->key();
        const Qt::KeyboardModifiers mod = keyevt->modifiers();
        switch (key) {
        case Qt::Key_Up:
            if (obj == ui->lineEdit) {
                browseHistory(-1);
                return true;
            }
            break;
        case Qt::Key_Down:
            if (obj == ui->lineEdit) {
                browseHistory(1);
                return true;
            }
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (obj == ui->lineEdit) {
                // postEvent() takes ownership and deletes the event after delivery, so it gets a
                // heap copy and not the event being filtered. The copy passes this filter again
                // with the pane as its target and goes on to it.
                QApplication::postEvent(ui->messagesWidget, new QKeyEvent(*keyevt));
                return true;
            }
            break;
        default:
            // Typing in the output pane types into the input line.
            if (obj == ui->messagesWidget &&
                ((!mod && !keyevt->text().isEmpty() && key != Qt::Key_Tab) ||
                 ((mod & Qt::ControlModifier) && key == Qt::Key_V) ||
                 ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert))) {
                // The two paste keys are listed by name because they carry a modifier; Ctrl+C is
                // left to the pane, where it copies the selection. Focus moves first, so the keys
                // that follow reach the input line directly.
                ui->lineEdit->setFocus(Qt::OtherFocusReason);
                QApplication::postEvent(ui->lineEdit, new QKeyEvent(*keyevt));
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}

// Null is accepted: the graph is told, and the slots that use clientModel test it first. A call
// with a model adds connections and menus without removing earlier ones, so make it once.
void RPCConsole::setClientModel(ClientModel* model)
{
    clientModel = model;
    ui->trafficGraph->setClientModel(model);
    if (!model || !model->getPeerTableModel() || !model->getBanTableModel())
        return;

    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);

    // The current value is set by hand because the signal reports later changes; masternodes and
    // traffic are paired the same way below.
    setNumBlocks(model->getNumBlocks());
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);

    setMasternodeCount(model->getMasternodeCountString());
    connect(model, &ClientModel::strMasternodesChanged, this, &RPCConsole::setMasternodeCount);

    updateTrafficStats(model->getTotalBytesRecv(), model->getTotalBytesSent());
    connect(model, &ClientModel::bytesChanged, this, &RPCConsole::updateTrafficStats);

    // setModel() gives the view a new selection model, so the selectionChanged connection further
    // down must come after it.
    ui->peerWidget->setModel(model->getPeerTableModel());
    ui->peerWidget->verticalHeader()->hide();
    ui->peerWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // peerSelected() and the menu actions take the first selected index as the peer, which relies
    // on whole rows and a single selection.
    ui->peerWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->peerWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->peerWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->peerWidget->setColumnWidth(PeerTableModel::Address, 200);
    ui->peerWidget->setColumnWidth(PeerTableModel::Subversion, 100);
    ui->peerWidget->setColumnWidth(PeerTableModel::Ping, 80);

    // The menus go with the window.
    QAction* disconnectAction = new QAction(tr("&Disconnect Node"), this);
    // Texts are marked for translation here and translated by tr() in the loop. The longest ban,
    // 31,536,000 seconds, fits an int easily.
    const struct {
        const char* text;
        int nSeconds;
    } banLengths[] = {
        {QT_TR_NOOP("1 &hour"), 60 * 60},
        {QT_TR_NOOP("1 &day"), 60 * 60 * 24},
        {QT_TR_NOOP("1 &week"), 60 * 60 * 24 * 7},
        {QT_TR_NOOP("1 &year"), 60 * 60 * 24 * 365},
    };
    peerMenu = new QMenu(this);
    peerMenu->addAction(disconnectAction);
    for (const auto& length : banLengths) {
        QAction* banAction = new QAction(tr("Ban Node for") + " " + tr(length.text), this);
        peerMenu->addAction(banAction);
        // Captured by value, because banLengths is gone by the time the action is triggered.
        const int nSeconds = length.nSeconds;
        connect(banAction, &QAction::triggered, this, [this, nSeconds] { banSelectedNode(nSeconds); });
    }
    connect(ui->peerWidget, &QWidget::customContextMenuRequested, this, &RPCConsole::showPeersTableContextMenu);
    connect(disconnectAction, &QAction::triggered, this, &RPCConsole::disconnectSelectedNode);
    connect(ui->peerWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RPCConsole::peerSelected);
    // PeerTableModel::refresh() ends with this signal even when it kept the old rows, so at 250 ms
    // the detail pane is renewed up to four times a second.
    connect(model->getPeerTableModel(), &QAbstractItemModel::layoutChanged, this, &RPCConsole::peerLayoutChanged);

    ui->banlistWidget->setModel(model->getBanTableModel());
    ui->banlistWidget->verticalHeader()->hide();
    ui->banlistWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->banlistWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->banlistWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->banlistWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->banlistWidget->setColumnWidth(BanTableModel::Address, 200);
    ui->banlistWidget->setColumnWidth(BanTableModel::Bantime, 250);
    ui->banlistWidget->horizontalHeader()->setStretchLastSection(true);

    QAction* unbanAction = new QAction(tr("&Unban Node"), this);
    banMenu = new QMenu(this);
    banMenu->addAction(unbanAction);
    connect(ui->banlistWidget, &QWidget::customContextMenuRequested, this, &RPCConsole::showBanTableContextMenu);
    connect(unbanAction, &QAction::triggered, this, &RPCConsole::unbanSelectedNode);
    // Picking a ban lets go of the selected peer and closes its details.
    connect(ui->banlistWidget, &QAbstractItemView::clicked, this, &RPCConsole::clearSelectedNode);
    connect(model->getBanTableModel(), &QAbstractItemModel::layoutChanged, this,
            &RPCConsole::showOrHideBanTableIfRequired);
    showOrHideBanTableIfRequired();

    ui->clientVersion->setText(model->formatFullVersion());
    ui->clientName->setText(model->clientName());
    ui->buildDate->setText(model->formatBuildDate());
    ui->startupTime->setText(model->formatClientStartupTime());
    setNumConnections(model->getNumConnections());
    ui->isTestNet->setChecked(model->isTestNet());
}

// Empties output, history and input line, and then sets the document up afresh. The constructor
// uses it for the first greeting, Ctrl-L for later ones.
void RPCConsole::clear()
{
    ui->messagesWidget->clear();
    commandHistory.clear();
    historyIndex = 0;
    ui->lineEdit->clear();
    ui->lineEdit->setFocus(Qt::OtherFocusReason);

    // Clearing a document drops the resources added to it, so the icons are registered again each
    // time. They are scaled smoothly here, once, instead of at each drawing.
    for (const auto& icon : ICON_MAPPING) {
        ui->messagesWidget->document()->addResource(
            QTextDocument::ImageResource, QUrl(icon.url),
            QImage(icon.source).scaled(ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    // Applies to HTML inserted from now on, so it has to be set before the greeting is written.
    ui->messagesWidget->document()->setDefaultStyleSheet(
        "table { }"
        "td.time { color: #808080; padding-top: 3px; } "
        "td.message { font-family: Monospace; font-size: 12px; } "
        "td.cmd-request { color: #00C0C0; } "
        "td.cmd-error { color: red; } "
        "b { color: #00C0C0; } ");

    message(CMD_REPLY,
            tr("Welcome to the Tavrin RPC console.") + "<br>" +
                tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear screen.") + "<br>" +
                tr("Type <b>help</b> for an overview of available commands."),
            true);
}

// Escape closes the console when it is a window of its own; as a widget embedded in another window
// it ignores the key.
void RPCConsole::keyPressEvent(QKeyEvent* event)
{
    if (windowType() != Qt::Widget && event->key() == Qt::Key_Escape)
        close();
}

// Appends one small table per message, with time, icon and text. With html set the text goes in as
// markup, as clear() needs for its greeting; otherwise it is escaped, so a "<" in a reply is shown
// as a character.
void RPCConsole::message(int category, const QString& message, bool html)
{
    const QTime time = QTime::currentTime();
    const QString timeString = time.toString("hh:mm:ss");
    const QString catClass = CategoryClass(category);
    QString out;
    out += "<table><tr><td class=\"time\" width=\"65\">" + timeString + "</td>";
    out += "<td class=\"icon\" width=\"32\"><img src=\"" + catClass + "\"></td>";
    out += "<td class=\"message " + catClass + "\" valign=\"middle\">";
    if (html)
        out += message;
    else
        out += GUIUtil::HtmlEscape(message, true);
    out += "</td></tr></table>";
    ui->messagesWidget->append(out);
}

void RPCConsole::setNumConnections(int count)
{
    ui->numberOfConnections->setText(QString::number(count));
}

void RPCConsole::setNumBlocks(int count)
{
    ui->numberOfBlocks->setText(QString::number(count));
    // The signal carries the count alone, so the block's date is asked of the model.
    if (clientModel)
        ui->lastBlockTime->setText(clientModel->getLastBlockDate().toString(Qt::TextDate));
}

void RPCConsole::setMasternodeCount(const QString& strMasternodes)
{
    ui->masternodeCount->setText(strMasternodes);
}

void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = ui->lineEdit->text();
    ui->lineEdit->clear();
    if (cmd.isEmpty())
        return;

    // A passphrase or key is neither echoed nor kept; the command runs as
    // typed.
    bool fSensitive = false;
    const QString echo = ConsoleSafeText(cmd, &fSensitive);
    message(CMD_REQUEST, echo);
    // The executor lives on another thread, so the line is queued and this returns at once; the
    // reply is appended whenever it comes.
    Q_EMIT cmdRequest(cmd);
    if (!fSensitive) {
        // A repeated command moves to the end instead of being listed twice: getinfo, help and
        // getinfo again leave help, getinfo.
        commandHistory.removeOne(cmd);
        commandHistory.append(cmd);
        while (commandHistory.size() > CONSOLE_HISTORY)
            commandHistory.removeFirst();
    }
    // One past the last entry means not browsing, so the next Up shows the newest command. This is
    // reset after a sensitive line as well.
    historyIndex = commandHistory.size();
    scrollToEnd();
}

// Positions run from 0 to the history's size, where the size stands for an empty line after the
// newest entry. With 3 entries and position 3, Up gives 2, the newest; Down returns to 3 and
// empties the line, and another Down is held there. Text typed but not sent is replaced.
void RPCConsole::browseHistory(int offset)
{
    historyIndex += offset;
    if (historyIndex < 0)
        historyIndex = 0;
    if (historyIndex > commandHistory.size())
        historyIndex = commandHistory.size();
    QString cmd;
    if (historyIndex < commandHistory.size())
        cmd = commandHistory.at(historyIndex);
    ui->lineEdit->setText(cmd);
}

// Commands run on a thread with its own event loop, so a slow one does not freeze the window. All
// connections are made before the thread starts, or the started signal could be missed.
void RPCConsole::startExecutor()
{
    QThread* thread = new QThread;
    RPCExecutor* executor = new RPCExecutor();
    // The executor is made without a parent, because moveToThread() refuses an object that has
    // one.
    executor->moveToThread(thread);

    connect(thread, &QThread::started, executor, &RPCExecutor::start);
    // With this as its context the lambda runs on the GUI thread; without it, message() would
    // touch widgets from the executor's thread.
    connect(executor, &RPCExecutor::reply, this, [this](int category, const QString& text) { message(category, text); });
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    // The deferred delete goes to the executor's own thread, whose loop quit() ends. Qt carries
    // out pending deferred deletes as a thread finishes, so the executor goes either way.
    connect(this, &RPCConsole::stopExecutor, executor, &QObject::deleteLater);
    connect(this, &RPCConsole::stopExecutor, thread, &QThread::quit);
    // The QThread object must outlive its running thread, since destroying it earlier is fatal in
    // Qt; hence it is deleted on finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    thread->start();
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    // Lets the user type a command as soon as the console tab opens.
    if (ui->tabWidget->widget(index) == ui->tab_console)
        ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void RPCConsole::on_openDebugLogfileButton_clicked()
{
    GUIUtil::openDebugLogfile();
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_sldGraphRange_valueChanged(int value)
{
    const int multiplier = 5; // each slider step is 5 minutes
    // Slider position 6 gives 30 minutes, the range set by the constructor.
    setTrafficGraphRange(value * multiplier);
}

// Integer division drops the fraction: 1023 is shown as 1023 B, 1024 as 1 KB and 2047 still as 1
// KB. GB is the largest unit, so bigger totals just get a larger number.
QString RPCConsole::FormatBytes(quint64 bytes)
{
    if (bytes < 1024)
        return QString(tr("%1 B")).arg(bytes);
    if (bytes < 1024 * 1024)
        return QString(tr("%1 KB")).arg(bytes / 1024);
    if (bytes < 1024 * 1024 * 1024)
        return QString(tr("%1 MB")).arg(bytes / 1024 / 1024);
    return QString(tr("%1 GB")).arg(bytes / 1024 / 1024 / 1024);
}

void RPCConsole::setTrafficGraphRange(int mins)
{
    ui->trafficGraph->setGraphRangeMins(mins);
    // The graph takes minutes but the formatter takes seconds: 30 becomes 1800.
    ui->lblGraphRange->setText(GUIUtil::formatDurationStr(mins * 60));
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    ui->lblBytesIn->setText(FormatBytes(totalBytesIn));
    ui->lblBytesOut->setText(FormatBytes(totalBytesOut));
}

void RPCConsole::on_btnClearTrafficGraph_clicked()
{
    ui->trafficGraph->clear();
}

void RPCConsole::on_copyButton_clicked()
{
    GUIUtil::setClipboard(ui->lineEdit->text());
}

void RPCConsole::on_pasteButton_clicked()
{
    // Replaces the whole input line; the pasted command waits for Return.
    ui->lineEdit->setText(QApplication::clipboard()->text());
}

void RPCConsole::on_showCLOptionsButton_clicked()
{
    GUIUtil::HelpMessageBox help;
    // exec() returns when the dialog is closed, so an object on the stack lives long enough.
    help.exec();
}

void RPCConsole::showBackups()
{
    GUIUtil::showBackups();
}

// An empty selected set means that a selection was merely cleared, and the pane stays as it is.
// The view shows the model directly, so its row number is also the snapshot's.
void RPCConsole::peerSelected(const QItemSelection& selected, const QItemSelection& deselected)
{
    Q_UNUSED(deselected);
    if (!clientModel || !clientModel->getPeerTableModel() || selected.indexes().isEmpty())
        return;
    const CNodeCombinedStats* stats = clientModel->getPeerTableModel()->getNodeStats(selected.indexes().first().row());
    if (stats)
        updateNodeDetail(stats);
}

// Runs after each refresh of the peer table and keeps the pane on the peer in detailNodeId. If the
// peer has left the list, the pane is hidden and the selection dropped; if another row or none is
// selected, the peer's row is selected; otherwise the figures alone are renewed. With the peer in
// row 4 and row 2 selected, row 2 is deselected and row 4 selected.
void RPCConsole::peerLayoutChanged()
{
    if (!clientModel || !clientModel->getPeerTableModel() || detailNodeId == -1)
        return;

    const CNodeCombinedStats* stats = nullptr;
    bool fUnselect = false;
    bool fReselect = false;
    const QModelIndexList selection = ui->peerWidget->selectionModel()->selectedIndexes();
    const int selectedRow = selection.isEmpty() ? -1 : selection.first().row();
    const int detailNodeRow = clientModel->getPeerTableModel()->getRowByNodeId(detailNodeId);
    if (detailNodeRow < 0) {
        // The peer has gone.
        detailNodeId = -1;
        ui->detailWidget->hide();
        ui->peerHeading->setText(tr("Select a peer to view detailed information."));
        fUnselect = true;
    } else {
        if (detailNodeRow != selectedRow)
            fReselect = true;
        // Points into the snapshot, so it is used within this call and not stored.
        stats = clientModel->getPeerTableModel()->getNodeStats(detailNodeRow);
    }

    if ((fUnselect || fReselect) && selectedRow >= 0) {
        ui->peerWidget->selectionModel()->select(QItemSelection(selection.first(), selection.last()),
                                                 QItemSelectionModel::Deselect);
    }
    if (fReselect)
        ui->peerWidget->selectRow(detailNodeRow);
    if (stats)
        updateNodeDetail(stats);
}

void RPCConsole::updateNodeDetail(const CNodeCombinedStats* stats)
{
    // From here on peerLayoutChanged() follows this peer, whichever row it moves to.
    detailNodeId = stats->stats.nNodeId;

    // Both texts come from the peer and the network: shown as text, not
    // markup.
    QString peerAddrDetails = GUIUtil::HtmlEscape(stats->stats.strPeerName);
    if (!stats->stats.strAddrSeenByPeer.empty())
        peerAddrDetails += "<br />" + tr("via %1").arg(GUIUtil::HtmlEscape(stats->stats.strAddrSeenByPeer));
    ui->peerHeading->setText(peerAddrDetails);

    // Read once, so all the durations below refer to the same moment.
    const int64_t nNow = GetTime();
    ui->peerServices->setText(GUIUtil::formatServicesStr(stats->stats.nPeerServices));
    // Zero stands for nothing sent yet; taken as a time, it would show the span since 1970. The
    // receive time below is treated alike.
    ui->peerLastSend->setText(stats->stats.nLastSendTime ? GUIUtil::formatDurationStr((int)(nNow - stats->stats.nLastSendTime))
                                                         : tr("never"));
    ui->peerLastRecv->setText(stats->stats.nLastRecvTime ? GUIUtil::formatDurationStr((int)(nNow - stats->stats.nLastRecvTime))
                                                         : tr("never"));
    ui->peerBytesSent->setText(FormatBytes(stats->stats.nBytesSent));
    ui->peerBytesRecv->setText(FormatBytes(stats->stats.nBytesRecv));
    ui->peerConnTime->setText(GUIUtil::formatDurationStr((int)(nNow - stats->stats.nConnectedTime)));
    ui->peerPingTime->setText(GUIUtil::formatPingTime(stats->stats.dPingSeconds));
    ui->peerVersion->setText(QString("%1").arg(stats->stats.nPeerVersion));
    ui->peerSubversion->setText(QString::fromStdString(stats->stats.strPeerSubVerClean));
    ui->peerDirection->setText(stats->stats.fIncoming ? tr("Inbound") : tr("Outbound"));
    ui->peerHeight->setText(QString("%1").arg(stats->stats.nPeerStartHeight));
    ui->peerSyncNode->setText(stats->stats.fSyncPeer ? tr("Yes") : tr("No"));
    ui->timeoffset->setText(GUIUtil::formatTimeOffset(stats->stats.nPeerTimeOffset));
    // Unknown when the last refresh could not read the peer's state, for instance because cs_main
    // was busy; a later refresh fills it in.
    if (stats->fStateStatsKnown)
        ui->peerBanScore->setText(QString("%1").arg(stats->stateStats.nMisbehaviourScore));
    else
        ui->peerBanScore->setText(tr("Fetching..."));

    ui->detailWidget->show();
}

void RPCConsole::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void RPCConsole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!clientModel || !clientModel->getPeerTableModel())
        return;
    // hideEvent() stops this timer again, so a hidden window causes no timed copying of the node
    // list.
    clientModel->getPeerTableModel()->startAutoRefresh();
}

void RPCConsole::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!clientModel || !clientModel->getPeerTableModel())
        return;
    clientModel->getPeerTableModel()->stopAutoRefresh();
}

void RPCConsole::showPeersTableContextMenu(const QPoint& point)
{
    // A click outside the rows gives an invalid index and opens nothing. peerMenu is set by then,
    // as setClientModel() creates it before connecting this slot.
    const QModelIndex index = ui->peerWidget->indexAt(point);
    if (index.isValid())
        peerMenu->exec(QCursor::pos());
}

void RPCConsole::showBanTableContextMenu(const QPoint& point)
{
    const QModelIndex index = ui->banlistWidget->indexAt(point);
    if (index.isValid())
        banMenu->exec(QCursor::pos());
}

void RPCConsole::disconnectSelectedNode()
{
    // Column 0 shows strPeerName, the very text that WithPeerNamed() compares.
    const std::string strNode = GUIUtil::getEntryData(ui->peerWidget, 0, Qt::DisplayRole).toStdString();
    // Only asked for: the socket thread closes the socket and retires the
    // peer, so no socket is closed here while that thread may select on it.
    if (WithPeerNamed(strNode, [](CNode* pnode) { pnode->fDisconnectPending = true; }))
        ui->peerWidget->selectionModel()->clearSelection();
}

// Bans the selected peer's address for bantime seconds and asks for its disconnection, both while
// cs_vNodes is held. The ban list is dumped and the views are updated after that lock is released,
// and not at all when the peer was no longer connected.
void RPCConsole::banSelectedNode(int bantime)
{
    if (!clientModel)
        return;
    const std::string strNode = GUIUtil::getEntryData(ui->peerWidget, 0, Qt::DisplayRole).toStdString();
    const bool fFound = WithPeerNamed(strNode, [&](CNode* pnode) {
        int port = 0;
        std::string addr;
        // The peer's name may carry a port, but the ban goes by address, so the two are split.
        SplitHostPort(strNode, port, addr);
        CNode::Ban(CNetAddr(addr, false), BanByOperator, bantime, false);
        pnode->fDisconnectPending = true;
    });
    if (!fFound)
        return;
    DumpBanlist();
    clearSelectedNode();
    clientModel->getBanTableModel()->refresh();
}

void RPCConsole::unbanSelectedNode()
{
    if (!clientModel)
        return;
    const QString strNode = GUIUtil::getEntryData(ui->banlistWidget, 0, Qt::DisplayRole);
    const CSubNet possibleSubnet(strNode.toStdString(), false);
    // Text that is no valid subnet changes nothing: no unban, no dump and no refresh.
    if (possibleSubnet.IsValid()) {
        CNode::Unban(possibleSubnet);
        DumpBanlist();
        clientModel->getBanTableModel()->refresh();
    }
}

void RPCConsole::clearSelectedNode()
{
    ui->peerWidget->selectionModel()->clearSelection();
    // The id must go along with the selection; if it were kept, the next peerLayoutChanged() would
    // select the peer's row again.
    detailNodeId = -1;
    ui->detailWidget->hide();
    ui->peerHeading->setText(tr("Select a peer to view detailed information."));
}

void RPCConsole::showOrHideBanTableIfRequired()
{
    if (!clientModel)
        return;
    // Heading and table follow the same answer, so neither is shown without the other.
    const bool fShow = clientModel->getBanTableModel()->shouldShow();
    ui->banlistWidget->setVisible(fShow);
    ui->banHeading->setVisible(fShow);
}
