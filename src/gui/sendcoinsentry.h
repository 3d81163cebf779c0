#ifndef TAVRIN_GUI_SENDCOINSENTRY_H
#define TAVRIN_GUI_SENDCOINSENTRY_H

#include "gui/sendcoinsrecipient.h"

#include <QFrame>

class WalletModel;

namespace Ui
{
class SendCoinsEntry;
}

// One recipient row of the send page: address, label for the address book
// and amount.
class SendCoinsEntry : public QFrame
{
    Q_OBJECT

public:
    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    void setModel(WalletModel* model);
    // Checks both fields and marks each bad one.
    bool validate();
    SendCoinsRecipient getValue();
    void setValue(const SendCoinsRecipient& value);
    void setAddress(const QString& address);
    // Only the address decides: a label and amount alone count as clear.
    bool isClear();
    void setFocus();
    // Puts the row's widgets after prev in the tab order; the last one.
    QWidget* setupTabChain(QWidget* prev);

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void payAmountChanged();

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    Ui::SendCoinsEntry* ui;
    WalletModel* model = nullptr;
};

#endif // TAVRIN_GUI_SENDCOINSENTRY_H
