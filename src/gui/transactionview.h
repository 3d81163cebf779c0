#ifndef TAVRIN_GUI_TRANSACTIONVIEW_H
#define TAVRIN_GUI_TRANSACTIONVIEW_H

#include <QModelIndex>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QTableView;
class TransactionFilterProxy;
class WalletModel;

namespace GUIUtil
{
class TableViewLastColumnResizingFixer;
}

// The transaction history page: the filter row (watch-only, date preset,
// kind, search text, minimum amount), the date-range bar and the table of the
// wallet's transactions through a filter it owns, with its context menu,
// label editing, details, CSV export and the sum of the selected amounts.
// The date and kind choices are kept in the settings store; a preset's range
// is computed from the node's clock (mock time in tests) when it is chosen.
// GUI thread only.
class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);
    ~TransactionView() override;

    void setModel(WalletModel* model);
    // How often exportClicked ran.
    int exportCount() const { return nExports; }
    // For the tests: the table's context menu.
    QMenu* contextMenuForTest() const { return contextMenu; }

    // The date combo's item data.
    enum DateEnum { All, Today, ThisWeek, ThisMonth, LastMonth, ThisYear, Range };

public Q_SLOTS:
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    void showDetails();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    void updateWatchOnlyColumn(bool fHaveWatchOnly);
    void chooseDate(int idx);
    void chooseType(int idx);
    void chooseWatchonly(int idx);
    void changedPrefix(const QString& prefix);
    void changedAmount(const QString& amount);
    void exportClicked();
    void focusTransaction(const QModelIndex& index);
    void computeSum();

Q_SIGNALS:
    void doubleClicked(const QModelIndex& index);
    // The outcome of an export: a title, a text and a message style
    // (CUIInterface::MSG_INFORMATION or MSG_ERROR).
    void message(const QString& title, const QString& message, unsigned int style);
    // The selection's summed net amount, formatted; rich text in red when
    // negative.
    void trxAmount(const QString& amount);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    WalletModel* model = nullptr;
    TransactionFilterProxy* transactionProxyModel = nullptr;
    QTableView* transactionView = nullptr;
    QComboBox* dateWidget = nullptr;
    QComboBox* typeWidget = nullptr;
    QComboBox* watchOnlyWidget = nullptr;
    QLineEdit* addressWidget = nullptr;
    QLineEdit* amountWidget = nullptr;
    QMenu* contextMenu = nullptr;
    QFrame* dateRangeWidget = nullptr;
    QDateTimeEdit* dateFrom = nullptr;
    QDateTimeEdit* dateTo = nullptr;
    GUIUtil::TableViewLastColumnResizingFixer* columnResizingFixer = nullptr;

    int nExports = 0;

    // The date column's width: its minimum, or what the date and time of the
    // day need in the view's font.
    int dateColumnWidth() const;

    int displayUnit() const;
};

#endif // TAVRIN_GUI_TRANSACTIONVIEW_H
