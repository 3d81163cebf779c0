#ifndef TAVRIN_GUI_ADDRESSBOOKPAGE_H
#define TAVRIN_GUI_ADDRESSBOOKPAGE_H

#include <QDialog>
#include <QModelIndex>

class AddressTableModel;
class OptionsModel;
class QAction;
class QItemSelection;
class QMenu;
class QSortFilterProxyModel;

namespace Ui
{
class AddressBookPage;
}

// The sending or receiving addresses with their labels: a page of the main
// window (ForEditing) or a modal pick-an-address dialog (ForSending).
class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Mode { ForSending = 0, ForEditing = 1 };
    enum Tabs { SendingTab = 0, ReceivingTab = 1 };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    void setModel(AddressTableModel* model);
    void setOptionsModel(OptionsModel* model);
    const QString& getPickedAddress() const { return returnValue; }
    Tabs tab() const { return tab_; }
    // How often exportClicked ran.
    int exportCount() const { return nExports; }
    // For the window tests: the context menu and its delete entry.
    QMenu* contextMenuForTest() const { return contextMenu; }
    QAction* deleteActionForTest() const { return deleteAction; }

public Q_SLOTS:
    void done(int retval) override;
    void exportClicked();

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_newAddressButton_clicked();
    void on_copyToClipboard_clicked();
    void on_signMessage_clicked();
    void on_verifyMessage_clicked();
    void selectionChanged();
    void on_showQRCode_clicked();
    void contextualMenu(const QPoint& point);
    void onCopyLabelAction();
    void onEditAction();
    void selectNewAddress(const QModelIndex& parent, int begin, int end);

Q_SIGNALS:
    void signMessage(const QString& address);
    void verifyMessage(const QString& address);

private:
    // The address column of the selected rows; the last one (empty without).
    QString selectedAddress() const;

    Ui::AddressBookPage* ui;
    AddressTableModel* model = nullptr;
    OptionsModel* optionsModel = nullptr;
    Mode mode;
    Tabs tab_;
    QString returnValue;
    QSortFilterProxyModel* proxyModel = nullptr;
    QMenu* contextMenu;
    QAction* deleteAction;
    QString newAddressToSelect;
    int nExports = 0;
};

#endif // TAVRIN_GUI_ADDRESSBOOKPAGE_H
