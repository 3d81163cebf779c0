#ifndef TAVRIN_GUI_COINCONTROLDIALOG_H
#define TAVRIN_GUI_COINCONTROLDIALOG_H

#include "amount.h"

#include <QDialog>
#include <QList>
#include <QString>

class CCoinControl;
class QAbstractButton;
class QAction;
class QMenu;
class QPoint;
class QTreeWidgetItem;
class WalletModel;

namespace Ui {
class CoinControlDialog;
}

// Lets the user pick by hand which outputs the next payment spends, and lock
// outputs against spending: every spendable and every locked output of the
// wallet, grouped under its owning address (tree mode) or flat (list mode),
// with the figures of the selection above. The choice lives in the
// process-wide coinControl, which outlives the dialog. GUI thread only.
class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    // Columns 8 to 12 are hidden; 10, 11 and 12 hold the sort keys of the
    // visible 1, 7 and 5, padded on the left so that text order is number
    // order. A row whose column 8 holds 64 characters is an output.
    enum Column {
        ColumnCheckbox = 0,
        ColumnAmount = 1,
        ColumnLabel = 2,
        ColumnAddress = 3,
        ColumnFogweaveRounds = 4,
        ColumnDate = 5,
        ColumnConfirmations = 6,
        ColumnPriority = 7,
        ColumnTxHash = 8,
        ColumnOutputIndex = 9,
        ColumnAmountKey = 10,
        ColumnPriorityKey = 11,
        ColumnDateKey = 12,
    };

    explicit CoinControlDialog(QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    // Builds the tree and the figures when the model has its options and
    // address table models; otherwise only stores it.
    void setModel(WalletModel* model);
    // Rebuilds the tree from the model's coins, in the mode of the radio
    // buttons, keeping the sort.
    void updateView();

    // The figures of coinControl's selection against payAmounts, written
    // into the labels of dialog found by their object names (those it lacks
    // are skipped): this dialog's panel, and the send page's. Nothing
    // without a model.
    static void updateLabels(WalletModel* model, QDialog* dialog);
    // s with pad put before it until it is n characters long.
    static QString strPad(QString s, int n, QString pad);
    static QString getPriorityLabel(double dPriority);

    // The one coin choice of the process, reset at start and never deleted.
    static CCoinControl* coinControl;
    // One amount per recipient entry of the send page, which alone writes it.
    static QList<CAmount> payAmounts;

private:
    friend struct CoinControlDialogInspector; // tests

    void sortView(int column, Qt::SortOrder order);
    // Widens the shown columns to their titles and cells, and the dialog to
    // the columns, within the screen.
    void fitColumns();
    // The sort indicator on the visible column of the sort key.
    void setSortIndicator();

    Ui::CoinControlDialog* ui;
    WalletModel* model;
    int sortColumn;
    Qt::SortOrder sortOrder;
    QMenu* contextMenu;
    // The row the context menu was opened on; null once the tree is rebuilt.
    QTreeWidgetItem* contextMenuItem;
    QAction* copyTransactionHashAction;
    QAction* lockAction;
    QAction* unlockAction;

private Q_SLOTS:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void lockCoin();
    void unlockCoin();
    void clipboardQuantity();
    void clipboardAmount();
    void clipboardFee();
    void clipboardAfterFee();
    void clipboardBytes();
    void clipboardPriority();
    void clipboardLowOutput();
    void clipboardChange();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int logicalIndex);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();
    void buttonToggleLockClicked();
    void updateLabelLocked();
};

#endif // TAVRIN_GUI_COINCONTROLDIALOG_H
