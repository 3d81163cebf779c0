#ifndef TAVRIN_GUI_ADDRESSBOOKPAGE_H
#define TAVRIN_GUI_ADDRESSBOOKPAGE_H

#include <QWidget>

class AddressTableModel;
class OptionsModel;
class QLabel;

// The sending or receiving addresses with their labels.
class AddressBookPage : public QWidget
{
    Q_OBJECT

public:
    enum Mode { ForSending = 0, ForEditing = 1 };
    enum Tabs { SendingTab = 0, ReceivingTab = 1 };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);

    void setModel(AddressTableModel* model);
    void setOptionsModel(OptionsModel* model);
    Tabs tab() const { return eTab; }
    // How often exportClicked ran.
    int exportCount() const { return nExports; }

public Q_SLOTS:
    void exportClicked();

Q_SIGNALS:
    void signMessage(const QString& addr);
    void verifyMessage(const QString& addr);

private:
    Tabs eTab;
    int nExports = 0;
};

#endif // TAVRIN_GUI_ADDRESSBOOKPAGE_H
