#ifndef TAVRIN_GUI_RPCCONSOLE_H
#define TAVRIN_GUI_RPCCONSOLE_H

#include <QStringList>
#include <QWidget>

class ClientModel;
class QItemSelection;
class QMenu;
struct CNodeCombinedStats;

namespace Ui
{
class RPCConsole;
}

// The debug window: information, console, network traffic and peers tabs.
// Console lines run on an executor thread of the window's own, against the
// RPC command table; the other tabs show the client model's figures, and the
// peers tab disconnects, bans and unbans peers. GUI thread only; the main
// window makes one, without a parent.
class RPCConsole : public QWidget
{
    Q_OBJECT

public:
    explicit RPCConsole(QWidget* parent = nullptr);
    ~RPCConsole() override;

    void setClientModel(ClientModel* model);

    enum MessageClass { MC_ERROR, MC_DEBUG, CMD_REQUEST, CMD_REPLY, CMD_ERROR };

    // Whole units of 1024, truncated: "1023 B", "1 KB", "5 GB".
    static QString FormatBytes(quint64 bytes);

    // The history of entered lines, oldest first (at most 50, no repeats).
    const QStringList& history() const { return commandHistory; }
    int currentHistoryIndex() const { return historyIndex; }
    int shownNodeId() const { return detailNodeId; }
    QMenu* peerContextMenu() const { return peerMenu; }
    QMenu* banContextMenu() const { return banMenu; }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_copyButton_clicked();
    void on_pasteButton_clicked();
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
    void on_btnClearTrafficGraph_clicked();
    void on_showCLOptionsButton_clicked();
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void showPeersTableContextMenu(const QPoint& point);
    void showBanTableContextMenu(const QPoint& point);
    void showOrHideBanTableIfRequired();
    void clearSelectedNode();

public Q_SLOTS:
    void clear();
    void message(int category, const QString& message, bool html = false);
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setMasternodeCount(const QString& strMasternodes);
    void browseHistory(int offset);
    void scrollToEnd();
    void peerSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void peerLayoutChanged();
    void disconnectSelectedNode();
    void banSelectedNode(int bantime);
    void unbanSelectedNode();
    void showBackups();

Q_SIGNALS:
    void stopExecutor();
    void cmdRequest(const QString& command);

private:
    void startExecutor();
    void setTrafficGraphRange(int mins);
    void updateNodeDetail(const CNodeCombinedStats* stats);

    Ui::RPCConsole* ui;
    ClientModel* clientModel;
    QStringList commandHistory;
    int historyIndex;
    int detailNodeId;
    QMenu* peerMenu;
    QMenu* banMenu;
};

// For a console line that carries a secret (a passphrase or a private key),
// the text to echo and keep in its place: the command name and " (…)";
// otherwise the line itself.
QString ConsoleSafeText(const QString& line, bool* pfSensitive = nullptr);

#endif // TAVRIN_GUI_RPCCONSOLE_H
